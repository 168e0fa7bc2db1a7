/*
 * Derives world matrices from the nodes' local transforms and parent links, then reads vertex
 * positions and the studio's pose array out of them. The readers use the stored matrices as they
 * stand, so an update has to run after a local transform or the group matrix changes. A node with
 * no valid parent starts from the group matrix if it is listed as a root, and from identity if it
 * is detached.
 */
#include "scene.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <stdexcept>
#include <string>

namespace takeforge {

glm::dmat4 localMatrix(const SceneNode& node) {
  return trsMatrix(node.translation, node.rotation, node.scale);
}

void updateWorldMatrices(Scene& scene) {
  const std::size_t n = scene.nodes.size();
  std::vector<char> onGroup(n, 0);
  for (int r : scene.roots) {
    if (r >= 0 && static_cast<std::size_t>(r) < n) onGroup[r] = 1;
  }
  // 0 not done, 1 on the current chain, 2 done. Walking up the parent chain with an explicit
  // list keeps deep hierarchies off the call stack.
  std::vector<char> state(n, 0);
  std::vector<int> chain;
  for (std::size_t start = 0; start < n; ++start) {
    chain.clear();
    int i = static_cast<int>(start);
    while (i >= 0 && state[i] != 2) {
      // Each finished walk marks its whole chain 2, so a 1 met here was set by this same walk and
      // the links loop.
      if (state[i] == 1) {
        throw std::invalid_argument("scene node " + std::to_string(i) + " is its own ancestor");
      }
      state[i] = 1;
      chain.push_back(i);
      int p = scene.nodes[i].parent;
      i = (p >= 0 && static_cast<std::size_t>(p) < n) ? p : -1;
    }
    // The chain was collected from child to ancestor, so it is worked backwards: nodes gathered as
    // 5, 3, 0 are computed 0, 3, 5, and each finds its parent's world matrix ready.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      SceneNode& node = scene.nodes[*it];
      const int p = node.parent;
      glm::dmat4 parentWorld(1.0);
      if (p >= 0 && static_cast<std::size_t>(p) < n) {
        parentWorld = scene.nodes[p].world;
      } else if (onGroup[*it]) {
        parentWorld = scene.groupMatrix;
      }
      node.world = parentWorld * localMatrix(node);
      state[*it] = 2;
    }
  }
}

void updateSubtreeWorld(Scene& scene, int top) {
  const std::size_t n = scene.nodes.size();
  if (top < 0 || static_cast<std::size_t>(top) >= n) return;
  auto parentWorld = [&scene, n](int i) {
    const int p = scene.nodes[i].parent;
    if (p >= 0 && static_cast<std::size_t>(p) < n) return scene.nodes[p].world;
    const bool onGroup = std::find(scene.roots.begin(), scene.roots.end(), i) != scene.roots.end();
    return onGroup ? scene.groupMatrix : glm::dmat4(1.0);
  };
  std::vector<int> pending{top};
  // A scene's links are checked for cycles when it is first posed; the count only keeps a
  // broken children list from looping.
  for (std::size_t visited = 0; !pending.empty() && visited < n; ++visited) {
    const int i = pending.back();
    pending.pop_back();
    SceneNode& node = scene.nodes[i];
    node.world = parentWorld(i) * localMatrix(node);
    // Children are queued only after this node's world matrix is written, because theirs are built
    // from it.
    for (int child : node.children) {
      if (child >= 0 && static_cast<std::size_t>(child) < n) pending.push_back(child);
    }
  }
}

Vec3 vertexWorld(const Scene& scene, const SceneMesh& mesh, std::size_t vertex) {
  glm::dvec4 p(mesh.positions[vertex * 3], mesh.positions[vertex * 3 + 1],
               mesh.positions[vertex * 3 + 2], 1.0);
  for (std::size_t m = 0; m < mesh.morphPositions.size() && m < mesh.morphInfluences.size(); ++m) {
    const double w = mesh.morphInfluences[m];
    if (w == 0) continue;
    const std::vector<float>& d = mesh.morphPositions[m];
    // The delta's fourth component is 0, so p stays a point with w = 1 and translations still
    // apply.
    p += glm::dvec4(d[vertex * 3], d[vertex * 3 + 1], d[vertex * 3 + 2], 0.0) * w;
  }
  if (!mesh.skinned) {
    if (mesh.node < 0) return Vec3(scene.groupMatrix * p);
    return Vec3(scene.nodes[mesh.node].world * p);
  }
  // Weights are used as stored, without normalising, so they must sum to 1 for the vertex to keep
  // its scale.
  glm::dvec4 sum(0.0);
  for (int k = 0; k < 4; ++k) {
    const double w = mesh.weights[vertex * 4 + k];
    if (w == 0) continue;
    const int j = mesh.joints[vertex * 4 + k];
    const std::array<float, 16>& ibm = mesh.skeleton.inverseBindMatrices[j];
    glm::dmat4 inverseBind;
    for (int c = 0; c < 4; ++c) {
      // Column-major: the translation, column 3, comes from entries 12 to 14.
      for (int r = 0; r < 4; ++r) inverseBind[c][r] = ibm[c * 4 + r];
    }
    sum += w * (scene.nodes[mesh.skeleton.joints[j]].world * (inverseBind * p));
  }
  return Vec3(sum);
}

void poseMatrices(const Scene& scene, std::vector<float>& out) {
  const std::size_t n = scene.nodes.size();
  out.resize((n + 1) * 16);
  // World matrices of nodes under the group include its transform, so its inverse takes it out
  // again; the group matrix must be invertible. With a group scale of 2, a root at x = 1 has world
  // x = 2 and is written as 1.
  const glm::dmat4 toGroup = glm::inverse(scene.groupMatrix);
  auto put = [&out](std::size_t at, const glm::dmat4& m) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) out[at * 16 + c * 4 + r] = static_cast<float>(m[c][r]);
    }
  };
  for (std::size_t i = 0; i < n; ++i) put(i, toGroup * scene.nodes[i].world);
  put(n, scene.groupMatrix);
}

std::vector<std::string> morphSetNames(const SceneMesh& mesh) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < mesh.morphPositions.size(); ++k) names.push_back(std::to_string(k));
  // Names with an index outside the morph sets are ignored. If two names share an index, the
  // alphabetically later one stays, as the map is walked in key order.
  for (const auto& [name, k] : mesh.morphNames) {
    if (k >= 0 && static_cast<std::size_t>(k) < names.size()) names[k] = name;
  }
  return names;
}

}  // namespace takeforge
