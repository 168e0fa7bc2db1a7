// Loading small generated GLBs into the engine's scene: nodes, skins, meshes, morph targets,
// materials, textures, and the files that must fail with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "glb.h"
#include "glb_builder.h"
#include "slots.h"
#include "vrm.h"

namespace takeforge {
namespace {

using testing::GltfBuilder;
using testing::ojson;
using testing::triangle;

// Turns a load into a string that can be compared: the GlbError text when the load is refused, or
// "(loaded)" when it succeeds. One EXPECT_EQ can then cover both outcomes. Another kind of
// exception is not caught here and fails the calling test by itself.
std::string failureOf(GltfBuilder& b) {
  try {
    b.load();
  } catch (const GlbError& e) {
    return e.what();
  }
  return "(loaded)";
}

// Compares component by component with an absolute tolerance of 1e-6, which leaves room for values
// that went through 32-bit floats in the file. The checks are non-fatal, so a test goes on and
// reports its remaining points too.
void expectNear(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-6) << what;
  EXPECT_NEAR(a.y, b.y, 1e-6) << what;
  EXPECT_NEAR(a.z, b.z, 1e-6) << what;
}

// glm stores matrices by column, so m[3] is the translation column; the Vec3 conversion drops its
// w.
Vec3 positionOf(const glm::dmat4& m) { return Vec3(m[3]); }

// glTF's x, y, z, w order.
ojson quatJson(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

// Writes the matrix column by column, the order glTF uses for both node matrices and MAT4
// accessors. Values are narrowed to float, so a matrix read back from the file agrees with the
// double original only to about float precision.
std::vector<float> matrixValues(const glm::dmat4& m) {
  std::vector<float> out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out.push_back(static_cast<float>(m[c][r]));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Refusal of compressed files

TEST(GlbLoad, RequiredCompressionExtensionsAreRefusedWithTheirNames) {
  struct Case {
    std::vector<std::string> required;
    std::string message;  // empty: loads
  };
  // The message repeats the whole extensionsRequired list in file order, including names such as
  // KHR_materials_unlit that do not cause the refusal. The third case changes the capitals of the
  // extension name: it must still be recognised, and the message keeps the file's spelling. The
  // last case shows that a required extension which is not about compression does not block
  // loading.
  const std::vector<Case> cases = {
      {{"KHR_draco_mesh_compression"},
       "Compressed GLB not supported yet \u2014 re-export without compression "
       "(KHR_draco_mesh_compression)"},
      {{"KHR_materials_unlit", "EXT_meshopt_compression"},
       "Compressed GLB not supported yet \u2014 re-export without compression "
       "(KHR_materials_unlit, EXT_meshopt_compression)"},
      {{"KHR_Mesh_Quantization"},
       "Compressed GLB not supported yet \u2014 re-export without compression "
       "(KHR_Mesh_Quantization)"},
      {{"KHR_materials_unlit"}, ""},
  };
  for (const Case& c : cases) {
    // The rest of the file is a plain one-triangle mesh that loads, so the extension list alone
    // decides the outcome.
    GltfBuilder b;
    b.scene({b.node({{"mesh", b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")}})}})});
    b.doc["extensionsRequired"] = c.required;
    EXPECT_EQ(failureOf(b), c.message.empty() ? "(loaded)" : c.message) << c.required[0];
  }
}

// ---------------------------------------------------------------------------------------------
// Nodes

TEST(GlbLoad, NodesKeepNamesTransformsAndHierarchy) {
  GltfBuilder b;
  const Quat quarterY = glm::angleAxis(glm::radians(90.0), Vec3(0, 1, 0));
  // Children are given as node indices, and indices follow the order of the b.node calls. This
  // node can therefore name node 1 before it has been added.
  b.node({{"name", "mixamorig:Hips"},
          {"translation", {0, 1, 0}},
          {"rotation", quatJson(quarterY)},
          {"children", {1}}});
  b.node({{"translation", {1, 0, 0}}, {"scale", {2, 2, 2}}, {"children", {2}}});
  b.node({{"name", "Tip End"}, {"translation", {0, 0, 1}}});
  b.node({{"name", "Lamp"}});
  // The roots are listed out of index order on purpose: s.roots must keep the scene's order and
  // not a sorted one.
  b.scene({3, 0});
  Scene s = b.load();

  ASSERT_EQ(s.nodes.size(), 4u);
  EXPECT_EQ(s.nodes[0].name, "mixamorig:Hips");
  // A node without a name gets one made from its index in the file.
  EXPECT_EQ(s.nodes[1].name, "node_1");
  EXPECT_EQ(s.nodes[2].name, "Tip End");
  EXPECT_EQ(s.roots, (std::vector<int>{3, 0}));
  EXPECT_EQ(s.nodes[1].parent, 0);
  EXPECT_EQ(s.nodes[0].children, (std::vector<int>{1}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.nodes[i].glbNodeIdx, i);
  // A quarter turn about Y takes the child's offset (1, 0, 0) to (0, 0, -1). Adding the parent's
  // (0, 1, 0) gives (0, 1, -1).
  expectNear(positionOf(s.nodes[1].world), Vec3(0, 1, -1), "child of a turned parent");
  // The offset (0, 0, 1) is first doubled by node 1's scale to (0, 0, 2), then turned by node 0 to
  // (2, 0, 0), then added to node 1's position (0, 1, -1).
  expectNear(positionOf(s.nodes[2].world), Vec3(2, 1, -1), "grandchild, scaled by 2");
}

// Nodes in one chain, each 1 cm above its parent; `reversed` lists every child before its parent.
GltfBuilder chainOf(int depth, bool reversed) {
  GltfBuilder b;
  for (int i = 0; i < depth; ++i) {
    ojson node = {{"translation", {0.0, 0.01, 0.0}}};
    // At the end of the chain this index falls outside 0..depth-1 (depth when going forward, -1
    // when reversed), so that node gets no children and is the leaf. The root is node 0 going
    // forward and node depth-1 when reversed.
    const int child = reversed ? i - 1 : i + 1;
    if (child >= 0 && child < depth) node["children"] = {child};
    b.node(node);
  }
  b.scene({reversed ? depth - 1 : 0});
  return b;
}

TEST(GlbLoad, HierarchiesUpToTheDepthLimitLoadAndDeeperOnesAreRefused) {
  // Both listing orders are tried because a loader that works out depth or world matrices in index
  // order would meet parents first in one file and children first in the other.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "children listed first" : "parents listed first");
    const Scene s = chainOf(MAX_NODE_DEPTH, reversed).load();
    const int deepest = reversed ? 0 : MAX_NODE_DEPTH - 1;
    // The root is one centimetre up as well, so a chain of N nodes ends at 0.01 * N and not at
    // 0.01 * (N - 1). A chain of exactly MAX_NODE_DEPTH nodes must load, which means the root
    // counts as the first level.
    expectNear(positionOf(s.nodes[deepest].world), Vec3(0, 0.01 * MAX_NODE_DEPTH, 0), "deepest");
  }
  struct Case {
    int depth;
    bool reversed;
    const char* message;
  };
  // The message names the first node past the limit, seen from the root. Going forward that is
  // node 1000, the 1001st in the chain, even when 15000 nodes follow. In the reversed chain of
  // 1001 the root is node 1000 and the deepest is node 0. The texts spell out 1000, so they must
  // be edited together with MAX_NODE_DEPTH.
  const Case cases[] = {
      {MAX_NODE_DEPTH + 1, false, "GLB node 1000 is nested more than 1000 levels deep"},
      {MAX_NODE_DEPTH + 1, true, "GLB node 0 is nested more than 1000 levels deep"},
      // Far deeper than any rig: refused before anything walks it.
      {15000, false, "GLB node 1000 is nested more than 1000 levels deep"},
  };
  for (const Case& c : cases) {
    GltfBuilder b = chainOf(c.depth, c.reversed);
    EXPECT_EQ(failureOf(b), c.message) << c.depth << (c.reversed ? " reversed" : "");
  }
}

TEST(GlbLoad, MatrixNodesDecomposeAndMirrorsPutTheReflectionOnX) {
  struct Case {
    const char* what;
    Vec3 scale;
    bool mirrored;
  };
  // What counts is the sign of the determinant, the product of the three scales. (2, 2, -2) is
  // negative, so the result must have a negative X scale and a rotation that makes up for the
  // difference. (-1, -1, 1) is positive: it equals a half turn about Z, so it comes back as pure
  // rotation with positive scales.
  const std::vector<Case> cases = {
      {"plain", Vec3(1, 2, 3), false},
      {"mirrored in X", Vec3(-1, 1, 1), true},
      {"mirrored in Z", Vec3(2, 2, -2), true},
      {"mirrored twice", Vec3(-1, -1, 1), false},
  };
  for (const Case& c : cases) {
    const Quat r = glm::angleAxis(0.7, glm::normalize(Vec3(1, 2, 3)));
    glm::dmat4 m = glm::translate(glm::dmat4(1.0), Vec3(4, 5, 6)) * glm::mat4_cast(r);
    // glm::scale multiplies on the right, so m is translation * rotation * scale and a point is
    // scaled first.
    m = glm::scale(m, c.scale);
    GltfBuilder b;
    b.node({{"matrix", matrixValues(m)}});
    b.scene({0});
    Scene s = b.load();
    const SceneNode& n = s.nodes[0];
    EXPECT_EQ(n.scale.x < 0, c.mirrored) << c.what;
    EXPECT_GT(n.scale.y, 0) << c.what;
    EXPECT_GT(n.scale.z, 0) << c.what;
    EXPECT_NEAR(glm::length(n.rotation), 1.0, 1e-9) << c.what;
    // A reflection moved to X changes both scale and rotation, so neither can be compared with the
    // inputs directly. Composing them again must give the original matrix, within 1e-5 because the
    // file holds floats.
    const glm::dmat4 back = localMatrix(n);
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(back[col][row], m[col][row], 1e-5) << c.what;
    }
  }
}

// With a skin in the file, node 2 alone is marked: node 1 has a mesh but is a joint, node 3 has a
// mesh but also a child, and nodes 0 and 4 have no mesh. Without a skin nothing is marked.
TEST(GlbLoad, MeshCarriersAreMarkedOnlyInFilesWithASkin) {
  // 0 joint (children 1, 2); 1 joint holding a mesh; 2 mesh leaf; 3 mesh with a child 4.
  for (bool withSkin : {true, false}) {
    GltfBuilder b;
    const int mesh = b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")}});
    b.node({{"children", {1, 2}}});
    b.node({{"mesh", mesh}});
    b.node({{"mesh", mesh}});
    b.node({{"mesh", mesh}, {"children", {4}}});
    b.node();
    b.scene({0, 3});
    // No node refers to this skin. Its presence in the file is enough to turn the marking on, and
    // its joint list is what excludes node 1.
    if (withSkin) b.push("skins", {{"joints", {0, 1}}});
    Scene s = b.load();
    EXPECT_EQ(s.nodes[2].gltfMeshNode, withSkin);
    for (int i : {0, 1, 3, 4}) EXPECT_FALSE(s.nodes[i].gltfMeshNode) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Skins

// Joints 0 (root at y = 1) and 1 (its child, one up); node 2 carries the mesh, away from the
// origin, with skin 0.
GltfBuilder skinnedFile(const ojson& weights, bool withInverseBind) {
  // `weights` is the accessor index written for WEIGHTS_0. An accessor can be made only once the
  // builder exists, so callers pass 0 as a placeholder and then replace or erase WEIGHTS_0 before
  // loading.
  GltfBuilder b;
  b.node({{"name", "Root"}, {"translation", {0, 1, 0}}, {"children", {1}}});
  b.node({{"name", "Top"}, {"translation", {0, 1, 0}}});
  ojson skin = {{"joints", {0, 1}}};
  // When present, this accessor is created first and gets index 0; POSITION and JOINTS_0 follow as
  // 1 and 2, since a braced list is evaluated from left to right. The test of broken files edits
  // accessors by these numbers, so the order must stay.
  if (withInverseBind) {
    // Each matrix undoes the world position of its joint: Root stands at y = 1 and Top at 1 + 1 =
    // 2, hence -1 and -2.
    std::vector<float> ibm = matrixValues(glm::translate(glm::dmat4(1.0), Vec3(0, -1, 0)));
    for (float v : matrixValues(glm::translate(glm::dmat4(1.0), Vec3(0, -2, 0)))) ibm.push_back(v);
    skin["inverseBindMatrices"] = b.accessor(ibm, "MAT4");
  }
  b.push("skins", skin);
  // The vertices are (0, 1, 0), (1, 1, 0) and (0, 2, 0). Vertices 0 and 1 list joints 0 and 1 in
  // their first two slots, while vertex 2 lists joint 1 first and fills the rest with 0. A weight
  // applies to the joint in the same slot.
  ojson attrs = {
      {"POSITION", b.accessor(std::vector<float>{0, 1, 0, 1, 1, 0, 0, 2, 0}, "VEC3")},
      {"JOINTS_0",
       b.accessor(std::vector<std::uint8_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, "VEC4")},
      {"WEIGHTS_0", weights}};
  // The offset of 5 along X makes it visible whether the mesh node's own transform is applied: it
  // must not be for a skinned mesh and must be for a plain one.
  b.node({{"name", "Body"}, {"mesh", b.mesh(attrs)}, {"skin", 0}, {"translation", {5, 0, 0}}});
  b.scene({0, 2});
  return b;
}

TEST(GlbLoad, IntegerWeightsBecomeFloatsAndFloatWeightsStay) {
  struct Case {
    const char* what;
    // Takes the builder because the accessor has to be added to the same file whose attribute will
    // point at it.
    std::function<int(GltfBuilder&)> accessor;
    std::vector<float> expected;
  };
  // Normalized integers are divided by their largest value: 51 / 255 and 13107 / 65535 are both
  // 0.2, and 204 / 255 and 52428 / 65535 are both 0.8. Each vertex's weights add up to 1.
  const std::vector<Case> cases = {
      {"8-bit",
       [](GltfBuilder& b) {
         return b.accessor(std::vector<std::uint8_t>{255, 0, 0, 0, 51, 204, 0, 0, 0, 255, 0, 0},
                           "VEC4", true);
       },
       {1, 0, 0, 0, 0.2f, 0.8f, 0, 0, 0, 1, 0, 0}},
      {"16-bit",
       [](GltfBuilder& b) {
         return b.accessor(
             std::vector<std::uint16_t>{65535, 0, 0, 0, 0, 65535, 0, 0, 13107, 52428, 0, 0}, "VEC4",
             true);
       },
       {1, 0, 0, 0, 0, 1, 0, 0, 0.2f, 0.8f, 0, 0}},
      {"float",
       [](GltfBuilder& b) {
         return b.accessor(std::vector<float>{1, 0, 0, 0, 0.25f, 0.75f, 0, 0, 0.5f, 0.5f, 0, 0},
                           "VEC4");
       },
       {1, 0, 0, 0, 0.25f, 0.75f, 0, 0, 0.5f, 0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    GltfBuilder b = skinnedFile(0, true);
    b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = c.accessor(b);
    Scene s = b.load();
    // Fatal, because the next line indexes skinnedMeshes, whose entries are indices into s.meshes.
    ASSERT_EQ(s.skinnedMeshes.size(), 1u) << c.what;
    const SceneMesh& m = s.meshes[s.skinnedMeshes[0]];
    ASSERT_EQ(m.weights.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(m.weights[i], c.expected[i], 1e-6) << c.what << " weight " << i;
    }
    // The file stores joints as bytes and the scene widens them to 16 bits. An index that is
    // within the skin is kept even where its weight is 0, as in slot 1 of the first vertex.
    EXPECT_EQ(m.joints, (std::vector<std::uint16_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}));
  }
}

TEST(GlbLoad, SkinnedMeshHangsOnTheGroupAndFollowsItsJoints) {
  GltfBuilder b = skinnedFile(0, true);
  b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] =
      b.accessor(std::vector<float>{1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, "VEC4");
  Scene s = b.load();
  ASSERT_EQ(s.meshes.size(), 1u);
  const SceneMesh& m = s.meshes[0];
  EXPECT_TRUE(m.skinned);
  // -1 means that no node carries the mesh; it hangs on the group and takes its positions from the
  // joints. The node it came from is still recorded in sourceNode.
  EXPECT_EQ(m.node, -1);
  EXPECT_EQ(m.sourceNode, 2);
  EXPECT_EQ(m.skin, 0);
  EXPECT_FALSE(m.frustumCulled);
  EXPECT_TRUE(m.castShadow);
  EXPECT_EQ(m.skeleton.joints, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.skinnedMeshes, (std::vector<int>{0}));
  // In the bind pose the vertices sit where the file put them; the mesh node's own offset of
  // five along X is not applied.
  expectNear(vertexWorld(s, m, 0), Vec3(0, 1, 0), "vertex on Root");
  // In the bind pose, joint world matrix times inverse bind matrix is the identity for both
  // joints, so any mix of weights leaves the vertex where it was.
  expectNear(vertexWorld(s, m, 1), Vec3(1, 1, 0), "vertex shared by both");
  expectNear(vertexWorld(s, m, 2), Vec3(0, 2, 0), "vertex on Top");

  s.nodes[1].translation += Vec3(0, 0, 2);
  // Changing a node's translation does not touch the stored world matrices; this call brings them
  // up to date before vertices are computed from them.
  updateWorldMatrices(s);
  expectNear(vertexWorld(s, m, 0), Vec3(0, 1, 0), "vertex on Root stays");
  // The weights are 0.5 and 0.5: Root contributes no movement and Top contributes 2 along Z, so
  // the vertex moves by 0.5 * 0 + 0.5 * 2 = 1.
  expectNear(vertexWorld(s, m, 1), Vec3(1, 1, 1), "shared vertex moves halfway");
  expectNear(vertexWorld(s, m, 2), Vec3(0, 2, 2), "vertex on Top moves with it");

  // The group carries everything below it.
  s.groupMatrix = glm::translate(glm::dmat4(1.0), Vec3(0, -1, 0));
  updateWorldMatrices(s);
  // The joints' pose gives (0, 2, 2), and the group then lowers it by 1.
  expectNear(vertexWorld(s, m, 2), Vec3(0, 1, 2), "vertex on Top, group lowered");
}

TEST(GlbLoad, GivenInverseBindMatricesAreUsedAsWritten) {
  // Identity inverse bind matrices: the vertices are carried by the joints' full transforms.
  GltfBuilder b = skinnedFile(0, false);
  b.doc["skins"][0]["inverseBindMatrices"] =
      b.accessor(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                 "MAT4");
  b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] =
      b.accessor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  Scene s = b.load();
  // Nothing cancels the joint's own height, so it is added to the vertex: 1 + 1 = 2 for Root here,
  // and 2 + 2 = 4 for the vertex on Top below.
  expectNear(vertexWorld(s, s.meshes[0], 0), Vec3(0, 2, 0), "vertex on Root");
  expectNear(vertexWorld(s, s.meshes[0], 2), Vec3(0, 4, 0), "vertex on Top");
}

TEST(GlbLoad, SkinWithoutInverseBindMatricesBindsToTheLoadedPose) {
  GltfBuilder b = skinnedFile(0, false);
  // The turn gives Root a pose that is more than a translation, so the inverse bind matrices have
  // to come from the full loaded world matrix for the check below to hold.
  b.doc["nodes"][0]["rotation"] = quatJson(glm::angleAxis(0.4, Vec3(0, 0, 1)));
  // Vertex 2 puts its whole weight in slot 1, where its joint is 0. All three vertices therefore
  // follow Root.
  b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] =
      b.accessor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, "VEC4");
  Scene s = b.load();
  const SceneMesh& m = s.meshes[0];
  // With bind matrices taken from the loaded pose, the vertices must appear exactly where the file
  // lists them, although Root is turned by 0.4 radians.
  for (std::size_t v = 0; v < 3; ++v) {
    const Vec3 p(m.positions[v * 3], m.positions[v * 3 + 1], m.positions[v * 3 + 2]);
    expectNear(vertexWorld(s, m, v), p, "bind pose");
  }
  // Turning the root half a turn about Y swings its vertex (1, 1, 0) to (-1, 1, 0).
  s.nodes[0].rotation = glm::angleAxis(glm::radians(180.0), Vec3(0, 1, 0)) * s.nodes[0].rotation;
  updateWorldMatrices(s);
  // The extra turn is multiplied on the left, so it acts about the Y axis through Root's position
  // (0, 1, 0). Relative to Root the vertex is (1, 0, 0), which becomes (-1, 0, 0). The 0.4 radians
  // play no part, because the inverse bind matrix already cancels them.
  expectNear(vertexWorld(s, m, 1), Vec3(-1, 1, 0), "after the turn");
}

TEST(GlbLoad, SkinnedNodeWithoutWeightsMakesAPlainMeshUnderItsNode) {
  GltfBuilder b = skinnedFile(0, true);
  // The node keeps its skin and the primitive keeps JOINTS_0, but joints without weights are not
  // enough for skinning, so the mesh must fall back to a plain one.
  b.doc["meshes"][0]["primitives"][0]["attributes"].erase("WEIGHTS_0");
  Scene s = b.load();
  ASSERT_EQ(s.meshes.size(), 1u);
  EXPECT_FALSE(s.meshes[0].skinned);
  EXPECT_EQ(s.meshes[0].node, 2);
  EXPECT_TRUE(s.meshes[0].frustumCulled);
  EXPECT_TRUE(s.skinnedMeshes.empty());
  // The node's offset counts for a plain mesh: (0, 1, 0) + (5, 0, 0).
  expectNear(vertexWorld(s, s.meshes[0], 0), Vec3(5, 1, 0), "carried by its node");
}

// ---------------------------------------------------------------------------------------------
// Primitives

TEST(GlbLoad, OnlyTrianglePrimitivesWithPositionsBecomeMeshes) {
  GltfBuilder b;
  const int pos = b.accessor(triangle(), "VEC3");
  ojson prims = ojson::array();
  // A null entry leaves `mode` out, which glTF reads as 4, triangles. Modes 0, 1 and 5 are points,
  // lines and a triangle strip. Strips are skipped like the others, not converted, so just the
  // first two primitives can become meshes.
  for (const ojson& mode : {ojson(), ojson(4), ojson(0), ojson(1), ojson(5), ojson(4)}) {
    ojson p = {{"attributes", {{"POSITION", pos}}}};
    if (!mode.is_null()) p["mode"] = mode;
    prims.push_back(p);
  }
  prims[5]["attributes"] = {{"NORMAL", pos}};  // triangles, but no positions
  b.push("meshes", {{"name", "Parts"}, {"primitives", prims}});
  b.scene({b.node({{"mesh", 0}})});
  Scene s = b.load();
  ASSERT_EQ(s.meshes.size(), 2u);
  // `primitive` is the index within the glTF mesh, which lets a scene mesh be traced back to its
  // source when others were skipped.
  EXPECT_EQ(s.meshes[0].primitive, 0);
  EXPECT_EQ(s.meshes[1].primitive, 1);
  EXPECT_EQ(s.meshes[1].name, "Parts");
  EXPECT_EQ(s.meshes[1].node, 0);
}

TEST(GlbLoad, MissingNormalsAreComputedFromTheTriangles) {
  // A large triangle facing +Z and a small one facing +Y share vertex 0.
  const std::vector<float> pos = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0};
  // The cross products of the two triangles' edges are (0, 0, 4) and (0, 1, 0), each twice as long
  // as the area. Their sum at the shared vertex is (0, 1, 4), of length sqrt(17), so the unit
  // normal is (0, w, 4w). Averaging the unit normals instead would give equal Y and Z.
  const float w = static_cast<float>(1 / std::sqrt(17.0));
  {
    GltfBuilder b;
    b.scene({b.node(
        {{"mesh", b.mesh({{"POSITION", b.accessor(pos, "VEC3")}},
                         {{"indices", b.accessor(std::vector<std::uint16_t>{0, 1, 2, 0, 3, 4},
                                                 "SCALAR")}})}})});
    Scene s = b.load();
    const std::vector<float>& n = s.meshes[0].normals;
    // Face normals weighted by area: 2 for the first, 0.5 for the second.
    const std::vector<float> expected = {0, w, 4 * w, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0};
    ASSERT_EQ(n.size(), expected.size());
    for (std::size_t i = 0; i < n.size(); ++i) EXPECT_NEAR(n[i], expected[i], 1e-6) << i;
    // The indices are stored in the file as 16-bit values and come out as 32-bit ones, in the same
    // order.
    EXPECT_EQ(s.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 4}));
  }
  {
    // Without indices each corner takes its own triangle's normal.
    const std::vector<float> soup = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
    GltfBuilder b;
    b.scene({b.node({{"mesh", b.mesh({{"POSITION", b.accessor(soup, "VEC3")}})}})});
    Scene s = b.load();
    // Corners 0 and 3 lie at the same point but are not merged, so each keeps a flat normal. Exact
    // comparison works here because every normal lies along an axis.
    EXPECT_EQ(s.meshes[0].normals,
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
  }
  {
    // Given normals are kept as they are.
    GltfBuilder b;
    // All normals point along +X, and exact equality shows that they are neither recomputed nor
    // rescaled.
    const std::vector<float> given = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    b.scene({b.node({{"mesh", b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")},
                                      {"NORMAL", b.accessor(given, "VEC3")}})}})});
    EXPECT_EQ(b.load().meshes[0].normals, given);
  }
}

TEST(GlbLoad, TextureCoordinatesKeepTheirNormalizedFlag) {
  GltfBuilder b;
  b.scene({b.node(
      {{"mesh", b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")},
                        {"TEXCOORD_0", b.accessor(std::vector<std::uint8_t>{0, 255, 255, 0, 51, 51},
                                                  "VEC2", true)}})}})});
  Scene s = b.load();
  // The coordinates are already floats in 0..1 (255 becomes 1, 51 becomes 0.2), so the flag is the
  // one remaining sign that the file stored them as normalized integers.
  EXPECT_TRUE(s.meshes[0].uvsNormalized);
  EXPECT_EQ(s.meshes[0].uvs, (std::vector<float>{0, 1, 1, 0, 0.2f, 0.2f}));
}

TEST(GlbLoad, MorphTargetsAreNamedFromTargetNamesOrByIndex) {
  struct Case {
    const char* what;
    ojson extras;  // null: none
    std::map<std::string, int> names;
  };
  // With names given, the name at place i maps to morph set i. With no extras or an empty list,
  // the set's index written as text serves as its name, and there is one for each of the two sets
  // that are kept.
  const std::vector<Case> cases = {
      {"targetNames",
       {{"targetNames", {"jawOpen", "eyeBlinkLeft"}}},
       {{"jawOpen", 0}, {"eyeBlinkLeft", 1}}},
      {"no extras", nullptr, {{"0", 0}, {"1", 1}}},
      {"empty targetNames", {{"targetNames", ojson::array()}}, {{"0", 0}, {"1", 1}}},
  };
  for (const Case& c : cases) {
    GltfBuilder b;
    // d0 moves each of the three vertices by 1 along Z, and d1 by 2 along Y. Different axes make
    // it clear which target a morph set came from.
    const int d0 = b.accessor(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int d1 = b.accessor(std::vector<float>{0, 2, 0, 0, 2, 0, 0, 2, 0}, "VEC3");
    // The middle target moves only normals and adds no morph set.
    const ojson targets = {{{"POSITION", d0}}, {{"NORMAL", d1}}, {{"POSITION", d1}}};
    b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")}}, {{"targets", targets}});
    if (!c.extras.is_null()) b.doc["meshes"][0]["extras"] = c.extras;
    b.scene({b.node({{"mesh", 0}})});
    Scene s = b.load();
    EXPECT_EQ(s.morphMeshes, (std::vector<int>{0})) << c.what;
    SceneMesh& m = s.meshes[0];
    ASSERT_EQ(m.morphPositions.size(), 2u) << c.what;
    // Element 1 is the Y delta of the first vertex. The value 2 shows that set 1 came from the
    // third target, so morph sets are numbered without gaps after the target that only moves
    // normals is dropped.
    EXPECT_EQ(m.morphPositions[1][1], 2) << c.what;
    EXPECT_EQ(m.morphInfluences, (std::vector<double>{0, 0})) << c.what;
    EXPECT_EQ(m.morphNames, c.names) << c.what;
    // Influences start at 0, so the base shape is shown until one is set. Half of (0, 2, 0) lifts
    // the vertex by 1.
    m.morphInfluences[1] = 0.5;
    expectNear(vertexWorld(s, m, 1), Vec3(1, 1, 0), "half of the second set");
  }
}

TEST(GlbLoad, SkinnedAndPlainMeshesWithMorphsAreListedInNodeOrder) {
  GltfBuilder b = skinnedFile(0, true);
  b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] =
      b.accessor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  const int delta = b.accessor(std::vector<float>(9, 0.1f), "VEC3");
  b.doc["meshes"][0]["primitives"][0]["targets"] = {{{"POSITION", delta}}};
  const int plain = b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")}},
                           {{"targets", {{{"POSITION", delta}}}}});
  const int still = b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")}});
  // The two joints now carry meshes as well. In the file the skinned mesh is mesh 0, but it
  // belongs to node 2 and so must come last in the scene.
  b.doc["nodes"][0]["mesh"] = plain;
  b.doc["nodes"][1]["mesh"] = still;
  Scene s = b.load();
  ASSERT_EQ(s.meshes.size(), 3u);
  EXPECT_EQ(s.meshes[0].sourceNode, 0);
  EXPECT_EQ(s.meshes[2].sourceNode, 2);
  // Both lists hold indices into s.meshes. The mesh on node 1 has no targets and leaves a gap in
  // the first list; the skinned mesh on node 2 appears in both.
  EXPECT_EQ(s.morphMeshes, (std::vector<int>{0, 2}));
  EXPECT_EQ(s.skinnedMeshes, (std::vector<int>{2}));
}

