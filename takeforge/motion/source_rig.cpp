/*
 * Turns a parsed BVH clip into a node tree that can be posed frame by frame. Building decodes the
 * channels into a flat op list; posing replays those ops over a frame row into local transforms,
 * then composes world transforms from the group downwards. The passes walk nodes once in index
 * order, so they rely on a parent having a lower index than its children. Grounding comes after
 * building and before in-place posing, because it sets the group's height and records the root
 * start that in-place posing holds.
 */
#include "source_rig.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace takeforge {
namespace {

// Applies each step of a BVH channel list to a rotation built so far: q * (rotation about the
// axis), written out because the factor has only two non-zero parts.
inline void rotateRight(Quat& q, int axis, double radians) {
  // Quaternions take half the angle: 90 degrees about X applied to the identity gives c = s =
  // 0.7071 and q = (0.7071, 0.7071, 0, 0).
  const double c = std::cos(radians * 0.5);
  const double s = std::sin(radians * 0.5);
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  switch (axis) {
    case 0:
      q = Quat(w * c - x * s, x * c + w * s, y * c + z * s, z * c - y * s);
      break;
    case 1:
      q = Quat(w * c - y * s, x * c - z * s, y * c + w * s, z * c + x * s);
      break;
    default:
      q = Quat(w * c - z * s, x * c + y * s, y * c - x * s, z * c + w * s);
      break;
  }
}

// Node i's local transform from its channels in one frame row.
inline void readNode(SourceRig& rig, int i, const double* row) {
  const RigBone& bone = rig.boneMap[i];
  const ChannelOp* ops = rig.ops.data();
  // Position channels add to the offset instead of replacing it: offset Y 5 with a channel value
  // of 90 gives 95. Rotations multiply on the right in channel order, so channels Z, X, Y build Z
  // * X * Y.
  Vec3 pos = bone.offset;
  Quat rot(1, 0, 0, 0);
  for (int k = bone.opBegin; k < bone.opEnd; ++k) {
    const ChannelOp& op = ops[k];
    if (op.isPosition) {
      pos[op.axis] += row[op.value];
    } else {
      rotateRight(rot, op.axis, row[op.value] * DEG);
    }
  }
  rig.localPos[i] = pos;
  rig.localRot[i] = rot;
}

// Node i's world transform from its parent's (or the group's for the root).
inline void worldNode(SourceRig& rig, std::size_t i) {
  const int p = rig.boneMap[i].parent;
  const double s = rig.group.scale;
  if (p < 0) {
    // The group's Y is already in scaled units, so it is added after scaling: local Y 100 at scale
    // 0.017 with group Y -0.1 gives 1.6.
    rig.worldPos[i] = rig.localPos[i] * s + Vec3(0, rig.group.y, 0);
    rig.worldRot[i] = rig.localRot[i];
  } else {
    rig.worldPos[i] = rig.worldPos[p] + rig.worldRot[p] * (rig.localPos[i] * s);
    rig.worldRot[i] = rig.worldRot[p] * rig.localRot[i];
  }
}

// The local transforms of every node with channels, from one frame row.
void readRow(SourceRig& rig, const double* row) {
  // Nodes without channels are skipped and keep the rest transforms they were built with.
  for (int i : rig.posedNodes) readNode(rig, i, row);
}

}  // namespace

double restHeight(const BvhData& data) {
  // With no nodes the loop would leave hi - lo at minus infinity.
  if (data.nodes.empty()) return 0;
  // Rotations are identity at rest, so a node's height is the sum of the offsets above it.
  std::vector<double> y(data.nodes.size());
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::size_t i = 0; i < data.nodes.size(); ++i) {
    const BvhNode& node = data.nodes[i];
    // Reads the parent's finished sum, so the parent must come earlier in the list.
    y[i] = node.offset[1] + (node.parent >= 0 ? y[node.parent] : 0.0);
    lo = std::min(lo, y[i]);
    hi = std::max(hi, y[i]);
  }
  return hi - lo;
}

SourceRig makeSourceRig(BvhData data) {
  return makeSourceRig(std::make_shared<const BvhData>(std::move(data)));
}

