// The two built-in character files: what they load into, the slots they give, and that the
// generator still makes exactly the committed bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glm/gtc/quaternion.hpp>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "glb.h"
#include "slots.h"
#include "vrm.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// Checks the two committed GLB files by loading them through loadGLB and comparing the resulting
// Scene, and in places the raw JSON kept in its sourceGlb, with expected values. The helpers turn
// a file into a Scene, find nodes by name, and read positions, rotations and vertex triples from
// it. Each test loads what it needs and keeps no state between tests, so order does not matter.
// The mannequin is held to facing +Z with its left at +X, Vire to facing -Z with its left at -X,
// so signs flip between their tests.
const fs::path CHARACTERS = fs::path(TAKEFORGE_CHARACTERS);

// A file that cannot be opened gives an empty vector, not an error, so callers check for
// emptiness. Binary mode keeps every byte as stored, which the byte comparison depends on.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a Scene.
Scene load(const char* file) {
  const std::vector<std::uint8_t> bytes = readFile(CHARACTERS / file);
  EXPECT_FALSE(bytes.empty()) << file;
  return loadGLB(bytes);
}

// The first match in node order wins when names repeat; -1 means no node has the name.
int nodeNamed(const Scene& scene, const std::string& name) {
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    if (scene.nodes[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Column 3 of the world matrix holds the translation. A missing name fails the test but returns
// the origin, so the remaining checks still run.
Vec3 worldOf(const Scene& scene, const std::string& name) {
  const int i = nodeNamed(scene, name);
  EXPECT_GE(i, 0) << name;
  return i < 0 ? Vec3(0.0) : Vec3(scene.nodes[i].world[3]);
}

// The name must belong to a node of the scene; the callers pass names read from the scene itself.
// Cutting the matrix to 3x3 drops the translation, and normalizing removes rounding left by the
// conversion.
Quat worldRotationOf(const Scene& scene, const std::string& name) {
  return glm::normalize(glm::quat_cast(glm::dmat3(scene.nodes[nodeNamed(scene, name)].world)));
}

// The bones a character is built from (mesh carriers left out), with their depth.
std::vector<ClassifyItem> boneItems(const Scene& scene) {
  std::vector<ClassifyItem> items;
  for (const SceneNode& node : scene.nodes) {
    // Skipping nodes here shifts the numbering: an index into the returned items is not an index
    // into scene.nodes.
    if (node.gltfMeshNode) continue;
    int depth = 0;
    // Counts the steps up to the root, whose parent is negative. A root has depth 0, and Pelvis,
    // directly under the mannequin's root, has depth 1.
    for (int p = node.parent; p >= 0; p = scene.nodes[p].parent) ++depth;
    items.push_back({node.name, depth});
  }
  return items;
}

Vec3 at(const std::vector<float>& a, std::size_t i) {
  return Vec3(a[i * 3], a[i * 3 + 1], a[i * 3 + 2]);
}

TEST(CharactersFiles, GeneratorMakesTheCommittedBytes) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "starts the native generator as a process, which the wasm build cannot do";
#else
  // A folder of this run's own: another run (the sanitized build's, another checkout's) may be
  // writing its files at the same time.
  std::string pattern = ::testing::TempDir() + "takeforge_gen_characters_XXXXXX";
  // mkdtemp overwrites the trailing X characters in the string's own buffer, so afterwards pattern
  // holds the path of the new folder.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
  const fs::path dir = pattern;
  // The quotes keep a path with spaces together as one shell argument.
  const std::string command =
      std::string("\"") + TAKEFORGE_GEN_CHARACTERS + "\" \"" + dir.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* file : {"takeforge_mannequin.glb", "vire.glb"}) {
    const std::vector<std::uint8_t> made = readFile(dir / file);
    const std::vector<std::uint8_t> committed = readFile(CHARACTERS / file);
    // Two unreadable files would both be empty and compare as equal, so emptiness is ruled out
    // before the comparison.
    ASSERT_FALSE(made.empty()) << file;
    // Comparing inside EXPECT_TRUE keeps gtest from printing the contents of both byte vectors
    // when they differ.
    EXPECT_TRUE(made == committed)
        << file << " differs from the generator's output: run gen_characters characters";
  }
  fs::remove_all(dir);
#endif
}

TEST(CharactersFiles, MannequinSkeletonAndSlots) {
  const Scene scene = load("takeforge_mannequin.glb");
  ASSERT_EQ(scene.roots.size(), 1u);
  const SceneNode& root = scene.nodes[scene.roots[0]];
  EXPECT_EQ(root.name, "Takeforge_Mannequin");
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(scene.nodes[root.children[0]].name, "Pelvis");
  EXPECT_EQ(scene.nodes[root.children[1]].name, "Takeforge_Mannequin_Mesh");
  EXPECT_TRUE(scene.nodes[root.children[1]].gltfMeshNode);

  struct Offset {
    const char* joint;
    const char* parent;
    Vec3 local;
  };
  // A sample of joints from both sides. Right-side offsets run toward -X and left-side ones toward
  // +X, while the toes run toward +Z.
  const Offset offsets[] = {
      {"Pelvis", "Takeforge_Mannequin", {0, 0.975824, 0}},
      {"R_Thigh", "Pelvis", {-0.111608, 0, 0}},
      {"L_ToeBase", "L_Foot", {0, -0.05099328, 0.14905728}},
      {"R_ToeEnd", "R_ToeBase", {0, -0.01983072, 0.05796672}},
      {"HeadEnd", "Head", {0, 0.163532, 0}},
      {"L_Clavicle", "Spine02", {0.066738, 0.133875, 0}},
      {"R_Hand", "R_Forearm", {-0.265, 0, 0}},
      {"L_Thumb1", "L_Hand", {0.0289, -0.006, 0.0106}},
      {"R_Pinky1", "R_Hand", {-0.096, 0, -0.0329}},
  };
  for (const Offset& o : offsets) {
    SCOPED_TRACE(o.joint);
    const int i = nodeNamed(scene, o.joint);
    // Must stop here on a missing joint, since the index is used on the next lines.
    ASSERT_GE(i, 0);
    EXPECT_EQ(scene.nodes[i].parent, nodeNamed(scene, o.parent));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(scene.nodes[i].translation[c], o.local[c], 1e-9);
  }

  // The slots hold indices into the list given to classify. boneItems walks the nodes in a fixed
  // order, so the second call below yields the same list and the indices fit it.
  const SlotMap slots = classify(boneItems(scene));
  const std::vector<ClassifyItem> items = boneItems(scene);
  // Every slot has to be filled before the lookups below may index items with it.
  for (int s = 0; s < SLOT_COUNT; ++s) ASSERT_GE(slots[s], 0) << SLOTS[s];
  const std::map<std::string, std::string> expected = {{"Hips", "Pelvis"},
                                                       {"Spine", "Waist"},
                                                       {"Spine1", "Spine01"},
                                                       {"Spine2", "Spine02"},
                                                       {"LeftShoulder", "L_Clavicle"},
                                                       {"RightArm", "R_Upperarm"},
                                                       {"LeftForeArm", "L_Forearm"},
                                                       {"RightHand", "R_Hand"},
                                                       {"LeftUpLeg", "L_Thigh"},
                                                       {"RightLeg", "R_Calf"},
                                                       {"LeftFoot", "L_Foot"},
                                                       {"RightToe", "R_ToeBase"},
                                                       {"LeftHandIndex2", "L_Index2"},
                                                       {"RightHandPinky3", "R_Pinky3"},
                                                       {"LeftHandThumb1", "L_Thumb1"}};
  for (const auto& [slot, bone] : expected) {
    EXPECT_EQ(items[slots[slotIndex(slot)]].name, bone) << slot;
  }
}

// Body joints bind without rotation; each finger's joint 1 points +Y along the digit, and a
// positive turn about its +X brings the digit down into the palm (palms face down).
TEST(CharactersFiles, MannequinBindRotations) {
  const Scene scene = load("takeforge_mannequin.glb");
  const SceneMesh& mesh = scene.meshes[scene.skinnedMeshes.at(0)];
  // 57 joints are 27 body joints plus the 30 finger joints counted at the end of the test.
  ASSERT_EQ(mesh.skeleton.joints.size(), 57u);
  int fingerJoints = 0;
  for (int j : mesh.skeleton.joints) {
    const std::string& name = scene.nodes[j].name;
    bool finger = false;
    for (const char* digit : {"Thumb", "Index", "Middle", "Ring", "Pinky"}) {
      finger = finger || name.find(digit) != std::string::npos;
    }
    if (!finger) {
      const Quat q = worldRotationOf(scene, name);
      // A unit quaternion with |w| = 1 has no vector part, so it turns nothing. The absolute value
      // is needed because q and -q are the same rotation.
      EXPECT_NEAR(std::fabs(q.w), 1, 1e-9) << name;
      continue;
    }
    ++fingerJoints;
    // Joints 2 and 3 of a digit only add to the count; the direction is checked on joint 1, from
    // its own position to that of joint 2, for example L_Index1 to L_Index2.
    if (name.back() != '1') continue;
    SCOPED_TRACE(name);
    const std::string second = name.substr(0, name.size() - 1) + "2";
    const Vec3 knuckle = worldOf(scene, name);
    const Vec3 digit = glm::normalize(worldOf(scene, second) - knuckle);
    const Quat q = worldRotationOf(scene, name);
    const Vec3 y = q * Vec3(0, 1, 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(y[c], digit[c], 1e-6);
    // The curl is applied in the joint's own frame first, then carried to world by the bind
    // rotation. It turns +Y into about (0, 0.955, 0.296), so for a level digit whose local +Z
    // points straight down the tip direction falls from y = 0 to about -0.296, past the 0.2 asked
    // for.
    const Vec3 curled = q * (glm::angleAxis(0.3, Vec3(1, 0, 0)) * Vec3(0, 1, 0));
    EXPECT_LT(curled.y, y.y - 0.2);
  }
  EXPECT_EQ(fingerJoints, 30);
}

TEST(CharactersFiles, MannequinSurfaceAndMaterials) {
  const Scene scene = load("takeforge_mannequin.glb");
  ASSERT_EQ(scene.skinnedMeshes.size(), 3u);
  const ojson& doc = scene.sourceGlb->json;
  ASSERT_EQ(doc.at("skins").size(), 1u);
  EXPECT_EQ(doc.at("skins").at(0).at("name"), "Canonical27_Fingers30");
  EXPECT_EQ(doc.at("extras").at("convention").at("forward"), "+Z");
  EXPECT_EQ(doc.at("extras").at("convention").at("bindPose"), "T-pose");
  struct Look {
    const char* name;
    glm::dvec3 color;
    double roughness;
  };
  // Listed in the order of the primitives in the file, because index k below selects the look, the
  // skinned mesh and the JSON primitive together.
  const Look looks[] = {{"Shell", {0.74, 0.75, 0.76}, 0.55},
                        {"Joint_graphite", {0.085, 0.095, 0.105}, 0.45},
                        {"Sole_graphite", {0.15, 0.16, 0.17}, 0.7}};
  // The bounds start inside out, so the first vertex replaces both. They gather over all three
  // meshes and are read only after the loop.
  Vec3 lo(1e9), hi(-1e9);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(looks[k].name);
    const SceneMesh& mesh = scene.meshes[scene.skinnedMeshes[k]];
    // Ties the k-th skinned mesh to JSON primitive k; without it the material looked up below
    // could belong to another mesh.
    ASSERT_EQ(mesh.primitive, k);
    const int material = doc.at("meshes").at(0).at("primitives").at(k).at("material");
    EXPECT_EQ(doc.at("materials").at(material).at("name"), looks[k].name);
    const SceneMaterial& m = scene.materials[mesh.material];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.color[c], looks[k].color[c], 1e-12);
    EXPECT_EQ(m.roughness, looks[k].roughness);
    EXPECT_EQ(m.metalness, 0);
    for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
      // Rigid: one joint carries each vertex, and the bind pose leaves it where it is.
      EXPECT_EQ(mesh.weights[v * 4], 1.0f);
      const Vec3 p = vertexWorld(scene, mesh, v);
      ASSERT_LT(glm::length(p - at(mesh.positions, v)), 1e-5);
      ASSERT_NEAR(glm::length(at(mesh.normals, v)), 1, 1e-5);
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
  }
  // Soles on the floor, the head above HeadEnd, the fingertips past HandEnd, toes forward.
  EXPECT_NEAR(lo.y, 0, 1e-6);
  EXPECT_GT(hi.y, worldOf(scene, "HeadEnd").y);
  EXPECT_LT(hi.y, 1.85);
  EXPECT_GT(hi.x, worldOf(scene, "L_HandEnd").x);
  // The width is mirrored: the furthest point at -X lies as far out as the furthest at +X.
  EXPECT_NEAR(lo.x, -hi.x, 1e-6);
  EXPECT_GT(hi.z, worldOf(scene, "L_ToeEnd").z);
}

