/*
 * Finds the lowest height of chosen mesh vertices in the current pose without skinning them all.
 * Vertices are grouped from their rest positions into small clusters with a bounding sphere, morph
 * reach and joint weights. For a pose, one height row per joint is refreshed, and clusters whose
 * bound is not below the lowest height found so far are passed over. Rows, morph lists and bounds
 * live in a scratch that prepareSkin must size first, and they hold for the pose of the last
 * refresh. The same clusters also give coordinates along a direction and can be split in two by
 * vertex flags.
 */
#include "lowest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace takeforge {

namespace {

// A group above this size is halved until its parts fit, which leaves 16 to 32 vertices in each
// part.
constexpr std::size_t CLUSTER_SIZE = 32;
// Rounding in the skinning sums stays far below this (m), so a bound less this never lies
// above a vertex it covers.
constexpr double BOUND_MARGIN = 1e-9;

// The offsets are added with a fourth component of 0, so p keeps its 1 there and a matrix's
// translation counts once.
glm::dvec4 morphed(const SceneMesh& mesh, const std::vector<std::pair<int, double>>& morphs,
                   std::size_t v) {
  glm::dvec4 p(mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2], 1.0);
  for (const auto& [k, w] : morphs) {
    const std::vector<float>& d = mesh.morphPositions[k];
    p += glm::dvec4(d[v * 3], d[v * 3 + 1], d[v * 3 + 2], 0.0) * w;
  }
  return p;
}

const glm::dmat4& rigidWorld(const Scene& scene, const SceneMesh& mesh) {
  return mesh.node < 0 ? scene.groupMatrix : scene.nodes[mesh.node].world;
}

Vec3 restPosition(const SceneMesh& mesh, std::uint32_t v) {
  return Vec3(mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]);
}

// Leaves out row.w, the translation: the length says how much height a point can gain or lose per
// unit it moves.
double lengthOf(const glm::dvec4& row) {
  return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
}

// The lowest height a point within r of c can take under a matrix's height row (of that length).
double lowestUnder(const glm::dvec4& row, double length, const Vec3& c, double r) {
  // The steepest way down from c loses r times the row's length. With row (0, 1, 0, 0.2), c.y 0.5
  // and r 0.1 the result is 0.6.
  return row.x * c.x + row.y * c.y + row.z * c.z + row.w - r * length;
}

glm::dvec4 heightRowOf(const glm::dmat4& m) {
  return glm::dvec4(m[0][1], m[1][1], m[2][1], m[3][1]);
}

// Gathers what clusterBound needs from the rest pose, so cl.idx must be filled before the call.
// The centre is that of the bounding box; the sphere still covers the vertices because its radius
// is measured from that same centre.
void finishCluster(const SceneMesh& mesh, bool skinned, VertexCluster& cl) {
  Vec3 lo(std::numeric_limits<double>::infinity());
  Vec3 hi(-std::numeric_limits<double>::infinity());
  for (std::uint32_t v : cl.idx) {
    lo = glm::min(lo, restPosition(mesh, v));
    hi = glm::max(hi, restPosition(mesh, v));
  }
  cl.center = (lo + hi) * 0.5;
  cl.radius = 0;
  for (std::uint32_t v : cl.idx) {
    cl.radius = std::max(cl.radius, glm::length(restPosition(mesh, v) - cl.center));
  }
  cl.morphReach.assign(mesh.morphPositions.size(), 0.0f);
  for (std::size_t k = 0; k < mesh.morphPositions.size(); ++k) {
    const std::vector<float>& d = mesh.morphPositions[k];
    if (d.size() < mesh.positions.size()) continue;
    for (std::uint32_t v : cl.idx) {
      const float len = std::sqrt(d[v * 3] * d[v * 3] + d[v * 3 + 1] * d[v * 3 + 1] +
                                  d[v * 3 + 2] * d[v * 3 + 2]);
      cl.morphReach[k] = std::max(cl.morphReach[k], len);
    }
  }
  if (!skinned) return;
  const std::size_t jointCount = mesh.skeleton.joints.size();
  cl.minWeight = std::numeric_limits<double>::infinity();
  cl.maxWeight = -std::numeric_limits<double>::infinity();
  for (std::uint32_t v : cl.idx) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      const double w = mesh.weights[v * 4 + k];
      const std::uint16_t j = mesh.joints[v * 4 + k];
      // vertexHeight skips these too
      if (w == 0 || j >= jointCount) continue;
      // The bound relies on a weighted sum of heights being no lower than the least height times
      // the weight sum, which fails for negative or non-finite weights. clusterBound gives such a
      // cluster minus infinity, so it is searched whenever its group is.
      if (w < 0 || !std::isfinite(w)) cl.bounded = false;
      sum += w;
      cl.joints.push_back(j);
    }
    // Weights need not sum to 1 and are not normalised when skinning, so the range of their sums
    // is kept for the bound.
    cl.minWeight = std::min(cl.minWeight, sum);
    cl.maxWeight = std::max(cl.maxWeight, sum);
  }
  std::sort(cl.joints.begin(), cl.joints.end());
  cl.joints.erase(std::unique(cl.joints.begin(), cl.joints.end()), cl.joints.end());
}

