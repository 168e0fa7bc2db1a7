// The posable skeleton of a take: one node per BVH node, posed frame by frame, scaled to a
// standard height and stood on the floor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bvh.h"
#include "recognize.h"
#include "rotation.h"
#include "slots.h"

namespace takeforge {

// The figure is scaled so that its rest height is this many metres.
inline constexpr double REST_HEIGHT = 1.7;
// Divisor used instead of a rest height smaller than this (a flat or single-node skeleton).
inline constexpr double MIN_REST_HEIGHT = 0.01;
// Grounding samples at most about this many frames.
inline constexpr long long GROUND_SAMPLES = 300;

// The unit X, Y and Z axes, indexed by channelAxis() of the letter.
inline const std::array<Vec3, 3> AXES = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};

// The parent of the root node: a uniform scale, then a vertical offset. World positions of the
// rig are in this group's parent space (display metres once scaled and grounded).
struct RigGroup {
  double scale = 1;
  double y = 0;  // set by groundSource, in scaled units
};

// One scene node per BVH node, End Sites included, indexed like BvhData::nodes.
struct RigBone {
  std::string name;
  int parent = -1;   // index into boneMap; -1 for the root, whose parent is the group
  Vec3 offset{0.0};  // rest position, file units
  int opBegin = 0;   // this node's channels in SourceRig::ops
  int opEnd = 0;
};

// One channel decoded at build time so that posing never looks at channel names.
struct ChannelOp {
  std::uint8_t isPosition = 0;
  std::uint8_t axis = 2;  // 0, 1, 2 for X, Y, Z
  int value = 0;          // index into a frame row
};

struct Stick {
  int from = 0;  // boneMap indexes, parent then child
  int to = 0;
  std::uint32_t color = C_COLOR;
};

struct SourceRig {
  RigGroup group;
  std::vector<RigBone> boneMap;
  std::shared_ptr<const BvhData> clip;
  std::vector<Stick> sticks;
  SlotMap srcSlots{};  // slot → boneMap index, -1 when absent
  std::array<Quat, SLOT_COUNT> srcBindWorldQ{};
  std::optional<std::array<double, 2>> rootStartXZ;  // root local X, Z at frame 0, file units
  double restHeight = 0;                             // file units

  // Pose state, one entry per boneMap node. Local transforms are in file units relative to the
  // parent; world transforms include the group's scale and Y.
  std::vector<Vec3> localPos;
  std::vector<Quat> localRot;
  std::vector<Vec3> worldPos;
  std::vector<Quat> worldRot;

  std::vector<ChannelOp> ops;
  std::vector<int> posedNodes;   // nodes that have channels, in boneMap order
  std::vector<double> shortRow;  // holds a frame row that is shorter than the channel list

  // Cache of the retarget solver: +1 when the take faces its hip line's forward, -1 when it
  // walks backwards along it; none until first measured.
  std::optional<int> _facing;
};

// Top minus bottom of the skeleton at rest (identity rotations, nodes at their offsets), over
// all nodes including End Sites, in file units.
double restHeight(const BvhData& data);

// The take's automatic slot map in node indexes: the naming rules, and with `recognise` the
// recognition step after them (conventions, then shape).
Recognition takeSlots(const BvhData& data, bool recognise);

// The map a rig of the take uses: the take's own jointMap, else the automatic one.
SlotMap takeSlotMap(const BvhData& data);

SourceRig makeSourceRig(std::shared_ptr<const BvhData> data);
SourceRig makeSourceRig(BvhData data);

// Frame f's row, padded with zeros (in the rig's scratch row) when the record's row is short;
// null for a frame the take does not have.
const double* sourceRow(SourceRig& rig, long long f);

// Poses frame f; a frame the take does not have leaves the rig untouched.
void poseSource(SourceRig& rig, long long f, bool inPlace);

// Poses a frame row that need not be one of the take's, as wide as the take's rows.
void poseSourceRow(SourceRig& rig, const double* row);
// Only the local transforms of frame f (world transforms are left stale): for passes that read
// joint rotations alone.
void poseSourceLocal(SourceRig& rig, long long f);

// What the skeleton gives the footwork of one side: an ankle (a Foot joint) and a toe direction
// (a Toe joint that is a real joint below the Foot joint, at some distance from it).
struct FootMapping {
  bool ankle = false;
  bool toe = false;
};

// The left then the right side's mapping.
std::array<FootMapping, 2> footMapping(const SourceRig& rig);

// The nodes with all their ancestors, in node order (parents before children).
std::vector<int> withAncestors(const SourceRig& rig, const std::vector<int>& nodes);

// Poses only the given nodes (closed under ancestors, in node order: see withAncestors) from a
// frame row as wide as the take's; the other nodes keep their transforms. For passes that follow
// a few joints through every frame.
void poseSourceNodes(SourceRig& rig, const double* row, const std::vector<int>& chain);

// Recomputes world transforms from local ones and the group.
void updateWorld(SourceRig& rig);

// Stands the take on Y = 0 at its typical lowest point, records rootStartXZ, leaves frame 0
// posed.
void groundSource(SourceRig& rig);

// Lowest world Y over all nodes in the current pose.
double lowestWorldY(const SourceRig& rig);

}  // namespace takeforge
