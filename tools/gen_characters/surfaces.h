// Surfaces under construction: indexed triangles with face normals and two-joint skin blends,
// built as rings, patches, swept bodies, limbs and ellipsoids.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "shape_math.h"

namespace gen_characters {

// Two joints and the share of the second: skeleton indexes while modelling, skin indexes once
// the primitive is written.
struct Blend {
  int a = 0;
  int b = 0;
  double t = 0;
};

inline Blend rigid(int joint) { return {joint, joint, 0}; }

// Indexed triangles. Normals come from the faces, so they follow whatever shape was made.
struct Part {
  std::vector<Vec3> pos;
  std::vector<std::uint32_t> idx;
  std::vector<Vec3> nrm;
  std::vector<Blend> blend;
};

// p's triangles appended to `to`, its indexes moved past `to`'s points.
void appendPart(Part& to, const Part& p);

// Rings of equal size joined into bands (each ring closes on itself), capped by optional pole
// points before the first ring and after the last.
Part rings(const std::vector<std::vector<Vec3>>& ringList, const Vec3* startPole,
           const Vec3* endPole);

// A grid of rows × columns that does not close on itself (a patch).
Part patch(const std::vector<std::vector<Vec3>>& rows);

// A closed surface winds counter-clockwise seen from outside when it encloses a positive
// volume.
void finishClosed(Part& p);

// An open sheet faces the side `outward` points to.
void finishOpen(Part& p, const Vec3& outward);

void bindAll(Part& p, const std::function<Blend(const Vec3&)>& weigh);

// The axis a body is swept along, and the two directions across it.
struct Frame {
  Vec3 origin;
  Vec3 axis;
  Vec3 n1;  // first cross direction (half-extent a)
  Vec3 n2;  // second cross direction (half-extent b)
};

struct Section {
  double s;     // distance along the axis
  double a;     // half-extent along n1
  double b;     // half-extent along n2
  Vec3 off{0};  // shift across the axis
};

// A frame around a unit axis, n2 as close to `up` as the axis allows.
Frame frameAlong(const Vec3& origin, const Vec3& axis, const Vec3& up);

// A body swept along f's axis: each section is a superellipse of the given exponent across the
// axis, `around` points round.
Part sweep(const Frame& f, const std::vector<Section>& sections, int around, double exponent,
           const std::function<Blend(const Vec3&)>& weigh);

// Sections of a rounded solid from s0 to s1. `shape` gives the cross-section along the body;
// the ends close with elliptic caps of the given lengths.
std::vector<Section> rounded(double s0, double s1, double cap0, double cap1, int bodyRings,
                             int capRings, const std::function<Section(double)>& shape);

// A capsule-like limb from a to b with a radius curve over 0..1 of the way, rounded ends.
Part limb(const Vec3& a, const Vec3& b, const Vec3& up, const Curve& radius, double flatten,
          int around, int bodyRings, int capRings, double cap0, double cap1,
          const std::function<Blend(const Vec3&)>& weigh);

Part ellipsoid(const Vec3& centre, const Vec3& radii, int around, int rows,
               const std::function<Blend(const Vec3&)>& weigh);

}  // namespace gen_characters