TEST(CharactersFiles, VireHumanoid) {
  const Scene scene = load("vire.glb");
  ASSERT_TRUE(scene.vrmBoneNames.has_value());
  const VrmBoneNames& bones = *scene.vrmBoneNames;
  EXPECT_EQ(bones.size(), 54u);
  // The map can hold a bone with no node behind it; here each one must name a node, and the lambda
  // further down dereferences these values.
  for (const auto& [bone, node] : bones) EXPECT_TRUE(node.has_value()) << bone;
  int fingers = 0;
  for (const auto& [bone, node] : bones) {
    for (const char* digit : {"Thumb", "Index", "Middle", "Ring", "Little"}) {
      if (bone.find(digit) != std::string::npos) ++fingers;
    }
  }
  // Five digits with three bones each on two hands. VRM calls the smallest finger Little, where
  // the mannequin's joints say Pinky.
  EXPECT_EQ(fingers, 30);
  for (const char* bone : {"leftEye", "rightEye", "upperChest", "leftToes", "rightLittleDistal"}) {
    EXPECT_EQ(bones.count(bone), 1u) << bone;
  }

  const std::optional<VrmSlotNames> slots = vrmSlotNames(scene.vrmBoneNames);
  ASSERT_TRUE(slots.has_value());
  ASSERT_EQ(slots->size(), static_cast<std::size_t>(BODY_SLOT_COUNT));
  for (int s = 0; s < BODY_SLOT_COUNT; ++s) {
    // Slot names are plain strings, so each is looked up to prove that it names a node of this
    // model.
    EXPECT_GE(nodeNamed(scene, slots->at(s)), 0) << SLOTS[s];
  }

  // Authored facing -Z with the left at -X.
  const auto node = [&](const char* bone) { return worldOf(scene, *bones.at(bone)); };
  EXPECT_LT(node("leftUpperLeg").x, 0);
  EXPECT_LT(node("leftHand").x, node("leftLowerArm").x);
  EXPECT_LT(node("leftToes").z, node("leftFoot").z);
  EXPECT_LT(node("leftEye").z, node("head").z);

  const ojson& vrm = scene.sourceGlb->json.at("extensions").at("VRM");
  EXPECT_EQ(vrm.at("specVersion"), "0.0");
  EXPECT_EQ(vrm.at("meta").at("title"), "Vire");
  // Compares the raw list with the size of the loaded map: entries dropped or merged while loading
  // would make the two counts differ.
  EXPECT_EQ(vrm.at("humanoid").at("humanBones").size(), 54u);
}

