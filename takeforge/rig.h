// Joint slots, guessing a slot from a joint name, and the posable skeleton of a take.
//
// Slots are the one vocabulary that take skeletons and characters share: a source joint and a
// character bone meet only through the slot both were classified into.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/common.hpp>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bvh.h"
#include "rotation.h"
#include "scene.h"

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

// Slot indexes of a table of slot names; a name that is no slot fails the build.
template <std::size_t N>
constexpr std::array<int, N> slotIndexes(const std::array<std::string_view, N>& names) {
  std::array<int, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = slotIndex(names[i]) >= 0 ? slotIndex(names[i]) : throw "not a slot";
  }
  return out;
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

  // Cache of the retarget solver: +1 when the take faces its hip line's forward, -1 when it
  // walks backwards along it; none until first measured.
  std::optional<int> _facing;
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

// ---------------------------------------------------------------------------------------------
// Character

// Characters are scaled to this height and stand on Y = 0.
inline constexpr double CHARACTER_HEIGHT = 1.7;
// A model whose bounds are lower than this (or not finite) has no usable height.
inline constexpr double MIN_CHARACTER_HEIGHT = 0.01;
// The bounds sample about this many vertices of each skinned mesh.
inline constexpr std::size_t BOUNDS_SAMPLES = 4000;
// A facing witness below this points against the hip line.
inline constexpr double FACING_AGAINST = -0.5;
// The source's head end and the character's head tip agree within this many degrees.
inline constexpr double HEAD_TIP_AGREE_DEG = 5;
// Source hips at or below this height (metres above their display parent) give no hip ratio.
inline constexpr double MIN_SOURCE_HIP_HEIGHT = 0.05;

// The aim targets of a slot: the bone points from itself towards the first of them that is
// mapped. The head has no slot to aim at; it aims at a named tip child of its own.
struct AimEntry {
  std::string_view slot;
  std::array<std::string_view, 4> targets;  // empty past the last target
  bool ownTip = false;
};

inline constexpr std::array<AimEntry, 37> AIM = [] {
  std::array<AimEntry, 37> out{{
      {"Spine", {"Spine1", "Spine2", "Neck", "Head"}},
      {"Spine1", {"Spine2", "Neck", "Head"}},
      {"Spine2", {"Neck", "Head"}},
      {"Neck", {"Head"}},
      {"Head", {}, true},
      {"LeftShoulder", {"LeftArm"}},
      {"LeftArm", {"LeftForeArm"}},
      {"LeftForeArm", {"LeftHand"}},
      {"LeftUpLeg", {"LeftLeg"}},
      {"LeftLeg", {"LeftFoot"}},
      {"LeftFoot", {"LeftToe"}},
      {"RightShoulder", {"RightArm"}},
      {"RightArm", {"RightForeArm"}},
      {"RightForeArm", {"RightHand"}},
      {"RightUpLeg", {"RightLeg"}},
      {"RightLeg", {"RightFoot"}},
      {"RightFoot", {"RightToe"}},
  }};
  // Each finger's joint 1 aims at joint 2, joint 2 at joint 3.
  for (int finger = 0; finger < 10; ++finger) {
    for (int joint = 0; joint < 2; ++joint) {
      out[17 + finger * 2 + joint] = {FINGER_SLOTS[finger * 3 + joint],
                                      {FINGER_SLOTS[finger * 3 + joint + 1]}};
    }
  }
  return out;
}();

// Parents before children: the order in which slots are computed and retargeted. Hips are
// placed on their own and are not in it.
inline constexpr std::array<std::string_view, 51> SLOT_ORDER = [] {
  std::array<std::string_view, 51> out{
      "Spine",     "Spine1",      "Spine2",   "Neck",          "Head",     "LeftShoulder",
      "LeftArm",   "LeftForeArm", "LeftHand", "RightShoulder", "RightArm", "RightForeArm",
      "RightHand", "LeftUpLeg",   "LeftLeg",  "LeftFoot",      "LeftToe",  "RightUpLeg",
      "RightLeg",  "RightFoot",   "RightToe",
  };
  for (int i = 0; i < 30; ++i) out[21 + i] = FINGER_SLOTS[i];
  return out;
}();

