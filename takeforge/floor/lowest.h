// Skinning single vertices as the studio draws them, and the lowest point of a vertex set
// found without skinning every vertex: the vertices are grouped in small clusters, and a
// cluster whose bound lies above the lowest point found so far is never skinned.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "ground_state.h"
#include "scene.h"

namespace takeforge {

// Whether the mesh carries the joints and weights that skinning reads.
bool skinnable(const SceneMesh& mesh);

// Sizes the scratch for the scene's meshes and reads their inverse bind matrices (once).
void prepareSkin(const Scene& scene, SkinScratch& skin);

// The height rows of the given joints' skinning matrices, and the mesh's morph sets in use, for
// the pose as it stands (world matrices current).
void updateHeights(const Scene& scene, SkinScratch& skin, int mesh,
                   const std::vector<std::uint16_t>& joints);

// World height of a vertex after updateHeights for its joints; matches vertexWorld, the
// position the studio draws.
double vertexHeight(const Scene& scene, const SkinScratch& skin, int mesh, std::size_t v);

// The parts' vertices, all NOT_FOOT.
std::vector<MeshSample> untaggedSamples(const std::vector<MeshPart>& parts);

// The world coordinate along dir of every vertex of the clusters as posed now, in cluster
// order: a third of the cost of their positions.
std::vector<double> coordinatesAlong(const Scene& scene, SkinScratch& skin,
                                     const VertexClusters& clusters, const Vec3& dir);

// Clusters of the samples' vertices; a cluster never mixes meshes or foot tags.
VertexClusters clusterVertices(const Scene& scene, const std::vector<MeshSample>& samples);

// The clusters' vertices in two sets, by a flag per vertex in cluster order (set: the first).
// A part of a cluster keeps the cluster's bound, which holds for any of its vertices.
std::array<VertexClusters, 2> splitClusters(const VertexClusters& clusters,
                                            const std::vector<char>& first);

// The least vertexHeight of the clusters' vertices, leaving out the tags set in skipTags (a bit
// per FootTag); +inf for none. The same value as measuring every vertex.
double lowestOfClusters(const Scene& scene, SkinScratch& skin, const VertexClusters& clusters,
                        unsigned skipTags = 0);

// Two lowest points in one measure: leaving out skipTags, and leaving out fewerTags. Where
// fewerTags leaves out no more than skipTags, the second search starts from the first answer, so
// only the clusters the first left out are skinned, and only where they may reach lower.
std::pair<double, double> lowestOfClustersNested(const Scene& scene, SkinScratch& skin,
                                                 const VertexClusters& clusters, unsigned skipTags,
                                                 unsigned fewerTags);

}  // namespace takeforge
