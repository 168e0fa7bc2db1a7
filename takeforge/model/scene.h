// The engine's own scene: transform nodes, meshes, materials and textures as plain arrays.
//
// The studio builds its three.js objects from these arrays, and the character model measures
// and poses the same nodes, so what is measured is what is drawn. A Scene comes from loadGLB
// (glb.h) or is built by code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rotation.h"

namespace takeforge {

struct SceneNode {
  std::string name;
  int parent = -1;            // index into Scene::nodes; -1 for a root or a detached node
  std::vector<int> children;  // indexes into Scene::nodes, in order
  Vec3 translation{0.0};
  Quat rotation{1, 0, 0, 0};  // glm order: w, x, y, z
  Vec3 scale{1.0};
  glm::dmat4 world{1.0};  // updateWorldMatrices keeps it current
  int glbNodeIdx = -1;    // the glTF node this came from; -1 for nodes built by code
  // A mesh carrier in a skinned file: holds a mesh, is no skin joint and has no children. The
  // character model leaves these out of its bone list.
  bool gltfMeshNode = false;
};

struct SceneMaterial {
  glm::dvec3 color{1.0};  // linear RGB
  double opacity = 1;
  bool transparent = false;
  double alphaTest = 0;  // 0: no alpha test
  double metalness = 0;
  double roughness = 0.7;
  bool doubleSided = true;
  int texture = -1;  // index into Scene::textures; -1 for none
};

// An encoded image (PNG, JPEG, ...) as stored in the file; the studio decodes it as sRGB
// without flipping it.
struct SceneTexture {
  std::vector<std::uint8_t> image;
  std::string mimeType;  // as the file gives it; may be empty
  int gltfTexture = -1;
};

struct SceneSkeleton {
  std::vector<int> joints;                                 // node indexes
  std::vector<std::array<float, 16>> inverseBindMatrices;  // one per joint, column-major
};

// One drawable primitive. Per-vertex arrays are flat: 3 floats per position, normal and morph
// delta, 2 per texture coordinate, 4 per joint and weight entry.
struct SceneMesh {
  std::string name;     // the glTF mesh's name; may be empty
  int node = -1;        // the node it hangs under; -1 for a skinned mesh, which hangs on the group
  int sourceNode = -1;  // the glTF node it came from (its `node` too unless skinned)
  int gltfMesh = -1;
  int primitive = -1;

  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<float> uvs;      // empty when the primitive has none
  bool uvsNormalized = false;  // the file stored them as normalized integers (already converted)
  std::vector<std::uint32_t> indices;  // empty: every three vertices make a triangle

  bool skinned = false;
  int skin = -1;                      // the glTF skin
  std::vector<std::uint16_t> joints;  // indexes into skeleton.joints
  std::vector<float> weights;
  SceneSkeleton skeleton;

  std::vector<std::vector<float>> morphPositions;  // relative to positions
  std::vector<double> morphInfluences;             // one per morph set
  std::map<std::string, int> morphNames;           // name → morph set index

  int material = -1;  // index into Scene::materials
  bool castShadow = true;
  bool frustumCulled = true;  // skinned meshes move away from their bounds, so never culled

  std::size_t vertexCount() const { return positions.size() / 3; }
};

// VRM humanoid bone name → node name; none where the file's node index does not exist.
using VrmBoneNames = std::map<std::string, std::optional<std::string>>;

struct GlbChunks;  // glb.h

struct Scene {
  std::vector<SceneNode> nodes;  // a loaded file's nodes by glTF node index
  std::vector<int> roots;        // nodes that hang directly on the group, in order
  // The group's transform (the parent of every root): identity at load; the character model
  // scales, turns and moves it.
  glm::dmat4 groupMatrix{1.0};

  std::vector<SceneMesh> meshes;
  std::vector<int> skinnedMeshes;  // indexes into meshes, in the order met
  std::vector<int> morphMeshes;    // indexes into meshes that carry morph sets
  std::vector<SceneMaterial> materials;
  std::vector<SceneTexture> textures;

  std::optional<VrmBoneNames> vrmBoneNames;  // none without a VRM humanoid
  // The document and BIN chunk exactly as read, for rewriting the file on export; null for a
  // scene built by code.
  std::shared_ptr<const GlbChunks> sourceGlb;
};

// Translation · rotation · scale.
glm::dmat4 localMatrix(const SceneNode& node);

// world = parent world · local for every node; the roots' parent is the group. Throws
// std::invalid_argument when the parent links form a cycle.
void updateWorldMatrices(Scene& scene);

// The same for one node and everything under it, after a change of that node's local
// transform alone (the rest of the scene current).
void updateSubtreeWorld(Scene& scene, int node);

// The pose as the studio draws it: each node's world matrix relative to the group (16 floats,
// column-major), then the group's own matrix. out is resized to (nodes + 1) × 16 and rewritten,
// so a caller that keeps it allocates once.
void poseMatrices(const Scene& scene, std::vector<float>& out);

// The names of a mesh's morph sets by index; a set without a name is named by its index.
std::vector<std::string> morphSetNames(const SceneMesh& mesh);

// World position of a mesh vertex in the current pose (world matrices as last updated), morph
// influences included: skinned by its four joint influences, or carried by its node.
Vec3 vertexWorld(const Scene& scene, const SceneMesh& mesh, std::size_t vertex);

}  // namespace takeforge