using VertexIt = std::vector<std::uint32_t>::iterator;

// Splits the vertices at the median of their longest rest extent until each part is small.
void splitInto(const SceneMesh& mesh, bool skinned, int meshIndex, std::uint8_t tag, VertexIt begin,
               VertexIt end, std::vector<VertexCluster>& out) {
  // The halves are made by count, not by position, so the recursion ends even when all vertices
  // coincide: 100 vertices become 50 and 50, then four parts of 25. The range is reordered in
  // place, so the clusters do not keep the order of the sample.
  const std::size_t n = static_cast<std::size_t>(end - begin);
  if (n <= CLUSTER_SIZE) {
    VertexCluster& cl = out.emplace_back();
    cl.mesh = meshIndex;
    cl.tag = tag;
    cl.idx.assign(begin, end);
    finishCluster(mesh, skinned, cl);
    return;
  }
  Vec3 lo(std::numeric_limits<double>::infinity());
  Vec3 hi(-std::numeric_limits<double>::infinity());
  for (VertexIt it = begin; it != end; ++it) {
    lo = glm::min(lo, restPosition(mesh, *it));
    hi = glm::max(hi, restPosition(mesh, *it));
  }
  const Vec3 extent = hi - lo;
  const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
  const VertexIt mid = begin + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(begin, mid, end, [&](std::uint32_t a, std::uint32_t b) {
    return mesh.positions[a * 3 + axis] < mesh.positions[b * 3 + axis];
  });
  splitInto(mesh, skinned, meshIndex, tag, begin, mid, out);
  splitInto(mesh, skinned, meshIndex, tag, mid, end, out);
}

// On equal weights the earlier slot wins. The result serves as a grouping key and is not checked
// against the skeleton's joint count.
int mainJoint(const SceneMesh& mesh, std::uint32_t v) {
  int best = 0;
  for (int k = 1; k < 4; ++k) {
    if (mesh.weights[v * 4 + k] > mesh.weights[v * 4 + best]) best = k;
  }
  return mesh.joints[v * 4 + best];
}

// Keeps the morphs with a non-zero influence, so that the vertex loops skip the rest. It has to
// run again whenever the influences change.
void updateMorphs(const SceneMesh& mesh, SkinScratch& s, int m) {
  s.morphs[m].clear();
  for (std::size_t k = 0; k < mesh.morphPositions.size() && k < mesh.morphInfluences.size(); ++k) {
    if (mesh.morphInfluences[k] != 0) s.morphs[m].emplace_back(k, mesh.morphInfluences[k]);
  }
}

// A joint without a valid node counts as standing at the origin, unturned. The identity is static
// because a reference to it is returned.
const glm::dmat4& jointWorld(const Scene& scene, const SceneMesh& mesh, std::size_t j) {
  static const glm::dmat4 identity(1.0);
  const int node = mesh.skeleton.joints[j];
  const bool valid = node >= 0 && static_cast<std::size_t>(node) < scene.nodes.size();
  return valid ? scene.nodes[node].world : identity;
}

}  // namespace

