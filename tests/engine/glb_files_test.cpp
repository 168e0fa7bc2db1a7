// Real character files: what each loads into, where its skinned surface stands, which VRM
// bones it names; and the files that are no GLB character at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "glb.h"
#include "vrm.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

// The build has to define TAKEFORGE_SHARED_DATA. The folder itself may be absent, in which case
// the tests below skip.
const fs::path SHARED = fs::path(TAKEFORGE_SHARED_DATA);

// A file that cannot be opened yields an empty vector, which the loader then refuses as "Not a GLB
// file". Binary mode keeps line-ending bytes from being translated on platforms that do so.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The expected figures for one file, not the engine's character type. The table fills the fields
// by position, so their order here and in its rows must change together.
struct Character {
  const char* file;
  std::size_t nodes;
  std::size_t meshes;
  std::size_t skinned;
  std::size_t morph;
  std::size_t meshCarriers;  // nodes marked gltfMeshNode
  std::size_t textures;
  int vrmBones;  // -1: no VRM humanoid
  // This can be above or below the bone count. In the table 53 bones fill 22 slots, as some bones
  // have no slot, while 17 bones fill 18, as one bone can serve two.
  int vrmSlots;
  std::size_t vertices;
  // World bounds of every vertex in the loaded pose, worked out separately from the file.
  Vec3 lo;
  Vec3 hi;
};

// clang-format off
const std::vector<Character> CHARACTERS = {
    {"Example_VRM1_rigid_parts_fingers.vrm", 66, 10, 0, 0, 10, 0, 53, 22, 4828,
     {-0.858438, -0.015, -0.25}, {0.858438, 1.950001, 0.25}},
    {"Fox_quadruped_NONHUMANOID.glb", 26, 1, 1, 0, 1, 1, -1, 0, 1728,
     {-12.592719, -0.121744, -88.095006}, {12.592717, 78.907198, 66.62486}},
    {"RiggedFigure_khronos_UNNAMED_joints.glb", 22, 1, 1, 0, 1, 0, -1, 0, 370,
     {-0.589461, 0, -0.130918}, {0.589461, 1.44992, 0.194978}},
    {"RobotExpressive_morphs_4skins.glb", 84, 19, 4, 3, 19, 0, -1, 0, 7214,
     {-1.520695, -0.020304, -1.239727}, {1.578764, 4.480051, 1.382402}},
    {"expression_migration_VRM1_morphs_unskinned.vrm", 18, 2, 0, 2, 2, 0, 15, 15, 6,
     {0, 0, 0}, {1, 2, 0}},
    {"isBinary_Overrides_VRM1_UNSKINNED_handwritten.vrm", 27, 4, 0, 0, 0, 3, 22, 22, 16,
     {-0.375, 0.6875, 0}, {0.275, 1.35, 0}},
    {"rigged_figure_khronos_named_joints.glb", 22, 1, 1, 0, 1, 0, -1, 0, 370,
     {-0.589461, 0, -0.130918}, {0.589461, 1.44992, 0.194978}},
    {"skinned_mesh_parent_VRM1_skinned_minimal.vrm", 20, 2, 1, 0, 2, 0, 17, 18, 6,
     {0.5, 0, 0}, {1, 2.25, 0}},
    {"sphere_VRM0_humanoid_cc0.vrm", 31, 1, 1, 0, 1, 0, 22, 22, 1984,
     {-0.499999, 0.5, -0.5}, {0.499999, 1.500002, 0.5}},
};
// clang-format on

TEST(GlbFiles, EveryCharacterLoadsWithItsNodesMeshesSkinsAndVrmBones) {
  if (!fs::exists(SHARED / "characters")) GTEST_SKIP() << "no shared data set";
  std::set<std::string> listed;
  for (const Character& c : CHARACTERS) {
    // Entered before the load, so a file that fails to load is reported for that and not a second
    // time as unchecked.
    listed.insert(c.file);
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> bytes = readFile(SHARED / "characters" / c.file);
    Scene s;
    try {
      s = loadGLB(bytes);
    } catch (const GlbError& e) {
      ADD_FAILURE() << e.what();
      // Goes on to the next file, so one failure does not hide the results of the others.
      continue;
    }
    EXPECT_EQ(s.nodes.size(), c.nodes);
    EXPECT_EQ(s.meshes.size(), c.meshes);
    EXPECT_EQ(s.skinnedMeshes.size(), c.skinned);
    EXPECT_EQ(s.morphMeshes.size(), c.morph);
    EXPECT_EQ(std::count_if(s.nodes.begin(), s.nodes.end(),
                            [](const SceneNode& n) { return n.gltfMeshNode; }),
              static_cast<long>(c.meshCarriers));
    EXPECT_EQ(s.textures.size(), c.textures);
    for (const SceneTexture& t : s.textures) {
      EXPECT_EQ(t.mimeType, "image/png");
      // Asserted because the next check reads the first four bytes.
      ASSERT_GE(t.image.size(), 4u);
      // A PNG file starts with a non-text byte followed by these three letters.
      EXPECT_EQ(std::string(t.image.begin() + 1, t.image.begin() + 4), "PNG");
    }
    if (c.vrmBones < 0) {
      EXPECT_FALSE(s.vrmBoneNames);
    } else {
      // Has to hold before the names are dereferenced in the two checks below.
      ASSERT_TRUE(s.vrmBoneNames);
      EXPECT_EQ(static_cast<int>(s.vrmBoneNames->size()), c.vrmBones);
      EXPECT_EQ(static_cast<int>(vrmSlotNames(s.vrmBoneNames)->size()), c.vrmSlots);
    }

    std::size_t vertices = 0;
    // The bounds start inside out, so the first vertex replaces both. A scene without vertices
    // would keep these values and fail the comparison.
    Vec3 lo(1e300), hi(-1e300);
    for (const SceneMesh& m : s.meshes) {
      // Each loaded mesh must have as many normal values as position values.
      EXPECT_EQ(m.normals.size(), m.positions.size());
      for (std::size_t v = 0; v < m.vertexCount(); ++v) {
        const Vec3 p = vertexWorld(s, m, v);
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
      vertices += m.vertexCount();
    }
    EXPECT_EQ(vertices, c.vertices);
    // The tolerance follows the model's diagonal but never drops below 1e-5. The fox, about 175
    // units across, gets roughly 0.0018.
    const double tol = 1e-5 * std::max(1.0, glm::length(c.hi - c.lo));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(lo[k], c.lo[k], tol) << "axis " << k;
      EXPECT_NEAR(hi[k], c.hi[k], tol) << "axis " << k;
    }
  }
  // The check in the other direction: a file added to the folder without a row in the table fails
  // here.
  for (const auto& entry : fs::directory_iterator(SHARED / "characters")) {
    EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " not checked";
  }
}