SourceRig makeSourceRig(std::shared_ptr<const BvhData> data) {
  SourceRig rig;
  rig.clip = std::move(data);
  const BvhData& d = *rig.clip;
  const std::size_t n = d.nodes.size();
  rig.boneMap.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BvhNode& node = d.nodes[i];
    RigBone bone;
    bone.name = node.name;
    bone.parent = node.parent;
    bone.offset = Vec3(node.offset[0], node.offset[1], node.offset[2]);
    // opBegin and opEnd bound a half-open range of ops; the two are equal for a node without
    // channels.
    bone.opBegin = static_cast<int>(rig.ops.size());
    for (std::size_t c = 0; c < node.channels.size(); ++c) {
      ChannelOp op;
      op.isPosition = isPositionChannel(node.channels[c]) ? 1 : 0;
      const int axis = channelAxis(node.channels[c]);
      // A letter other than X or Y counts as Z.
      op.axis = static_cast<std::uint8_t>(axis == 0 || axis == 1 ? axis : 2);
      op.value = node.channelStart + static_cast<int>(c);
      rig.ops.push_back(op);
    }
    bone.opEnd = static_cast<int>(rig.ops.size());
    if (bone.opEnd > bone.opBegin) rig.posedNodes.push_back(static_cast<int>(i));
    rig.boneMap.push_back(std::move(bone));
    for (int child : node.children) {
      rig.sticks.push_back(Stick{static_cast<int>(i), child, srcColor(node.name)});
    }
  }
  // One more than the highest column an op reads, so a row padded to this width can serve every
  // op.
  int width = 0;
  for (const ChannelOp& op : rig.ops) width = std::max(width, op.value + 1);
  rig.shortRow.assign(static_cast<std::size_t>(width), 0.0);

  rig.localPos.resize(n);
  rig.localRot.assign(n, Quat(1, 0, 0, 0));
  rig.worldPos.resize(n);
  rig.worldRot.resize(n);
  // Posing never writes nodes without channels, so their offsets have to be in place from here on.
  for (std::size_t i = 0; i < n; ++i) rig.localPos[i] = rig.boneMap[i].offset;

  rig.restHeight = restHeight(d);
  // A rest height of 170 gives scale 0.01; a flat skeleton of height 0 divides by 0.01 instead of
  // zero and gets 170.
  rig.group.scale = REST_HEIGHT / std::max(rig.restHeight, MIN_REST_HEIGHT);
  // The bind rotations below are read from worldRot, so the rest pose must be composed first.
  updateWorld(rig);

  rig.srcSlots = takeSlotMap(d);
  for (int s = 0; s < SLOT_COUNT; ++s) {
    const int node = rig.srcSlots[s];
    // A take's own jointMap may name a node past the end of this skeleton; such a slot counts as
    // absent and gets the identity bind rotation.
    if (node >= static_cast<int>(n)) rig.srcSlots[s] = -1;
    rig.srcBindWorldQ[s] = rig.srcSlots[s] >= 0 ? rig.worldRot[rig.srcSlots[s]] : Quat(1, 0, 0, 0);
  }
  return rig;
}

Recognition takeSlots(const BvhData& d, bool recognise) {
  std::vector<ClassifyItem> items;
  std::vector<int> itemNode;
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    // Skipping End Sites makes item and node indexes drift apart, which itemNode undoes: if node 3
    // is an End Site, item 3 is node 4.
    if (d.nodes[i].isEnd) continue;
    items.push_back(ClassifyItem{d.nodes[i].name, d.nodes[i].depth});
    itemNode.push_back(static_cast<int>(i));
  }
  const SlotMap byItem = classify(items);
  SlotMap rules = NO_SLOTS;
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (byItem[s] >= 0) rules[s] = itemNode[byItem[s]];
  }
  if (!recognise) return Recognition{rules, {}};
  // Rotations are identity at rest, so a node's rest position is the sum of the offsets above it.
  std::vector<SkeletonJoint> joints(d.nodes.size());
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    const BvhNode& node = d.nodes[i];
    const Vec3 offset(node.offset[0], node.offset[1], node.offset[2]);
    // End Sites stay in this list, so joint indexes equal node indexes and the parent indexes and
    // rule slots can be used as they are.
    joints[i] =
        SkeletonJoint{node.name, node.parent,
                      node.parent >= 0 ? joints[node.parent].rest + offset : offset, node.isEnd};
  }
  return recognizeSlots(joints, rules, true);
}

SlotMap takeSlotMap(const BvhData& d) {
  return d.jointMap ? *d.jointMap : takeSlots(d, true).slots;
}

void updateWorld(SourceRig& rig) {
  for (std::size_t i = 0; i < rig.boneMap.size(); ++i) worldNode(rig, i);
}

std::vector<int> withAncestors(const SourceRig& rig, const std::vector<int>& nodes) {
  std::vector<bool> needed(rig.boneMap.size(), false);
  for (int n : nodes) {
    // The climb stops at a node already marked, because its ancestors were marked with it.
    for (int i = n; i >= 0 && !needed[i]; i = rig.boneMap[i].parent) needed[i] = true;
  }
  std::vector<int> out;
  for (std::size_t i = 0; i < needed.size(); ++i) {
    if (needed[i]) out.push_back(static_cast<int>(i));
  }
  return out;
}

