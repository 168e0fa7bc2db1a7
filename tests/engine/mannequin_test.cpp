// The simple built-in figure: where its bones stand, which shell hangs where, the slots its
// names take, and the surface the character model will measure.
#include "mannequin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "character.h"

namespace takeforge {
namespace {

// Builds the standard figure and compares its skeleton, shells, colours and surface with numbers
// worked out independently. The helpers find nodes and meshes by name and turn them into world
// positions, using the world matrices the builder has already filled in. From those, the tests
// rebuild the expected capsules, sphere, box and bands, and measure the vertices against them. One
// test instead passes the node names and depths to the slot classifier. Each test builds its own
// scene, so they can run in any order.
int nodeNamed(const Scene& scene, std::string_view name) {
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    if (scene.nodes[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Returns the first match, or null when there is none. The pointer refers into the scene's mesh
// list, so it is valid only while that scene lives and the list is not resized.
const SceneMesh* meshNamed(const Scene& scene, std::string_view name) {
  for (const SceneMesh& m : scene.meshes) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// The bone must exist, since the index is used unchecked. The fourth column of the world matrix
// holds the joint's position.
Vec3 worldOf(const Scene& scene, std::string_view bone) {
  return Vec3(scene.nodes[nodeNamed(scene, bone)].world[3]);
}

// Reads the flat x, y, z array at 3i, so vertex 2 starts at element 6. The result stays in the
// mesh's own space.
Vec3 vertexAt(const std::vector<float>& a, std::size_t i) {
  return Vec3(a[i * 3], a[i * 3 + 1], a[i * 3 + 2]);
}

// Clamping t makes points beyond an end measure to that end point, which is what gives a capsule
// its round caps. The two ends must differ, because the squared length is a divisor.
double distanceToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = b - a;
  const double t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0, 1.0);
  return glm::length(p - (a + t * ab));
}

TEST(CharactersFigure, BonesStandWhereTheTableSays) {
  const Scene scene = buildMannequin("standard");
  ASSERT_EQ(scene.nodes.size(), 27u);
  ASSERT_EQ(scene.roots.size(), 1u);
  EXPECT_EQ(scene.nodes[scene.roots[0]].name, "Hips");
  struct Row {
    const char* bone;
    const char* parent;
    Vec3 world;
  };
  const Row rows[] = {
      {"Hips", "", {0, 0.98, 0}},
      {"Spine1", "Spine", {0, 1.24, 0.005}},
      {"Head", "Neck", {0, 1.52, 0.01}},
      {"HeadTop", "Head", {0, 1.71, 0.01}},
      {"LeftShoulder", "Spine2", {0.05, 1.42, 0}},
      {"RightForeArm", "RightArm", {-0.44, 1.42, 0}},
      {"LeftHandEnd", "LeftHand", {0.79, 1.42, 0}},
      {"RightUpLeg", "Hips", {-0.10, 0.93, 0}},
      {"LeftFoot", "LeftLeg", {0.11, 0.085, -0.02}},
      {"RightToeEnd", "RightToe", {-0.11, 0.02, 0.19}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bone);
    const int i = nodeNamed(scene, row.bone);
    // Stops here for a missing bone, before -1 could be used as an index.
    ASSERT_GE(i, 0);
    const SceneNode& node = scene.nodes[i];
    EXPECT_EQ(node.parent, nodeNamed(scene, row.parent));
    const Vec3 w = worldOf(scene, row.bone);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(w[c], row.world[c], 1e-12);
  }
  for (const SceneNode& node : scene.nodes) {
    // With identity rotations, a joint's world position is simply the sum of the offsets down its
    // chain.
    EXPECT_EQ(node.rotation, Quat(1, 0, 0, 0)) << node.name;
    if (node.parent >= 0) {
      const auto& kids = scene.nodes[node.parent].children;
      // The pointer difference recovers the node's index, which works only because the loop takes
      // nodes by reference. Parent links and child lists must agree.
      EXPECT_NE(std::find(kids.begin(), kids.end(), &node - scene.nodes.data()), kids.end());
    }
  }
}

TEST(CharactersFigure, OnlyTheStandardStyleExists) {
  EXPECT_THROW(buildMannequin("deluxe"), std::invalid_argument);
}

// Every vertex of a shell lies on the capsule laid between its two joints: at the shell's
// radius from the straight part, which is centred on the joints' midpoint.
TEST(CharactersFigure, ShellsLieBetweenTheirJoints) {
  const Scene scene = buildMannequin("standard");
  struct Shell {
    const char* mesh;
    const char* from;
    const char* to;
    double radius;
  };
  const Shell shells[] = {
      {"pelvis", "Hips", "Spine", 0.115},
      {"spine0", "Spine", "Spine1", 0.105},
      {"spine2", "Spine2", "Neck", 0.115},
      {"neck", "Neck", "Head", 0.04},
      {"shoulder_L", "LeftShoulder", "LeftArm", 0.045},
      {"upperArm_R", "RightArm", "RightForeArm", 0.042},
      {"foreArm_L", "LeftForeArm", "LeftHand", 0.035},
      {"hand_R", "RightHand", "RightHandEnd", 0.038},
      {"thigh_L", "LeftUpLeg", "LeftLeg", 0.062},
      {"shin_R", "RightLeg", "RightFoot", 0.048},
      {"foot_L", "LeftFoot", "LeftToeEnd", 0.042},
  };
  for (const Shell& s : shells) {
    SCOPED_TRACE(s.mesh);
    const SceneMesh* mesh = meshNamed(scene, s.mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->node, nodeNamed(scene, s.from));
    EXPECT_FALSE(mesh->skinned);
    EXPECT_TRUE(mesh->castShadow);
    const Vec3 a = worldOf(scene, s.from);
    const Vec3 b = worldOf(scene, s.to);
    const double length = glm::length(b - a);
    // The straight part is the joint distance less one radius, and the caps add a radius at each
    // end, so a shell overshoots each joint by half its radius. The hand spans 0.09 with radius
    // 0.038: half is 0.026, and its tip lies 0.019 past the joint. The 0.02 minimum keeps a
    // straight part when joints are close together, so the segment never collapses to a point.
    const double half = std::max(length - s.radius, 0.02) / 2;
    const Vec3 dir = (b - a) / length;
    const Vec3 mid = (a + b) / 2.0;
    for (std::size_t v = 0; v < mesh->vertexCount(); ++v) {
      const Vec3 p = vertexWorld(scene, *mesh, v);
      ASSERT_NEAR(distanceToSegment(p, mid - half * dir, mid + half * dir), s.radius, 1e-6);
    }
  }
  // Pelvis, 3 spine, neck, head, visor and 8 parts on each side.
  EXPECT_EQ(scene.meshes.size(), 23u);
}

TEST(CharactersFigure, HeadVisorAndBandsAreTheSmallParts) {
  const Scene scene = buildMannequin("standard");
  const SceneMesh* head = meshNamed(scene, "head");
  ASSERT_NE(head, nullptr);
  const Vec3 centre = worldOf(scene, "Head") + Vec3(0, 0.12, 0.01);
  for (std::size_t v = 0; v < head->vertexCount(); ++v) {
    ASSERT_NEAR(glm::length(vertexWorld(scene, *head, v) - centre), 0.105, 1e-6);
  }
  // Pins the tessellation at 302 vertices: two single poles and 15 rings of 20.
  EXPECT_EQ(head->vertexCount(), 2u + 15u * 20u);

  const SceneMesh* visor = meshNamed(scene, "visor");
  ASSERT_NE(visor, nullptr);
  EXPECT_FALSE(visor->castShadow);
  // The bounds start inverted and far outside the figure, so the first vertex replaces both.
  Vec3 lo(1e9), hi(-1e9);
  for (std::size_t v = 0; v < visor->vertexCount(); ++v) {
    lo = glm::min(lo, vertexWorld(scene, *visor, v));
    hi = glm::max(hi, vertexWorld(scene, *visor, v));
  }
  const Vec3 visorCentre = worldOf(scene, "Head") + Vec3(0, 0.135, 0.095);
  const Vec3 size(0.12, 0.035, 0.04);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(lo[c], visorCentre[c] - size[c] / 2, 1e-6);
    EXPECT_NEAR(hi[c], visorCentre[c] + size[c] / 2, 1e-6);
  }

  // The band sits across the forearm 92% of the way to the wrist, in its side's colour.
  for (const char* side : {"Left", "Right"}) {
    SCOPED_TRACE(side);
    const bool left = std::string(side) == "Left";
    const SceneMesh* band = meshNamed(scene, left ? "wristBand_L" : "wristBand_R");
    ASSERT_NE(band, nullptr);
    EXPECT_FALSE(band->castShadow);
    EXPECT_EQ(band->node, nodeNamed(scene, std::string(side) + "ForeArm"));
    const Vec3 elbow = worldOf(scene, std::string(side) + "ForeArm");
    const Vec3 wrist = worldOf(scene, std::string(side) + "Hand");
    // The arm lies along X, so the band's width is measured on X and its radius in the YZ plane.
    // With the elbow at 0.44 and the wrist at 0.70, the centre is 0.44 + 0.92 * 0.26 = 0.6792. The
    // 0.043 radius leaves the band 0.008 proud of the 0.035 forearm.
    const Vec3 at = elbow + 0.92 * (wrist - elbow);
    double xLo = 1e9, xHi = -1e9, rMax = 0;
    for (std::size_t v = 0; v < band->vertexCount(); ++v) {
      const Vec3 p = vertexWorld(scene, *band, v);
      xLo = std::min(xLo, p.x);
      xHi = std::max(xHi, p.x);
      rMax = std::max(rMax, std::hypot(p.y - at.y, p.z - at.z));
    }
    EXPECT_NEAR((xLo + xHi) / 2, at.x, 1e-6);
    EXPECT_NEAR(xHi - xLo, 0.03, 1e-6);
    EXPECT_NEAR(rMax, 0.043, 1e-6);
    const glm::dvec3 colour = scene.materials[band->material].color;
    const glm::dvec3 expected = linearColor(left ? FIGURE_LEFT_BAND : FIGURE_RIGHT_BAND);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour[c], expected[c], 1e-12);
  }
}

TEST(CharactersFigure, ColoursAreLinearAndTheMaterialIsShared) {
  // #646e7c read as sRGB, the way the studio's colour management reads a hex colour.
  const glm::dvec3 body = linearColor(FIGURE_BODY);
  // Red is 0x64, or 100 / 255 = 0.3922, and ((0.3922 + 0.055) / 1.055)^2.4 gives 0.1274.
  EXPECT_NEAR(body.r, 0.127438, 1e-6);
  EXPECT_NEAR(body.g, 0.155926, 1e-6);
  EXPECT_NEAR(body.b, 0.201556, 1e-6);
  // 10 / 255 is about 0.039, below the sRGB curve's 0.04045 limit, so the value is divided by
  // 12.92 instead of going through the power.
  EXPECT_NEAR(linearColor(0x0a0a0a).r, 10 / 255.0 / 12.92, 1e-12);  // the linear toe
  const Scene scene = buildMannequin("standard");
  for (const SceneMaterial& m : scene.materials) {
    EXPECT_EQ(m.roughness, 0.5);
    EXPECT_EQ(m.metalness, 0.08);
  }
  const SceneMesh* spine2 = meshNamed(scene, "spine2");
  ASSERT_NE(spine2, nullptr);
  EXPECT_EQ(scene.materials[spine2->material].color, linearColor(FIGURE_ACCENT));
  EXPECT_EQ(scene.materials[meshNamed(scene, "head")->material].color, linearColor(FIGURE_SKIN));
}

TEST(CharactersFigure, NamesTakeTheBodySlots) {
  const Scene scene = buildMannequin("standard");
  std::vector<ClassifyItem> items;
  for (const SceneNode& node : scene.nodes) {
    int depth = 0;
    // Depth counts the ancestors: Hips gets 0 and RightUpLeg, directly under it, gets 1.
    for (int p = node.parent; p >= 0; p = scene.nodes[p].parent) ++depth;
    items.push_back({node.name, depth});
  }
  const SlotMap slots = classify(items);
  for (int s = 0; s < BODY_SLOT_COUNT; ++s) {
    ASSERT_GE(slots[s], 0) << SLOTS[s];
    // Items were added in node order, so a slot's value serves both as an item index here and as a
    // node index in the end-joint check below.
    EXPECT_EQ(items[slots[s]].name, SLOTS[s]);
  }
  for (int s = BODY_SLOT_COUNT; s < SLOT_COUNT; ++s) EXPECT_EQ(slots[s], -1) << SLOTS[s];
  for (const char* end : {"HeadTop", "LeftHandEnd", "RightHandEnd", "LeftToeEnd", "RightToeEnd"}) {
    EXPECT_EQ(std::count(slots.begin(), slots.end(), nodeNamed(scene, end)), 0) << end;
  }
}

// The surface the character model measures: its box, and normals that point out of it.
TEST(CharactersFigure, SurfaceBoundsAndNormals) {
  const Scene scene = buildMannequin("standard");
  Vec3 lo(1e9), hi(-1e9);
  for (const SceneMesh& mesh : scene.meshes) {
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size()) << mesh.name;
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
      const Vec3 p = vertexWorld(scene, mesh, v);
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
      const Vec3 n = vertexAt(mesh.normals, v);
      ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << mesh.name;
      ASSERT_NEAR(glm::length(n), 1, 1e-6) << mesh.name;
    }
    // Counter-clockwise seen from outside: each face turns the way its corners' normals do,
    // and the mesh encloses a positive volume.
    double volume = 0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
      const Vec3 a = vertexAt(mesh.positions, mesh.indices[t]);
      const Vec3 b = vertexAt(mesh.positions, mesh.indices[t + 1]);
      const Vec3 c = vertexAt(mesh.positions, mesh.indices[t + 2]);
      const Vec3 face = glm::cross(b - a, c - a);
      // The cross product is twice the triangle's area, so a zero length means a collapsed face,
      // which would have no direction to compare with the normals.
      ASSERT_GT(glm::length(face), 0) << mesh.name << " triangle " << t / 3;
      const Vec3 n = vertexAt(mesh.normals, mesh.indices[t]) +
                     vertexAt(mesh.normals, mesh.indices[t + 1]) +
                     vertexAt(mesh.normals, mesh.indices[t + 2]);
      ASSERT_GT(glm::dot(face, n), 0) << mesh.name << " triangle " << t / 3;
      // Adds the signed volume of the tetrahedron from the origin to this face. Over a closed mesh
      // the parts outside the surface cancel, so the sum is the enclosed volume wherever the
      // origin lies, and inward winding would make it negative.
      volume += glm::dot(a, glm::cross(b, c)) / 6;
    }
    EXPECT_GT(volume, 0) << mesh.name;
  }
  // Top of the head sphere; the hand capsules' tips; the foot capsules dip just below Y = 0
  // (they run from the ankle down to the toe end at 0.02 with radius 0.042).
  EXPECT_NEAR(hi.y, 1.52 + 0.12 + 0.105, 1e-6);
  // The hand runs from 0.70 to 0.79: the midpoint 0.745, plus half the straight part 0.026, plus
  // the radius 0.038, gives 0.809.
  EXPECT_NEAR(hi.x, 0.745 + 0.026 + 0.038, 1e-6);
  EXPECT_NEAR(lo.x, -hi.x, 1e-6);
  EXPECT_LT(lo.y, -0.01);
  // The foot capsule's axis ends at a height of about 0.0262, and taking off the radius 0.042
  // gives about -0.0158. A range is used because the vertices need not hit the exact lowest point
  // of the cap.
  EXPECT_GT(lo.y, -0.0165);
  // From 1.745 at the top of the head to about -0.0158 at the feet is about 1.761.
  EXPECT_NEAR(hi.y - lo.y, 1.76, 0.01);
}

}  // namespace
}  // namespace takeforge