// Slots that follow the source's orientation when they have nothing to aim at.
inline constexpr std::array<std::string_view, 15> ORIENT_FALLBACK_SLOTS = [] {
  std::array<std::string_view, 15> out{"Head", "LeftFoot", "RightFoot", "LeftHand", "RightHand"};
  for (int i = 0; i < 10; ++i) out[5 + i] = FINGER_TIP_SLOTS[i];
  return out;
}();

// Spine slots whose change from the bind may not roll the bone about its own length by more
// than SPINE_TWIST_CLAMP_DEG: beyond that a capture's twist is far likelier to be a flipped
// joint than a real turn of the trunk or neck.
inline constexpr std::array<std::string_view, 4> SPINE_NOROLL_SLOTS = {"Spine", "Spine1", "Spine2",
                                                                       "Neck"};
inline constexpr double SPINE_TWIST_CLAMP_DEG = 165;

// The world direction each slot's bone points in the forced T-pose. The feet keep their
// authored pitch instead of (0, 0, 1) exactly.
struct TposeDir {
  std::string_view slot;
  std::array<double, 3> dir;
};

inline constexpr std::array<TposeDir, 17> TPOSE_DIR = {{
    {"Spine", {0, 1, 0}},
    {"Spine1", {0, 1, 0}},
    {"Spine2", {0, 1, 0}},
    {"Neck", {0, 1, 0}},
    {"Head", {0, 1, 0}},
    {"LeftShoulder", {1, 0, 0}},
    {"LeftArm", {1, 0, 0}},
    {"LeftForeArm", {1, 0, 0}},
    {"RightShoulder", {-1, 0, 0}},
    {"RightArm", {-1, 0, 0}},
    {"RightForeArm", {-1, 0, 0}},
    {"LeftUpLeg", {0, -1, 0}},
    {"LeftLeg", {0, -1, 0}},
    {"RightUpLeg", {0, -1, 0}},
    {"RightLeg", {0, -1, 0}},
    {"LeftFoot", {0, 0, 1}},
    {"RightFoot", {0, 0, 1}},
}};

// The order of aiming in the forced T-pose. The head, hands, toes and fingers keep their pose
// relative to their parents.
inline constexpr std::array<std::string_view, 16> TPOSE_ORDER = {
    "Spine",       "Spine1",        "Spine2",   "Neck",         "LeftShoulder", "LeftArm",
    "LeftForeArm", "RightShoulder", "RightArm", "RightForeArm", "LeftUpLeg",    "LeftLeg",
    "LeftFoot",    "RightUpLeg",    "RightLeg", "RightFoot",
};

// A slot map with every slot empty.
inline constexpr SlotMap NO_SLOTS = [] {
  SlotMap m{};
  for (int& v : m) v = -1;
  return m;
}();

// Axis-aligned box; empty until a point is added.
struct Bounds {
  Vec3 min{std::numeric_limits<double>::infinity()};
  Vec3 max{-std::numeric_limits<double>::infinity()};

