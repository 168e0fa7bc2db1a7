// What the studio draws from a scene: the pose as matrices relative to the model group, and
// the names of a mesh's morph sets.
#include "scene.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

namespace takeforge {
namespace {

// A root turned and moved, a scaled child under it, and a group that moves, turns and scales
// the whole model.
Scene twoNodeScene() {
  Scene scene;
  scene.nodes.resize(2);
  scene.nodes[0].name = "root";
  scene.nodes[0].translation = Vec3(1, 2, 3);
  scene.nodes[0].rotation = glm::angleAxis(90 * DEG, Vec3(0, 1, 0));
  scene.nodes[0].children = {1};
  scene.nodes[1].name = "child";
  scene.nodes[1].parent = 0;
  scene.nodes[1].translation = Vec3(0, 1, 0.5);
  scene.nodes[1].scale = Vec3(2, 2, 2);
  scene.roots = {0};
  scene.groupMatrix = glm::translate(glm::dmat4(1.0), Vec3(5, 0, -1)) *
                      glm::rotate(glm::dmat4(1.0), 30 * DEG, Vec3(1, 0, 0)) *
                      glm::scale(glm::dmat4(1.0), Vec3(0.5));
  updateWorldMatrices(scene);
  return scene;
}

void expectMatrixAt(const std::vector<float>& out, std::size_t at, const glm::dmat4& want) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(out[at * 16 + c * 4 + r], want[c][r], 1e-6)
          << "matrix " << at << " column " << c << " row " << r;
    }
  }
}

TEST(PoseMatrices, NodesRelativeToTheGroupThenTheGroupColumnMajor) {
  const Scene scene = twoNodeScene();
  std::vector<float> out = {7, 7, 7};  // a stale array of the wrong size is rewritten
  poseMatrices(scene, out);
  ASSERT_EQ(out.size(), 3u * 16);
  const glm::dmat4 root = localMatrix(scene.nodes[0]);
  expectMatrixAt(out, 0, root);
  expectMatrixAt(out, 1, root * localMatrix(scene.nodes[1]));
  expectMatrixAt(out, 2, scene.groupMatrix);
  // Column-major: the child's position relative to the group is in elements 12 to 14.
  const Vec3 child = Vec3(1, 2, 3) + glm::angleAxis(90 * DEG, Vec3(0, 1, 0)) * Vec3(0, 1, 0.5);
  EXPECT_NEAR(out[16 + 12], child.x, 1e-6);
  EXPECT_NEAR(out[16 + 13], child.y, 1e-6);
  EXPECT_NEAR(out[16 + 14], child.z, 1e-6);
}

TEST(PoseMatrices, AnEmptySceneGivesTheGroupAlone) {
  Scene scene;
  scene.groupMatrix = glm::translate(glm::dmat4(1.0), Vec3(0, 2, 0));
  std::vector<float> out;
  poseMatrices(scene, out);
  ASSERT_EQ(out.size(), 16u);
  expectMatrixAt(out, 0, scene.groupMatrix);
}

TEST(MorphSetNames, NamedByTheirNamesOrTheirIndex) {
  SceneMesh mesh;
  mesh.morphPositions.resize(4);
  mesh.morphNames = {{"blink", 0}, {"smile", 2}, {"beyond", 4}, {"negative", -1}};
  EXPECT_EQ(morphSetNames(mesh), (std::vector<std::string>{"blink", "1", "smile", "3"}));
  EXPECT_TRUE(morphSetNames(SceneMesh{}).empty());
}

}  // namespace
}  // namespace takeforge