// Four joints and four weights are needed per vertex. A mesh that fails this is treated as rigid
// and moves with its node or the scene's group matrix.
bool skinnable(const SceneMesh& m) {
  const std::size_t n = m.vertexCount();
  return m.skinned && !m.skeleton.joints.empty() && m.joints.size() >= n * 4 &&
         m.weights.size() >= n * 4;
}

void prepareSkin(const Scene& scene, SkinScratch& s) {
  const std::size_t meshes = scene.meshes.size();
  // Only the number of meshes is compared, so a scratch must stay with one scene whose skeletons
  // do not change.
  if (s.inverseBind.size() == meshes) return;
  s.inverseBind.assign(meshes, {});
  s.heightRow.assign(meshes, {});
  s.rowLength.assign(meshes, {});
  s.alongRow.assign(meshes, {});
  s.morphs.assign(meshes, {});
  for (std::size_t m = 0; m < meshes; ++m) {
    const SceneMesh& mesh = scene.meshes[m];
    // The empty rows left for this mesh are the mark by which the later functions know it as
    // rigid.
    if (!skinnable(mesh)) continue;
    for (const std::array<float, 16>& ibm : mesh.skeleton.inverseBindMatrices) {
      glm::dmat4 inv;
      for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) inv[col][row] = ibm[col * 4 + row];
      }
      s.inverseBind[m].push_back(inv);
    }
    // Missing inverse bind matrices become identity and surplus ones are dropped, so that a joint
    // index below the row count is valid here too.
    s.inverseBind[m].resize(mesh.skeleton.joints.size(), glm::dmat4(1.0));
    s.heightRow[m].resize(mesh.skeleton.joints.size());
    s.rowLength[m].resize(mesh.skeleton.joints.size());
    s.alongRow[m].resize(mesh.skeleton.joints.size());
  }
}

// Works out just the Y row of world times inverse bind, since a height needs nothing else of the
// skinning matrix. Rows of joints not in the list keep the values of an earlier pose, so the list
// must cover the vertices that are read afterwards.
void updateHeights(const Scene& scene, SkinScratch& s, int m,
                   const std::vector<std::uint16_t>& joints) {
  const SceneMesh& mesh = scene.meshes[m];
  updateMorphs(mesh, s, m);
  for (std::uint16_t j : joints) {
    if (j >= s.heightRow[m].size()) continue;
    const glm::dmat4& w = jointWorld(scene, mesh, j);
    const glm::dmat4& ib = s.inverseBind[m][j];
    glm::dvec4& row = s.heightRow[m][j];
    for (int col = 0; col < 4; ++col) {
      row[col] =
          w[0][1] * ib[col][0] + w[1][1] * ib[col][1] + w[2][1] * ib[col][2] + w[3][1] * ib[col][3];
    }
    s.rowLength[m][j] = lengthOf(row);
  }
}

// Returns one value per vertex in the order of the clusters and of their idx lists, which is the
// order in which splitClusters reads its flags. A dir that is not of unit length scales the
// values.
std::vector<double> coordinatesAlong(const Scene& scene, SkinScratch& s,
                                     const VertexClusters& clusters, const Vec3& dir) {
  // Each joint's skinning matrix reduced to the one row that gives the coordinate.
  std::vector<std::vector<glm::dvec4>>& rows = s.alongRow;
  for (const auto& [m, joints] : clusters.meshJoints) {
    const SceneMesh& mesh = scene.meshes[m];
    updateMorphs(mesh, s, m);
    for (std::uint16_t j : joints) {
      if (j >= rows[m].size()) continue;
      // The dot product of dir with a transformed point equals that of the point with the
      // transposed matrix times dir. The 0 shuts out the matrix's bottom row, while the
      // translation still arrives in the fourth component.
      const glm::dvec4 along = glm::transpose(jointWorld(scene, mesh, j)) * glm::dvec4(dir, 0.0);
      rows[m][j] = glm::transpose(s.inverseBind[m][j]) * along;
    }
  }
  std::vector<double> out;
  for (const VertexCluster& cl : clusters.clusters) {
    const SceneMesh& mesh = scene.meshes[cl.mesh];
    for (std::uint32_t v : cl.idx) {
      const glm::dvec4 p = morphed(mesh, s.morphs[cl.mesh], v);
      if (rows[cl.mesh].empty()) {
        out.push_back(glm::dot(dir, Vec3(rigidWorld(scene, mesh) * p)));
        continue;
      }
      double x = 0;
      for (int k = 0; k < 4; ++k) {
        const double w = mesh.weights[v * 4 + k];
        const std::size_t j = mesh.joints[v * 4 + k];
        if (w != 0 && j < rows[cl.mesh].size()) x += w * glm::dot(rows[cl.mesh][j], p);
      }
      out.push_back(x);
    }
  }
  return out;
}

