/*
 * Builds a jointed figure as a Scene from a table of joint positions, with no file to load.
 * buildMannequin turns the table into nodes, adds one material per colour, and hangs rigid meshes
 * on the nodes. Each shape starts centred on the origin, round ones as a profile swept by lathe,
 * and place then turns and moves it into the frame of the joint that carries it. Bone indices
 * double as node indices and colours as material indices, so the tables must keep their order.
 * World matrices are computed last, from the finished hierarchy.
 */
#include "mannequin.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace takeforge {
namespace {

constexpr double PI = 3.14159265358979323846;

// One point of a lathe profile: distance from the axis, height, and the outward normal in the
// (radial, axial) plane. A point at radius 0 is a pole and becomes a single vertex.
struct ProfilePoint {
  double r;
  double y;
  double nr;
  double ny;
};

// A surface of revolution about +Y. The profile runs from bottom to top; two consecutive points
// at the same place make a hard edge (no band between them, separate normals). Vertex j of a
// ring sits at angle 2*pi*j/around from +Z towards +X; triangles wind counter-clockwise seen
// from outside.
SceneMesh lathe(const std::vector<ProfilePoint>& profile, int around) {
  SceneMesh mesh;
  std::vector<std::vector<std::uint32_t>> rings;
  for (const ProfilePoint& p : profile) {
    std::vector<std::uint32_t> ring;
    // The test is exact, so a profile must give its poles a radius of true zero; a tiny remainder
    // would make a full ring of nearly coincident vertices.
    const int count = p.r == 0 ? 1 : around;
    for (int j = 0; j < count; ++j) {
      const double a = 2 * PI * j / around;
      const double s = std::sin(a);
      const double c = std::cos(a);
      ring.push_back(static_cast<std::uint32_t>(mesh.vertexCount()));
      for (double v : {p.r * s, p.y, p.r * c}) mesh.positions.push_back(static_cast<float>(v));
      for (double v : {p.nr * s, p.ny, p.nr * c}) mesh.normals.push_back(static_cast<float>(v));
    }
    rings.push_back(std::move(ring));
  }
  for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
    // Also an exact test: a hard edge needs the same radius and height in both points.
    if (profile[k].r == profile[k + 1].r && profile[k].y == profile[k + 1].y) continue;
    const std::vector<std::uint32_t>& lo = rings[k];
    const std::vector<std::uint32_t>& hi = rings[k + 1];
    for (int j = 0; j < around; ++j) {
      const int j1 = (j + 1) % around;
      // The remainder maps every j to vertex 0 on a pole's ring of one, while a full ring is
      // indexed as usual.
      const std::uint32_t a = lo[j % lo.size()];
      const std::uint32_t b = lo[j1 % lo.size()];
      const std::uint32_t c = hi[j1 % hi.size()];
      const std::uint32_t d = hi[j % hi.size()];
      // At a pole two corners of the quad are the same vertex, and the triangle that would have no
      // area is dropped. With 8 vertices around, a band between full rings gives 16 triangles and
      // one at a pole 8.
      if (a != b) mesh.indices.insert(mesh.indices.end(), {a, b, c});
      if (c != d) mesh.indices.insert(mesh.indices.end(), {a, c, d});
    }
  }
  return mesh;
}

// A capsule along +Y centred on the origin: a straight part of the given length between two
// hemispheres of `capSegments` rings each.
SceneMesh capsule(double radius, double straight, int capSegments, int around) {
  std::vector<ProfilePoint> profile;
  const double h = straight / 2;
  profile.push_back({0, -h - radius, 0, -1});
  for (int k = 1; k <= capSegments; ++k) {
    // The lower cap ends on its equator and the upper one starts on its own, so the band between
    // them is the straight part. With 4 segments the angles are -67.5, -45, -22.5, 0 and then 0,
    // 22.5, 45, 67.5 degrees. The whole capsule is straight + 2 * radius long.
    const double phi = -PI / 2 + (PI / 2) * k / capSegments;
    profile.push_back(
        {radius * std::cos(phi), -h + radius * std::sin(phi), std::cos(phi), std::sin(phi)});
  }
  for (int k = 0; k < capSegments; ++k) {
    const double phi = (PI / 2) * k / capSegments;
    profile.push_back(
        {radius * std::cos(phi), h + radius * std::sin(phi), std::cos(phi), std::sin(phi)});
  }
  profile.push_back({0, h + radius, 0, 1});
  return lathe(profile, around);
}

