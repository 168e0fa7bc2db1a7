// The clustered lowest-point query gives exactly the least height of its vertices, on Vire in
// random poses with morphs in use, leaving out the skipped foot tags (also two skip masks in one
// measure), also for a rigid mesh and for vertices with a negative weight (which no bound covers).
#include "lowest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "glb.h"
#include "test_files.h"

namespace takeforge {
namespace {

bool morphMoves(const SceneMesh& mesh, std::size_t v) {
  for (const std::vector<float>& d : mesh.morphPositions) {
    if (d[v * 3] != 0 || d[v * 3 + 1] != 0 || d[v * 3 + 2] != 0) return true;
  }
  return false;
}

// Every vertex of every mesh (or only those a morph moves), tagged by its index so that each
// skip mask leaves some out.
std::vector<MeshSample> everyVertex(const Scene& scene, bool onlyMorphed = false) {
  std::vector<MeshSample> samples;
  for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
    MeshSample s{static_cast<int>(m), {}, {}};
    for (std::uint32_t v = 0; v < scene.meshes[m].vertexCount(); ++v) {
      if (onlyMorphed && !morphMoves(scene.meshes[m], v)) continue;
      s.idx.push_back(v);
      s.tag.push_back(static_cast<std::uint8_t>(v % 5));
    }
    samples.push_back(std::move(s));
  }
  return samples;
}

void updateEveryJoint(const Scene& scene, SkinScratch& skin, int m) {
  std::vector<std::uint16_t> all(skin.heightRow[m].size());
  std::iota(all.begin(), all.end(), std::uint16_t{0});
  updateHeights(scene, skin, m, all);
}

double measureEvery(const Scene& scene, SkinScratch& skin, unsigned skip, bool onlyMorphed) {
  double low = std::numeric_limits<double>::infinity();
  for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
    updateEveryJoint(scene, skin, static_cast<int>(m));
    for (std::size_t v = 0; v < scene.meshes[m].vertexCount(); ++v) {
      if (skip >> (v % 5) & 1u) continue;
      if (onlyMorphed && !morphMoves(scene.meshes[m], v)) continue;
      low = std::min(low, vertexHeight(scene, skin, static_cast<int>(m), v));
    }
  }
  return low;
}

void randomPose(Scene& scene, std::mt19937& rng) {
  std::uniform_real_distribution<double> angle(-1.0, 1.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (SceneNode& node : scene.nodes) {
    const Vec3 axis(unit(rng), unit(rng), unit(rng));
    if (glm::length(axis) < 1e-3) continue;
    node.rotation = glm::angleAxis(angle(rng), glm::normalize(axis)) * node.rotation;
  }
  scene.nodes[1].scale = Vec3(1.3, 0.7, 1.1);
  std::uniform_real_distribution<double> influence(-1.0, 2.0);
  for (SceneMesh& mesh : scene.meshes) {
    for (double& w : mesh.morphInfluences) w = rng() % 4 == 0 ? influence(rng) : 0.0;
  }
  updateWorldMatrices(scene);
}

TEST(LowestPoint, EqualsMeasuringEveryVertex) {
  const std::filesystem::path file = std::filesystem::path(TAKEFORGE_CHARACTERS) / "vire.glb";
  const Scene vire = loadGLB(testfiles::readBytes(file));
  struct Case {
    const char* name;
    void (*change)(Scene&);
  };
  const Case cases[] = {
      {"skinned, with morphs", [](Scene&) {}},
      {"a rigid mesh under a bone",
       [](Scene& s) {
         s.meshes[0].skinned = false;
         s.meshes[0].node = 2;
       }},
      {"negative weights",
       [](Scene& s) {
         for (SceneMesh& mesh : s.meshes) {
           for (std::size_t v = 0; v < mesh.vertexCount(); v += 7) {
             mesh.weights[v * 4] += 3.0f;
             mesh.weights[v * 4 + 1] -= 3.0f;
           }
         }
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Scene scene = vire;
    k.change(scene);
    bool morphs = false;
    for (const SceneMesh& mesh : scene.meshes) morphs |= !mesh.morphPositions.empty();
    ASSERT_TRUE(morphs);
    SkinScratch skin;
    prepareSkin(scene, skin);
    // The face alone, where the morphs decide which vertex is lowest.
    for (bool face : {false, true}) {
      const VertexClusters clusters = clusterVertices(scene, everyVertex(scene, face));
      std::mt19937 rng(7);
      for (int pose = 0; pose < 12; ++pose) {
        randomPose(scene, rng);
        for (unsigned skip : {0u, 1u << 1 | 1u << 3, 0x1Fu ^ 1u}) {
          EXPECT_EQ(lowestOfClusters(scene, skin, clusters, skip),
                    measureEvery(scene, skin, skip, face))
              << "face " << face << " pose " << pose << " skip " << skip;
        }
        // Both measures at once, the second leaving out fewer tags (or, last, other ones).
        const std::pair<unsigned, unsigned> nested[] = {
            {0x1Eu, 1u << 2}, {1u << 1 | 1u << 3, 0u}, {1u << 4, 1u << 4}, {1u << 1, 1u << 2}};
        for (const auto& [outer, inner] : nested) {
          const std::pair<double, double> both =
              lowestOfClustersNested(scene, skin, clusters, outer, inner);
          EXPECT_EQ(both.first, measureEvery(scene, skin, outer, face)) << outer << " " << inner;
          EXPECT_EQ(both.second, measureEvery(scene, skin, inner, face)) << outer << " " << inner;
        }
      }
    }
    // Heights, and coordinates along any direction, are those of the vertices as drawn.
    updateEveryJoint(scene, skin, 0);
    for (std::size_t v = 0; v < scene.meshes[0].vertexCount(); v += 97) {
      EXPECT_NEAR(vertexHeight(scene, skin, 0, v), vertexWorld(scene, scene.meshes[0], v).y, 1e-9);
    }
    const Vec3 dir = glm::normalize(Vec3(0.3, -0.2, 0.9));
    const VertexClusters some = clusterVertices(scene, everyVertex(scene, true));
    const std::vector<double> along = coordinatesAlong(scene, skin, some, dir);
    std::size_t i = 0;
    for (const VertexCluster& cl : some.clusters) {
      for (std::uint32_t v : cl.idx) {
        EXPECT_NEAR(along[i++], glm::dot(dir, vertexWorld(scene, scene.meshes[cl.mesh], v)), 1e-9);
      }
    }
  }
}

TEST(LowestPoint, NothingLeftIsInfinite) {
  const std::filesystem::path file = std::filesystem::path(TAKEFORGE_CHARACTERS) / "vire.glb";
  const Scene scene = loadGLB(testfiles::readBytes(file));
  SkinScratch skin;
  prepareSkin(scene, skin);
  EXPECT_EQ(lowestOfClusters(scene, skin, clusterVertices(scene, {})),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(lowestOfClusters(scene, skin, clusterVertices(scene, everyVertex(scene)), 0x1Fu),
            std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace takeforge