// Needs the morph list and the height rows of the vertex's joints refreshed for the current pose.
// A skinned vertex without any usable weight comes out at height 0.
double vertexHeight(const Scene& scene, const SkinScratch& s, int m, std::size_t v) {
  const SceneMesh& mesh = scene.meshes[m];
  const glm::dvec4 p = morphed(mesh, s.morphs[m], v);
  if (s.heightRow[m].empty()) {
    const glm::dmat4& w = rigidWorld(scene, mesh);
    return w[0][1] * p.x + w[1][1] * p.y + w[2][1] * p.z + w[3][1];
  }
  double y = 0;
  for (int k = 0; k < 4; ++k) {
    const double w = mesh.weights[v * 4 + k];
    if (w == 0) continue;
    const std::size_t j = mesh.joints[v * 4 + k];
    if (j >= s.heightRow[m].size()) continue;
    const glm::dvec4& row = s.heightRow[m][j];
    y += w * (row.x * p.x + row.y * p.y + row.z * p.z + row.w);
  }
  return y;
}

// The empty tag list makes clusterVertices count these vertices as NOT_FOOT.
std::vector<MeshSample> untaggedSamples(const std::vector<MeshPart>& parts) {
  std::vector<MeshSample> samples;
  for (const MeshPart& part : parts) samples.push_back({part.mesh, part.idx, {}});
  return samples;
}