SceneMesh sphere(double radius, int widthSegments, int heightSegments) {
  std::vector<ProfilePoint> profile;
  for (int k = 0; k <= heightSegments; ++k) {
    const double phi = -PI / 2 + PI * k / heightSegments;
    // cos(PI / 2) in floating point is not quite zero, and lathe knows a pole only by an exact 0.
    const double c = k == 0 || k == heightSegments ? 0 : std::cos(phi);
    profile.push_back({radius * c, radius * std::sin(phi), c, std::sin(phi)});
  }
  return lathe(profile, widthSegments);
}

// A closed cylinder along +Y centred on the origin, with flat caps.
SceneMesh cylinder(double radius, double length, int around) {
  const double h = length / 2;
  // Each rim stands twice in the profile, once with the cap's normal and once with the wall's, so
  // that shading breaks sharply there.
  return lathe({{0, -h, 0, -1},
                {radius, -h, 0, -1},
                {radius, -h, 1, 0},
                {radius, h, 1, 0},
                {radius, h, 0, 1},
                {0, h, 0, 1}},
               around);
}

// An axis-aligned box centred on the origin, flat-shaded.
SceneMesh box(const Vec3& size) {
  SceneMesh mesh;
  const Vec3 h = size / 2.0;
  for (int axis = 0; axis < 3; ++axis) {
    for (double sign : {-1.0, 1.0}) {
      Vec3 n(0.0);
      n[axis] = sign;
      // u, v span the face so that u x v points along n.
      Vec3 u(0.0);
      Vec3 v(0.0);
      u[(axis + 1) % 3] = 1;
      // The sign turns v along with n and so keeps the winding outward: for Z, x × y = +z on one
      // side and x × -y = -z on the other. Corners are not shared between faces, which makes 24
      // vertices.
      v[(axis + 2) % 3] = sign;
      const auto base = static_cast<std::uint32_t>(mesh.vertexCount());
      for (auto [su, sv] : {std::array<double, 2>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
        const Vec3 p = h * (n + su * u + sv * v);
        for (int c = 0; c < 3; ++c) mesh.positions.push_back(static_cast<float>(p[c]));
        for (int c = 0; c < 3; ++c) mesh.normals.push_back(static_cast<float>(n[c]));
      }
      mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  }
  return mesh;
}

// Turns the mesh by q and moves it by offset, in its node's frame.
void place(SceneMesh& mesh, const Quat& q, const Vec3& offset) {
  for (std::size_t i = 0; i < mesh.vertexCount(); ++i) {
    float* p = &mesh.positions[i * 3];
    float* n = &mesh.normals[i * 3];
    const Vec3 pos = q * Vec3(p[0], p[1], p[2]) + offset;
    // Normals are directions: they take the rotation but not the offset.
    const Vec3 nrm = q * Vec3(n[0], n[1], n[2]);
    for (int c = 0; c < 3; ++c) {
      p[c] = static_cast<float>(pos[c]);
      n[c] = static_cast<float>(nrm[c]);
    }
  }
}

// Takes and returns values from 0 to 1; the byte 128, about 0.502, becomes about 0.216.
double srgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A bone must come after its parent in the list, because buildMannequin looks up the parent's node
// while adding the child. Positions are absolute, not relative to the parent.
struct FigureBone {
  std::string name;
  std::string parent;  // empty: hangs on the group
  Vec3 world;
};

// Left side at +X; the right side mirrors it.
std::vector<FigureBone> figureBones() {
  std::vector<FigureBone> bones = {
      {"Hips", "", {0, 0.98, 0}},
      {"Spine", "Hips", {0, 1.08, 0.005}},
      {"Spine1", "Spine", {0, 1.24, 0.005}},
      {"Spine2", "Spine1", {0, 1.40, 0.005}},
      {"Neck", "Spine2", {0, 1.45, 0}},
      {"Head", "Neck", {0, 1.52, 0.01}},
      {"HeadTop", "Head", {0, 1.71, 0.01}},
  };
  const std::vector<FigureBone> arm = {
      {"Shoulder", "Spine2", {0.05, 1.42, 0}}, {"Arm", "Shoulder", {0.17, 1.42, 0}},
      {"ForeArm", "Arm", {0.44, 1.42, 0}},     {"Hand", "ForeArm", {0.70, 1.42, 0}},
      {"HandEnd", "Hand", {0.79, 1.42, 0}},
  };
  const std::vector<FigureBone> leg = {
      {"UpLeg", "Hips", {0.10, 0.93, 0}},    {"Leg", "UpLeg", {0.105, 0.52, 0}},
      {"Foot", "Leg", {0.11, 0.085, -0.02}}, {"Toe", "Foot", {0.11, 0.02, 0.12}},
      {"ToeEnd", "Toe", {0.11, 0.02, 0.19}},
  };
  for (const std::vector<FigureBone>* chain : {&arm, &leg}) {
    for (const char* side : {"Left", "Right"}) {
      const double sx = std::string(side) == "Left" ? 1 : -1;
      for (const FigureBone& b : *chain) {
        // Spine2 and Hips exist once, so their names get no side; other parents do, and ForeArm
        // hangs on LeftArm or RightArm.
        const bool central = b.parent == "Spine2" || b.parent == "Hips";
        bones.push_back({side + b.name,
                         central ? b.parent : side + b.parent,
                         {sx * b.world.x, b.world.y, b.world.z}});
      }
    }
  }
  return bones;
}

// The values index scene.materials, so their order must match the list of colours in
// buildMannequin.
enum FigureColour { BODY, ACCENT, SKIN, LEFT_BAND, RIGHT_BAND, VISOR };

}  // namespace

// Red is in bits 16 to 23, and higher bits are ignored: 0xFF8000 gives about (1, 0.216, 0).
glm::dvec3 linearColor(std::uint32_t srgb) {
  return {srgbToLinear(((srgb >> 16) & 0xff) / 255.0), srgbToLinear(((srgb >> 8) & 0xff) / 255.0),
          srgbToLinear((srgb & 0xff) / 255.0)};
}

Scene buildMannequin(std::string_view style) {
  if (style != "standard") {
    throw std::invalid_argument("unknown figure style \"" + std::string(style) + "\"");
  }
  Scene scene;
  const std::vector<FigureBone> bones = figureBones();
  // The result is valid for bones and for scene.nodes, as the loop below adds one node per bone in
  // the same order. A misspelt name throws.
  auto boneIndex = [&](const std::string& name) {
    for (std::size_t i = 0; i < bones.size(); ++i) {
      if (bones[i].name == name) return static_cast<int>(i);
    }
    throw std::logic_error("no figure bone " + name);
  };
  for (const FigureBone& b : bones) {
    SceneNode node;
    node.name = b.name;
    if (b.parent.empty()) {
      node.translation = b.world;
      scene.roots.push_back(static_cast<int>(scene.nodes.size()));
    } else {
      node.parent = boneIndex(b.parent);
      // A plain difference is enough because no joint is given a rotation here: LeftHand lies 0.70
      // - 0.44 = 0.26 along X from LeftForeArm.
      node.translation = b.world - bones[node.parent].world;
      // The size before the push below is the index this node is about to get.
      scene.nodes[node.parent].children.push_back(static_cast<int>(scene.nodes.size()));
    }
    scene.nodes.push_back(node);
  }

  for (std::uint32_t hex : {FIGURE_BODY, FIGURE_ACCENT, FIGURE_SKIN, FIGURE_LEFT_BAND,
                            FIGURE_RIGHT_BAND, FIGURE_VISOR}) {
    SceneMaterial m;
    m.color = linearColor(hex);
    m.roughness = FIGURE_ROUGHNESS;
    m.metalness = FIGURE_METALNESS;
    scene.materials.push_back(m);
  }

  auto add = [&](SceneMesh mesh, const std::string& name, const std::string& bone,
                 FigureColour colour, bool castShadow) {
    mesh.name = name;
    mesh.node = boneIndex(bone);
    mesh.material = colour;
    mesh.castShadow = castShadow;
    scene.meshes.push_back(std::move(mesh));
  };
  // A capsule from one joint to the next, hanging on the first.
  auto shell = [&](const std::string& name, const std::string& from, const std::string& to,
                   double radius, FigureColour colour) {
    const Vec3 a = bones[boneIndex(from)].world;
    const Vec3 b = bones[boneIndex(to)].world;
    const double length = glm::length(b - a);
    // The direction is divided by length further down, so joints that nearly coincide get no mesh.
    if (length < CAPSULE_MIN_SEGMENT) return;
    // Taking one radius off lets each cap reach half a radius past its joint, so neighbours
    // overlap: the upper arm, 0.27 long with radius 0.042, becomes 0.228 + 0.084 = 0.312. The
    // pelvis is wider than its segment is long, and there the minimum straight part applies.
    SceneMesh mesh = capsule(radius, std::max(length - radius, CAPSULE_MIN_STRAIGHT),
                             CAPSULE_CAP_SEGMENTS, CAPSULE_RADIAL_SEGMENTS);
    // The offset is the segment's midpoint seen from the first joint, which is the origin of the
    // node's frame.
    place(mesh, shortestArc(Vec3(0, 1, 0), (b - a) / length), (a + b) / 2.0 - a);
    add(std::move(mesh), name, from, colour, true);
  };

  shell("pelvis", "Hips", "Spine", 0.115, BODY);
  const std::array<const char*, 4> spine = {"Spine", "Spine1", "Spine2", "Neck"};
  for (int i = 0; i < 3; ++i) {
    shell("spine" + std::to_string(i), spine[i], spine[i + 1], 0.105 + 0.005 * i,
          i < 2 ? BODY : ACCENT);
  }
  shell("neck", "Neck", "Head", 0.04, SKIN);
  SceneMesh head = sphere(0.105, HEAD_WIDTH_SEGMENTS, HEAD_HEIGHT_SEGMENTS);
  place(head, Quat(1, 0, 0, 0), Vec3(0, 0.12, 0.01));
  add(std::move(head), "head", "Head", SKIN, true);
  SceneMesh visor = box(Vec3(0.12, 0.035, 0.04));
  // The front face is at 0.095 + 0.02 = 0.115, level with the foremost point of the head sphere at
  // 0.01 + 0.105, so the box stands out where the head curves away.
  place(visor, Quat(1, 0, 0, 0), Vec3(0, 0.135, 0.095));
  add(std::move(visor), "visor", "Head", VISOR, false);

  for (const std::string side : {"Left", "Right"}) {
    const std::string s = side == "Left" ? "_L" : "_R";
    shell("shoulder" + s, side + "Shoulder", side + "Arm", 0.045, ACCENT);
    shell("upperArm" + s, side + "Arm", side + "ForeArm", 0.042, BODY);
    shell("foreArm" + s, side + "ForeArm", side + "Hand", 0.035, BODY);
    const Vec3 elbow = bones[boneIndex(side + "ForeArm")].world;
    const Vec3 wrist = bones[boneIndex(side + "Hand")].world;
    SceneMesh band = cylinder(0.043, 0.03, BAND_SEGMENTS);
    // The offset counts from the elbow, the origin of the bone it hangs on. On a forearm of 0.26
    // the band's centre is at about 0.239 and its far edge at 0.254, just short of the wrist; its
    // radius of 0.043 clears the forearm's 0.035.
    place(band, shortestArc(Vec3(0, 1, 0), glm::normalize(wrist - elbow)), 0.92 * (wrist - elbow));
    add(std::move(band), "wristBand" + s, side + "ForeArm", side == "Left" ? LEFT_BAND : RIGHT_BAND,
        false);
    shell("hand" + s, side + "Hand", side + "HandEnd", 0.038, SKIN);
    shell("thigh" + s, side + "UpLeg", side + "Leg", 0.062, BODY);
    shell("shin" + s, side + "Leg", side + "Foot", 0.048, BODY);
    // The foot is one piece from ankle to toe tip and hangs on Foot, so bending the Toe joint
    // moves no mesh.
    shell("foot" + s, side + "Foot", side + "ToeEnd", 0.042, ACCENT);
  }
  updateWorldMatrices(scene);
  return scene;
}

}  // namespace takeforge