  bool empty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
  void expand(const Vec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
};

// The transform of the model group: world = translate(position) · rotate(rotation) ·
// scale(scale). Normalisation scales and lowers it; the facing turn rotates it.
struct CharacterGroup {
  Vec3 position{0.0};
  Quat rotation{1, 0, 0, 0};
  Vec3 scale{1.0};
};

struct CharacterBone {
  int obj = -1;      // the scene node
  std::string name;  // the node's name, or "bone_" and the bone index when it has none
  int depth = 0;     // ancestors between the node and the group; 0 for a root
  // The bind pose, in world space and relative to the parent.
  Vec3 bindWorldP{0.0};
  Quat bindWorldQ{1, 0, 0, 0};
  Vec3 localRestP{0.0};
  Quat localRestQ{1, 0, 0, 0};
  Vec3 localRestS{1.0};
};

// What retargeting needs for one slot: either an aim (srcAim and dirLocal) or, with
// orientFallback, the source's orientation only.
struct AuxRecord {
  int srcAim = -1;     // SourceRig::boneMap index of the joint aimed at; -1 without an aim
  Vec3 dirLocal{0.0};  // unit bind direction to the aim bone in the bone's bind frame
  bool worldDelta = false;
  Quat srcBindWQinv{1, 0, 0, 0};
  Quat tgtBindWQ{1, 0, 0, 0};
  bool orientFallback = false;
};

struct Facing {
  bool ok = true;
  std::string reason;  // empty when ok
};

struct BoneTransform {
  Vec3 p{0.0};
  Quat q{1, 0, 0, 0};
  Vec3 s{1.0};
};

// Slot index (into SLOTS) → bone name, as vrmSlotNames (glb.h) gives it.
using SlotNames = std::map<int, std::string>;

struct CharacterOptions {
  std::optional<SlotNames> slotNames;  // preferred over the names' own classification
};

struct Character {
  std::shared_ptr<Scene> scene;       // the model; the character poses its nodes
  CharacterGroup group;               // mirrored into scene->groupMatrix
  std::vector<CharacterBone> bones;   // depth first, a parent before its children
  std::vector<int> boneOfNode;        // scene node → bone index, -1 for non-bones
  std::map<std::string, int> byName;  // the last bone of a repeated name wins
  SlotMap slotToBone = NO_SLOTS;
  std::string name;
  std::array<std::optional<AuxRecord>, SLOT_COUNT> aux;  // empty until computeAux
  double hipRatio = 1;
  std::optional<Quat> hipsBindBasisQ;
  std::vector<int> skinnedMeshes;  // indexes into scene->meshes
  std::array<std::optional<Vec3>, SLOT_COUNT> bindOverride;
  Facing facing;
  bool tpose = false;
  // The authored rest per bone, kept the first time the T-pose is forced.
  std::optional<std::vector<BoneTransform>> _authored;
};

// World box of the model's surface in the current pose (world matrices as last updated):
// sampled skinned vertices, or without any, the world boxes of every mesh's local box.
Bounds characterWorldBounds(const Scene& scene, const std::vector<int>& skinnedMeshes);

// Wraps a model as a character: scaled to 1.7 on Y = 0, bones and slots found, and turned to
// face +Z with its left on +X when its facing can be read and fixed by a rotation. A null
// scene gives an empty character.
Character makeCharacter(std::shared_ptr<Scene> scene, std::string name,
                        std::vector<int> skinnedMeshes, const CharacterOptions& options = {});

// Reads the facing of the bind pose from the hip line and the toes and eyes.
Facing measureFacing(const Character& character);

// Writes the group into the scene and updates every world matrix.
void updateCharacterWorld(Character& character);

// Every bone back to its local rest position, rotation and scale; world matrices updated.
void restPose(Character& character);

// The slot's bind override, else its bone's bind world position, else none.
std::optional<Vec3> bindPosOf(const Character& character, int slot);

// Forces the T-pose from the authored rest and makes it the bind; true when any bone was
// aimed.
bool applyForceTpose(Character& character);

// Returns to the authored rest and makes it the bind; nothing before a T-pose was forced.
void restoreAuthoredBind(Character& character);

// Takes the current pose as the bind.
void snapshotBind(Character& character);

// Fills aux and hipsBindBasisQ for retargeting from the source rig; clears them without one.
void computeAux(Character& character, const SourceRig* sourceRig);

// Sets hipRatio from the bind hips and the source's hips at frame 0, each measured from its
// display parent's height. Leaves the source posed at frame 0.
void computeHipRatio(Character& character, SourceRig* sourceRig, double characterParentY = 0,
                     double sourceParentY = 0);

}  // namespace takeforge
