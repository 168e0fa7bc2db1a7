// Writes the built-in character files from code: the mannequin (takeforge_mannequin.glb) and
// Vire (vire.glb), into the folder given on the command line.
//
// Every surface is modelled here. The output is the same bytes on every run (fixed ordering,
// no clock, positions rounded to a micrometre before they become floats), so a fresh run can
// be compared with the committed files.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "glb_writer.h"
#include "rotation.h"

namespace {

using ojson = nlohmann::ordered_json;
using takeforge::Quat;
using takeforge::Vec3;

constexpr double PI = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// Small math

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }
// The edges may be given in falling order, and the ramp then runs down instead of up:
// smoothstep(0.87, 0.79, y) is 0 above 0.87, 1 below 0.79 and 0.5 at 0.83. Several weight
// functions below rely on this. The two edges must differ, since their difference is the divisor.
double smoothstep(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// A smooth curve through (x, y) knots, flat at the ends (cubic Hermite, Catmull-Rom slopes).
struct Curve {
  // Needs at least one knot and strictly rising x, because both the slopes and the segment length
  // divide by differences of x.
  std::vector<std::array<double, 2>> knots;  // increasing x

  double operator()(double x) const {
    const std::size_t n = knots.size();
    // Outside the knots the end values are held. These two returns also bound the search below:
    // past them x lies strictly before the last knot, so knots[i + 1] exists.
    if (x <= knots.front()[0]) return knots.front()[1];
    if (x >= knots.back()[0]) return knots.back()[1];
    std::size_t i = 0;
    while (knots[i + 1][0] < x) ++i;
    // An inner knot takes the slope of the line between its two neighbours. With knots (0.91,
    // 0.142), (0.97, 0.158), (1.05, 0.155) the middle slope is 0.013 / 0.14 = 0.093, so the curve
    // still rises a little after the middle knot and overshoots 0.158. Zero slope at the ends lets
    // the curve meet the held end values without a kink.
    auto slope = [&](std::size_t k) {
      if (k == 0 || k + 1 == n) return 0.0;
      return (knots[k + 1][1] - knots[k - 1][1]) / (knots[k + 1][0] - knots[k - 1][0]);
    };
    const double x0 = knots[i][0], x1 = knots[i + 1][0], h = x1 - x0;
    const double t = (x - x0) / h;
    const double t2 = t * t, t3 = t2 * t;
    // Slopes are per unit of x while t runs from 0 to 1 across the segment, hence the factor h on
    // both slope terms.
    return (2 * t3 - 3 * t2 + 1) * knots[i][1] + (t3 - 2 * t2 + t) * h * slope(i) +
           (-2 * t3 + 3 * t2) * knots[i + 1][1] + (t3 - t2) * h * slope(i + 1);
  }
};

// Rounds to six decimals, halves away from zero, so mirrored left and right values round to
// mirrored results: 0.1234567 becomes 0.123457 and its negative becomes -0.123457.
double quantize(double v) { return std::round(v * 1e6) / 1e6; }
Vec3 quantize(const Vec3& v) { return {quantize(v.x), quantize(v.y), quantize(v.z)}; }

// ---------------------------------------------------------------------------------------------
// Surfaces under construction

// Two joints and the share of the second: skeleton indexes while modelling, skin indexes once
// the primitive is written.
struct Blend {
  // Equal a and b mean a single joint, whatever t holds; skinning() and the shirt weights test for
  // exactly that.
  int a = 0;
  int b = 0;
  double t = 0;
};

Blend rigid(int joint) { return {joint, joint, 0}; }

// Indexed triangles. Normals come from the faces, so they follow whatever shape was made.
struct Part {
  // The four arrays are filled in stages: pos and idx by rings() or patch(), nrm by finishClosed()
  // or finishOpen(), blend by bindAll(). nrm and blend must end up as long as pos, which Prim::add
  // checks.
  std::vector<Vec3> pos;
  std::vector<std::uint32_t> idx;
  std::vector<Vec3> nrm;
  std::vector<Blend> blend;
};

// Rings of equal size joined into bands (each ring closes on itself), capped by optional pole
// points before the first ring and after the last.
Part rings(const std::vector<std::vector<Vec3>>& ringList, const Vec3* startPole,
           const Vec3* endPole) {
  Part part;
  // The first ring sets the size for the whole list, so the list must not be empty and the rings
  // must be equally long; nothing here checks either.
  const std::size_t n = ringList.front().size();
  auto at = [&](std::size_t r, std::size_t j) {
    // Vertex order is start pole, then the rings one after another, then end pole. The remainder
    // joins the last point of a ring to its first: with 16 points and a start pole, at(1, 16) is 1
    // + 16 + 0 = 17, the first point of ring 1.
    return static_cast<std::uint32_t>((startPole ? 1 : 0) + r * n + j % n);
  };
  if (startPole) part.pos.push_back(*startPole);
  for (const auto& ring : ringList) part.pos.insert(part.pos.end(), ring.begin(), ring.end());
  if (endPole) part.pos.push_back(*endPole);
  if (startPole) {
    // The cap runs its rim from j + 1 to j, against the band that shares that edge. The end cap is
    // opposed to the last band in the same way. The whole surface therefore has one consistent
    // winding, and the finishing step can correct it with a single flip.
    for (std::size_t j = 0; j < n; ++j)
      part.idx.insert(part.idx.end(), {0, at(0, j + 1), at(0, j)});
  }
  for (std::size_t r = 0; r + 1 < ringList.size(); ++r) {
    for (std::size_t j = 0; j < n; ++j) {
      part.idx.insert(part.idx.end(), {at(r, j), at(r, j + 1), at(r + 1, j + 1)});
      part.idx.insert(part.idx.end(), {at(r, j), at(r + 1, j + 1), at(r + 1, j)});
    }
  }
  if (endPole) {
    // The end pole was appended after the rings, so its index is the last one.
    const auto last = static_cast<std::uint32_t>(part.pos.size() - 1);
    const std::size_t r = ringList.size() - 1;
    for (std::size_t j = 0; j < n; ++j)
      part.idx.insert(part.idx.end(), {at(r, j), at(r, j + 1), last});
  }
  return part;
}

// A grid of rows × columns that does not close on itself (a patch).
Part patch(const std::vector<std::vector<Vec3>>& rows) {
  Part part;
  const std::size_t n = rows.front().size();
  for (const auto& row : rows) part.pos.insert(part.pos.end(), row.begin(), row.end());
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    for (std::size_t j = 0; j + 1 < n; ++j) {
      // With a and b side by side in one row, d and c lie below them in the next. For rows of 25
      // points the first cell of row 1 is a = 25, b = 26, c = 51, d = 50, split along a to c. Rows
      // must have equal length.
      const auto a = static_cast<std::uint32_t>(r * n + j);
      const auto b = a + 1;
      const auto c = static_cast<std::uint32_t>(b + n);
      const auto d = static_cast<std::uint32_t>(a + n);
      part.idx.insert(part.idx.end(), {a, b, c, a, c, d});
    }
  }
  return part;
}

// t is the position of the triangle's first entry in idx, a multiple of three, not the triangle's
// number. The result is left unnormalised on purpose: its length is twice the area, which is what
// weights the sums in computeNormals() and finishOpen().
Vec3 triangleNormal(const Part& p, std::size_t t) {
  const Vec3& a = p.pos[p.idx[t]];
  return glm::cross(p.pos[p.idx[t + 1]] - a, p.pos[p.idx[t + 2]] - a);
}

// Exchanging two corners turns a triangle to face the other way. Stored normals are not touched,
// so this has to run before computeNormals(), as both finishing functions do.
void flip(Part& p) {
  for (std::size_t t = 0; t < p.idx.size(); t += 3) std::swap(p.idx[t + 1], p.idx[t + 2]);
}

// Area-weighted vertex normals.
void computeNormals(Part& p) {
  // Starting from zero makes the function repeatable after positions or winding change. Triangles
  // sharing a vertex add into one normal and shade smoothly; separate parts have their own
  // vertices, so edges between parts stay crisp.
  p.nrm.assign(p.pos.size(), Vec3(0.0));
  for (std::size_t t = 0; t < p.idx.size(); t += 3) {
    const Vec3 n = triangleNormal(p, t);
    for (int k = 0; k < 3; ++k) p.nrm[p.idx[t + k]] += n;
  }
  for (Vec3& n : p.nrm) {
    const double len = glm::length(n);
    // A vertex whose triangles have no area or cancel out gets +Y. Without this the division would
    // give NaN, which writePrim's normalisation would carry into the file.
    n = len > 0 ? n / len : Vec3(0, 1, 0);
  }
}

// A closed surface winds counter-clockwise seen from outside when it encloses a positive
// volume.
void finishClosed(Part& p) {
  // Sums the signed volumes of the tetrahedra between the origin and the triangles, times six;
  // just the sign is used. The sum does not depend on where the origin lies because the surface is
  // closed, so a sheet with an open edge needs finishOpen() instead.
  double volume = 0;
  for (std::size_t t = 0; t < p.idx.size(); t += 3) {
    volume += glm::dot(p.pos[p.idx[t]], glm::cross(p.pos[p.idx[t + 1]], p.pos[p.idx[t + 2]]));
  }
  if (volume < 0) flip(p);
  computeNormals(p);
}

// An open sheet faces the side `outward` points to.
void finishOpen(Part& p, const Vec3& outward) {
  // The sum is weighted by area, so the larger share of the sheet decides and a few triangles bent
  // the other way do not upset the result.
  double facing = 0;
  for (std::size_t t = 0; t < p.idx.size(); t += 3)
    facing += glm::dot(triangleNormal(p, t), outward);
  if (facing < 0) flip(p);
  computeNormals(p);
}

// Calls the weight function once per vertex with its position in the bind pose, before any half
// turn applied on writing. Existing blends are replaced, so blend stays parallel to pos.
void bindAll(Part& p, const std::function<Blend(const Vec3&)>& weigh) {
  p.blend.clear();
  for (const Vec3& v : p.pos) p.blend.push_back(weigh(v));
}

// A body swept along an axis: each section is a superellipse across the axis.
struct Frame {
  // Axis, n1 and n2 are taken to be unit length and at right angles. Hand-built frames here may be
  // left-handed, such as +Y with +X and +Z; that reverses the winding, which finishClosed() puts
  // right.
  Vec3 origin;
  Vec3 axis;
  Vec3 n1;  // first cross direction (half-extent a)
  Vec3 n2;  // second cross direction (half-extent b)
};

// When a frame starts at the world origin, s is simply a world coordinate: height for the torsos
// and depth for the feet.
struct Section {
  double s;     // distance along the axis
  double a;     // half-extent along n1
  double b;     // half-extent along n2
  Vec3 off{0};  // shift across the axis
};

// A frame around a unit axis, n2 as close to `up` as the axis allows.
Frame frameAlong(const Vec3& origin, const Vec3& axis, const Vec3& up) {
  // An axis parallel to `up` gives a zero cross product and a NaN frame, so upright limbs pass +Z
  // as `up` and the arms pass +Y. For an axis along +X with +Y as `up`, n1 is -Z and n2 is +Y, so
  // half-extent b is the thickness of the arm.
  const Vec3 n1 = glm::normalize(glm::cross(up, axis));
  return {origin, axis, n1, glm::cross(axis, n1)};
}

// The first and last sections turn into single pole points and those between them into rings, so
// at least three sections are needed. The end sections should have zero extent, since the pole is
// the section's point at angle 0 and would otherwise sit off the axis.
Part sweep(const Frame& f, const std::vector<Section>& sections, int around, double exponent,
           const std::function<Blend(const Vec3&)>& weigh) {
  // Polar form, so that points spread evenly round flat-sided sections too.
  auto point = [&](const Section& sec, double ang) {
    const double c = std::cos(ang), sn = std::sin(ang);
    // Solves |r·c/a|^e + |r·sn/b|^e = 1 for r. Exponent 2 gives an ellipse and larger ones
    // approach a rectangle: with a = b = 1 at 45 degrees, exponent 2 gives r = 1 and exponent 4
    // gives 0.5^(-1/4) = 1.19. A zero extent is answered first because it would divide by zero.
    const double r = sec.a == 0 || sec.b == 0
                         ? 0
                         : std::pow(std::pow(std::fabs(c / sec.a), exponent) +
                                        std::pow(std::fabs(sn / sec.b), exponent),
                                    -1 / exponent);
    // The section's shift is added in world axes, not along n1 and n2, so it means the same thing
    // whichever way the frame is turned.
    return f.origin + sec.s * f.axis + sec.off + r * c * f.n1 + r * sn * f.n2;
  };

  std::vector<std::vector<Vec3>> ringList;
  for (std::size_t i = 1; i + 1 < sections.size(); ++i) {
    std::vector<Vec3> ring;
    for (int j = 0; j < around; ++j) ring.push_back(point(sections[i], 2 * PI * j / around));
    ringList.push_back(std::move(ring));
  }
  const Vec3 p0 = point(sections.front(), 0);
  const Vec3 p1 = point(sections.back(), 0);
  Part part = rings(ringList, &p0, &p1);
  finishClosed(part);
  bindAll(part, weigh);
  return part;
}