void poseSourceNodes(SourceRig& rig, const double* row, const std::vector<int>& chain) {
  // Each world transform is built on the parent's, so the parent must have been refreshed earlier
  // in the chain.
  for (int i : chain) {
    readNode(rig, i, row);
    worldNode(rig, static_cast<std::size_t>(i));
  }
}

const double* sourceRow(SourceRig& rig, long long f) {
  const BvhData& d = *rig.clip;
  // The negative test comes first, since the unsigned cast would turn -1 into a huge number.
  if (f < 0 || static_cast<unsigned long long>(f) >= d.frames.rows()) return nullptr;
  const double* row = d.frames.row(static_cast<std::size_t>(f));
  const std::size_t have = d.frames.rowSize(static_cast<std::size_t>(f));
  if (have < rig.shortRow.size()) {
    // Only records that never went through acceptance have short rows; missing values read 0.
    std::fill(std::copy(row, row + have, rig.shortRow.begin()), rig.shortRow.end(), 0.0);
    // The result now points into the rig's scratch row, which the next short row overwrites.
    row = rig.shortRow.data();
  }
  return row;
}

void poseSource(SourceRig& rig, long long f, bool inPlace) {
  const double* row = sourceRow(rig, f);
  if (!row) return;
  readRow(rig, row);
  // Has to follow readRow, which rewrites the root position. Y keeps its motion, and nothing is
  // held until grounding has recorded a start.
  if (inPlace && rig.rootStartXZ && !rig.localPos.empty()) {
    rig.localPos[0].x = (*rig.rootStartXZ)[0];
    rig.localPos[0].z = (*rig.rootStartXZ)[1];
  }
  updateWorld(rig);
}

void poseSourceLocal(SourceRig& rig, long long f) {
  if (const double* row = sourceRow(rig, f)) readRow(rig, row);
}

void poseSourceRow(SourceRig& rig, const double* row) {
  readRow(rig, row);
  updateWorld(rig);
}

double lowestWorldY(const SourceRig& rig) {
  double lo = std::numeric_limits<double>::infinity();
  for (const Vec3& p : rig.worldPos) lo = std::min(lo, p.y);
  return lo;
}

void groundSource(SourceRig& rig) {
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  // 1000 frames give a step of 3 and 334 samples; below 600 frames every frame is sampled.
  const long long step = std::max(1LL, frames / GROUND_SAMPLES);
  std::vector<double> lows;
  for (long long f = 0; f < frames; f += step) {
    poseSource(rig, f, false);
    double lo = lowestWorldY(rig);
    if (std::isfinite(lo)) lows.push_back(lo);
  }
  double ground = 0;
  if (!lows.empty()) {
    std::sort(lows.begin(), lows.end());
    // The median keeps a few jumps or stray low frames from moving the floor; an even count
    // averages the middle two.
    const std::size_t m = lows.size() / 2;
    ground = lows.size() % 2 ? lows[m] : (lows[m - 1] + lows[m]) / 2;
  }
  poseSource(rig, 0, false);
  // Without frames poseSource changed nothing, so the floor comes from the pose the rig already
  // holds.
  if (lows.empty()) ground = lowestWorldY(rig);
  // The lows include the current group Y, so the correction is subtracted from it, not assigned.
  if (std::isfinite(ground)) rig.group.y -= ground;
  if (!rig.localPos.empty())
    rig.rootStartXZ = std::array<double, 2>{rig.localPos[0].x, rig.localPos[0].z};
  updateWorld(rig);
}

std::array<FootMapping, 2> footMapping(const SourceRig& rig) {
  // Offsets summed from the foot down to the toe shorter than this give no direction.
  constexpr double MIN_FOOT_LENGTH = 1e-7;
  std::array<FootMapping, 2> sides;
  const std::array<std::array<int, 2>, 2> slots{{{LEFT_FOOT, LEFT_TOE}, {RIGHT_FOOT, RIGHT_TOE}}};
  for (std::size_t side = 0; side < sides.size(); ++side) {
    const int foot = rig.srcSlots[slots[side][0]];
    const int toe = rig.srcSlots[slots[side][1]];
    sides[side].ankle = foot >= 0;
    if (foot < 0 || toe < 0 || rig.clip->nodes[toe].isEnd) continue;
    Vec3 reach{0.0};
    int node = toe;
    // Climbs from toe to foot summing rest offsets. Reaching -1 first means the toe does not hang
    // below the foot, and toe stays false.
    while (node >= 0 && node != foot) {
      reach += rig.boneMap[node].offset;
      node = rig.boneMap[node].parent;
    }
    sides[side].toe = node == foot && glm::length(reach) >= MIN_FOOT_LENGTH;
  }
  return sides;
}

}  // namespace takeforge