// Samples with an unknown mesh and vertices beyond the mesh are dropped. A tag list that is not
// empty must be as long as the sample's idx.
VertexClusters clusterVertices(const Scene& scene, const std::vector<MeshSample>& samples) {
  VertexClusters out;
  std::map<int, std::vector<std::uint16_t>> jointsOfMesh;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;  // group key, vertex
  std::vector<std::uint32_t> order;
  for (const MeshSample& sample : samples) {
    if (sample.mesh < 0 || static_cast<std::size_t>(sample.mesh) >= scene.meshes.size()) continue;
    const SceneMesh& mesh = scene.meshes[sample.mesh];
    const bool skinned = skinnable(mesh);
    // One group per foot tag and main joint, so that a group moves mostly as one.
    keyed.clear();
    for (std::size_t i = 0; i < sample.idx.size(); ++i) {
      const std::uint32_t v = sample.idx[i];
      if (v >= mesh.vertexCount()) continue;
      const std::uint32_t tag = sample.tag.empty() ? std::uint32_t{NOT_FOOT} : sample.tag[i];
      const std::uint32_t joint = skinned ? static_cast<std::uint32_t>(mainJoint(mesh, v)) : 0;
      // The tag sits above the low 16 bits, so the joint must fit in those: tag 1 with joint 5
      // gives 65541, and shifting right by 16 gives the tag back.
      keyed.emplace_back(tag << 16 | joint, v);
    }
    std::sort(keyed.begin(), keyed.end());
    order.resize(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
    const std::size_t first = out.clusters.size();
    for (std::size_t start = 0; start < keyed.size();) {
      std::size_t stop = start;
      while (stop < keyed.size() && keyed[stop].first == keyed[start].first) ++stop;
      const auto tag = static_cast<std::uint8_t>(keyed[start].first >> 16);
      ClusterGroup& group = out.groups.emplace_back();
      group.all.mesh = sample.mesh;
      group.all.tag = tag;
      group.all.idx.assign(order.begin() + static_cast<std::ptrdiff_t>(start),
                           order.begin() + static_cast<std::ptrdiff_t>(stop));
      finishCluster(mesh, skinned, group.all);
      // Only the bounds of the whole group are wanted here; the vertices themselves are held by
      // its clusters.
      group.all.idx.clear();
      group.begin = out.clusters.size();
      splitInto(mesh, skinned, sample.mesh, tag, order.begin() + static_cast<std::ptrdiff_t>(start),
                order.begin() + static_cast<std::ptrdiff_t>(stop), out.clusters);
      group.end = out.clusters.size();
      start = stop;
    }
    // A rigid mesh gets an entry too, with no joints, because its morph list must still be
    // refreshed through meshJoints.
    std::vector<std::uint16_t>& joints = jointsOfMesh[sample.mesh];
    for (std::size_t c = first; c < out.clusters.size(); ++c) {
      joints.insert(joints.end(), out.clusters[c].joints.begin(), out.clusters[c].joints.end());
    }
  }
  for (auto& [mesh, joints] : jointsOfMesh) {
    std::sort(joints.begin(), joints.end());
    joints.erase(std::unique(joints.begin(), joints.end()), joints.end());
    out.meshJoints.emplace_back(mesh, std::move(joints));
  }
  return out;
}

// Flags are counted through the clusters in order, and vertices past the end of the list go to the
// second part. The copied clusters keep the bounds of the undivided ones, which still cover fewer
// vertices, if less tightly.
std::array<VertexClusters, 2> splitClusters(const VertexClusters& clusters,
                                            const std::vector<char>& first) {
  std::array<VertexClusters, 2> parts;
  std::size_t i = 0;
  for (const ClusterGroup& group : clusters.groups) {
    // The end is set once the group's clusters are through; a part that received none of them
    // keeps an empty range, so groups match by index in both parts.
    for (VertexClusters& part : parts) part.groups.push_back({group.all, part.clusters.size(), 0});
    for (std::size_t c = group.begin; c < group.end; ++c) {
      const VertexCluster& cl = clusters.clusters[c];
      // These pointers last for one cluster: each part's vector grows at most once in that time,
      // just before its pointer is set.
      VertexCluster* split[2] = {nullptr, nullptr};
      for (std::uint32_t v : cl.idx) {
        const int which = i < first.size() && first[i] ? 0 : 1;
        ++i;
        if (!split[which]) {
          split[which] = &parts[which].clusters.emplace_back(cl);
          split[which]->idx.clear();
        }
        split[which]->idx.push_back(v);
      }
    }
    for (VertexClusters& part : parts) part.groups.back().end = part.clusters.size();
  }
  for (VertexClusters& part : parts) part.meshJoints = clusters.meshJoints;
  return parts;
}

namespace {

// A height no vertex of the cluster can be below in the pose the scratch holds.
double clusterBound(const Scene& scene, const SkinScratch& s, const VertexCluster& cl) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  if (!cl.bounded) return -INF;
  double r = cl.radius;
  // A morph can push a vertex out of the rest sphere by its influence times its longest offset:
  // radius 0.05, influence 0.5 and reach 0.02 give 0.06.
  for (const auto& [k, w] : s.morphs[cl.mesh]) r += std::abs(w) * cl.morphReach[k];
  double bound;
  if (s.heightRow[cl.mesh].empty()) {
    const glm::dvec4 row = heightRowOf(rigidWorld(scene, scene.meshes[cl.mesh]));
    bound = lowestUnder(row, lengthOf(row), cl.center, r);
  } else {
    double least = INF;
    for (std::uint16_t j : cl.joints) {
      least = std::min(least,
                       lowestUnder(s.heightRow[cl.mesh][j], s.rowLength[cl.mesh][j], cl.center, r));
    }
    // Which weight sum gives the lower product depends on the sign of least. With sums from 0.9 to
    // 1.0, a least of 0.2 gives 0.18 and one of -0.1 gives -0.1. Without joints the height is 0,
    // as in vertexHeight.
    bound = cl.joints.empty() ? 0.0 : std::min(cl.minWeight * least, cl.maxWeight * least);
  }
  bound -= BOUND_MARGIN;
  // A NaN would compare as not below low and the cluster would be skipped; minus infinity has it
  // searched instead.
  return std::isnan(bound) ? -INF : bound;
}

}  // namespace

