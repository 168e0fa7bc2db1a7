// Small characters built in code for the character tests: joints placed at world positions,
// each node carrying a one-vertex mesh at its origin so that the model's bounds are exactly the
// span of its joints.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "character.h"
#include "scene.h"

namespace takeforge::fixture {

struct Joint {
  std::string name;
  std::string parent;  // empty for a root
  Vec3 pos;            // world position as authored
};

// A 170-unit figure facing +Z with its left at +X, toes on Y = 0 and the head top at 170.
inline std::vector<Joint> figure() {
  std::vector<Joint> joints = {
      {"Hips", "", {0, 95, 0}},
      {"Spine", "Hips", {0, 105, 0}},
      {"Spine1", "Spine", {0, 118, 0}},
      {"Spine2", "Spine1", {0, 132, 0}},
      {"Neck", "Spine2", {0, 148, 0}},
      {"Head", "Neck", {0, 155, 0}},
      {"HeadTop_End", "Head", {0, 170, 0}},
  };
  for (double sx : {1.0, -1.0}) {
    const std::string s = sx > 0 ? "Left" : "Right";
    const std::vector<Joint> side = {
        {s + "Shoulder", "Spine2", {5 * sx, 142, 0}},
        {s + "Arm", s + "Shoulder", {17 * sx, 142, 0}},
        {s + "ForeArm", s + "Arm", {44 * sx, 142, 0}},
        {s + "Hand", s + "ForeArm", {70 * sx, 142, 0}},
        {s + "UpLeg", "Hips", {10 * sx, 92, 0}},
        {s + "Leg", s + "UpLeg", {10 * sx, 50, 0}},
        {s + "Foot", s + "Leg", {10 * sx, 8, -2}},
        {s + "Toe", s + "Foot", {10 * sx, 0, 12}},
    };
    joints.insert(joints.end(), side.begin(), side.end());
  }
  return joints;
}

// Left and right exchanged in every name, positions kept.
inline std::vector<Joint> swapSides(std::vector<Joint> joints) {
  auto swap = [](std::string& s) {
    if (s.rfind("Left", 0) == 0) {
      s = "Right" + s.substr(4);
    } else if (s.rfind("Right", 0) == 0) {
      s = "Left" + s.substr(5);
    }
  };
  for (Joint& j : joints) {
    swap(j.name);
    swap(j.parent);
  }
  return joints;
}

inline Joint* find(std::vector<Joint>& joints, const std::string& name) {
  for (Joint& j : joints) {
    if (j.name == name) return &j;
  }
  return nullptr;
}

// Rotation by degrees about a unit axis, as a matrix applied to authored positions.
inline glm::dmat3 turnOf(double degrees, const Vec3& axis) {
  return glm::mat3_cast(glm::angleAxis(degrees * DEG, glm::normalize(axis)));
}

// The joints as a scene: identity rotations, every position first turned by `turn` and then
// moved by `shift`. Without meshes the model has no geometry at all.
inline std::shared_ptr<Scene> sceneOf(const std::vector<Joint>& joints,
                                      const glm::dmat3& turn = glm::dmat3(1.0),
                                      const Vec3& shift = Vec3(0.0), bool meshes = true) {
  auto scene = std::make_shared<Scene>();
  std::map<std::string, int> index;
  std::vector<Vec3> world;
  for (const Joint& j : joints) {
    const int i = static_cast<int>(scene->nodes.size());
    SceneNode node;
    node.name = j.name;
    const Vec3 p = turn * j.pos + shift;
    if (j.parent.empty()) {
      node.translation = p;
      scene->roots.push_back(i);
    } else {
      node.parent = index.at(j.parent);
      node.translation = p - world[node.parent];
      scene->nodes[node.parent].children.push_back(i);
    }
    scene->nodes.push_back(node);
    world.push_back(p);
    index[j.name] = i;
    if (meshes) {
      SceneMesh mesh;
      mesh.node = i;
      mesh.positions = {0, 0, 0};
      scene->meshes.push_back(mesh);
    }
  }
  updateWorldMatrices(*scene);
  return scene;
}

inline int nodeNamed(const Scene& scene, const std::string& name) {
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    if (scene.nodes[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Gives a node a local rotation while its children stay where they are in the world.
inline void rotateKeepingChildren(Scene& scene, int node, const Quat& q) {
  scene.nodes[node].rotation = q;
  for (int child : scene.nodes[node].children) {
    scene.nodes[child].translation = glm::inverse(q) * scene.nodes[child].translation;
  }
  updateWorldMatrices(scene);
}

inline Character characterOf(const std::vector<Joint>& joints,
                             const glm::dmat3& turn = glm::dmat3(1.0),
                             const CharacterOptions& options = {}) {
  return makeCharacter(sceneOf(joints, turn), "fixture", {}, options);
}

// The bone playing a slot, by name; fails the test when the slot is empty.
inline const CharacterBone& boneOf(const Character& c, const char* slotName) {
  if (slotIndex(slotName) < 0) {
    ADD_FAILURE() << slotName << " is no slot";
    static const CharacterBone none;
    return none;
  }
  const int b = c.slotToBone[slotIndex(slotName)];
  EXPECT_GE(b, 0) << slotName << " is not mapped";
  static const CharacterBone none;
  return b >= 0 ? c.bones[b] : none;
}

inline Vec3 posOf(const Character& c, const char* slotName) {
  return boneOf(c, slotName).bindWorldP;
}

// Bind world position of a bone by name.
inline Vec3 namedPos(const Character& c, const std::string& name) {
  auto it = c.byName.find(name);
  EXPECT_NE(it, c.byName.end()) << "no bone " << name;
  return it != c.byName.end() ? c.bones[it->second].bindWorldP : Vec3(0.0);
}

// World direction from one slot's bind position to another's.
inline Vec3 dirOf(const Character& c, const char* from, const char* to) {
  return glm::normalize(posOf(c, to) - posOf(c, from));
}

inline void expectVec(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Same rotation (q and −q are the same turn).
inline void expectQuat(const Quat& got, const Quat& want, double tolRad = 1e-9) {
  const Quat d = glm::inverse(glm::normalize(want)) * glm::normalize(got);
  const double angle = 2 * std::atan2(glm::length(Vec3(d.x, d.y, d.z)), std::fabs(d.w));
  EXPECT_LT(angle, tolRad) << "got (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                           << ")";
}

}  // namespace takeforge::fixture
