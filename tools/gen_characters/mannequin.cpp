/*
 * Models a segmented figure as three primitives, one for each material, over a T-pose skeleton,
 * and returns it as GLB bytes. The skeleton is built first, because the shapes look up their joint
 * numbers, and many their positions, by joint name. Shells, balls and soles are then swept into
 * the primitives, written through one GlbWriter together with the inverse bind matrices, and the
 * JSON document is filled in around the accessor numbers. Joint order is the shared key: vertex
 * joint numbers, inverse binds, skin joints and nodes all follow the order in which joints were
 * added.
 */
#include "mannequin.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <string>

#include "gltf.h"
#include "skeleton.h"
#include "surfaces.h"

namespace gen_characters {

namespace {

struct Digit {
  const char* name;
  Vec3 knuckle;  // joint 1, from the hand, left side
  // Need not be of unit length, since both places that use it normalise it first.
  Vec3 along;    // the digit's direction, left side
  // From joint 1 to 2, from joint 2 to 3, and from joint 3 to the end of the last shell, where no
  // further joint stands.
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
  const Vec3 y = glm::normalize(along);
  // The digit must not run parallel to the palm normal, or this cross product is zero and cannot
  // be normalised. For the left middle finger y = (1, 0, 0) and the normal (0, -1, 0) give x = (0,
  // 0, -1) and z = (0, -1, 0), so a positive turn about x carries y towards the palm side.
  const Vec3 x = glm::normalize(glm::cross(y, palmNormal));
  const Vec3 z = glm::cross(x, y);
  return glm::normalize(glm::quat_cast(glm::dmat3(x, y, z)));
}

Skeleton mannequinSkeleton() {
  Skeleton s;
  // Pelvis has to be added first: it becomes joint 0, which the scene root and the skin's skeleton
  // entry refer to. Body joints take the default identity rotation, so their offsets run along the
  // world axes.
  const int pelvis = s.add("Pelvis", -1, {0, 0.975824, 0});
  const int waist = s.add("Waist", pelvis, {0, 0.1785, 0});
  const int spine01 = s.add("Spine01", waist, {0, 0.0952, 0});
  const int spine02 = s.add("Spine02", spine01, {0, 0.1428, 0});
  const int neck = s.add("Neck", spine02, {0, 0.1785, 0});
  const int head = s.add("Head", neck, {0, 0.081644, 0});
  s.add("HeadEnd", head, {0, 0.163532, 0});
  const Vec3 palmNormal(0, -1, 0);  // T-pose, palms down
  for (const char* side : {"L_", "R_"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    const int clavicle = s.add(p + "Clavicle", spine02, {sx * 0.066738, 0.133875, 0});
    const int upper = s.add(p + "Upperarm", clavicle, {sx * 0.155722, 0, 0});
    const int fore = s.add(p + "Forearm", upper, {sx * 0.3, 0, 0});
    const int hand = s.add(p + "Hand", fore, {sx * 0.265, 0, 0});
    s.add(p + "HandEnd", hand, {sx * 0.095, 0, 0});
    for (const Digit& d : MANNEQUIN_DIGITS) {
      // Mirroring negates x alone; the rotation is rebuilt from the mirrored direction, so it
      // stays a proper rotation and both hands curl with the same sign.
      const Vec3 along(sx * d.along.x, d.along.y, d.along.z);
      const int j1 = s.add(p + d.name + "1", hand, {sx * d.knuckle.x, d.knuckle.y, d.knuckle.z},
                           digitRotation(along, palmNormal));
      // Joint 1 has turned +Y onto the digit, so a plain Y offset follows its slant on either
      // hand.
      const int j2 = s.add(p + d.name + "2", j1, {0, d.length1, 0});
      s.add(p + d.name + "3", j2, {0, d.length2, 0});
    }
  }
  for (const char* side : {"L_", "R_"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    // The drops 0.445, 0.46, 0.05099328 and 0.01983072 add up to the pelvis height of 0.975824,
    // which puts ToeEnd at y = 0, the level of the soles. A change to one of them has to be made
    // up elsewhere.
    const int thigh = s.add(p + "Thigh", pelvis, {sx * 0.111608, 0, 0});
    const int calf = s.add(p + "Calf", thigh, {0, -0.445, 0});
    const int foot = s.add(p + "Foot", calf, {0, -0.46, 0});
    const int toe = s.add(p + "ToeBase", foot, {0, -0.05099328, 0.14905728});
    s.add(p + "ToeEnd", toe, {0, -0.01983072, 0.05796672});
  }
  return s;
}

// The values index prims and are also written as material numbers, so the materials list in
// mannequinGlb must keep this order.
enum MannequinMaterial { SHELL, GRAPHITE, SOLE };

}  // namespace

std::vector<std::uint8_t> mannequinGlb() {
  const Skeleton sk = mannequinSkeleton();
  std::array<Prim, 3> prims;
  for (int m = 0; m < 3; ++m) prims[m].material = m;
  // The returned function ignores the vertex position, so every vertex of a part gets the same
  // blend.
  auto on = [](int joint) { return [joint](const Vec3&) { return rigid(joint); }; };
  auto ball = [&](const std::string& joint, double r) {
    prims[GRAPHITE].add(ellipsoid(sk.at(joint), Vec3(r), 16, 8, on(sk.find(joint))));
  };
  const Vec3 up(0, 1, 0), fwd(0, 0, 1);

  // Torso: shells on the pelvis and the three spine joints, graphite rings in the gaps.
  auto torsoShell = [&](const std::string& joint, double y0, double y1, double cap0, double cap1,
                        const Curve& width, const Curve& depth, const Curve& forward) {
    // The frame starts at the world origin and runs upwards, so y0, y1 and the curve knots are
    // world heights. Moving a spine joint in the skeleton does not move its shell.
    const Frame f{{0, 0, 0}, up, {1, 0, 0}, {0, 0, 1}};
    auto shape = [&](double y) { return Section{y, width(y), depth(y), {0, 0, forward(y)}}; };
    prims[SHELL].add(
        sweep(f, rounded(y0, y1, cap0, cap1, 8, 4, shape), 32, 2.6, on(sk.find(joint))));
  };
  // Knots span the body between the caps: 0.87 + 0.04 = 0.91 and 1.128 - 0.012 = 1.116. If a cap
  // changes, the end knots should follow, since a curve stays flat beyond them.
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
  // Each ring sits on its joint and reaches past the gap between two shells. Waist is at y =
  // 1.154324, so a half height of 0.028 covers about 1.126 to 1.182, around the gap from 1.128 to
  // 1.168.
  for (auto [joint, r] : {std::pair<const char*, Vec3>{"Waist", {0.128, 0.028, 0.085}},
                          {"Spine01", {0.134, 0.026, 0.088}},
                          {"Spine02", {0.148, 0.026, 0.094}}}) {
    prims[GRAPHITE].add(ellipsoid(sk.at(joint), r, 32, 6, on(sk.find(joint))));
  }
  // An upright limb takes fwd as its reference direction, because up would be almost parallel to
  // the axis and leave no usable sideways vector.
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
      // t runs from -1 at the chin to 1 at the crown. The factor 1 + 0.09 t narrows the lower half
      // and widens the upper one, and the forward shift grows from 0 at mid-height to 0.012 at the
      // chin.
      const double t = -std::cos(phi);
      // sin(PI) is not exactly 0 in floating point, so both ends are set to 0 to close on a true
      // pole.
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
    // The shell starts 0.04 out from the shoulder, inside the ball's radius of 0.05, so the ball
    // fills the opening. At the elbow it stops 0.032 short, again inside that ball's 0.037.
    prims[SHELL].add(limb(sk.at(p + "Upperarm") + 0.04 * out, sk.at(p + "Forearm") - 0.032 * out,
                          up, Curve{{{0, 0.046}, {0.35, 0.047}, {1, 0.037}}}, 1, 20, 6, 4, 0.03,
                          0.02, on(sk.find(p + "Upperarm"))));
    ball(p + "Forearm", 0.037);
    prims[SHELL].add(limb(sk.at(p + "Forearm") + 0.032 * out, sk.at(p + "Hand") - 0.026 * out, up,
                          Curve{{{0, 0.038}, {0.3, 0.039}, {1, 0.028}}}, 0.85, 20, 6, 4, 0.02,
                          0.015, on(sk.find(p + "Forearm"))));
    ball(p + "Hand", 0.027);
    {
      // Width lies along world Z and thickness along world Y, with distances measured outwards
      // from the wrist.
      const Frame f{sk.at(p + "Hand"), out, {0, 0, 1}, up};
      const Curve width{{{0.024, 0.036}, {0.05, 0.044}, {0.084, 0.043}}};
      const Curve thick{{{0.024, 0.015}, {0.084, 0.013}}};
      // The shift of -0.008 in Z centres the palm under the fingers, midway between the index
      // knuckle at 0.0169 and the pinky knuckle at -0.0329.
      auto shape = [&](double s) { return Section{s, width(s), thick(s), {0, 0, -0.008}}; };
      prims[SHELL].add(sweep(f, rounded(0.012, 0.092, 0.012, 0.008, 4, 4, shape), 24, 3.5,
                             on(sk.find(p + "Hand"))));
    }
    for (const Digit& d : MANNEQUIN_DIGITS) {
      const std::string base = p + d.name;
      const Vec3 along = glm::normalize(Vec3(sx * d.along.x, d.along.y, d.along.z));
      const std::array<double, 3> lengths = {d.length1, d.length2, d.tip};
      double r = d.radius;
      for (int k = 0; k < 3; ++k) {
        const std::string joint = base + std::to_string(k + 1);
        const Vec3 from = sk.at(joint);
        prims[GRAPHITE].add(ellipsoid(from, Vec3(0.85 * r), 8, 5, on(sk.find(joint))));
        const double gap = 0.3 * r;
        // A gap is left at both ends of the first two shells, but only at the base of the last,
        // which has no joint after it. For the first index shell r = 0.0088 gives a gap of 0.00264
        // and a length of 0.04 - 0.00528 = 0.03472.
        const double length = lengths[k] - gap - (k < 2 ? gap : 0);
        prims[SHELL].add(limb(from + gap * along, from + (gap + length) * along, up,
                              Curve{{{0, r}, {1, 0.94 * r}}}, 0.88, 10, 1, 3, 0.4 * r,
                              k < 2 ? 0.4 * r : 0.9 * r, on(sk.find(joint))));
        // Each shell tapers to 0.94 r, so the next one starts at the radius where this one ended.
        r *= 0.94;
      }
    }
    // Leg.
    ball(p + "Thigh", 0.068);
    // With fwd as the reference, the flatten factor acts front to back, and 1.05 makes the leg
    // slightly deeper than wide.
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
    // Only x comes from the foot joint. The origin lies at y = 0 and z = 0, so the foot's curves
    // and limits are in world z and its heights are measured from the ground.
    const Frame along{{x, 0, 0}, fwd, {1, 0, 0}, up};
    auto footShape = [](const Curve& width, const Curve& top, double bottom, double extra) {
      // Captured by copy, because bottom and extra are gone once footShape returns.
      return [=](double z) {
        // Half the height, with the centre lifted to match, so the section spans exactly bottom to
        // top. At z = 0.06 the foot has top 0.07 and bottom 0.014, giving b = 0.028 and a centre
        // at 0.042.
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
    prims[SHELL].add(sweep(
        along, rounded(-0.06, 0.138, 0.02, 0.008, 8, 4, footShape(footWidth, footTop, 0.014, 0)),
        20, 3, on(foot)));
    prims[SHELL].add(sweep(
        along, rounded(0.143, 0.214, 0.006, 0.02, 3, 4, footShape(toeWidth, toeTop, 0.014, 0)), 20,
        3, on(toe)));
    // The sole reaches 0.016 while the shell above starts at 0.014, so they overlap by 2 mm and no
    // slit shows. The extra 0.003 lets the sole stand out on each side.
    const Curve soleTop{{{-0.1, 0.016}, {0.3, 0.016}}};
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
  // Node 0 is the scene root, so joint i becomes node i + 1 and the mesh node comes after the last
  // joint. The pushes into nodes below must keep this order.
  for (std::size_t i = 0; i < jointCount; ++i) nodeOf[i] = static_cast<int>(i + 1);
  const int meshNode = static_cast<int>(jointCount + 1);
  std::vector<glm::dmat4> inverseBinds;
  // An inverse bind takes a vertex from the bind pose into its joint's space. Entry i belongs to
  // skin joint i, so this order must match skinJoints.
  for (const Joint& j : sk.joints) inverseBinds.push_back(glm::inverse(worldMatrix(j)));
  const int ibm = matrices(glb, inverseBinds);

  ojson nodes = ojson::array();
  nodes.push_back({{"name", "Takeforge_Mannequin"}, {"children", {nodeOf[0], meshNode}}});
  for (std::size_t i = 0; i < jointCount; ++i)
    nodes.push_back(jointNode(sk.joints, static_cast<int>(i), nodeOf));
  nodes.push_back({{"name", "Takeforge_Mannequin_Mesh"}, {"mesh", 0}, {"skin", 0}});
  ojson skinJoints = ojson::array();
  // JOINTS_0 values are positions in this list, not node numbers; joint order here makes the
  // skeleton's own indices valid in the vertices.
  for (int n : nodeOf) skinJoints.push_back(n);

  // Colours here are already linear and do not pass through fromSrgb.
  const std::vector<Material> materials = {{"Shell", {0.74, 0.75, 0.76}, 0.55},
                                           {"Joint_graphite", {0.085, 0.095, 0.105}, 0.45},
                                           {"Sole_graphite", {0.15, 0.16, 0.17}, 0.7}};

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
  doc["materials"] = materialsJson(materials);
  // The bytes are taken last, once the document's keys have been set.
  return glb.glb();
}

}  // namespace gen_characters