// Sections of a rounded solid from s0 to s1. `shape` gives the cross-section along the body;
// the ends close with elliptic caps of the given lengths.
std::vector<Section> rounded(double s0, double s1, double cap0, double cap1, int bodyRings,
                             int capRings, const std::function<Section(double)>& shape) {
  std::vector<Section> out;
  // The caps shrink the cross-sections found at their inner ends, so the shape function is not
  // asked for values inside a cap. The list holds 2 * capRings + bodyRings + 1 sections: 17 for 8
  // and 4, which sweep() turns into 15 rings and two poles. The caps together must be shorter than
  // the solid, or the positions would run backwards.
  const Section first = shape(s0 + cap0);
  const Section last = shape(s1 - cap1);
  out.push_back({s0, 0, 0, first.off});
  // k = 0 would repeat the pole and k = capRings the first body section, so both are left out.
  // With a 0.04 cap and 4 steps, k = 2 lies 0.04 * (1 - 0.707) = 0.0117 from the tip at 0.707 of
  // the full size, a quarter ellipse in profile.
  for (int k = 1; k < capRings; ++k) {
    const double phi = (PI / 2) * k / capRings;
    out.push_back({s0 + cap0 * (1 - std::cos(phi)), first.a * std::sin(phi),
                   first.b * std::sin(phi), first.off});
  }
  for (int k = 0; k <= bodyRings; ++k) {
    // Both ends are included, so bodyRings counts intervals and must be at least 1. The position
    // stored is the one the shape function puts in s, so it has to return its argument there.
    Section sec = shape(lerp(s0 + cap0, s1 - cap1, double(k) / bodyRings));
    out.push_back(sec);
  }
  // Counts down so that positions keep increasing towards s1, in step with the order in which
  // rings() joins them.
  for (int k = capRings - 1; k >= 1; --k) {
    const double phi = (PI / 2) * k / capRings;
    out.push_back({s1 - cap1 * (1 - std::cos(phi)), last.a * std::sin(phi), last.b * std::sin(phi),
                   last.off});
  }
  out.push_back({s1, 0, 0, last.off});
  return out;
}

// A capsule-like limb from a to b with a radius curve over 0..1 of the way, rounded ends.
Part limb(const Vec3& a, const Vec3& b, const Vec3& up, const Curve& radius, double flatten,
          int around, int bodyRings, int capRings, double cap0, double cap1,
          const std::function<Blend(const Vec3&)>& weigh) {
  // Points a and b are the extreme tips: the rounded caps lie inside this length, not beyond it.
  // The points must differ, as the axis is divided by the length.
  const double length = glm::length(b - a);
  const Frame f = frameAlong(a, (b - a) / length, up);
  auto shape = [&](double s) {
    const double r = radius(s / length);
    // The section works in metres and the curve in fractions, hence the division. `flatten` scales
    // n2, the direction nearest to `up`: below 1 it thins an arm vertically, above 1 it deepens a
    // leg from front to back.
    return Section{s, r, r * flatten};
  };
  return sweep(f, rounded(0, length, cap0, cap1, bodyRings, capRings, shape), around, 2, weigh);
}

Part ellipsoid(const Vec3& centre, const Vec3& radii, int around, int rows,
               const std::function<Blend(const Vec3&)>& weigh) {
  // The frame starts at the lowest point, so s runs from 0 to twice radii.y.
  const Frame f{centre - Vec3(0, radii.y, 0), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  std::vector<Section> sections;
  for (int k = 0; k <= rows; ++k) {
    const double phi = PI * k / rows;
    // The poles are set to exactly 0 because sin(PI) in floating point is a tiny number rather
    // than zero. Stepping by angle places the rings closer together towards the poles, where the
    // outline curves away fastest.
    const double s = k == 0 || k == rows ? 0 : std::sin(phi);
    sections.push_back({radii.y * (1 - std::cos(phi)), radii.x * s, radii.z * s});
  }
  return sweep(f, sections, around, 2, weigh);
}

// ---------------------------------------------------------------------------------------------
// Primitives and the GLB document

struct Material {
  std::string name;
  glm::dvec3 color;  // linear
  double roughness;
};

// The standard sRGB decoding, needed because glTF colour factors are linear. Dark values take the
// straight segment: byte 10 is 0.0392, below the threshold, and becomes 0.00304.
double srgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Takes 0xRRGGBB and converts the three channels separately. Vire's colours come through here,
// whereas the mannequin's are written as linear values already.
glm::dvec3 fromSrgb(std::uint32_t hex) {
  return {srgbToLinear(((hex >> 16) & 0xff) / 255.0), srgbToLinear(((hex >> 8) & 0xff) / 255.0),
          srgbToLinear((hex & 0xff) / 255.0)};
}

// One skinned primitive: the parts that share a material, and morph deltas per target.
struct Prim {
  // Index into the document's material list, so it must agree with the order in which the
  // materials are written.
  int material = 0;
  std::vector<Vec3> pos;
  std::vector<Vec3> nrm;
  std::vector<Blend> blend;
  std::vector<std::uint32_t> idx;
  std::vector<std::vector<Vec3>> morphs;  // per target; empty where the target moves nothing

  void add(const Part& p) {
    // Catches a part that skipped finishing or binding. Mismatched arrays would otherwise shift
    // normals and weights for the parts added after it.
    if (p.blend.size() != p.pos.size() || p.nrm.size() != p.pos.size()) {
      throw std::logic_error("part without normals or weights");
    }
    // The offset is taken before the positions are appended, since a part's indices count from its
    // own first vertex. Morph deltas are not extended here, so a primitive with morphs needs its
    // parts added before the deltas are computed.
    const auto base = static_cast<std::uint32_t>(pos.size());
    pos.insert(pos.end(), p.pos.begin(), p.pos.end());
    nrm.insert(nrm.end(), p.nrm.begin(), p.nrm.end());
    blend.insert(blend.end(), p.blend.begin(), p.blend.end());
    for (std::uint32_t i : p.idx) idx.push_back(base + i);
  }
};

using takeforge::GlbWriter;

// Floats of VEC3 items; positions carry their bounds.
int vec3(GlbWriter& glb, const std::vector<Vec3>& items, bool bounds) {
  std::vector<float> values;
  for (const Vec3& v : items) {
    for (int c = 0; c < 3; ++c) values.push_back(static_cast<float>(v[c]));
  }
  return glb.accessor(values, "VEC3", {.bounds = bounds});
}

int indices(GlbWriter& glb, const std::vector<std::uint32_t>& idx, std::size_t vertexCount) {
  // At 65535 vertices the highest index is 65534, which leaves out 65535, a value glTF does not
  // allow as a 16-bit index. Larger primitives keep 32-bit indices.
  if (vertexCount <= 0xffff) {
    return glb.accessor(std::vector<std::uint16_t>(idx.begin(), idx.end()), "SCALAR");
  }
  return glb.accessor(idx, "SCALAR");
}

// JOINTS_0 and WEIGHTS_0 of two-joint blends; unused entries are joint 0 with weight 0.
std::array<int, 2> skinning(GlbWriter& glb, const std::vector<Blend>& blends) {
  std::vector<std::uint8_t> joints;
  std::vector<float> weights;
  for (const Blend& b : blends) {
    // Joint numbers are stored as single bytes, so anything beyond 255 would wrap to another joint
    // without notice.
    if (b.a < 0 || b.b < 0 || b.a > 255 || b.b > 255) throw std::logic_error("joint index");
    // Shares that round to nothing are dropped so that no joint is listed with weight 0.
    const double t = b.a == b.b || b.t < 1e-3 ? 0 : b.t > 1 - 1e-3 ? 1 : b.t;
    // A single joint gets weight 1 in the first slot: b.a when the second share vanished, b.b when
    // it took over. A share of 0.0005, for example, is written as b.a alone.
    if (t == 0 || t == 1) {
      joints.insert(joints.end(), {static_cast<std::uint8_t>(t == 0 ? b.a : b.b), 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    } else {
      // The first weight is computed from the rounded float, not from the double, so the stored
      // pair adds up in the precision the file uses.
      const auto second = static_cast<float>(t);
      joints.insert(joints.end(),
                    {static_cast<std::uint8_t>(b.a), static_cast<std::uint8_t>(b.b), 0, 0});
      weights.insert(weights.end(), {1.0f - second, second, 0, 0});
    }
  }
  return {glb.accessor(joints, "VEC4"), glb.accessor(weights, "VEC4")};
}

int matrices(GlbWriter& glb, const std::vector<glm::dmat4>& ms) {
  std::vector<float> values;
  for (const glm::dmat4& m : ms) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        // glm indexes by column first, which is also glTF's storage order. The bottom row is
        // written as exact 0, 0, 0, 1 because glTF requires it and a numerical inverse may leave
        // rounding traces there.
        values.push_back(r == 3 ? (c == 3 ? 1.0f : 0.0f) : static_cast<float>(m[c][r]));
      }
    }
  }
  return glb.accessor(values, "MAT4");
}

// The primitive as glTF JSON, writing its arrays. Targets that move nothing share one zero
// block per primitive.
ojson writePrim(GlbWriter& glb, const Prim& p) {
  // Works on copies, so the primitive keeps its full precision. Arrays go into the writer in a
  // fixed order, part of what keeps the output bytes the same from run to run.
  std::vector<Vec3> pos, nrm;
  for (const Vec3& v : p.pos) pos.push_back(quantize(v));
  for (const Vec3& n : p.nrm) nrm.push_back(glm::normalize(n));
  ojson attributes = ojson::object();
  attributes["POSITION"] = vec3(glb, pos, true);
  attributes["NORMAL"] = vec3(glb, nrm, false);
  const auto [joints, weights] = skinning(glb, p.blend);
  attributes["JOINTS_0"] = joints;
  attributes["WEIGHTS_0"] = weights;
  ojson prim = {{"attributes", attributes},
                {"indices", indices(glb, p.idx, p.pos.size())},
                {"material", p.material}};
  if (!p.morphs.empty()) {
    ojson targets = ojson::array();
    // -1 means that no zero block has been written yet; the first empty target creates it. It
    // still needs one entry per vertex, since a morph target must be as long as the base
    // positions.
    int zero = -1;
    for (const std::vector<Vec3>& m : p.morphs) {
      if (m.empty()) {
        if (zero < 0) zero = vec3(glb, std::vector<Vec3>(p.pos.size(), Vec3(0.0)), true);
        targets.push_back({{"POSITION", zero}});
      } else {
        std::vector<Vec3> delta;
        for (std::size_t i = 0; i < m.size(); ++i) delta.push_back(quantize(m[i]));
        targets.push_back({{"POSITION", vec3(glb, delta, true)}});
      }
    }
    prim["targets"] = targets;
  }
  return prim;
}

ojson materialJson(const Material& m) {
  // The metallic factor is spelled out because glTF assumes 1, fully metallic, when it is missing.
  return {{"name", m.name},
          {"pbrMetallicRoughness",
           {{"baseColorFactor", {m.color.r, m.color.g, m.color.b, 1.0}},
            {"metallicFactor", 0.0},
            {"roughnessFactor", m.roughness}}}};
}

ojson vec3Json(const Vec3& v) { return {v.x, v.y, v.z}; }

// A node of a skeleton: name, parent (-1 for the skeleton's top), world bind transform.
// A joint of a skeleton: its place relative to its parent as written to the file, and its
// world bind transform.
struct Joint {
  std::string name;
  int parent = -1;  // -1 for the skeleton's top
  // Offset and rotation go into the node, world and worldRotation into the inverse bind matrix.
  // The two pairs must describe the same pose, or the mesh would be distorted at rest;
  // Skeleton::add derives the second pair from the first.
  Vec3 offset{0.0};
  Quat rotation{1, 0, 0, 0};
  Vec3 world{0.0};
  Quat worldRotation{1, 0, 0, 0};
  std::vector<int> children;
};

// Rotation and translation without scale. In glm the last column holds the translation, so it is
// overwritten after the rotation is expanded.
glm::dmat4 worldMatrix(const Joint& j) {
  glm::dmat4 m = glm::mat4_cast(j.worldRotation);
  m[3] = glm::dvec4(j.world, 1);
  return m;
}

