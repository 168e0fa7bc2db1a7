/*
 * Makes the clothed body out of separate solids, swept along an axis or run between two points,
 * and sorts them into five primitives by material. Pieces are not stitched together but overlap,
 * as the neck starts inside the shirt. Each piece pairs curves for its cross-section with a
 * weighing function, mostly a run along a chain of joints, that turns a point into a two-joint
 * blend. Some joint positions come from the rig and others are written out as numbers, which have
 * to follow the rig if it changes.
 */
#include "vire_body.h"

#include <glm/geometric.hpp>
#include <string>

#include "vire_materials.h"

namespace gen_characters {

namespace {

// Shares along a chain of joints at increasing positions: one joint between joints, two
// blended within `half` of each joint.
Blend chain(const std::vector<std::pair<int, double>>& joints, double x, double half) {
  // Positions must rise along the list and lie at least 2 * half apart, or the share jumps where
  // two blends meet. The first position is never compared: anything before the second joint's
  // blend belongs to the first joint. With joints at 0, 0.375 and 0.585 and half 0.035, x = 0.375
  // gives an even split of the first two and x = 0.45 is rigid to the second.
  for (std::size_t k = 1; k < joints.size(); ++k) {
    const double c = joints[k].second;
    if (x < c - half) return rigid(joints[k - 1].first);
    if (x < c + half)
      return {joints[k - 1].first, joints[k].first, smoothstep(c - half, c + half, x)};
  }
  return rigid(joints.back().first);
}

// A Curve over distances from s0 to s1, as fractions of the way.
Curve between(double s0, double s1, std::vector<std::array<double, 2>> knots) {
  // For 0.17 to 0.605 a knot at 0.375 becomes 0.205 / 0.435, about 0.47. s0 and s1 must differ.
  for (auto& k : knots) k[0] = (k[0] - s0) / (s1 - s0);
  return Curve{knots};
}

}  // namespace

std::vector<Prim> vireBody(const VireRig& rig) {
  const Skeleton& sk = rig.sk;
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
      // A blend holds two joints, so the shoulder comes in only where the spine gives a single
      // one. It fades in outward and upward: at x = 0.2, y = 1.3 the left shoulder would get 0.6
      // and UpperChest 0.4.
      const double toShoulder =
          0.6 * smoothstep(0.08, 0.15, std::fabs(p.x)) * smoothstep(1.24, 1.28, p.y);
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
      // The edges run from high to low, so the leg's share grows downward, to 0.7 at most. It is 0
      // near the midline, which lets the side switch at x = 0 without a tear.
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
      // Height to distance down the slightly slanted leg, since the radius curve runs from the
      // top: 0.52 is 0.415 / 0.84, about 0.49, of the way.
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
      // Heights are negated here and in the call below because chain needs rising positions and
      // the leg runs downward. The -1.0 only fills the first joint's place.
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
        // b is half the height left above 0.018, and the centre sits at 0.018 + b, so the
        // underside stays level while the upper follows the curve: at z = 0.03, b is 0.037 and the
        // shoe spans 0.018 to 0.092.
        const double b = (top(z) - 0.018) / 2;
        return Section{z, width(z), b, {0, 0.018 + b, 0}};
      };
      // Spans 0 to 0.024 in height, so it overlaps the shoe's lowest 0.006, and stands 0.004 proud
      // of it on either side.
      auto sole = [&](double z) { return Section{z, width(z) + 0.004, 0.012, {0, 0.012, 0}}; };
      prims[SHOES].add(
          sweep(along, rounded(-0.078, 0.178, 0.018, 0.02, 14, 5, shoe), 28, 2.6, weigh));
      prims[SOLES].add(sweep(along, rounded(-0.083, 0.183, 0.02, 0.02, 10, 4, sole), 28, 4, weigh));
    }
    // Sleeve.
    {
      const Vec3 out(sx, 0, 0);
      const Vec3 a(sx * 0.095, 1.285, -0.02), b(sx * 0.27, 1.285, -0.02);
      // Positions are distances out from the midline; sx * v.x makes them positive on both sides,
      // so one chain serves left and right.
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
      // With the wrist as origin, s is the distance from the hand joint; width runs front to back
      // and thickness up and down, which lays the hand flat.
      const Frame f{wrist, {sx, 0, 0}, {0, 0, 1}, up};
      const Curve width{{{0.006, 0.027}, {0.05, 0.034}, {0.086, 0.035}}};
      const Curve thick{{{0.006, 0.0135}, {0.086, 0.0115}}};
      auto shape = [&](double s) { return Section{s, width(s), thick(s), {0, -0.001, -0.003}}; };
      prims[SKIN].add(sweep(f, rounded(-0.006, 0.094, 0.012, 0.008, 8, 5, shape), 28, 2.6,
                            [&](const Vec3&) { return rigid(J(p + "Hand")); }));
      for (const VireDigit& d : VIRE_DIGITS) {
        const std::string name = p + d.name;
        // Digit directions are mirrored in x for the right hand; unit length keeps the sums of
        // lengths below true distances.
        const Vec3 along = glm::normalize(Vec3(sx * d.along.x, d.along.y, d.along.z));
        const Vec3 base = sk.at(name + "Proximal");
        const double length = d.length1 + d.length2 + d.tip;
        const std::vector<std::pair<int, double>> joints = {
            {J(p + "Hand"), -1.0},
            {J(name + "Proximal"), 0.0},
            {J(name + "Intermediate"), d.length1},
            {J(name + "Distal"), d.length1 + d.length2}};
        // Starts 0.012 behind the proximal joint, which is beyond the 0.006 blend, so the root is
        // rigid to the hand, just as the palm is.
        prims[SKIN].add(limb(base - 0.012 * along, base + length * along, up,
                             Curve{{{0, d.radius}, {0.5, 0.97 * d.radius}, {1, 0.88 * d.radius}}},
                             0.9, 10, 8, 3, 0.006, 0.9 * d.radius, [&](const Vec3& v) {
                               return chain(joints, glm::dot(v - base, along), 0.006);
                             }));
      }
    }
  }
  return prims;
}

}  // namespace gen_characters