namespace {

// The least height below `low` of the clusters not skipped, or `low`; the height rows current.
double searchBelow(const Scene& scene, SkinScratch& s, const VertexClusters& vc, unsigned skipTags,
                   double low) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  // Skipped groups keep infinity as their bound, which is never below low, so the last loop passes
  // over them without testing the tag again.
  s.bounds.assign(vc.clusters.size(), INF);
  s.groupBounds.assign(vc.groups.size(), INF);
  std::size_t firstGroup = vc.groups.size();
  for (std::size_t g = 0; g < vc.groups.size(); ++g) {
    if (skipTags >> vc.groups[g].all.tag & 1u) continue;
    s.groupBounds[g] = clusterBound(scene, s, vc.groups[g].all);
    if (firstGroup == vc.groups.size() || s.groupBounds[g] < s.groupBounds[firstGroup]) {
      firstGroup = g;
    }
  }
  // Within a group, the cluster that may reach lowest first, then those still below.
  auto searchGroup = [&](const ClusterGroup& group) {
    std::size_t first = group.end;
    for (std::size_t i = group.begin; i < group.end; ++i) {
      s.bounds[i] = clusterBound(scene, s, vc.clusters[i]);
      if (first == group.end || s.bounds[i] < s.bounds[first]) first = i;
    }
    // Visits first and then the others in order: with clusters 4 to 6 and first 5, k runs from 4
    // to 7 and i takes 5, 4, 5 (passed over) and 6. In an empty group i equals group.end at once
    // and nothing is read.
    for (std::size_t k = group.begin; k <= group.end; ++k) {
      const std::size_t i = k == group.begin ? first : k - 1;
      if (i == group.end || (k != group.begin && i == first) || !(s.bounds[i] < low)) continue;
      const VertexCluster& cl = vc.clusters[i];
      // A NaN height leaves low as it is, because std::min returns its second argument only when
      // that is smaller.
      for (std::uint32_t v : cl.idx) low = std::min(low, vertexHeight(scene, s, cl.mesh, v));
    }
  };
  // Every group was skipped or there are none, so firstGroup is no valid index.
  if (firstGroup == vc.groups.size()) return low;
  // The group that may reach lowest first, so that most others fall above what it finds.
  if (s.groupBounds[firstGroup] < low) searchGroup(vc.groups[firstGroup]);
  for (std::size_t g = 0; g < vc.groups.size(); ++g) {
    if (g != firstGroup && s.groupBounds[g] < low) searchGroup(vc.groups[g]);
  }
  return low;
}

void updateClusterHeights(const Scene& scene, SkinScratch& s, const VertexClusters& vc) {
  for (const auto& [mesh, joints] : vc.meshJoints) updateHeights(scene, s, mesh, joints);
}

}  // namespace

double lowestOfClusters(const Scene& scene, SkinScratch& s, const VertexClusters& vc,
                        unsigned skipTags) {
  // The rows are refreshed on each call, so the nodes' world matrices must already be those of the
  // pose. With no vertex left to search the result is infinity.
  updateClusterHeights(scene, s, vc);
  return searchBelow(scene, s, vc, skipTags, std::numeric_limits<double>::infinity());
}

std::pair<double, double> lowestOfClustersNested(const Scene& scene, SkinScratch& s,
                                                 const VertexClusters& vc, unsigned skipTags,
                                                 unsigned fewerTags) {
  // One refresh serves both searches, which is what this saves over two calls of lowestOfClusters.
  updateClusterHeights(scene, s, vc);
  constexpr double INF = std::numeric_limits<double>::infinity();
  const double outer = searchBelow(scene, s, vc, skipTags, INF);
  // If the second set skips a tag that the first one keeps, the first answer may come from a
  // vertex the second must ignore, so the second search starts afresh.
  if ((fewerTags & ~skipTags) != 0) return {outer, searchBelow(scene, s, vc, fewerTags, INF)};
  // Below the first answer, only the clusters it left out and the second keeps can reach lower.
  return {outer, searchBelow(scene, s, vc, ~(skipTags & ~fewerTags), outer)};
}

}  // namespace takeforge