TEST(CharactersFiles, VireMeshesSkinsAndWeights) {
  const Scene scene = load("vire.glb");
  std::map<std::string, std::set<int>> skinsOf;
  // Several scene meshes can carry the same name, so their skins are gathered in a set. One entry
  // in it means that all meshes of that name use the same skin.
  for (int i : scene.skinnedMeshes) skinsOf[scene.meshes[i].name].insert(scene.meshes[i].skin);
  ASSERT_EQ(skinsOf.size(), 3u);
  std::set<int> skins;
  for (const char* name : {"Face.baked", "Body.baked", "Hair001.baked"}) {
    // A name that was not loaded gets an empty set from operator[] and fails here, before begin()
    // is dereferenced.
    ASSERT_EQ(skinsOf[name].size(), 1u) << name;
    skins.insert(*skinsOf[name].begin());
  }
  // Three different indices: no two of the named meshes share a skin.
  EXPECT_EQ(skins.size(), 3u);

  // Smooth bending: many body vertices share two joints, and every weight set sums to 1.
  std::size_t blended = 0, vertices = 0;
  for (int i : scene.skinnedMeshes) {
    const SceneMesh& mesh = scene.meshes[i];
    for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
      const float* w = &mesh.weights[v * 4];
      ASSERT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-6);
      if (mesh.name == "Body.baked") {
        ++vertices;
        // A positive second weight means that a second joint pulls on the vertex.
        if (w[1] > 0) ++blended;
      }
      ASSERT_LT(glm::length(vertexWorld(scene, mesh, v) - at(mesh.positions, v)), 1e-5);
    }
  }
  // More than a fifth must be blended: of 1000 vertices, at least 201. With no body vertices at
  // all this is 0 > 0 and fails too.
  EXPECT_GT(blended, vertices / 5);
}

