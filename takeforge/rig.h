// Joint slots, guessing a slot from a joint name, and the posable skeleton of a take.
//
// Slots are the one vocabulary that take skeletons and characters share: a source joint and a
// character bone meet only through the slot both were classified into.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bvh.h"
#include "rotation.h"

namespace takeforge {

// ---------------------------------------------------------------------------------------------
// Slots

inline constexpr int SLOT_COUNT = 52;
inline constexpr int BODY_SLOT_COUNT = 22;

// Walk order everywhere slots are walked: 22 body slots, then the finger slots.
// clang-format off
inline constexpr std::array<std::string_view, SLOT_COUNT> SLOTS = {
    "Hips", "Spine", "Spine1", "Spine2", "Neck", "Head",
    "LeftShoulder", "LeftArm", "LeftForeArm", "LeftHand",
    "RightShoulder", "RightArm", "RightForeArm", "RightHand",
    "LeftUpLeg", "LeftLeg", "LeftFoot", "LeftToe",
    "RightUpLeg", "RightLeg", "RightFoot", "RightToe",
    "LeftHandThumb1", "LeftHandThumb2", "LeftHandThumb3",
    "LeftHandIndex1", "LeftHandIndex2", "LeftHandIndex3",
    "LeftHandMiddle1", "LeftHandMiddle2", "LeftHandMiddle3",
    "LeftHandRing1", "LeftHandRing2", "LeftHandRing3",
    "LeftHandPinky1", "LeftHandPinky2", "LeftHandPinky3",
    "RightHandThumb1", "RightHandThumb2", "RightHandThumb3",
    "RightHandIndex1", "RightHandIndex2", "RightHandIndex3",
    "RightHandMiddle1", "RightHandMiddle2", "RightHandMiddle3",
    "RightHandRing1", "RightHandRing2", "RightHandRing3",
    "RightHandPinky1", "RightHandPinky2", "RightHandPinky3",
};
// clang-format on

inline constexpr std::array<std::string_view, 5> FINGER_DIGITS = {"Thumb", "Index", "Middle",
                                                                  "Ring", "Pinky"};

// Side (Left, Right), then digit in FINGER_DIGITS order, then joint 1 (nearest the hand) to 3.
inline constexpr std::array<std::string_view, 30> FINGER_SLOTS = [] {
  std::array<std::string_view, 30> out{};
  for (int i = 0; i < 30; ++i) out[i] = SLOTS[BODY_SLOT_COUNT + i];
  return out;
}();

inline constexpr std::array<std::string_view, 10> FINGER_TIP_SLOTS = [] {
  std::array<std::string_view, 10> out{};
  for (int i = 0; i < 10; ++i) out[i] = FINGER_SLOTS[i * 3 + 2];
  return out;
}();

// The slot's index in SLOTS, or -1 for a name that is no slot.
constexpr int slotIndex(std::string_view name) {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    if (SLOTS[i] == name) return i;
  }
  return -1;
}

// Slot → index of the item (or node) that plays it; -1 where the slot has no joint.
using SlotMap = std::array<int, SLOT_COUNT>;

// ---------------------------------------------------------------------------------------------
// Name classification

// Words that keep a joint out of every body slot: finger parts, twist and helper bones, face,
// hair, cloth and props. "ik" counts only as a word of its own (IK_Foot_L, not LeftFootIK).
struct ExcludePattern {
  std::array<std::string_view, 23> anywhere;
  std::string_view loneWord;
};

inline constexpr ExcludePattern EXCLUDE = {
    {"thumb", "index",  "middle", "ring",   "pinky", "finger", "twist", "roll",
     "share", "breast", "rib",    "eye",    "jaw",   "tongue", "teeth", "facial",
     "hair",  "cloth",  "skirt",  "weapon", "prop",  "pole",   "marker"},
    "ik",
};

// Whether text (compared without regard to case) matches the pattern.
bool matches(const ExcludePattern& pattern, std::string_view text);

// "Left", "Right" or "" for a joint name.
std::string_view sideOf(std::string_view name);

// The name without namespace, vendor prefixes and side words: lower-case letters and digits.
std::string coreOf(std::string_view name);

struct ClassifyItem {
  std::string_view name;
  int depth = 0;  // 0 at the top of the hierarchy
};

// The slot map of a skeleton, as indexes into items.
SlotMap classify(const std::vector<ClassifyItem>& items);

// Stick colours as 0xRRGGBB.
inline constexpr std::uint32_t L_COLOR = 0xe8443a;
inline constexpr std::uint32_t R_COLOR = 0x3a8fe8;
inline constexpr std::uint32_t C_COLOR = 0x9aa3b0;

// Arm-chain joints take their side's colour; everything else is drawn in the centre colour.
std::uint32_t srcColor(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Source skeleton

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
};

// Top minus bottom of the skeleton at rest (identity rotations, nodes at their offsets), over
// all nodes including End Sites, in file units.
double restHeight(const BvhData& data);

SourceRig makeSourceRig(std::shared_ptr<const BvhData> data);
SourceRig makeSourceRig(BvhData data);

// Poses frame f; a frame the take does not have leaves the rig untouched.
void poseSource(SourceRig& rig, long long f, bool inPlace);

// Recomputes world transforms from local ones and the group.
void updateWorld(SourceRig& rig);

// Stands the take on Y = 0 at its typical lowest point, records rootStartXZ, leaves frame 0
// posed.
void groundSource(SourceRig& rig);

// Lowest world Y over all nodes in the current pose.
double lowestWorldY(const SourceRig& rig);

}  // namespace takeforge
