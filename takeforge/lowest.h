// Skinning single vertices as the studio draws them, and the lowest point of a vertex set
// found without skinning every vertex: the vertices are grouped in small clusters, and a
// cluster whose bound lies above the lowest point found so far is never skinned.
#pragma once

#include <vector>

#include "ground_state.h"
#include "scene.h"

namespace takeforge {

// Whether the mesh carries the joints and weights that skinning reads.
bool skinnable(const SceneMesh& mesh);

// Sizes the scratch for the scene's meshes and reads their inverse bind matrices (once).
void prepareSkin(const Scene& scene, SkinScratch& skin);

// The skinning matrices of every joint of a mesh, and its morph sets in use, for the pose as it
// stands (world matrices current).
void updateSkin(const Scene& scene, SkinScratch& skin, int mesh);

// Only the height rows of the given joints' matrices, for vertexHeight.
void updateHeights(const Scene& scene, SkinScratch& skin, int mesh,
                   const std::vector<std::uint16_t>& joints);

// World position of a vertex after updateSkin.
Vec3 vertexPosition(const Scene& scene, const SkinScratch& skin, int mesh, std::size_t v);

// Its height alone, the one coordinate the floor needs, after updateSkin or updateHeights.
double vertexHeight(const Scene& scene, const SkinScratch& skin, int mesh, std::size_t v);

// The parts' vertices, all NOT_FOOT.
std::vector<MeshSample> untaggedSamples(const std::vector<MeshPart>& parts);

// Clusters of the samples' vertices; a cluster never mixes meshes or foot tags.
VertexClusters clusterVertices(const Scene& scene, const std::vector<MeshSample>& samples);

// The least vertexHeight of the clusters' vertices, leaving out the tags set in skipTags (a bit
// per FootTag); +inf for none. The same value as measuring every vertex.
double lowestOfClusters(const Scene& scene, SkinScratch& skin, const VertexClusters& clusters,
                        unsigned skipTags = 0);

}  // namespace takeforge