TEST(GlbFiles, UnnamedNodesAreNamedByIndexAndVrmBonesByTheirNodes) {
  if (!fs::exists(SHARED / "characters")) GTEST_SKIP() << "no shared data set";
  Scene unnamed = loadGLB(readFile(SHARED / "characters/RiggedFigure_khronos_UNNAMED_joints.glb"));
  // Index 3 gives "node_3": the number is the node's place in the file's list.
  EXPECT_EQ(unnamed.nodes[3].name, "node_3");

  Scene vrm0 = loadGLB(readFile(SHARED / "characters/sphere_VRM0_humanoid_cc0.vrm"));
  const GlbChunks& src = *vrm0.sourceGlb;
  // VRM 0 lists its humanoid bones as an array of bone and node index pairs. Following each index
  // by hand gives the name that the loader's map must hold for that bone.
  for (const auto& entry : src.json["extensions"]["VRM"]["humanoid"]["humanBones"]) {
    const std::string bone = entry["bone"];
    const int node = entry["node"];
    EXPECT_EQ(vrm0.vrmBoneNames->at(bone), src.json["nodes"][node]["name"].get<std::string>())
        << bone;
  }

  // A VRM 1.0 chest without an upper chest plays both upper spine slots.
  Scene vrm1 = loadGLB(readFile(SHARED / "characters/Example_VRM1_rigid_parts_fingers.vrm"));
  VrmSlotNames slots = *vrmSlotNames(vrm1.vrmBoneNames);
  EXPECT_EQ(slots.at(slotIndex("Spine1")), slots.at(slotIndex("Spine2")));
  // The two slots being equal does not say which bone they share, so this ties them to the chest.
  EXPECT_EQ(slots.at(slotIndex("Spine1")), *vrm1.vrmBoneNames->at("chest"));
}

TEST(GlbFiles, RefusedFilesFailWithAMessageAndAnAnimationLoadsEmpty) {
  if (!fs::exists(SHARED / "refuse")) GTEST_SKIP() << "no shared data set";
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator(SHARED / "refuse")) {
    const std::string name = entry.path().filename().string();
    seen.insert(name);
    const std::vector<std::uint8_t> bytes = readFile(entry.path());
    // The one kind of file in this folder that is expected to load. It leaves the loop body early
    // so that it does not reach the refusal check.
    if (entry.path().extension() == ".vrma") {
      // A VRM animation is a GLB with nodes and no meshes: it loads as a character with
      // nothing to draw.
      Scene s = loadGLB(bytes);
      EXPECT_EQ(s.nodes.size(), 53u) << name;
      EXPECT_TRUE(s.meshes.empty()) << name;
      EXPECT_FALSE(s.vrmBoneNames) << name;
      continue;
    }
    try {
      loadGLB(bytes);
      // Runs only if the loader accepted the file. The loop then goes on, so each wrongly accepted
      // file is named.
      ADD_FAILURE() << name << " loaded";
    } catch (const GlbError& e) {
      // These files differ in kind but share one message, the same one the container tests expect
      // when the magic is missing.
      EXPECT_STREQ(e.what(), "Not a GLB file") << name;
    }
  }
  // Comparing the full set catches a missing file as well as a new one. With an empty folder the
  // loop would check nothing, and this line would be what fails.
  EXPECT_EQ(seen, (std::set<std::string>{"cube_binary.fbx", "rigged_simple_skinned.gltf",
                                         "test_animation_only.vrma", "triangle.bin",
                                         "triangle_minimal.gltf"}));
}

}  // namespace
}  // namespace takeforge
