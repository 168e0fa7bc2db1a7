// What the floor passes keep per character between frames: the sampled mesh vertices, the plant
// records of the foot plant and the ground curve. Plain data, rebuilt when what it was made
// from changes; it lives in the Character it measures, so it goes with the character.
#pragma once

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rotation.h"
#include "sides.h"

namespace takeforge {

struct BvhData;
struct ContactsRecord;
struct SourceRig;

// Some vertices of one mesh.
struct MeshPart {
  int mesh = -1;
  std::vector<std::uint32_t> idx;
};

// Vertex tags: which foot part a vertex belongs to.
enum FootTag : std::uint8_t {
  NOT_FOOT = 0,
  LEFT_TOE_TAG = 1,
  RIGHT_TOE_TAG = 2,
  LEFT_FOOT_TAG = 3,
  RIGHT_FOOT_TAG = 4
};

// The feet's vertices, classified by skin weight (or, for rigid meshes, by the bone they hang
// under), for the slot signature they were made for.
struct FootVertexSets {
  std::string sig;
  PerSide<std::vector<MeshPart>> foot;
  PerSide<std::vector<MeshPart>> toe;
  std::vector<std::vector<std::uint8_t>> tag;     // per mesh, per vertex; empty: no foot vertex
  std::vector<std::vector<std::uint8_t>> inFoot;  // per mesh, per vertex: always sampled
};

// Some vertices of one mesh with their foot tags.
struct MeshSample {
  int mesh = -1;
  std::vector<std::uint32_t> idx;
  std::vector<std::uint8_t> tag;  // the vertex's FootTag; empty: all NOT_FOOT
};

// A few vertices of one mesh that lie close together at rest and share a foot tag and main
// joint: a bound on the whole cluster's height rules all of them out of a lowest-point query at
// once.
struct VertexCluster {
  int mesh = -1;
  std::uint8_t tag = NOT_FOOT;
  std::vector<std::uint32_t> idx;
  Vec3 center{0.0};  // of the rest positions, in the mesh's space
  double radius = 0;
  std::vector<std::uint16_t> joints;  // every skin joint its vertices weigh
  double minWeight = 1;               // the least and the greatest weight sum of a vertex
  double maxWeight = 1;
  bool bounded = true;            // false when a weight is negative: always measured
  std::vector<float> morphReach;  // per morph set: the longest offset of its vertices
};

// Consecutive clusters made from one group of vertices (one mesh, foot tag and main joint), with
// a bound over all of them: a group that lies above the lowest point found is skipped whole.
struct ClusterGroup {
  VertexCluster all;  // the group's bound; its vertex list is left empty
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct VertexClusters {
  std::vector<VertexCluster> clusters;
  std::vector<ClusterGroup> groups;  // covering the clusters in order
  std::vector<std::pair<int, std::vector<std::uint16_t>>> meshJoints;  // per mesh used
};

// Skinning of the current pose, kept across calls so that a measure allocates nothing: per
// mesh, the inverse bind matrices (read once), the height rows of the skinning matrices (all a
// height needs) and the morph sets in use.
struct SkinScratch {
  std::vector<std::vector<glm::dmat4>> inverseBind;
  std::vector<std::vector<glm::dvec4>> heightRow;
  std::vector<std::vector<double>> rowLength;     // of each height row's first three terms
  std::vector<std::vector<glm::dvec4>> alongRow;  // rows along another direction (coordinatesAlong)
  std::vector<std::vector<std::pair<int, double>>> morphs;
  std::vector<double> bounds;       // per cluster, during a query
  std::vector<double> groupBounds;  // per group, during a query
};

struct FloorSample {
  std::optional<FootVertexSets> feet;
  std::optional<VertexClusters> sample;  // the fixed sample of the whole mesh
  PerSide<VertexClusters> footClusters;  // every vertex of each foot and its toes
  PerSide<VertexClusters> toeClusters;   // the toes' vertices alone
  SkinScratch skin;
};

// One plant as the character holds it.
struct PlantRecord {
  int a = 0;
  int b = 0;
  bool toePivot = false;  // the toe moves least; else the foot
  Vec3 anchor{0.0};
  double spread = 0;
  std::vector<double> hipsX;  // the Hips bone's world X and Z at frames a..b
  std::vector<double> hipsZ;
};

// Whether two references name the same object (or both none). Caches keep weak references, so
// a take or a record they were made for goes when its owner lets it go, and its identity is
// never taken by a new object meanwhile.
template <class T, class U>
bool sameObject(const T& a, const U& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Plant records for one contacts record, source skeleton and set of pose fixes.
struct PlantCache {
  std::weak_ptr<const ContactsRecord> contacts;
  const SourceRig* rig = nullptr;
  std::weak_ptr<const BvhData> clip;  // with the skeleton's address, which a new one may reuse
  std::string adjustSig;
  std::map<std::string, PlantRecord> plants;  // "L12": side letter and first frame
  // Where the foot plant last asked each ankle to be, and at which frame: the reach measure
  // lowers the body until the leg gets there.
  PerSide<std::optional<std::pair<long long, Vec3>>> ankleTarget;
};

// What a ground curve was built for.
struct GroundCurveKey {
  std::weak_ptr<const BvhData> clip;
  std::weak_ptr<const ContactsRecord> contacts;
  bool fixFeet = false;
  std::string characterSig;
  bool inPlace = false;
  long long freeAboveCm = 0;
  std::string adjustSig;

  bool operator==(const GroundCurveKey& o) const {
    return sameObject(clip, o.clip) && sameObject(contacts, o.contacts) && fixFeet == o.fixFeet &&
           characterSig == o.characterSig && inPlace == o.inPlace && freeAboveCm == o.freeAboveCm &&
           adjustSig == o.adjustSig;
  }
};

// A ground curve being built over several calls, or built.
struct GroundCurveBuild {
  int F = 0;
  int phase = 0;  // 0: raw offsets, 1: second sweep, 2: done
  int next = 0;   // the next frame of the phase
  std::vector<double> raw;
  std::vector<float> steady;
  std::vector<double> sink, clear, drop;
  // The first sweep's lowest point of the body, feet the sole pin places left out: where the
  // whole sample moves with the Hips, the second sweep adds the offset instead of posing again.
  std::vector<double> bodyLow;
  bool bodyMovesWithHips = false;
};

struct GroundCurveCache {
  std::optional<GroundCurveKey> key;
  std::optional<GroundCurveBuild> build;  // set while building
  std::optional<std::vector<float>> curve;
};

struct GroundState {
  FloorSample floor;
  PlantCache plants;
  GroundCurveCache curve;
};

}  // namespace takeforge