// glTF node JSON for a joint.
ojson jointNode(const std::vector<Joint>& joints, int i, const std::vector<int>& nodeOf) {
  const Joint& j = joints[i];
  ojson node = {{"name", j.name}};
  // Empty child lists and identity transforms are left out: glTF does not allow an empty children
  // array, and a missing translation or rotation means none.
  if (!j.children.empty()) {
    ojson kids = ojson::array();
    for (int c : j.children) kids.push_back(nodeOf[c]);
    node["children"] = kids;
  }
  if (j.offset != Vec3(0.0)) node["translation"] = vec3Json(j.offset);
  if (j.rotation != Quat(1, 0, 0, 0)) {
    const Quat q = glm::normalize(j.rotation);
    // glTF stores quaternions as x, y, z, w, while the glm constructor used in this file takes w
    // first.
    node["rotation"] = {q.x, q.y, q.z, q.w};
  }
  return node;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---------------------------------------------------------------------------------------------
// Mannequin: a rigid, segmented figure on the 57-joint skeleton, +Z forward, left at +X.

struct Skeleton {
  // A parent comes before its children, because add() reads the parent's world transform. The
  // index returned by add() is the joint's identity in Blend and nodeOf, so the order of the add()
  // calls fixes the joint numbering in the file.
  std::vector<Joint> joints;

  int add(const std::string& name, int parent, const Vec3& offset,
          const Quat& local = Quat(1, 0, 0, 0)) {
    Joint j;
    j.name = name;
    j.parent = parent;
    j.offset = offset;
    j.rotation = local;
    if (parent >= 0) {
      const Joint& p = joints[parent];
      // The offset is in the parent's own axes, so it is turned by the parent's world rotation
      // before being added. For a chain without rotation the values just sum: Waist lies at
      // 0.975824 + 0.1785 = 1.154324.
      j.world = p.world + p.worldRotation * offset;
      j.worldRotation = p.worldRotation * local;
    } else {
      j.world = offset;
      j.worldRotation = local;
    }
    joints.push_back(j);
    const int index = static_cast<int>(joints.size() - 1);
    // The parent is looked up again by index because push_back may have moved the array, which
    // would leave an earlier reference dangling.
    if (parent >= 0) joints[parent].children.push_back(index);
    return index;
  }

  // Returns the first match, so names must be unique within a skeleton. A wrong name throws and
  // stops the run instead of binding geometry to some other joint.
  int find(const std::string& name) const {
    for (std::size_t i = 0; i < joints.size(); ++i) {
      if (joints[i].name == name) return static_cast<int>(i);
    }
    throw std::logic_error("no joint " + name);
  }

  Vec3 at(const std::string& name) const { return joints[find(name)].world; }
};

struct Digit {
  const char* name;
  Vec3 knuckle;  // joint 1, from the hand, left side
  Vec3 along;    // the digit's direction, left side
  // length1 and length2 are the distances between joints 1, 2 and 3. The tip is the solid part
  // past joint 3 and has no joint at its end.
  double length1, length2, tip;
  double radius;
};

// clang-format off
const Digit MANNEQUIN_DIGITS[] = {
    {"Thumb",  {0.0289, -0.006, 0.0106}, {0.55, -0.2, 0.81}, 0.034, 0.029, 0.024, 0.0105},
    {"Index",  {0.096, 0, 0.0169},       {1, 0, 0.05},       0.040, 0.024, 0.021, 0.0088},
    {"Middle", {0.096, 0, 0},            {1, 0, 0},          0.044, 0.027, 0.022, 0.0092},
    {"Ring",   {0.096, 0, -0.0165},      {1, 0, -0.04},      0.041, 0.025, 0.021, 0.0087},
    {"Pinky",  {0.096, 0, -0.0329},      {1, 0, -0.10},      0.032, 0.020, 0.018, 0.0078},
};
// clang-format on

// Joint 1 of a digit: +Y along the digit and +X = digit × palm normal, so that turning about +X
// curls the digit into the palm.
Quat digitRotation(const Vec3& along, const Vec3& palmNormal) {
  // For the left middle digit y is +X and the palm normal -Y, which gives x = -Z and z = -Y, the
  // palm normal itself. A positive turn about x moves y towards z, thus into the palm. On the
  // right side y is -X and x becomes +Z, and z is again -Y, so both hands curl with the same sign.
  // The digit must not be parallel to the palm normal.
  const Vec3 y = glm::normalize(along);
  const Vec3 x = glm::normalize(glm::cross(y, palmNormal));
  const Vec3 z = glm::cross(x, y);
  return glm::normalize(glm::quat_cast(glm::dmat3(x, y, z)));
}

Skeleton mannequinSkeleton() {
  Skeleton s;
  // The pelvis has to be added first: mannequinGlb() uses joint 0 as the top of the skeleton.
  // Offsets accumulate upwards, putting Spine01 at height 1.2495 and Spine02 at 1.3923, the levels
  // the torso shells are cut to fit.
  const int pelvis = s.add("Pelvis", -1, {0, 0.975824, 0});
  const int waist = s.add("Waist", pelvis, {0, 0.1785, 0});
  const int spine01 = s.add("Spine01", waist, {0, 0.0952, 0});
  const int spine02 = s.add("Spine02", spine01, {0, 0.1428, 0});
  const int neck = s.add("Neck", spine02, {0, 0.1785, 0});
  const int head = s.add("Head", neck, {0, 0.081644, 0});
  s.add("HeadEnd", head, {0, 0.163532, 0});
  const Vec3 palmNormal(0, -1, 0);  // T-pose, palms down
  for (const char* side : {"L_", "R_"}) {
    // Left is +X, so one sign on x mirrors a whole side; y and z are shared.
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    const int clavicle = s.add(p + "Clavicle", spine02, {sx * 0.066738, 0.133875, 0});
    const int upper = s.add(p + "Upperarm", clavicle, {sx * 0.155722, 0, 0});
    const int fore = s.add(p + "Forearm", upper, {sx * 0.3, 0, 0});
    const int hand = s.add(p + "Hand", fore, {sx * 0.265, 0, 0});
    s.add(p + "HandEnd", hand, {sx * 0.095, 0, 0});
    for (const Digit& d : MANNEQUIN_DIGITS) {
      const Vec3 along(sx * d.along.x, d.along.y, d.along.z);
      const int j1 = s.add(p + d.name + "1", hand, {sx * d.knuckle.x, d.knuckle.y, d.knuckle.z},
                           digitRotation(along, palmNormal));
      // Joint 1 is rotated so that its +Y follows the digit, so the next two joints need just a
      // length along local +Y and no rotation of their own.
      const int j2 = s.add(p + d.name + "2", j1, {0, d.length1, 0});
      s.add(p + d.name + "3", j2, {0, d.length2, 0});
    }
  }
  for (const char* side : {"L_", "R_"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    const int thigh = s.add(p + "Thigh", pelvis, {sx * 0.111608, 0, 0});
    const int calf = s.add(p + "Calf", thigh, {0, -0.445, 0});
    const int foot = s.add(p + "Foot", calf, {0, -0.46, 0});
    // Ankle height is 0.975824 - 0.445 - 0.46 = 0.070824. The toe offsets bring it to 0.019831 and
    // then to 0, so ToeEnd rests on the floor.
    const int toe = s.add(p + "ToeBase", foot, {0, -0.05099328, 0.14905728});
    s.add(p + "ToeEnd", toe, {0, -0.01983072, 0.05796672});
  }
  return s;
}

// The values serve as indexes twice, into the primitives array and into the material list of
// mannequinGlb(), so the order here and there must match.
enum MannequinMaterial { SHELL, GRAPHITE, SOLE };

// Places the geometry at the joints' world bind positions, groups it by material into three
// primitives, then writes them with one skin. Segments are bound to one joint apiece, so they move
// rigidly and the graphite balls and rings fill the gaps between them.
std::vector<std::uint8_t> mannequinGlb() {
  const Skeleton sk = mannequinSkeleton();
  std::array<Prim, 3> prims;
  for (int m = 0; m < 3; ++m) prims[m].material = m;
  // Captures the joint number by value and ignores the vertex position, which yields a weight
  // function that binds a whole part to that joint.
  auto on = [](int joint) { return [joint](const Vec3&) { return rigid(joint); }; };
  auto ball = [&](const std::string& joint, double r) {
    // The ball is centred on the joint, so it stays in place when the joint turns and keeps the
    // gap beside it filled.
    prims[GRAPHITE].add(ellipsoid(sk.at(joint), Vec3(r), 16, 8, on(sk.find(joint))));
  };
  const Vec3 up(0, 1, 0), fwd(0, 0, 1);

  // Torso: shells on the pelvis and the three spine joints, graphite rings in the gaps.
  auto torsoShell = [&](const std::string& joint, double y0, double y1, double cap0, double cap1,
                        const Curve& width, const Curve& depth, const Curve& forward) {
    // With the origin at zero and +Y as axis, the heights below are world heights. The curves'
    // outer knots sit where the caps begin: the pelvis shell runs from 0.87 to 1.128 with caps of
    // 0.04 and 0.012, and its knots from 0.91 to 1.116.
    const Frame f{{0, 0, 0}, up, {1, 0, 0}, {0, 0, 1}};
    auto shape = [&](double y) { return Section{y, width(y), depth(y), {0, 0, forward(y)}}; };
    prims[SHELL].add(
        sweep(f, rounded(y0, y1, cap0, cap1, 8, 4, shape), 32, 2.6, on(sk.find(joint))));
  };
  torsoShell("Pelvis", 0.87, 1.128, 0.04, 0.012,
             Curve{{{0.91, 0.142}, {0.97, 0.158}, {1.05, 0.155}, {1.116, 0.142}}},
             Curve{{{0.91, 0.094}, {0.99, 0.1}, {1.116, 0.092}}},
             Curve{{{0.91, 0.0}, {1.116, -0.004}}});
  torsoShell("Waist", 1.168, 1.238, 0.01, 0.01, Curve{{{1.178, 0.134}, {1.228, 0.138}}},
             Curve{{{1.178, 0.09}, {1.228, 0.092}}}, Curve{{{1.178, -0.004}, {1.228, -0.002}}});
  torsoShell("Spine01", 1.261, 1.381, 0.012, 0.012, Curve{{{1.273, 0.142}, {1.369, 0.158}}},
             Curve{{{1.273, 0.094}, {1.369, 0.1}}}, Curve{{{1.273, 0.0}, {1.369, 0.004}}});
  torsoShell("Spine02", 1.404, 1.60, 0.012, 0.075,
             Curve{{{1.416, 0.158}, {1.48, 0.172}, {1.525, 0.175}}},
             Curve{{{1.416, 0.10}, {1.47, 0.108}, {1.525, 0.1}}},
             Curve{{{1.416, 0.004}, {1.47, 0.008}, {1.525, -0.004}}});
  // The joints lie in the gaps between shells: Waist at 1.154 in the gap from 1.128 to 1.168,
  // Spine01 at 1.250 between 1.238 and 1.261, Spine02 at 1.392 between 1.381 and 1.404. The
  // half-heights reach into the shells on both sides, so moving a shell edge means checking these
  // values too.
  for (auto [joint, r] : {std::pair<const char*, Vec3>{"Waist", {0.128, 0.028, 0.085}},
                          {"Spine01", {0.134, 0.026, 0.088}},
                          {"Spine02", {0.148, 0.026, 0.094}}}) {
    prims[GRAPHITE].add(ellipsoid(sk.at(joint), r, 32, 6, on(sk.find(joint))));
  }
  // The neck is close to vertical, so +Z serves as its reference direction. Its ends are buried,
  // the lower one in the chest shell that reaches 1.60 and the upper one in the head that starts
  // at 1.627.
  prims[GRAPHITE].add(limb({0, 1.535, -0.006}, {0, 1.69, 0.004}, fwd,
                           Curve{{{0, 0.046}, {0.6, 0.04}, {1, 0.04}}}, 1, 16, 4, 3, 0.02, 0.03,
                           on(sk.find("Neck"))));
  // An egg of a head, narrower and a little forward at the chin.
  {
    const Vec3 c(0, 1.725, 0.012);
    const double ry = 0.098;
    std::vector<Section> sections;
    const int rows = 20;
    for (int k = 0; k <= rows; ++k) {
      const double phi = PI * k / rows;
      // t runs from -1 at the chin to 1 at the crown. At t = -0.5 the width factor is 0.866 *
      // 0.955 = 0.827 and the forward shift 0.006; above the middle the shift is zero.
      const double t = -std::cos(phi);
      const double w = k == 0 || k == rows ? 0 : std::sin(phi) * (1 + 0.09 * t);
      sections.push_back({ry * (1 + t), 0.080 * w, 0.093 * w, {0, 0, 0.012 * std::max(0.0, -t)}});
    }
    prims[SHELL].add(sweep({c - Vec3(0, ry, 0), up, {1, 0, 0}, {0, 0, 1}}, sections, 32, 2,
                           on(sk.find("Head"))));
  }

  for (const char* side : {"L_", "R_"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    const Vec3 out(sx, 0, 0);
    // Arm.
    ball(p + "Upperarm", 0.05);
    // Shells stop short of the joints by slightly less than the ball's radius: 0.04 against 0.05
    // at the shoulder, 0.032 against 0.037 at the elbow, 0.026 against 0.027 before the wrist. The
    // balls therefore reach into the shell ends and leave no hole. The leg follows the same
    // scheme.
    prims[SHELL].add(limb(sk.at(p + "Upperarm") + 0.04 * out, sk.at(p + "Forearm") - 0.032 * out,
                          up, Curve{{{0, 0.046}, {0.35, 0.047}, {1, 0.037}}}, 1, 20, 6, 4, 0.03,
                          0.02, on(sk.find(p + "Upperarm"))));
    ball(p + "Forearm", 0.037);
    prims[SHELL].add(limb(sk.at(p + "Forearm") + 0.032 * out, sk.at(p + "Hand") - 0.026 * out, up,
                          Curve{{{0, 0.038}, {0.3, 0.039}, {1, 0.028}}}, 0.85, 20, 6, 4, 0.02,
                          0.015, on(sk.find(p + "Forearm"))));
    ball(p + "Hand", 0.027);
    {
      // Distance is measured outwards from the wrist, with the width along Z and the thickness
      // along Y. The high exponent used below gives the palm flat faces with rounded edges.
      const Frame f{sk.at(p + "Hand"), out, {0, 0, 1}, up};
      const Curve width{{{0.024, 0.036}, {0.05, 0.044}, {0.084, 0.043}}};
      const Curve thick{{{0.024, 0.015}, {0.084, 0.013}}};
      auto shape = [&](double s) { return Section{s, width(s), thick(s), {0, 0, -0.008}}; };
      prims[SHELL].add(sweep(f, rounded(0.012, 0.092, 0.012, 0.008, 4, 4, shape), 24, 3.5,
                             on(sk.find(p + "Hand"))));
    }
    for (const Digit& d : MANNEQUIN_DIGITS) {
      const std::string base = p + d.name;
      // The digit is straight in the bind pose, so one world direction serves its three segments
      // on either side.
      const Vec3 along = glm::normalize(Vec3(sx * d.along.x, d.along.y, d.along.z));
      const std::array<double, 3> lengths = {d.length1, d.length2, d.tip};
      double r = d.radius;
      for (int k = 0; k < 3; ++k) {
        const std::string joint = base + std::to_string(k + 1);
        const Vec3 from = sk.at(joint);
        prims[GRAPHITE].add(ellipsoid(from, Vec3(0.85 * r), 8, 5, on(sk.find(joint))));
        // A segment leaves 0.3 of its radius free at its joint and, except for the last, at its
        // far end as well. For Index 1 with radius 0.0088 the gap is 0.00264, so the shell is
        // 0.040 - 0.00528 = 0.0347 long. The last one runs to the fingertip and closes with a
        // longer cap.
        const double gap = 0.3 * r;
        const double length = lengths[k] - gap - (k < 2 ? gap : 0);
        prims[SHELL].add(limb(from + gap * along, from + (gap + length) * along, up,
                              Curve{{{0, r}, {1, 0.94 * r}}}, 0.88, 10, 1, 3, 0.4 * r,
                              k < 2 ? 0.4 * r : 0.9 * r, on(sk.find(joint))));
        // Matches the taper along the segment just made, which ended at 0.94 of its radius, so the
        // next one starts at the same thickness.
        r *= 0.94;
      }
    }
    // Leg.
    ball(p + "Thigh", 0.068);
    prims[SHELL].add(limb(sk.at(p + "Thigh") - Vec3(0, 0.06, 0),
                          sk.at(p + "Calf") + Vec3(0, 0.045, 0), fwd,
                          Curve{{{0, 0.074}, {0.3, 0.072}, {1, 0.054}}}, 1.05, 24, 8, 4, 0.03, 0.02,
                          on(sk.find(p + "Thigh"))));
    ball(p + "Calf", 0.05);
    prims[SHELL].add(limb(sk.at(p + "Calf") - Vec3(0, 0.04, 0),
                          sk.at(p + "Foot") + Vec3(0, 0.03, 0), fwd,
                          Curve{{{0, 0.052}, {0.25, 0.055}, {1, 0.036}}}, 1.05, 24, 8, 4, 0.02,
                          0.02, on(sk.find(p + "Calf"))));
    ball(p + "Foot", 0.036);
    const double x = sk.at(p + "Foot").x;
    // The origin is on the floor below the ankle, so distance along the axis is world z and the n2
    // direction is height.
    const Frame along{{x, 0, 0}, fwd, {1, 0, 0}, up};
    auto footShape = [](const Curve& width, const Curve& top, double bottom, double extra) {
      // Copies the curves, since the returned function outlives the parameters it was made from.
      // The section is centred halfway between bottom and top: with top 0.07 and bottom 0.014, b
      // is 0.028 and the centre is at 0.042, which leaves the underside level while the top
      // follows its curve.
      return [=](double z) {
        const double b = (top(z) - bottom) / 2;
        return Section{z, width(z) + extra, b, {0, bottom + b, 0}};
      };
    };
    const Curve footWidth{{{-0.04, 0.036}, {0.0, 0.04}, {0.1, 0.048}, {0.13, 0.047}}};
    const Curve footTop{{{-0.04, 0.07}, {-0.005, 0.086}, {0.06, 0.07}, {0.13, 0.05}}};
    const Curve toeWidth{{{0.149, 0.046}, {0.206, 0.038}}};
    const Curve toeTop{{{0.149, 0.046}, {0.206, 0.03}}};
    const int foot = sk.find(p + "Foot");
    const int toe = sk.find(p + "ToeBase");
    // Foot and toe are separate solids with a gap between z = 0.138 and 0.143, just behind the toe
    // joint at 0.149, so that the toe can bend as a rigid piece.
    prims[SHELL].add(sweep(
        along, rounded(-0.06, 0.138, 0.02, 0.008, 8, 4, footShape(footWidth, footTop, 0.014, 0)),
        20, 3, on(foot)));
    prims[SHELL].add(sweep(
        along, rounded(0.143, 0.214, 0.006, 0.02, 3, 4, footShape(toeWidth, toeTop, 0.014, 0)), 20,
        3, on(toe)));
    const Curve soleTop{{{-0.1, 0.016}, {0.3, 0.016}}};
    // The soles reach from the floor to 0.016 and so overlap the shells, which start at 0.014, by
    // two millimetres. They are also 0.003 wider per side and show as a rim.
    prims[SOLE].add(sweep(
        along, rounded(-0.065, 0.14, 0.02, 0.004, 6, 3, footShape(footWidth, soleTop, 0, 0.003)),
        20, 4, on(foot)));
    prims[SOLE].add(sweep(
        along, rounded(0.142, 0.219, 0.004, 0.02, 3, 3, footShape(toeWidth, soleTop, 0, 0.003)), 20,
        4, on(toe)));
  }

  GlbWriter glb;
  ojson primitives = ojson::array();
  for (const Prim& p : prims) primitives.push_back(writePrim(glb, p));

  const std::size_t jointCount = sk.joints.size();
  std::vector<int> nodeOf(jointCount);
  // Node 0 is the wrapper, so joint i becomes node i + 1 and the mesh node follows the last joint.
  // The pushes into `nodes` below must keep this order: wrapper, joints, mesh.
  for (std::size_t i = 0; i < jointCount; ++i) nodeOf[i] = static_cast<int>(i + 1);
  const int meshNode = static_cast<int>(jointCount + 1);
  std::vector<glm::dmat4> inverseBinds;
  for (const Joint& j : sk.joints) inverseBinds.push_back(glm::inverse(worldMatrix(j)));
  const int ibm = matrices(glb, inverseBinds);

  ojson nodes = ojson::array();
  nodes.push_back({{"name", "Takeforge_Mannequin"}, {"children", {nodeOf[0], meshNode}}});
  for (std::size_t i = 0; i < jointCount; ++i)
    nodes.push_back(jointNode(sk.joints, static_cast<int>(i), nodeOf));
  nodes.push_back({{"name", "Takeforge_Mannequin_Mesh"}, {"mesh", 0}, {"skin", 0}});
  ojson skinJoints = ojson::array();
  // The skin lists the joints in skeleton order, the order of the inverse bind matrices as well.
  // The blends' skeleton indexes are therefore valid skin indexes as they stand, with no remapping
  // as in vireGlb().
  for (int n : nodeOf) skinJoints.push_back(n);

  // Listed in the order of MannequinMaterial, because the primitives refer to these by position.
  const std::vector<Material> materials = {{"Shell", {0.74, 0.75, 0.76}, 0.55},
                                           {"Joint_graphite", {0.085, 0.095, 0.105}, 0.45},
                                           {"Sole_graphite", {0.15, 0.16, 0.17}, 0.7}};
  ojson materialList = ojson::array();
  for (const Material& m : materials) materialList.push_back(materialJson(m));

  ojson& doc = glb.doc;
  doc["asset"] = {{"version", "2.0"}, {"generator", "Takeforge gen_characters"}};
  doc["extras"] = {
      {"convention",
       {{"handedness", "right"},
        {"up", "+Y"},
        {"forward", "+Z"},
        {"left", "+X"},
        {"units", "metres"},
        {"bindPose", "T-pose"},
        {"bodyJointBindRotations", "identity"},
        {"fingerJoint1",
         "+Y along the digit, +X = digit x palm normal: a positive turn about +X curls the digit "
         "into the palm"}}}};
  doc["scene"] = 0;
  doc["scenes"] = {{{"name", "Takeforge_Mannequin"}, {"nodes", {0}}}};
  doc["nodes"] = nodes;
  doc["meshes"] = {{{"name", "Takeforge_Mannequin_Mesh"}, {"primitives", primitives}}};
  doc["skins"] = {{{"name", "Canonical27_Fingers30"},
                   {"inverseBindMatrices", ibm},
                   {"skeleton", nodeOf[0]},
                   {"joints", skinJoints}}};
  doc["materials"] = materialList;
  return glb.glb();
}

// ---------------------------------------------------------------------------------------------
// Vire: a VRM 0.x person of our own design. Modelled facing +Z with the left at +X like
// everything else here, then turned half a turn about Y as it is written, since VRM 0.x models
// face -Z.

constexpr int MORPH_COUNT = 12;
// Position i names morph target i, so this list and the Morph enum must stay in the same order.
// The names are written to the file, while the enum drives vireFace() and the blend shape binds.
const std::array<const char*, MORPH_COUNT> VIRE_MORPHS = {
    "browInnerUp",   "browOuterUpLeft", "browOuterUpRight", "browDownLeft",
    "browDownRight", "eyeSquintLeft",   "eyeSquintRight",   "eyeBlinkLeft",
    "eyeBlinkRight", "jawOpen",         "mouthSmileLeft",   "mouthSmileRight"};
enum Morph {
  BROW_INNER_UP,
  BROW_OUTER_UP_L,
  BROW_OUTER_UP_R,
  BROW_DOWN_L,
  BROW_DOWN_R,
  SQUINT_L,
  SQUINT_R,
  BLINK_L,
  BLINK_R,
  JAW_OPEN,
  SMILE_L,
  SMILE_R
};
using Expression = std::array<double, MORPH_COUNT>;

double sq(double x) { return x * x; }

// ---- The head: a surface seen from its centre, so that any direction finds it once.

// Face features are laid out for a head centred at DESIGN_Y; the head itself is that design
// scaled by HEAD_SCALE about HEAD_CENTRE.
const Vec3 HEAD_CENTRE(0, 1.511, 0.004);
constexpr double DESIGN_Y = 1.505;
constexpr double HEAD_SCALE = 1.08;

// A bell-shaped weight between unit directions: 1 at the centre and 1/e, about 0.37, at a distance
// of `width`. It does not quite reach zero, so it blends in without an edge.
double bump(const Vec3& d, const Vec3& at, double width) {
  return std::exp(-glm::dot(d - at, d - at) / sq(width));
}

double headRadius(const Vec3& d) {
  // Expects a unit direction. This is the distance from the centre to an ellipsoid with these
  // three half-axes; the lines after it reshape that distance, which leaves one surface point per
  // direction.
  double r = 1 / std::sqrt(sq(d.x / 0.097) + sq(d.y / 0.111) + sq(d.z / 0.100));
  // A narrower jaw: the lower sides draw in, and the back of the skull tucks in towards the
  // neck.
  const double low = smoothstep(0.0, 0.85, -d.y);
  // 1 for a direction level with the ears and 0 for one straight ahead or behind. The small
  // constant prevents 0/0 straight up and down, where x and z vanish. At d.y = -0.425 `low` is
  // 0.5, so a purely sideways point there would draw in by 10 percent.
  const double side = d.x * d.x / (d.x * d.x + d.z * d.z + 1e-12);
  r *= 1 - 0.20 * low * side - 0.22 * low * std::max(0.0, -d.z);
  r += 0.010 * bump(d, glm::normalize(Vec3(0, -0.72, 0.69)), 0.22);  // chin
  for (double sx : {-1.0, 1.0})
    r += 0.004 * bump(d, glm::normalize(Vec3(sx * 0.5, -0.3, 0.8)), 0.3);
  // Scaling comes last, so the lengths above are in the unscaled design.
  return HEAD_SCALE * r;
}

Vec3 headPoint(const Vec3& d) { return HEAD_CENTRE + headRadius(d) * d; }

bool insideHead(const Vec3& p) {
  // p must not be the centre itself, as there is no direction to divide out. faceDepth() keeps to
  // that by testing points in front of the centre.
  const Vec3 v = p - HEAD_CENTRE;
  const double len = glm::length(v);
  return len < headRadius(v / len);
}

// Depth of the face seen straight on at (x, y).
double faceDepth(double x, double y) {
  // Bisects along z between the centre plane and a point 0.3 in front of it. Fifty halvings reduce
  // the interval to about 3e-16, fine enough for faceNormal() to take differences of the result.
  // If (x, y) misses the head entirely, the search falls back to the centre's own z.
  double inner = HEAD_CENTRE.z, outer = HEAD_CENTRE.z + 0.3;
  for (int i = 0; i < 50; ++i) {
    const double mid = (inner + outer) / 2;
    (insideHead({x, y, mid}) ? inner : outer) = mid;
  }
  return (inner + outer) / 2;
}

// The normal of the face seen straight on at (x, y).
Vec3 faceNormal(double x, double y) {
  // Central differences over 0.2 mm on either side give the slopes of z(x, y), and (-dx, -dy, 1)
  // is at right angles to that surface. Unlike onFace(), this takes x and y in scaled world
  // coordinates.
  const double h = 2e-4;
  const double dx = (faceDepth(x + h, y) - faceDepth(x - h, y)) / (2 * h);
  const double dy = (faceDepth(x, y + h) - faceDepth(x, y - h)) / (2 * h);
  return glm::normalize(Vec3(-dx, -dy, 1));
}

// A point lifted off the face along its normal: how the painted-on features sit on the head.
// (x, y) is in the layout of the unscaled design.
Vec3 onFace(double xDesign, double yDesign, double lift) {
  // Converts from design to world: the eye at (0.040, 1.492) lands at x = 0.0432 and y = 1.511 +
  // 1.08 * (1.492 - 1.505) = 1.49696. The lift is not scaled, and a negative one sinks the point
  // into the head, as used for the nose.
  const double x = HEAD_SCALE * xDesign;
  const double y = HEAD_CENTRE.y + HEAD_SCALE * (yDesign - DESIGN_Y);
  return Vec3(x, y, faceDepth(x, y)) + lift * faceNormal(x, y);
}

// ---- Skeleton

struct VireRig {
  Skeleton sk;
  std::vector<std::pair<std::string, int>> humanoid;  // VRM bone name → joint
};

struct VireDigit {
  const char* name;  // VRM finger name
  Vec3 proximal;     // from the hand, left side
  Vec3 along;
  double length1, length2, tip;
  double radius;
};

// clang-format off
const VireDigit VIRE_DIGITS[] = {
    {"Thumb",  {0.016, -0.008, 0.022},   {0.6, -0.22, 0.77}, 0.030, 0.026, 0.022, 0.0092},
    {"Index",  {0.088, 0.0005, 0.021},   {1, 0, 0.05},       0.032, 0.021, 0.019, 0.0078},
    {"Middle", {0.092, 0.0005, 0.0045},  {1, 0, 0},          0.035, 0.023, 0.020, 0.0082},
    {"Ring",   {0.089, 0, -0.0125},      {1, 0, -0.04},      0.032, 0.021, 0.019, 0.0076},
    {"Little", {0.082, -0.001, -0.028},  {1, 0, -0.10},      0.025, 0.017, 0.016, 0.0066},
};
// clang-format on

const Vec3 EYE_LEFT(0.040, 1.492, 0);  // x, y on the face; z from the surface

VireRig vireRig() {
  VireRig rig;
  Skeleton& s = rig.sk;
  auto human = [&](const char* bone, int joint) { rig.humanoid.push_back({bone, joint}); };
  // Joints placed by world position, their offsets kept to the micrometre.
  auto at = [&](const std::string& name, int parent, const Vec3& world) {
    // The offset is a plain difference of world positions, which holds because no joint in this
    // rig has a rotation. It is taken from the parent's rounded world position, so rounding errors
    // do not build up along a chain.
    return s.add(name, parent, quantize(parent < 0 ? world : world - s.joints[parent].world));
  };
  // Root must stay joint 0: vireGlb() puts node 0 at the scene root and starts the body skin's
  // joint list at 1 to leave it out.
  const int root = at("Root", -1, {0, 0, 0});
  const int hips = at("Hips", root, {0, 0.90, 0});
  const int spine = at("Spine", hips, {0, 0.99, -0.005});
  const int chest = at("Chest", spine, {0, 1.09, -0.01});
  const int upperChest = at("UpperChest", chest, {0, 1.19, -0.012});
  const int neck = at("Neck", upperChest, {0, 1.325, -0.015});
  const int head = at("Head", neck, {0, 1.395, -0.01});
  human("hips", hips);
  human("spine", spine);
  human("chest", chest);
  human("upperChest", upperChest);
  human("neck", neck);
  human("head", head);
  for (const char* side : {"Left", "Right"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    // Behind the eye along the face's normal there, so that turning the eye slides the iris
    // over the face instead of into it.
    const Vec3 surface = onFace(sx * EYE_LEFT.x, EYE_LEFT.y, 0);
    const Vec3 normal = faceNormal(surface.x, surface.y);
    const int eye = at(std::string(side) + "Eye", head, surface - 0.02 * normal);
    human(sx > 0 ? "leftEye" : "rightEye", eye);
  }
  at("HeadTop_End", head, {0, 1.645, 0.0});
  for (const char* side : {"Left", "Right"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    const std::string v = sx > 0 ? "left" : "right";
    const int shoulder = at(p + "Shoulder", upperChest, {sx * 0.028, 1.285, -0.018});
    const int upper = at(p + "UpperArm", shoulder, {sx * 0.14, 1.285, -0.02});
    const int lower = at(p + "LowerArm", upper, {sx * 0.375, 1.285, -0.02});
    const int hand = at(p + "Hand", lower, {sx * 0.59, 1.285, -0.02});
    // The temporary string may be passed on as a pointer because human() stores a std::string copy
    // before the statement ends.
    human((v + "Shoulder").c_str(), shoulder);
    human((v + "UpperArm").c_str(), upper);
    human((v + "LowerArm").c_str(), lower);
    human((v + "Hand").c_str(), hand);
    for (const VireDigit& d : VIRE_DIGITS) {
      const Vec3 along = glm::normalize(Vec3(sx * d.along.x, d.along.y, d.along.z));
      const Vec3 base = s.joints[hand].world + Vec3(sx * d.proximal.x, d.proximal.y, d.proximal.z);
      const int j1 = at(p + d.name + "Proximal", hand, base);
      const int j2 = at(p + d.name + "Intermediate", j1, base + d.length1 * along);
      const int j3 = at(p + d.name + "Distal", j2, base + (d.length1 + d.length2) * along);
      human((v + d.name + "Proximal").c_str(), j1);
      human((v + d.name + "Intermediate").c_str(), j2);
      human((v + d.name + "Distal").c_str(), j3);
    }
  }
  for (const char* side : {"Left", "Right"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    const std::string v = sx > 0 ? "left" : "right";
    const int upper = at(p + "UpperLeg", hips, {sx * 0.082, 0.865, 0});
    const int lower = at(p + "LowerLeg", upper, {sx * 0.085, 0.48, 0.008});
    const int foot = at(p + "Foot", lower, {sx * 0.087, 0.085, -0.012});
    const int toes = at(p + "Toes", foot, {sx * 0.087, 0.018, 0.105});
    human((v + "UpperLeg").c_str(), upper);
    human((v + "LowerLeg").c_str(), lower);
    human((v + "Foot").c_str(), foot);
    human((v + "Toes").c_str(), toes);
  }

  return rig;
}

// Shares along a chain of joints at increasing positions: one joint between joints, two
// blended within `half` of each joint.
Blend chain(const std::vector<std::pair<int, double>>& joints, double x, double half) {
  // Joints must be listed by rising position and at least 2 * half apart, or the weights jump
  // where two blends meet. With Hips, Spine at 0.99 and Chest at 1.09 and half = 0.045, 0.945 to
  // 1.035 blends Hips into Spine, then Spine rules alone until 1.045. The first joint's position
  // is not read, so callers may put any filler there, such as -1.0.
  for (std::size_t k = 1; k < joints.size(); ++k) {
    const double c = joints[k].second;
    if (x < c - half) return rigid(joints[k - 1].first);
    if (x < c + half)
      return {joints[k - 1].first, joints[k].first, smoothstep(c - half, c + half, x)};
  }
  return rigid(joints.back().first);
}

// ---- Body

enum VireMaterial {
  // The values are material indexes in the file. The first five also index the primitives returned
  // by vireBody(), so they have to stay first and in this order.
  SKIN,
  SHIRT,
  PANTS,
  SHOES,
  SOLES,
  HAIR,
  EYE_WHITE,
  IRIS,
  PUPIL,
  EYE_LIGHT,
  BROW,
  MOUTH,
  BLUSH,
  // Not a material but their number; it sizes the material list in vireGlb().
  VIRE_MATERIALS
};

// A Curve over distances from s0 to s1, as fractions of the way.
Curve between(double s0, double s1, std::vector<std::array<double, 2>> knots) {
  // The knots are taken by value because they are rewritten here. For a sleeve from 0.095 to 0.27,
  // the knot at 0.2 becomes 0.105 / 0.175 = 0.6 of the way, the scale limb() expects.
  for (auto& k : knots) k[0] = (k[0] - s0) / (s1 - s0);
  return Curve{knots};
}

std::vector<Prim> vireBody(const VireRig& rig) {
  const Skeleton& sk = rig.sk;
  // Indexed by SKIN to SOLES. Overlapping solids are simply added to the same primitive; they are
  // not merged into one surface.
  std::vector<Prim> prims(5);
  for (int m = 0; m < 5; ++m) prims[m].material = m;
  auto J = [&](const std::string& name) { return sk.find(name); };
  auto Y = [&](const std::string& name) { return sk.at(name).y; };
  const Vec3 up(0, 1, 0), fwd(0, 0, 1);

  // Shirt: the torso, rounded over the shoulders into the neck.
  {
    const Curve width{
        {{0.90, 0.157}, {1.00, 0.147}, {1.06, 0.141}, {1.15, 0.150}, {1.22, 0.162}, {1.27, 0.166}}};
    const Curve depth{
        {{0.90, 0.105}, {1.00, 0.101}, {1.06, 0.097}, {1.15, 0.100}, {1.22, 0.102}, {1.27, 0.098}}};
    const Curve forward{{{0.90, 0.0}, {1.27, -0.008}}};
    auto shape = [&](double y) { return Section{y, width(y), depth(y), {0, 0, forward(y)}}; };
    const std::vector<std::pair<int, double>> spine = {{J("Hips"), Y("Hips")},
                                                       {J("Spine"), Y("Spine")},
                                                       {J("Chest"), Y("Chest")},
                                                       {J("UpperChest"), Y("UpperChest")}};
    auto weigh = [&](const Vec3& p) {
      Blend b = chain(spine, p.y, 0.045);
      // Two ramps are multiplied, one outwards and one upwards, so just the upper outer corners of
      // the shirt follow the shoulder, with a share of at most 0.6.
      const double toShoulder =
          0.6 * smoothstep(0.08, 0.15, std::fabs(p.x)) * smoothstep(1.24, 1.28, p.y);
      // A Blend has room for two joints, so the shoulder can replace a single-joint binding but
      // not join a blended one. The numbers fit: the spine blends end at 1.19 + 0.045 = 1.235, and
      // the shoulder's pull starts at 1.24.
      if (toShoulder > 0 && b.a == b.b) {
        b = {J("UpperChest"), J(p.x > 0 ? "LeftShoulder" : "RightShoulder"), toShoulder};
      }
      return b;
    };
    prims[SHIRT].add(sweep({{0, 0, 0}, up, {1, 0, 0}, {0, 0, 1}},
                           rounded(0.895, 1.36, 0.008, 0.085, 20, 6, shape), 48, 2.4, weigh));
  }
  // Neck.
  {
    const std::vector<std::pair<int, double>> joints = {
        {J("UpperChest"), Y("UpperChest")}, {J("Neck"), Y("Neck")}, {J("Head"), Y("Head")}};
    prims[SKIN].add(limb({0, 1.27, -0.012}, {0, 1.475, -0.004}, fwd,
                         Curve{{{0, 0.043}, {0.5, 0.039}, {1, 0.040}}}, 1.06, 24, 8, 4, 0.02, 0.02,
                         [&](const Vec3& p) { return chain(joints, p.y, 0.03); }));
  }
  // Trousers: the seat, and the legs down to the shoes.
  {
    const Curve width{{{0.80, 0.118}, {0.86, 0.144}, {0.93, 0.148}, {0.975, 0.145}}};
    const Curve depth{{{0.80, 0.088}, {0.88, 0.097}, {0.975, 0.095}}};
    const Curve forward{{{0.80, 0.0}, {0.975, -0.003}}};
    auto shape = [&](double y) { return Section{y, width(y), depth(y), {0, 0, forward(y)}}; };
    auto weigh = [&](const Vec3& p) {
      // The height ramp has its edges reversed, so the leg's share grows downwards, to at most
      // 0.7. Near the middle, with |x| under 0.03, the share is zero, so choosing left or right by
      // the sign of x leaves no tear at the centre.
      const double t = 0.7 * smoothstep(0.87, 0.79, p.y) * smoothstep(0.03, 0.09, std::fabs(p.x));
      return Blend{J("Hips"), J(p.x > 0 ? "LeftUpperLeg" : "RightUpperLeg"), t};
    };
    prims[PANTS].add(sweep({{0, 0, 0}, up, {1, 0, 0}, {0, 0, 1}},
                           rounded(0.77, 0.985, 0.03, 0.006, 10, 5, shape), 48, 2.5, weigh));
  }
  for (const char* side : {"Left", "Right"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    // Trouser leg.
    {
      const Vec3 top(sx * 0.084, 0.935, 0.0), hem(sx * 0.087, 0.095, -0.006);
      const double length = glm::length(top - hem);
      // Turns a world height into the distance down the leg, 0 at the top and `length` at the hem;
      // a height of 0.515 falls exactly halfway. between() then converts that to the fraction the
      // radius curve uses.
      auto byHeight = [&](double y) { return (top.y - y) / (top.y - hem.y) * length; };
      const Curve radius = between(0, length,
                                   {{byHeight(0.935), 0.078},
                                    {byHeight(0.82), 0.076},
                                    {byHeight(0.66), 0.066},
                                    {byHeight(0.52), 0.055},
                                    {byHeight(0.48), 0.054},
                                    {byHeight(0.38), 0.056},
                                    {byHeight(0.22), 0.052},
                                    {byHeight(0.11), 0.054}});
      // Heights are negated because chain() needs rising positions and the leg runs downwards; the
      // weight function negates y to match. The upper leg takes over from the hips between 0.915
      // and 0.815.
      const std::vector<std::pair<int, double>> joints = {
          {J("Hips"), -1.0}, {J(p + "UpperLeg"), -0.865}, {J(p + "LowerLeg"), -Y(p + "LowerLeg")}};
      prims[PANTS].add(limb(top, hem, fwd, radius, 1, 28, 20, 5, 0.04, 0.006,
                            [&](const Vec3& v) { return chain(joints, -v.y, 0.05); }));
    }
    // Shoe and sole.
    {
      const Frame along{{sx * 0.087, 0, 0}, fwd, {1, 0, 0}, up};
      const std::vector<std::pair<int, double>> joints = {{J(p + "Foot"), sk.at(p + "Foot").z},
                                                          {J(p + "Toes"), sk.at(p + "Toes").z}};
      auto weigh = [&](const Vec3& v) { return chain(joints, v.z, 0.03); };
      const Curve width{{{-0.06, 0.040},
                         {-0.02, 0.044},
                         {0.04, 0.049},
                         {0.09, 0.051},
                         {0.14, 0.047},
                         {0.16, 0.041}}};
      const Curve top{{{-0.06, 0.105},
                       {-0.02, 0.118},
                       {0.03, 0.092},
                       {0.08, 0.068},
                       {0.13, 0.058},
                       {0.16, 0.052}}};
      auto shoe = [&](double z) {
        // The shoe's underside stays level at 0.018 while its top follows the curve. The sole
        // fills 0 to 0.024, so the two overlap by 6 mm and no gap shows between them.
        const double b = (top(z) - 0.018) / 2;
        return Section{z, width(z), b, {0, 0.018 + b, 0}};
      };
      auto sole = [&](double z) { return Section{z, width(z) + 0.004, 0.012, {0, 0.012, 0}}; };
      prims[SHOES].add(
          sweep(along, rounded(-0.078, 0.178, 0.018, 0.02, 14, 5, shoe), 28, 2.6, weigh));
      prims[SOLES].add(sweep(along, rounded(-0.083, 0.183, 0.02, 0.02, 10, 4, sole), 28, 4, weigh));
    }
    // Sleeve.
    {
      const Vec3 out(sx, 0, 0);
      const Vec3 a(sx * 0.095, 1.285, -0.02), b(sx * 0.27, 1.285, -0.02);
      // Positions are measured outwards from the body's centre, and sx * v.x makes them positive
      // on both sides. The sleeve hands over from shoulder to upper arm between 0.12 and 0.19; the
      // bare arm starts at 0.17 inside it and is wholly on the upper arm there, so the two move
      // together at the sleeve's open end.
      const std::vector<std::pair<int, double>> joints = {{J(p + "Shoulder"), 0.0},
                                                          {J(p + "UpperArm"), 0.155}};
      prims[SHIRT].add(
          limb(a, b, up, between(0.095, 0.27, {{0.095, 0.058}, {0.2, 0.054}, {0.27, 0.051}}), 1, 32,
               8, 5, 0.03, 0.008, [&](const Vec3& v) { return chain(joints, sx * v.x, 0.035); }));
    }
    // Arm, from inside the sleeve to inside the palm.
    {
      const Vec3 a(sx * 0.17, 1.285, -0.02), b(sx * 0.605, 1.285, -0.02);
      const std::vector<std::pair<int, double>> joints = {
          {J(p + "UpperArm"), 0.0}, {J(p + "LowerArm"), 0.375}, {J(p + "Hand"), 0.585}};
      const Curve radius = between(0.17, 0.605,
                                   {{0.17, 0.041},
                                    {0.25, 0.040},
                                    {0.33, 0.035},
                                    {0.375, 0.033},
                                    {0.42, 0.036},
                                    {0.50, 0.031},
                                    {0.575, 0.026},
                                    {0.605, 0.025}});
      prims[SKIN].add(limb(a, b, up, radius, 0.92, 24, 24, 4, 0.02, 0.012,
                           [&](const Vec3& v) { return chain(joints, sx * v.x, 0.035); }));
    }
    // Hand: palm and fingers.
    {
      const Vec3 wrist = sk.at(p + "Hand");
      const Frame f{wrist, {sx, 0, 0}, {0, 0, 1}, up};
      const Curve width{{{0.006, 0.027}, {0.05, 0.034}, {0.086, 0.035}}};
      const Curve thick{{{0.006, 0.0135}, {0.086, 0.0115}}};
      auto shape = [&](double s) { return Section{s, width(s), thick(s), {0, -0.001, -0.003}}; };
      prims[SKIN].add(sweep(f, rounded(-0.006, 0.094, 0.012, 0.008, 8, 5, shape), 28, 2.6,
                            [&](const Vec3&) { return rigid(J(p + "Hand")); }));
      for (const VireDigit& d : VIRE_DIGITS) {
        const std::string name = p + d.name;
        const Vec3 along = glm::normalize(Vec3(sx * d.along.x, d.along.y, d.along.z));
        const Vec3 base = sk.at(name + "Proximal");
        const double length = d.length1 + d.length2 + d.tip;
        // Positions run along the digit from its first joint. The finger starts 0.012 inside the
        // palm, where it belongs fully to the hand, and blends over 6 mm on either side of the
        // three finger joints.
        const std::vector<std::pair<int, double>> joints = {
            {J(p + "Hand"), -1.0},
            {J(name + "Proximal"), 0.0},
            {J(name + "Intermediate"), d.length1},
            {J(name + "Distal"), d.length1 + d.length2}};
        prims[SKIN].add(limb(base - 0.012 * along, base + length * along, up,
                             Curve{{{0, d.radius}, {0.5, 0.97 * d.radius}, {1, 0.88 * d.radius}}},
                             0.9, 10, 8, 3, 0.006, 0.9 * d.radius, [&](const Vec3& v) {
                               // The projection on the digit's direction gives the distance along
                               // it, so the vertices of a ring get the same weights, to rounding.
                               return chain(joints, glm::dot(v - base, along), 0.006);
                             }));
      }
    }
  }
  return prims;
}

// ---- Face: the head and the features painted on it, as a function of the expression.

// Eye-local (u outward from the nose, v up) to face coordinates.
struct EyeShape {
  double w = 0.0165, h = 0.0195;
  // The upper half of an ellipse with half-width w and half-height h. The clamp keeps the root
  // real for points at or just beyond the corners and returns 0 there.
  double top(double u) const { return h * std::sqrt(std::max(0.0, 1 - sq(u / w))); }
  // The line a closed eye becomes: a shallow downward curve.
  double closed(double u) const { return -0.28 * h * std::max(0.0, 1 - sq(u / w)); }
  // Where an eye point goes as the lids close (blink) and the lower lid rises (squint).
  double lid(double u, double v, double blink, double squint) const {
    // Squint is applied first and blink acts on its result, so a full blink lands on the closed
    // line whatever the squint. At u = 0 a full squint raises the lower edge from -0.0195 to
    // -0.00195 and leaves the upper edge where it is.
    v += squint * 0.45 * (top(u) - v);
    return v + blink * (closed(u) - v);
  }
};

// vireGlb() calls this once for the neutral face and once per morph, then subtracts the results
// vertex by vertex. The number and order of vertices must therefore not depend on the expression;
// it may change positions alone.
std::vector<Part> vireFace(const VireRig& rig, const Expression& e) {
  const Skeleton& sk = rig.sk;
  std::vector<Part> parts(8);  // skin, white, iris, pupil, light, brow, mouth, blush
  const int head = sk.find("Head");
  auto onHead = [head](const Vec3&) { return rigid(head); };
  const Vec3 outward(0, 0, 1);

  // The head: a latitude-longitude grid of the surface; the chin drops as the jaw opens.
  {
    const int around = 56, rows = 40;
    const double mouthY = 1.446;
    std::vector<std::vector<Vec3>> ringList;
    // Starts at 1 and stops before `rows` because the two poles are single points added further
    // down.
    for (int k = 1; k < rows; ++k) {
      const double el = -PI / 2 + PI * k / rows;
      std::vector<Vec3> ring;
      for (int j = 0; j < around; ++j) {
        const double az = 2 * PI * j / around;
        const Vec3 d(std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az));
        Vec3 p = headPoint(d);
        // The chin's limits are given in the unscaled design, so the height is converted back
        // before comparing.
        const double yDesign = DESIGN_Y + (p.y - HEAD_CENTRE.y) / HEAD_SCALE;
        // Three ramps limit the movement to the chin: full strength below 1.410 and none above
        // 1.437, facing forward, and close to the middle line. A fully open jaw moves that area
        // 5.5 mm down and 1.2 mm forward, and the edges blend into the still part of the head.
        const double chin = smoothstep(mouthY - 0.009, mouthY - 0.036, yDesign) *
                            smoothstep(0.35, 0.75, d.z) *
                            (1 - smoothstep(0.02, 0.055, std::fabs(p.x) / HEAD_SCALE));
        p += e[JAW_OPEN] * chin * Vec3(0, -0.0055, 0.0012);
        ring.push_back(p);
      }
      ringList.push_back(std::move(ring));
    }
    const Vec3 bottom = headPoint({0, -1, 0}), top = headPoint({0, 1, 0});
    Part skin = rings(ringList, &bottom, &top);
    finishClosed(skin);
    bindAll(skin, onHead);
    parts[0] = std::move(skin);
    // A button nose.
    const Vec3 nose = onFace(0, 1.470, -0.002);
    // The nose is a separate closed solid sunk into the head. It is appended with its own normals,
    // already computed, so it shades as its own shape.
    Part n = ellipsoid(nose, {0.0085, 0.0068, 0.0072}, 16, 8, onHead);
    const std::size_t base = parts[0].pos.size();
    parts[0].pos.insert(parts[0].pos.end(), n.pos.begin(), n.pos.end());
    parts[0].nrm.insert(parts[0].nrm.end(), n.nrm.begin(), n.nrm.end());
    parts[0].blend.insert(parts[0].blend.end(), n.blend.begin(), n.blend.end());
    for (std::uint32_t i : n.idx) parts[0].idx.push_back(static_cast<std::uint32_t>(base + i));
  }

  // A filled oval on the face: centre pole and rings; `place` maps (unit disc x, y) to the
  // face and gives the lift off it.
  auto disc = [&](int around, int ringCount, const std::function<Vec3(double, double)>& place,
                  const std::function<Blend(const Vec3&)>& weigh) {
    std::vector<std::vector<Vec3>> ringList;
    for (int k = 1; k <= ringCount; ++k) {
      const double rho = double(k) / ringCount;
      std::vector<Vec3> ring;
      for (int j = 0; j < around; ++j) {
        const double a = 2 * PI * j / around;
        ring.push_back(place(rho * std::cos(a), rho * std::sin(a)));
      }
      ringList.push_back(std::move(ring));
    }
    const Vec3 centre = place(0, 0);
    // There is no end pole: the outermost ring is the free rim. Mirroring for the right eye
    // reverses the winding, and finishOpen() turns the triangles to face forward again.
    Part part = rings(ringList, &centre, nullptr);
    finishOpen(part, outward);
    bindAll(part, weigh);
    return part;
  };
  auto add = [&](int prim, const Part& p) {
    Part& to = parts[prim];
    const auto base = static_cast<std::uint32_t>(to.pos.size());
    to.pos.insert(to.pos.end(), p.pos.begin(), p.pos.end());
    to.nrm.insert(to.nrm.end(), p.nrm.begin(), p.nrm.end());
    to.blend.insert(to.blend.end(), p.blend.begin(), p.blend.end());
    for (std::uint32_t i : p.idx) to.idx.push_back(base + i);
  };

  const EyeShape eye;
  for (double sx : {1.0, -1.0}) {
    const bool left = sx > 0;
    const double blink = e[left ? BLINK_L : BLINK_R];
    const double squint = e[left ? SQUINT_L : SQUINT_R];
    const int eyeJoint = sk.find(left ? "LeftEye" : "RightEye");
    // Iris, pupil and highlight are bound to the eye joint so that they follow the gaze; the
    // white, lash and brow stay with the head.
    auto onEye = [eyeJoint](const Vec3&) { return rigid(eyeJoint); };
    // Eye-local point to the face, the lids applied.
    auto eyePoint = [&, sx](double u, double v, double lift) {
      // The lids act in eye-local coordinates, before mirroring, so u points away from the nose on
      // both sides. Iris, pupil and highlight pass through here too, and a blink flattens them
      // together with the white.
      const double lv = eye.lid(u, v, blink, squint);
      return onFace(sx * (EYE_LEFT.x + u), EYE_LEFT.y + lv, lift);
    };
    auto oval = [&](double cu, double cv, double w, double h, double lift, double dome) {
      return [=](double x, double y) {
        return eyePoint(cu + w * x, cv + h * y, lift + dome * (1 - x * x - y * y));
      };
    };
    // The layers are stacked by lift, from 0.0008 for the white up to 0.0036 for the highlight, so
    // that an inner feature lies in front of the one it covers. The lash follows at 0.0038. Keep
    // this order when changing a lift or a dome.
    add(1, disc(32, 5, oval(0, 0, eye.w, eye.h, 0.0008, 0.0008), onHead));
    add(2, disc(28, 4, oval(0, -0.0015, 0.0108, 0.0138, 0.0024, 0.0008), onEye));
    add(3, disc(20, 3, oval(0, -0.0012, 0.0058, 0.0078, 0.0031, 0.0004), onEye));
    // The factor -sx cancels the mirroring in eyePoint(): the highlight sits 0.0045 towards -X in
    // both eyes, as if lit from one side, instead of being mirrored.
    add(4, disc(12, 2, oval(-sx * 0.0045, 0.0058, 0.0032, 0.0032, 0.0036, 0.0), onEye));
    // Upper lash line along the top of the eye, heavier towards the outer corner; it slides
    // down to the closed line as the eye shuts.
    {
      std::vector<std::vector<Vec3>> rows(3);
      const int columns = 24;
      for (int c = 0; c <= columns; ++c) {
        // Angle 0 is the outer corner and PI the inner one. The arc goes a little past both, and
        // the thickness falls from 0.0036 to 0.0013 along it.
        const double theta = lerp(-0.14, PI + 0.04, double(c) / columns);
        const double thick = lerp(0.0036, 0.0013, double(c) / columns);
        const double cu = eye.w * std::cos(theta);
        const double cv = eye.h * std::sin(theta);
        const double uc = std::clamp(cu, -eye.w, eye.w);
        // The distance from the open to the closed lid line at this u. It is zero in the corners
        // and 1.28 * h, about 0.025, in the middle, so a blink bends the arc into the closed line
        // with its ends fixed. A squint adds a tenth of that.
        const double drop = (blink + 0.1 * squint) * (eye.top(uc) - eye.closed(uc));
        // The direction at right angles to the eye's ellipse, along which the lash gets its width.
        // The first row starts 0.6 mm inside the outline, so the lash overlaps the white.
        const Vec3 n = glm::normalize(Vec3(std::cos(theta) / eye.w, std::sin(theta) / eye.h, 0));
        for (int r = 0; r < 3; ++r) {
          const double off = lerp(-0.0006, thick, r / 2.0);
          const double u = cu + off * n.x, v = cv + off * n.y - drop;
          rows[r].push_back(onFace(sx * (EYE_LEFT.x + u), EYE_LEFT.y + v, 0.0038));
        }
      }
      Part lash = patch(rows);
      finishOpen(lash, outward);
      bindAll(lash, onHead);
      add(5, lash);
    }
    // Brow: an arched stroke, thick at the inner end.
    {
      std::vector<std::vector<Vec3>> rows(3);
      const int columns = 16;
      const double innerUp = e[BROW_INNER_UP];
      const double outerUp = e[left ? BROW_OUTER_UP_L : BROW_OUTER_UP_R];
      const double down = e[left ? BROW_DOWN_L : BROW_DOWN_R];
      for (int c = 0; c <= columns; ++c) {
        const double t = double(c) / columns;
        // The root of a sine rounds the stroke off at both ends. Keeping its argument between 0.03
        // and 0.97 of a half turn keeps the sine positive and the tips blunt: at t = 0 the factor
        // is about 0.55.
        const double thick = lerp(0.0046, 0.0022, std::pow(t, 0.8)) *
                             (0.35 + 0.65 * std::sqrt(std::sin(PI * lerp(0.03, 0.97, t))));
        double u = lerp(-0.017, 0.019, t);
        // The arch peaks near t = 0.43; from t = 0.87 the sine is held at its end, so the outer
        // tip runs level.
        double v = 0.0275 + 0.0045 * std::sin(PI * std::min(1.0, t * 1.15));
        // The inner lift is strongest at the nose side and the outer lift at the temple; both are
        // about a third strength in the middle. The inner morph is shared by the two brows, while
        // the other two exist per side.
        v += innerUp * 0.0065 * std::pow(1 - t, 1.6) + outerUp * 0.006 * std::pow(t, 1.6);
        v -= down * (0.004 + 0.0025 * (1 - t));
        u -= down * 0.0015 * (1 - t);
        for (int r = 0; r < 3; ++r) {
          rows[r].push_back(
              onFace(sx * (EYE_LEFT.x + u), EYE_LEFT.y + v + thick * (r - 1) / 2, 0.0010));
        }
      }
      Part brow = patch(rows);
      finishOpen(brow, outward);
      bindAll(brow, onHead);
      add(5, brow);
    }
    // Blush, lifting with a smile or a squint.
    {
      const double lift = 0.0025 * e[left ? SMILE_L : SMILE_R] + 0.0015 * squint;
      add(7, disc(
                 20, 3,
                 [&, sx](double x, double y) {
                   return onFace(sx * 0.061 + 0.0125 * x, 1.462 + lift + 0.0065 * y, 0.0005);
                 },
                 onHead));
    }
  }
  // Mouth: a small smile between an upper and a lower edge; the jaw opens it, and each smile
  // lifts its corner.
  {
    const double w = 0.0135;
    const double open = e[JAW_OPEN];
    const int columns = 22, rowCount = 4;
    std::vector<std::vector<Vec3>> rows(rowCount);
    for (int c = 0; c <= columns; ++c) {
      const double u0 = lerp(-w, w, double(c) / columns);
      // k is 1 at the middle of the mouth and 0 at its corners, so opening the jaw parts the edges
      // in the middle and leaves the corners closed. The small constant in `half` keeps the edges
      // from meeting there, which would leave triangles without area.
      const double k = 1 - sq(u0 / w);
      const double mid = 0.0032 * sq(u0 / w) - 0.0008;
      const double half = 0.0011 * std::pow(k, 0.4) + 0.0001;
      double upper = mid + half + open * 0.0012 * std::pow(k, 0.7);
      double lower = mid - half - open * 0.015 * std::pow(k, 0.7);
      double u = u0 * (1 - 0.12 * open);
      for (double sx : {1.0, -1.0}) {
        const double smile = e[sx > 0 ? SMILE_L : SMILE_R];
        // Zero on the other half of the mouth and at its middle, so a one-sided smile leaves the
        // opposite half alone and the halves join smoothly. At the corner `side` is 1, which gives
        // 4.5 mm up and 2.2 mm outwards.
        const double side = std::max(0.0, sx * u0) / w;
        upper += smile * 0.0045 * side * side;
        lower += smile * 0.0045 * side * side;
        u += sx * smile * 0.0022 * side;
      }
      for (int r = 0; r < rowCount; ++r) {
        rows[r].push_back(
            onFace(u, 1.446 + lerp(lower, upper, double(r) / (rowCount - 1)), 0.0009));
      }
    }
    Part mouth = patch(rows);
    finishOpen(mouth, outward);
    bindAll(mouth, onHead);
    add(6, mouth);
  }
  return parts;
}

// ---- Hair: one closed shell. The outer surface runs from the crown down to the hairline
// (bangs over the forehead, locks beside the face, a bob at the back), rolls under at the edge
// and returns inside the head.

// Where the fringe parts, and the width of one lock, as angles round the head.
constexpr double HAIR_PART = 0.05;
constexpr double HAIR_LOCK = 0.25;

double hairline(double az) {
  // The result is an elevation angle in radians, with azimuth 0 straight ahead. |az| chooses the
  // zone: fringe up to 0.60, side locks from 0.92 to 1.2, back from 1.9, with blends between. The
  // fringe uses signed az, so it need not be symmetrical.
  const double a = std::fabs(az);
  // 0 at the tips of the locks and 1 halfway between them. At az = 0.05 the fringe comes down to
  // 0.30, and at 0.175 it rises to 0.43.
  const double lock = std::pow(std::fabs(std::sin(PI * (az - HAIR_PART) / HAIR_LOCK)), 1.4);
  const double front = 0.30 + 0.13 * lock;
  const double side = -0.52 + 0.06 * std::pow(std::fabs(std::sin(PI * (a - 0.95) / 0.2)), 1.4);
  const double back = -0.80 + 0.05 * std::pow(std::fabs(std::sin(PI * a / 0.25)), 1.4);
  const double el = lerp(front, side, smoothstep(0.60, 0.92, a));
  return lerp(el, back, smoothstep(1.2, 1.9, a));
}

double hairThickness(double az, double el, double t) {
  const double a = std::fabs(az);
  // t runs from 0 at the crown to 1 at the edge. On top of 0.013 come extra volume near the crown,
  // at the low back and at the lower edge.
  double thick = 0.013 + 0.007 * smoothstep(0.3, 1.3, el) +
                 0.012 * smoothstep(0.0, -0.75, el) * smoothstep(0.9, 2.0, a) +
                 0.006 * smoothstep(-0.1, -0.5, el);
  // The ripple is thickest at azimuths where the fringe hangs lowest, which shapes the locks. It
  // is faded out near the crown, where the lines would otherwise crowd together, so the thickness
  // at the pole does not depend on the azimuth.
  thick += 0.0022 * std::cos(2 * PI * (az - HAIR_PART) / HAIR_LOCK) * smoothstep(0.15, 0.7, t);
  return thick * (1 - 0.45 * smoothstep(0.88, 1.0, t));
}

Part vireHair(const VireRig& rig) {
  const int around = 160, outerRows = 28, innerRows = 6;
  auto dir = [](double az, double el) {
    return Vec3(std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az));
  };
  std::vector<std::vector<Vec3>> ringList;
  // Samples the same azimuths for every ring and hands the callback the local hairline, so point j
  // has the same azimuth in all rings and the bands run straight from crown to edge.
  auto ring = [&](const std::function<Vec3(double az, double edge)>& at) {
    std::vector<Vec3> r;
    for (int j = 0; j < around; ++j) {
      const double az = -PI + 2 * PI * j / around;
      r.push_back(at(az, hairline(az)));
    }
    ringList.push_back(std::move(r));
  };
  // Starts at 1 because t = 0 is the crown, which is added as a pole. A ring is not level: it sits
  // at the same fraction of the way from crown to hairline all round.
  for (int k = 1; k <= outerRows; ++k) {
    const double t = double(k) / outerRows;
    ring([&](double az, double edge) {
      const double el = lerp(PI / 2, edge, t);
      const Vec3 d = dir(az, el);
      return HEAD_CENTRE + (headRadius(d) + hairThickness(az, el, t)) * d;
    });
  }
  // One ring slightly below the edge, at a quarter of its thickness, turns the outer surface under
  // towards the head.
  ring([&](double az, double edge) {
    const Vec3 d = dir(az, edge - 0.012);
    return HEAD_CENTRE + (headRadius(d) + 0.25 * hairThickness(az, edge, 1)) * d;
  });
  for (int k = 0; k < innerRows; ++k) {
    const double t = double(k) / innerRows;
    ring([&](double az, double edge) {
      // Squaring t places the inner rings closer together near the edge. They lie 4 mm under the
      // head's surface, out of sight; their purpose is to close the shell, since finishClosed()
      // needs an enclosed volume.
      const Vec3 d = dir(az, lerp(edge, PI / 2, t * t));
      return HEAD_CENTRE + (headRadius(d) - 0.004) * d;
    });
  }
  // Azimuth 0 stands for all directions here. The thickness at the pole is 0.013 + 0.007 = 0.020,
  // with the ripple and the other terms at zero.
  const Vec3 crown =
      HEAD_CENTRE + (headRadius({0, 1, 0}) + hairThickness(0, PI / 2, 0)) * Vec3(0, 1, 0);
  const Vec3 inner = HEAD_CENTRE + (headRadius({0, 1, 0}) - 0.004) * Vec3(0, 1, 0);
  Part hair = rings(ringList, &crown, &inner);
  finishClosed(hair);
  const int head = rig.sk.find("Head");
  bindAll(hair, [head](const Vec3&) { return rigid(head); });
  return hair;
}

// ---- The file

Vec3 turned(const Vec3& v) { return {-v.x, v.y, -v.z}; }

// Builds the rig, face, body and hair in the modelling orientation, turns them, gives the three
// meshes their own skins, and adds the VRM data. Turning has to wait until the builders have run,
// because they and their weight functions rely on +Z as forward.
std::vector<std::uint8_t> vireGlb() {
  VireRig rig = vireRig();
  // A reference, not a copy: after the half turn below it shows the turned joints.
  const Skeleton& sk = rig.sk;

  // Face primitives, with each morph target as the difference from the neutral face.
  const std::vector<Part> neutral = vireFace(rig, Expression{});
  std::vector<Prim> face(neutral.size());
  const std::array<int, 8> faceMaterial = {SKIN,      EYE_WHITE, IRIS,  PUPIL,
                                           EYE_LIGHT, BROW,      MOUTH, BLUSH};
  for (std::size_t i = 0; i < neutral.size(); ++i) {
    face[i].material = faceMaterial[i];
    face[i].add(neutral[i]);
    // Each face primitive gets a slot per morph, even if nothing in it moves, since glTF requires
    // the primitives of a mesh to have the same number of targets.
    face[i].morphs.resize(MORPH_COUNT);
  }
  for (int m = 0; m < MORPH_COUNT; ++m) {
    Expression e{};
    // One morph at full strength at a time, so a delta is the movement for weight 1 and contains
    // no effect of two morphs combined.
    e[m] = 1;
    const std::vector<Part> moved = vireFace(rig, e);
    for (std::size_t i = 0; i < neutral.size(); ++i) {
      std::vector<Vec3> delta(neutral[i].pos.size());
      bool any = false;
      for (std::size_t v = 0; v < delta.size(); ++v) {
        delta[v] = moved[i].pos[v] - neutral[i].pos[v];
        // The threshold is below the micrometre rounding of the output, so what is dropped would
        // be written as zeros. An empty slot makes writePrim() use its shared zero block.
        any = any || glm::length(delta[v]) > 1e-7;
      }
      if (any) face[i].morphs[m] = std::move(delta);
    }
  }
  std::vector<Prim> body = vireBody(rig);
  const std::array<int, 5> bodyMaterial = {SKIN, SHIRT, PANTS, SHOES, SOLES};
  for (std::size_t i = 0; i < body.size(); ++i) body[i].material = bodyMaterial[i];
  std::vector<Prim> hair(1);
  hair[0].material = HAIR;
  hair[0].add(vireHair(rig));

  // Half a turn about Y: VRM 0.x faces -Z with its left at -X.
  for (std::vector<Prim>* prims : {&face, &body, &hair}) {
    for (Prim& p : *prims) {
      // Negating both x and z is a rotation, not a mirror image, so the triangles keep their
      // winding and the indices need no change. Deltas are directions and turn the same way as
      // positions.
      for (Vec3& v : p.pos) v = turned(v);
      for (Vec3& v : p.nrm) v = turned(v);
      for (auto& m : p.morphs) {
        for (Vec3& v : m) v = turned(v);
      }
    }
  }
  for (Joint& j : rig.sk.joints) {
    j.world = turned(j.world);
    // Offsets can be turned like world positions because no joint here has a rotation; with one,
    // the rotation would have to be converted as well. Both fields must change together, or nodes
    // and inverse bind matrices would disagree.
    j.offset = turned(j.offset);
  }

  // Skins: joints by skeleton index, then the primitives' blends re-indexed into them.
  auto skinOf = [&](const std::vector<Prim>& prims) {
    std::vector<int> joints;
    for (const Prim& p : prims) {
      for (const Blend& b : p.blend) {
        for (int j : {b.a, b.b}) {
          // Both joints of a blend are collected, even one whose share is zero, because the
          // remapping below looks up both.
          if (std::find(joints.begin(), joints.end(), j) == joints.end()) joints.push_back(j);
        }
      }
    }
    std::sort(joints.begin(), joints.end());
    return joints;
  };
  std::vector<int> bodyJoints;
  // The body's skin takes the whole skeleton apart from Root, the eyes and the head's end point,
  // whether or not a vertex uses a joint.
  for (std::size_t i = 1; i < sk.joints.size(); ++i) {
    const std::string& n = sk.joints[i].name;
    if (n.find("Eye") == std::string::npos && n != "HeadTop_End")
      bodyJoints.push_back(static_cast<int>(i));
  }
  const std::vector<std::vector<int>> skinJoints = {skinOf(face), bodyJoints, skinOf(hair)};
  const std::array<const char*, 3> names = {"Face.baked", "Body.baked", "Hair001.baked"};
  const std::array<std::vector<Prim>*, 3> meshes = {&face, &body, &hair};

  GlbWriter glb;
  ojson meshList = ojson::array(), skins = ojson::array();
  for (int m = 0; m < 3; ++m) {
    const std::vector<int>& joints = skinJoints[m];
    ojson primitives = ojson::array();
    // Copied on purpose, since the blends are rewritten in place. Head and eyes have skeleton
    // indexes 6, 7 and 8; the face's skin lists those three, so they become 0, 1 and 2, while in
    // the hair's skin the head alone becomes 0.
    for (Prim p : *meshes[m]) {
      for (Blend& b : p.blend) {
        const auto ia = std::find(joints.begin(), joints.end(), b.a);
        const auto ib = std::find(joints.begin(), joints.end(), b.b);
        if (ia == joints.end() || ib == joints.end()) throw std::logic_error("joint outside skin");
        b.a = static_cast<int>(ia - joints.begin());
        b.b = static_cast<int>(ib - joints.begin());
      }
      ojson prim = writePrim(glb, p);
      if (m == 0) {
        prim["extras"] = {{"targetNames", VIRE_MORPHS}};
      }
      primitives.push_back(prim);
    }
    ojson mesh = {{"name", names[m]}, {"primitives", primitives}};
    if (m == 0) mesh["extras"] = {{"targetNames", VIRE_MORPHS}};
    meshList.push_back(mesh);
    std::vector<glm::dmat4> inverseBinds;
    ojson jointNodes = ojson::array();
    for (int j : joints) {
      // The matrices follow the order of `joints`, the same order the remapped blends refer to.
      inverseBinds.push_back(glm::inverse(worldMatrix(rig.sk.joints[j])));
      // The joint index doubles as node index, because this file's nodes start with the skeleton
      // and have no wrapper before it.
      jointNodes.push_back(j);
    }
    skins.push_back({{"name", std::string(names[m]).substr(0, std::string(names[m]).find('.'))},
                     {"inverseBindMatrices", matrices(glb, inverseBinds)},
                     {"joints", jointNodes}});
  }

  // Nodes: the skeleton by joint index, then one carrier per mesh at the scene root.
  const std::size_t jointCount = rig.sk.joints.size();
  std::vector<int> nodeOf(jointCount);
  for (std::size_t i = 0; i < jointCount; ++i) nodeOf[i] = static_cast<int>(i);
  ojson nodes = ojson::array();
  for (std::size_t i = 0; i < jointCount; ++i)
    nodes.push_back(jointNode(rig.sk.joints, static_cast<int>(i), nodeOf));
  ojson sceneNodes = {0};
  for (int m = 0; m < 3; ++m) {
    // The size before the push is the index the carrier is about to get. The carriers hold mesh m
    // and skin m, so meshes, skins and names must stay in the same order.
    sceneNodes.push_back(nodes.size());
    nodes.push_back({{"name", names[m]}, {"mesh", m}, {"skin", m}});
  }

  std::vector<Material> materials(VIRE_MATERIALS);
  materials[SKIN] = {"Skin", fromSrgb(0xf1c7a5), 0.6};
  materials[SHIRT] = {"Shirt", fromSrgb(0x3fa7a0), 0.85};
  materials[PANTS] = {"Trousers", fromSrgb(0x2e3a5c), 0.85};
  materials[SHOES] = {"Shoes", fromSrgb(0xe4574c), 0.5};
  materials[SOLES] = {"Soles", fromSrgb(0xf3efe6), 0.7};
  materials[HAIR] = {"Hair", fromSrgb(0x6b4130), 0.55};
  materials[EYE_WHITE] = {"EyeWhite", fromSrgb(0xfbfaf6), 0.3};
  materials[IRIS] = {"Iris", fromSrgb(0x3e7cb1), 0.3};
  materials[PUPIL] = {"Pupil", fromSrgb(0x1b1d2a), 0.2};
  materials[EYE_LIGHT] = {"EyeHighlight", fromSrgb(0xffffff), 0.1};
  materials[BROW] = {"Brow", fromSrgb(0x3a2620), 0.8};
  materials[MOUTH] = {"Mouth", fromSrgb(0x9c3f46), 0.6};
  materials[BLUSH] = {"Blush", fromSrgb(0xf4a3a0), 0.8};
  ojson materialList = ojson::array(), materialProperties = ojson::array();
  // The two lists are filled in step, since VRM 0.x matches its material properties to the glTF
  // materials by position.
  for (const Material& m : materials) {
    materialList.push_back(materialJson(m));
    materialProperties.push_back({{"name", m.name},
                                  {"shader", "VRM_USE_GLTFSHADER"},
                                  {"renderQueue", 2000},
                                  {"floatProperties", ojson::object()},
                                  {"vectorProperties", ojson::object()},
                                  {"textureProperties", ojson::object()},
                                  {"keywordMap", ojson::object()},
                                  {"tagMap", ojson::object()}});
  }

  ojson humanBones = ojson::array();
  for (const auto& [bone, joint] : rig.humanoid) {
    humanBones.push_back({{"bone", bone}, {"node", nodeOf[joint]}, {"useDefaultValues", true}});
  }
  auto morph = [](Morph m) { return static_cast<int>(m); };
  auto group = [](const char* name, const char* preset, std::vector<std::pair<int, int>> binds) {
    // Binds refer to mesh 0, the face, and to a target by its Morph value. Weights are
    // percentages, as VRM 0.x expects: Joy takes both smiles at 100 and both squints at 40.
    ojson list = ojson::array();
    for (auto [index, weight] : binds)
      list.push_back({{"mesh", 0}, {"index", index}, {"weight", weight}});
    return ojson{{"name", name},
                 {"presetName", preset},
                 {"binds", list},
                 {"materialValues", ojson::array()},
                 {"isBinary", false}};
  };
  ojson blendShapeGroups = {
      group("Neutral", "neutral", {}),
      group("A", "a", {{morph(JAW_OPEN), 100}}),
      group("Blink", "blink", {{morph(BLINK_L), 100}, {morph(BLINK_R), 100}}),
      group("Blink_L", "blink_l", {{morph(BLINK_L), 100}}),
      group("Blink_R", "blink_r", {{morph(BLINK_R), 100}}),
      group("Joy", "joy",
            {{morph(SMILE_L), 100},
             {morph(SMILE_R), 100},
             {morph(SQUINT_L), 40},
             {morph(SQUINT_R), 40}}),
      group("Angry", "angry", {{morph(BROW_DOWN_L), 100}, {morph(BROW_DOWN_R), 100}}),
      group("Sorrow", "sorrow", {{morph(BROW_INNER_UP), 100}}),
      group("Fun", "fun", {{morph(SMILE_L), 70}, {morph(SMILE_R), 70}}),
  };
  const ojson lookCurve = {0, 0, 0, 1, 1, 1, 1, 0};
  ojson annotations = ojson::array();
  for (int m = 0; m < 3; ++m) annotations.push_back({{"mesh", m}, {"firstPersonFlag", "Auto"}});
  ojson vrm;
  vrm["exporterVersion"] = "Takeforge gen_characters";
  vrm["specVersion"] = "0.0";
  vrm["meta"] = {{"title", "Vire"},
                 {"version", "1.0"},
                 {"author", "Takeforge"},
                 {"contactInformation", ""},
                 {"reference", ""},
                 {"allowedUserName", "Everyone"},
                 {"violentUssageName", "Disallow"},
                 {"sexualUssageName", "Disallow"},
                 {"commercialUssageName", "Allow"},
                 {"otherPermissionUrl", ""},
                 {"licenseName", "Other"},
                 {"otherLicenseUrl", ""}};
  vrm["humanoid"] = {
      {"humanBones", humanBones}, {"armStretch", 0.05},   {"legStretch", 0.05},
      {"upperArmTwist", 0.5},     {"lowerArmTwist", 0.5}, {"upperLegTwist", 0.5},
      {"lowerLegTwist", 0.5},     {"feetSpacing", 0},     {"hasTranslationDoF", false}};
  // With the Bone type the gaze turns the eye joints. An input of up to 90 degrees is mapped to
  // small turns of 8 to 12 degrees, and the irises slide over the face accordingly.
  vrm["firstPerson"] = {
      {"firstPersonBone", nodeOf[sk.find("Head")]},
      {"firstPersonBoneOffset", {{"x", 0}, {"y", 0.06}, {"z", 0}}},
      {"meshAnnotations", annotations},
      {"lookAtTypeName", "Bone"},
      {"lookAtHorizontalInner", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 8}}},
      {"lookAtHorizontalOuter", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 12}}},
      {"lookAtVerticalDown", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 10}}},
      {"lookAtVerticalUp", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 10}}}};
  vrm["blendShapeMaster"] = {{"blendShapeGroups", blendShapeGroups}};
  vrm["secondaryAnimation"] = {{"boneGroups", ojson::array()}, {"colliderGroups", ojson::array()}};
  vrm["materialProperties"] = materialProperties;

  ojson& doc = glb.doc;
  doc["asset"] = {{"version", "2.0"}, {"generator", "Takeforge gen_characters"}};
  doc["extensionsUsed"] = {"VRM"};
  doc["extensions"] = {{"VRM", vrm}};
  doc["scene"] = 0;
  doc["scenes"] = {{{"name", "Vire"}, {"nodes", sceneNodes}}};
  doc["nodes"] = nodes;
  doc["meshes"] = meshList;
  doc["skins"] = skins;
  doc["materials"] = materialList;
  return glb.glb();
}

}  // namespace

// Exit code 2 means wrong usage and 1 a failure while building or writing. The mannequin is
// written before Vire is built, so an error in Vire still leaves a new mannequin file behind.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_characters OUTPUT_DIR\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    writeFile(dir / "takeforge_mannequin.glb", mannequinGlb());
    writeFile(dir / "vire.glb", vireGlb());
  } catch (const std::exception& e) {
    std::cerr << "gen_characters: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