// Each morph moves the feature it names, on the side it names (the left is at -X).
TEST(CharactersFiles, VireFaceMorphs) {
  const Scene scene = load("vire.glb");
  const std::vector<std::string> names = {"browInnerUp",    "browOuterUpLeft", "browOuterUpRight",
                                          "browDownLeft",   "browDownRight",   "eyeSquintLeft",
                                          "eyeSquintRight", "eyeBlinkLeft",    "eyeBlinkRight",
                                          "jawOpen",        "mouthSmileLeft",  "mouthSmileRight"};
  // The order matters as well as the names, since a morph is addressed by its position in this
  // list.
  EXPECT_EQ(scene.sourceGlb->json.at("meshes").at(0).at("extras").at("targetNames"), ojson(names));
  ASSERT_FALSE(scene.morphMeshes.empty());
  for (int i : scene.morphMeshes) {
    const SceneMesh& mesh = scene.meshes[i];
    EXPECT_EQ(mesh.name, "Face.baked");
    ASSERT_EQ(mesh.morphNames.size(), names.size());
    // The name must lead back to its position k, because the loops below read morphPositions by k
    // and file the result under names[k].
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(mesh.morphNames.at(names[k]), int(k));
  }

  // Over all face primitives: the largest move of each morph, and where the moved vertices lie.
  struct Moved {
    double most = 0;
    double lowestX = 1e9, highestX = -1e9;
    double dy = 0;  // vertical move of the vertex that moves most
  };
  std::map<std::string, Moved> moves;
  for (int i : scene.morphMeshes) {
    const SceneMesh& mesh = scene.meshes[i];
    for (std::size_t k = 0; k < names.size(); ++k) {
      Moved& m = moves[names[k]];
      for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
        const Vec3 d = at(mesh.morphPositions[k], v);
        const double len = glm::length(d);
        // Vertices that stay put must not widen the X range, or a one-sided morph would seem to
        // reach across the whole face.
        if (len < 1e-5) continue;
        // The side is judged from the unmoved base position, not from where the morph takes the
        // vertex.
        const double x = mesh.positions[v * 3];
        m.lowestX = std::min(m.lowestX, x);
        m.highestX = std::max(m.highestX, x);
        // The range covers every moved vertex, but dy comes from the single largest move; on a tie
        // the first vertex found keeps its place.
        if (len > m.most) {
          m.most = len;
          m.dy = d.y;
        }
      }
    }
  }
  struct Case {
    const char* morph;
    int side;      // -1 only left of the middle (-X), +1 only right, 0 both
    int vertical;  // sign of the biggest move's vertical part
  };
  const Case cases[] = {
      {"browInnerUp", 0, +1},     {"browOuterUpLeft", -1, +1}, {"browOuterUpRight", +1, +1},
      {"browDownLeft", -1, -1},   {"browDownRight", +1, -1},   {"eyeSquintLeft", -1, +1},
      {"eyeSquintRight", +1, +1}, {"eyeBlinkLeft", -1, -1},    {"eyeBlinkRight", +1, -1},
      {"jawOpen", 0, -1},         {"mouthSmileLeft", -1, +1},  {"mouthSmileRight", +1, +1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.morph);
    const Moved& m = moves[c.morph];
    // A morph that moved nothing keeps most = 0 and fails here, whatever its untouched starting
    // range does in the checks below.
    EXPECT_GT(m.most, 0.003);
    // Side -1 needs both ends of the range below 0, side +1 both above 0, and side 0 one end on
    // each side. A left morph spanning -0.04 to -0.01 passes; one reaching +0.01 fails on
    // highestX.
    if (c.side <= 0) {
      EXPECT_LT(m.lowestX, 0);
    } else {
      EXPECT_GT(m.lowestX, 0);
    }
    if (c.side >= 0) {
      EXPECT_GT(m.highestX, 0);
    } else {
      EXPECT_LT(m.highestX, 0);
    }
    // Positive only when both signs agree: dy = -0.01 with vertical -1 gives 0.01 and passes,
    // while a purely sideways move gives 0 and fails.
    EXPECT_GT(m.dy * c.vertical, 0);
  }
}

}  // namespace
}  // namespace takeforge