// ---------------------------------------------------------------------------------------------
// Materials and textures

TEST(GlbLoad, MaterialsTakeColourOpacityAlphaMetalnessAndRoughness) {
  struct Case {
    const char* what;
    ojson material;  // null: the primitive names none
    glm::dvec3 color;
    double opacity;
    bool transparent;
    double alphaTest;
    double metalness;
    double roughness;
  };
  // White, opaque, metalness 0 and roughness 0.7 are the values used wherever the file says
  // nothing, even when pbrMetallicRoughness is present but lacks a factor. Note that glTF's own
  // default for both factors is 1. A metallicFactor of 1 comes out as 0.5. Either an alpha below 1
  // or the BLEND mode makes a material transparent; MASK does not, and sets alphaTest to the
  // cutoff, or to 0.5 if none is given.
  const std::vector<Case> cases = {
      {"none", nullptr, {1, 1, 1}, 1, false, 0, 0, 0.7},
      {"empty", ojson::object(), {1, 1, 1}, 1, false, 0, 0, 0.7},
      {"opaque factors",
       {{"pbrMetallicRoughness",
         {{"baseColorFactor", {1, 0.5, 0.25, 1}}, {"metallicFactor", 1}, {"roughnessFactor", 0.2}}},
        {"emissiveFactor", {1, 1, 1}}},
       {1, 0.5, 0.25},
       1,
       false,
       0,
       0.5,
       0.2},
      {"translucent colour",
       {{"pbrMetallicRoughness", {{"baseColorFactor", {0.1, 0.2, 0.3, 0.4}}}}},
       {0.1, 0.2, 0.3},
       0.4,
       true,
       0,
       0,
       0.7},
      {"blend", {{"alphaMode", "BLEND"}}, {1, 1, 1}, 1, true, 0, 0, 0.7},
      {"mask", {{"alphaMode", "MASK"}}, {1, 1, 1}, 1, false, 0.5, 0, 0.7},
      {"mask with cutoff",
       {{"alphaMode", "MASK"}, {"alphaCutoff", 0.25}},
       {1, 1, 1},
       1,
       false,
       0.25,
       0,
       0.7},
  };
  for (const Case& c : cases) {
    GltfBuilder b;
    ojson extra = ojson::object();
    // For the "none" case the primitive has no material key at all, and the load must still make
    // one material for it.
    if (!c.material.is_null()) extra["material"] = b.push("materials", c.material);
    b.scene({b.node({{"mesh", b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")}}, extra)}})});
    Scene s = b.load();
    ASSERT_EQ(s.materials.size(), 1u) << c.what;
    const SceneMaterial& m = s.materials[s.meshes[0].material];
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(m.color[k], c.color[k]) << c.what;
    EXPECT_DOUBLE_EQ(m.opacity, c.opacity) << c.what;
    EXPECT_EQ(m.transparent, c.transparent) << c.what;
    EXPECT_DOUBLE_EQ(m.alphaTest, c.alphaTest) << c.what;
    EXPECT_DOUBLE_EQ(m.metalness, c.metalness) << c.what;
    EXPECT_DOUBLE_EQ(m.roughness, c.roughness) << c.what;
    // None of the cases sets doubleSided, so this checks that materials are double-sided without
    // being asked to be.
    EXPECT_TRUE(m.doubleSided) << c.what;
    EXPECT_EQ(m.texture, -1) << c.what;
  }
}

TEST(GlbLoad, TexturesKeepTheStoredImageOncePerTextureAndFailSilently) {
  GltfBuilder b;
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  const int view = b.view(png.data(), png.size());
  b.push("images", {{"bufferView", view}, {"mimeType", "image/png"}});
  // Each of the next images and textures breaks in its own way: image 1 refers to an outside file,
  // image 2 to a buffer view that does not exist, and texture 3 to an image that does not exist.
  b.push("images", {{"uri", "skin.png"}});
  b.push("images", {{"bufferView", 40}, {"mimeType", "image/png"}});
  b.push("textures", {{"source", 0}});
  b.push("textures", {{"source", 1}});
  b.push("textures", {{"source", 2}});
  b.push("textures", {{"source", 9}});
  const int pos = b.accessor(triangle(), "VEC3");
  ojson prims = ojson::array();
  // Texture 0 is used by two materials, which must share one stored texture. Textures 1, 2 and 3
  // lead to the unusable images, and 12 is past the end of the texture list. Those four give -1
  // and do not stop the load.
  for (int texture : {0, 0, 1, 2, 3, 12}) {
    const int mat = b.push(
        "materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}});
    prims.push_back({{"attributes", {{"POSITION", pos}}}, {"material", mat}});
  }
  b.push("meshes", {{"primitives", prims}});
  b.scene({b.node({{"mesh", 0}})});
  Scene s = b.load();

  ASSERT_EQ(s.textures.size(), 1u);
  // The image is compared byte for byte with what was put in: it is kept in its encoded form and
  // decoding is not part of the load.
  EXPECT_EQ(s.textures[0].image, png);
  EXPECT_EQ(s.textures[0].mimeType, "image/png");
  EXPECT_EQ(s.textures[0].gltfTexture, 0);
  ASSERT_EQ(s.materials.size(), 6u);  // one per primitive, even when they share a glTF material
  std::vector<int> textures;
  for (const SceneMesh& m : s.meshes) textures.push_back(s.materials[m.material].texture);
  EXPECT_EQ(textures, (std::vector<int>{0, 0, -1, -1, -1, -1}));
}

// ---------------------------------------------------------------------------------------------
// Files that do not hold together

TEST(GlbLoad, BrokenReferencesAndNodeGraphsFailWithAMessage) {
  // The base file is skinnedFile: nodes 0 (children 1), 1, 2 (mesh 0, skin 0); accessors
  // 0 inverse binds, 1 POSITION (3 vertices), 2 JOINTS_0, 3 WEIGHTS_0.
  struct Case {
    const char* what;
    std::function<void(GltfBuilder&)> edit;
    std::string message;
  };
  // Each edit is meant to break one thing, because the whole message is compared and the loader
  // stops at its first failure. For the two cases that overrun buffer view 1, the view holds 3
  // vertices of 12 bytes, 36 in all; a count of 4 or a type of VEC4 would need 48.
  const std::vector<Case> cases = {
      {"two-node cycle",
       [](GltfBuilder& b) {
         b.doc["nodes"][1]["children"] = {0};
         // Node 0 has become a child of node 1, so leaving it among the scene's roots would be a
         // second mistake. The cycle is now out of the scene's reach and must be found all the
         // same.
         b.scene({2});
       },
       "GLB node 0 is its own ancestor"},
      {"own child", [](GltfBuilder& b) { b.doc["nodes"][2]["children"] = {2}; },
       "GLB node 2 is its own ancestor"},
      {"cycle beside a tree",
       [](GltfBuilder& b) {
         // Adds nodes 3, 4 and 5 as a ring: 3 lists 4, 4 lists 5, and 5 lists 3. The scene does
         // not reach them, so the check has to look at all nodes in the file and not just walk
         // down from the roots.
         for (int i = 0; i < 3; ++i) b.node({{"children", {3 + (i + 1) % 3}}});
       },
       "GLB node 3 is its own ancestor"},
      {"child listed twice",
       [](GltfBuilder& b) {
         b.doc["nodes"][0]["children"] = {1, 1};
       },
       "GLB node 0 lists child 1 twice"},
      {"two parents", [](GltfBuilder& b) { b.doc["nodes"][2]["children"] = {1}; },
       "GLB node 1 is a child of both node 0 and node 2"},
      {"missing child",
       [](GltfBuilder& b) {
         b.doc["nodes"][0]["children"] = {1, 9};
       },
       "GLB node 0 has child 9, which does not exist"},
      {"negative child", [](GltfBuilder& b) { b.doc["nodes"][0]["children"] = {-1}; },
       "GLB node 0 has a malformed children list"},
      {"no scenes", [](GltfBuilder& b) { b.doc.erase("scenes"); }, "GLB has no scene 0"},
      {"missing default scene", [](GltfBuilder& b) { b.doc["scene"] = 3; }, "GLB has no scene 3"},
      {"scene lists a child",
       [](GltfBuilder& b) {
         b.scene({0, 1, 2});
       },
       "GLB scene 0 lists node 1, which is a child of node 0"},
      {"scene lists a root twice",
       [](GltfBuilder& b) {
         b.scene({0, 2, 0});
       },
       "GLB scene 0 lists node 0 twice"},
      {"scene lists a missing node",
       [](GltfBuilder& b) {
         b.scene({0, 7});
       },
       "GLB scene 0 lists node 7, which does not exist"},
      {"malformed rotation",
       [](GltfBuilder& b) {
         b.doc["nodes"][0]["rotation"] = {0, 0, 1};
       },
       "GLB node 0 has a malformed rotation"},
      {"malformed matrix",
       [](GltfBuilder& b) {
         // Wrong in two ways: three values where 16 are needed, and one of them is text.
         b.doc["nodes"][0]["matrix"] = {1, 0, "0"};
       },
       "GLB node 0 has a malformed matrix"},
      {"missing mesh", [](GltfBuilder& b) { b.doc["nodes"][2]["mesh"] = 4; },
       "GLB mesh 4 does not exist"},
      {"missing skin", [](GltfBuilder& b) { b.doc["nodes"][2]["skin"] = 2; },
       "GLB skin 2 does not exist"},
      {"missing joint",
       [](GltfBuilder& b) {
         b.doc["skins"][0]["joints"] = {0, 40};
       },
       "GLB skin 0 lists joint 40, which does not exist"},
      {"missing material",
       [](GltfBuilder& b) { b.doc["meshes"][0]["primitives"][0]["material"] = 3; },
       "GLB material 3 does not exist"},
      {"missing accessor",
       [](GltfBuilder& b) { b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 9; },
       "GLB accessor 9 does not exist"},
      {"accessor index past 32 bits",
       [](GltfBuilder& b) {
         // The value is 2 to the power 32. Cut down to 32 bits it would become 0 and name an
         // accessor that exists, so the range check has to come before any narrowing.
         b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = std::uint64_t{1} << 32;
       },
       "GLB accessor 4294967296 does not exist"},
      {"accessor past its view", [](GltfBuilder& b) { b.doc["accessors"][1]["count"] = 4; },
       "GLB accessor 1 reads past the end of buffer view 1"},
      {"view past the BIN chunk",
       [](GltfBuilder& b) { b.doc["bufferViews"][3]["byteLength"] = 1000; },
       "GLB buffer view 3 reads past the end of the BIN chunk"},
      {"huge count",
       [](GltfBuilder& b) {
         // Without a buffer view there is no byte range to run past, so the check against the view
         // cannot stop the count. A separate limit must refuse it before memory is set aside for
         // 2147483648 elements.
         b.doc["accessors"][1].erase("bufferView");
         b.doc["accessors"][1]["count"] = 1u << 31;
       },
       "GLB accessor 1 holds 2147483648 elements, more than this file may load"},
      {"POSITION as VEC4 overruns its view",
       [](GltfBuilder& b) { b.doc["accessors"][1]["type"] = "VEC4"; },
       "GLB accessor 1 reads past the end of buffer view 1"},
      {"POSITION as VEC2",
       [](GltfBuilder& b) {
         // Four floats make two complete VEC2 elements, so the accessor itself is sound and the
         // type is what gets refused.
         b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"] =
             b.accessor(std::vector<float>{0, 1, 2, 3}, "VEC2");
       },
       "GLB mesh 0 primitive 0: POSITION must be VEC3, not VEC2"},
      {"NORMAL count differs",
       [](GltfBuilder& b) {
         b.doc["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] =
             b.accessor(std::vector<float>{0, 0, 1, 0, 0, 1}, "VEC3");
       },
       "GLB mesh 0 primitive 0: NORMAL has 2 elements, but the primitive has 3 vertices"},
      {"index past the vertices",
       [](GltfBuilder& b) {
         // Three vertices allow indices 0 to 2, so 3 is the first value out of range.
         b.doc["meshes"][0]["primitives"][0]["indices"] =
             b.accessor(std::vector<std::uint16_t>{0, 1, 3}, "SCALAR");
       },
       "GLB mesh 0 primitive 0: index 3 is past its 3 vertices"},
      {"float indices",
       [](GltfBuilder& b) {
         b.doc["meshes"][0]["primitives"][0]["indices"] =
             b.accessor(std::vector<float>{0, 1, 2}, "SCALAR");
       },
       "GLB mesh 0 primitive 0: indices must be unsigned 8-, 16- or 32-bit integers"},
      {"joint past the skin",
       [](GltfBuilder& b) {
         // Joint 5 sits in the first slot of vertex 1, where the weight is 1. That weight matters:
         // an index out of range with a weight of 0 is accepted.
         b.doc["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] =
             b.accessor(std::vector<std::uint16_t>{0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, "VEC4");
       },
       "GLB mesh 0 primitive 0: vertex 1 uses joint 5, but skin 0 has 2 joints"},
      {"too few inverse bind matrices", [](GltfBuilder& b) { b.doc["accessors"][0]["count"] = 1; },
       "GLB skin 0 has 1 inverse bind matrices for 2 joints"},
      {"morph set of another length",
       [](GltfBuilder& b) {
         b.doc["meshes"][0]["primitives"][0]["targets"] = {
             {{"POSITION", b.accessor(std::vector<float>{0, 0, 1}, "VEC3")}}};
       },
       "GLB mesh 0 primitive 0 morph target 0: POSITION has 1 elements, but the primitive has 3 "
       "vertices"},
  };
  for (const Case& c : cases) {
    // A fresh builder for every case keeps edits from leaking into the next one. The weights are
    // added before the edit runs, so their accessor gets index 3 and accessors added by an edit
    // come after it.
    GltfBuilder b = skinnedFile(0, true);
    b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] =
        b.accessor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    c.edit(b);
    EXPECT_EQ(failureOf(b), c.message) << c.what;
  }
}

TEST(GlbLoad, UnusedJointIndexWithZeroWeightIsHarmless) {
  GltfBuilder b = skinnedFile(0, true);
  b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] =
      b.accessor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  // Slot 1 of the first vertex names joint 300 in a skin of two joints, but its weight is 0, so it
  // cannot move the vertex.
  b.doc["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] =
      b.accessor(std::vector<std::uint16_t>{0, 300, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  Scene s = b.load();
  // The index is replaced by 0 on loading, so later code can look up every slot's joint without
  // testing its weight first.
  EXPECT_EQ(s.meshes[0].joints[1], 0);
}

TEST(GlbLoad, AccessorDataWithoutABinChunkFails) {
  GltfBuilder b;
  b.scene({b.node({{"mesh", b.mesh({{"POSITION", b.accessor(triangle(), "VEC3")}})}})});
  std::vector<std::uint8_t> file = b.glb();
  // The BIN chunk comes last and consists of an 8-byte header, holding its length and type,
  // followed by the data. Cutting off both leaves the JSON chunk, whose buffer view still points
  // at the missing bytes.
  file.resize(file.size() - 8 - b.bin.size());  // drop the BIN chunk
  // failureOf cannot be used here, since it builds the file from the builder and this test needs
  // the shortened bytes.
  try {
    loadGLB(file);
    FAIL() << "loaded without its BIN chunk";
  } catch (const GlbError& e) {
    EXPECT_STREQ(e.what(), "GLB buffer view 0 needs the BIN chunk, but the file has none");
  }
}

TEST(GlbLoad, SourceDocumentAndBinAreKeptExactlyAsRead) {
  GltfBuilder b = skinnedFile(0, true);
  b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] =
      b.accessor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  // The keys are not in alphabetical order, so a JSON type that sorts its keys would change the
  // text and fail the comparison below.
  b.doc["extras"] = {{"zebra", 1}, {"apple", 2}};
  const std::vector<std::uint8_t> file = b.glb();
  Scene s = loadGLB(file);
  GlbChunks direct = parseGLBChunks(file);
  ASSERT_TRUE(s.sourceGlb);
  // Comparing the dumped text makes the order of keys count as well as their values.
  EXPECT_EQ(s.sourceGlb->json.dump(), direct.json.dump());
  EXPECT_EQ(s.sourceGlb->json.dump(), b.document().dump());
  EXPECT_EQ(s.sourceGlb->bin, direct.bin);
}

// ---------------------------------------------------------------------------------------------
// VRM humanoid

// Nodes Hips, Spine, Chest, Neck, Head, LeftUpperArm; extensions as given.
GltfBuilder humanoidFile(const ojson& extensions) {
  GltfBuilder b;
  const char* names[] = {"Hips", "Spine", "Chest", "Neck", "Head", "J_Bip_L_UpperArm"};
  for (int i = 0; i < 6; ++i) {
    ojson n = {{"name", names[i]}};
    // Links the first five nodes into one chain from Hips to Head. The last two get no children
    // here.
    if (i < 4) n["children"] = {i + 1};
    b.node(n);
  }
  // Replaces Chest's child list so that it holds both Neck and the upper arm, making the arm a
  // branch beside the neck.
  b.doc["nodes"][2]["children"] = {3, 5};
  b.scene({0});
  b.doc["extensions"] = extensions;
  return b;
}

// Builds the map from bone name to node index that applyVrmMapping takes. If two nodes had the
// same name, the later one would win.
std::map<std::string, int> byNameOf(const Scene& s) {
  std::map<std::string, int> out;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) out[s.nodes[i].name] = static_cast<int>(i);
  return out;
}

TEST(GlbVrm, Vrm0ChestWithoutUpperChestPlaysBothSpineSlots) {
  // The last three entries are the odd ones: leftEye names a real node but has no body slot,
  // leftHand points at a node that does not exist, and rightHand has no node at all.
  const ojson bones = {{{"bone", "hips"}, {"node", 0}},
                       {{"bone", "spine"}, {"node", 1}},
                       {{"bone", "chest"}, {"node", 2}},
                       {{"bone", "neck"}, {"node", 3}},
                       {{"bone", "head"}, {"node", 4}},
                       {{"bone", "leftUpperArm"}, {"node", 5}},
                       {{"bone", "leftEye"}, {"node", 4}},
                       {{"bone", "leftHand"}, {"node", 60}},
                       {{"bone", "rightHand"}}};
  GltfBuilder b = humanoidFile({{"VRM", {{"humanoid", {{"humanBones", bones}}}}}});
  Scene s = b.load();
  ASSERT_TRUE(s.vrmBoneNames);
  const VrmBoneNames& names = *s.vrmBoneNames;
  EXPECT_EQ(names.size(), 8u);  // the entry without a node is left out
  EXPECT_EQ(names.at("chest"), "Chest");
  EXPECT_EQ(names.at("leftUpperArm"), "J_Bip_L_UpperArm");
  // A bone whose node does not exist stays in the map without a name, unlike one that gives no
  // node, which is dropped.
  EXPECT_EQ(names.at("leftHand"), std::nullopt);

  std::optional<VrmSlotNames> slots = vrmSlotNames(s.vrmBoneNames);
  ASSERT_TRUE(slots);
  // Spine1 and Spine2 both take the chest bone because the file has no upperChest. leftEye and
  // leftHand are absent: the first has no slot here and the second has no bone name.
  const VrmSlotNames expected = {{slotIndex("Hips"), "Hips"},
                                 {slotIndex("Spine"), "Spine"},
                                 {slotIndex("Spine1"), "Chest"},
                                 {slotIndex("Spine2"), "Chest"},
                                 {slotIndex("Neck"), "Neck"},
                                 {slotIndex("Head"), "Head"},
                                 {slotIndex("LeftArm"), "J_Bip_L_UpperArm"}};
  EXPECT_EQ(*slots, expected);

  SlotMap slotToBone;
  slotToBone.fill(-1);
  // A value that no node index in this file can have, so that any write to this slot would show.
  slotToBone[slotIndex("LeftHand")] = 42;
  std::map<std::string, int> byName = byNameOf(s);
  byName.erase("Neck");
  // The result counts the slots that were filled: seven have a bone name, and Neck finds no match
  // after being erased, which leaves 6.
  EXPECT_EQ(applyVrmMapping(byName, slotToBone, s.vrmBoneNames), 6);
  EXPECT_EQ(slotToBone[slotIndex("Spine1")], 2);
  EXPECT_EQ(slotToBone[slotIndex("Spine2")], 2);
  EXPECT_EQ(slotToBone[slotIndex("LeftArm")], 5);
  EXPECT_EQ(slotToBone[slotIndex("Neck")], -1);      // no bone of that name
  EXPECT_EQ(slotToBone[slotIndex("LeftHand")], 42);  // not named by the file: left alone
}

TEST(GlbVrm, Vrm1HumanBonesObjectAndTheOlderFormWinning) {
  // Here the bones are an object keyed by bone name, not a list. The chest bone sits on the node
  // called Spine and upperChest on the node called Chest, so a mix-up of bone names and node names
  // would show. jaw has no node and leftToes points at a missing one.
  const ojson v1 = {{"humanoid",
                     {{"humanBones",
                       {{"hips", {{"node", 0}}},
                        {"chest", {{"node", 1}}},
                        {"upperChest", {{"node", 2}}},
                        {"leftToes", {{"node", 99}}},
                        {"jaw", ojson::object()}}}}}};
  {
    Scene s = humanoidFile({{"VRMC_vrm", v1}}).load();
    ASSERT_TRUE(s.vrmBoneNames);
    EXPECT_EQ(*s.vrmBoneNames, (VrmBoneNames{{"hips", "Hips"},
                                             {"chest", "Spine"},
                                             {"upperChest", "Chest"},
                                             {"leftToes", std::nullopt}}));
    // When upperChest is present it takes Spine2, and chest fills Spine1 alone.
    const VrmSlotNames expected = {{slotIndex("Hips"), "Hips"},
                                   {slotIndex("Spine1"), "Spine"},
                                   {slotIndex("Spine2"), "Chest"}};
    EXPECT_EQ(*vrmSlotNames(s.vrmBoneNames), expected);
  }
  {
    const ojson v0 = {{"humanoid", {{"humanBones", {{{"bone", "head"}, {"node", 4}}}}}}};
    Scene s = humanoidFile({{"VRMC_vrm", v1}, {"VRM", v0}}).load();
    // The older extension replaces the newer one completely. The two are not merged, or hips and
    // the others from v1 would appear here too.
    EXPECT_EQ(*s.vrmBoneNames, (VrmBoneNames{{"head", "Head"}}));
  }
}

TEST(GlbVrm, WithoutAHumanoidThereIsNothingToMap) {
  // The file has a VRM extension, but not one that holds a humanoid, so no bone names may be made
  // from it.
  Scene s = humanoidFile({{"VRMC_springBone", ojson::object()}}).load();
  EXPECT_FALSE(s.vrmBoneNames);
  EXPECT_FALSE(vrmSlotNames(s.vrmBoneNames));
  SlotMap slotToBone;
  slotToBone.fill(-1);
  // An empty set of names is a valid argument: nothing is mapped, the count is 0, and the slots
  // keep the values they had.
  EXPECT_EQ(applyVrmMapping(byNameOf(s), slotToBone, s.vrmBoneNames), 0);
  EXPECT_EQ(slotToBone[0], -1);
}

TEST(GlbVrm, TableCoversTheBodySlotsInSlotOrder) {
  // Fatal on a mismatch, because the loop below indexes the table up to BODY_SLOT_COUNT.
  ASSERT_EQ(VRM_TO_SLOT.size(), static_cast<std::size_t>(BODY_SLOT_COUNT));
  // Row i of the table must name slot i. Adding or reordering body slots means changing the table
  // in the same way.
  for (int i = 0; i < BODY_SLOT_COUNT; ++i) EXPECT_EQ(slotIndex(VRM_TO_SLOT[i].slot), i);
}

}  // namespace
}  // namespace takeforge
