// Joint slots and guessing a slot from a joint name.
//
// Slots are the one vocabulary that take skeletons and characters share: a source joint and a
// character bone meet only through the slot both were classified into.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// The slot's index in SLOTS; a name that is no slot fails the build where a constant needs it.
constexpr int knownSlot(std::string_view name) {
  return slotIndex(name) >= 0 ? slotIndex(name) : throw "not a slot";
}

// Slot indexes of a table of slot names; a name that is no slot fails the build.
template <std::size_t N>
constexpr std::array<int, N> slotIndexes(const std::array<std::string_view, N>& names) {
  std::array<int, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = knownSlot(names[i]);
  return out;
}

// The body slots by index, for code that works on particular slots.
inline constexpr int HIPS = knownSlot("Hips");
inline constexpr int SPINE = knownSlot("Spine");
inline constexpr int SPINE1 = knownSlot("Spine1");
inline constexpr int SPINE2 = knownSlot("Spine2");
inline constexpr int NECK = knownSlot("Neck");
inline constexpr int HEAD = knownSlot("Head");
inline constexpr int LEFT_SHOULDER = knownSlot("LeftShoulder");
inline constexpr int LEFT_ARM = knownSlot("LeftArm");
inline constexpr int LEFT_FORE_ARM = knownSlot("LeftForeArm");
inline constexpr int LEFT_HAND = knownSlot("LeftHand");
inline constexpr int RIGHT_SHOULDER = knownSlot("RightShoulder");
inline constexpr int RIGHT_ARM = knownSlot("RightArm");
inline constexpr int RIGHT_FORE_ARM = knownSlot("RightForeArm");
inline constexpr int RIGHT_HAND = knownSlot("RightHand");
inline constexpr int LEFT_UP_LEG = knownSlot("LeftUpLeg");
inline constexpr int LEFT_LEG = knownSlot("LeftLeg");
inline constexpr int LEFT_FOOT = knownSlot("LeftFoot");
inline constexpr int LEFT_TOE = knownSlot("LeftToe");
inline constexpr int RIGHT_UP_LEG = knownSlot("RightUpLeg");
inline constexpr int RIGHT_LEG = knownSlot("RightLeg");
inline constexpr int RIGHT_FOOT = knownSlot("RightFoot");
inline constexpr int RIGHT_TOE = knownSlot("RightToe");

// Slot → index of the item (or node) that plays it; -1 where the slot has no joint.
using SlotMap = std::array<int, SLOT_COUNT>;

// A slot map with every slot empty.
inline constexpr SlotMap NO_SLOTS = [] {
  SlotMap m{};
  for (int& v : m) v = -1;
  return m;
}();

// Slot index (into SLOTS) → bone name, as a VRM humanoid names them (vrm.h).
using SlotNames = std::map<int, std::string>;

// ---------------------------------------------------------------------------------------------
// The slot chain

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

// AIM by slot index, so that per-slot work never compares names.
struct AimSlots {
  bool has = false;
  bool ownTip = false;
  std::array<int, 4> targets{-1, -1, -1, -1};  // -1 past the last target
};

inline constexpr std::array<AimSlots, SLOT_COUNT> AIM_BY_SLOT = [] {
  std::array<AimSlots, SLOT_COUNT> out{};
  for (const AimEntry& e : AIM) {
    AimSlots& a = out[knownSlot(e.slot)];
    a.has = true;
    a.ownTip = e.ownTip;
    for (std::size_t i = 0; i < e.targets.size() && !e.targets[i].empty(); ++i) {
      a.targets[i] = knownSlot(e.targets[i]);
    }
  }
  return out;
}();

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

// An eye bone (not a brow, lid, lash, highlight, white or socket), which tells where a head
// looks.
bool isEyeName(std::string_view name);

// A head tip's name: "…head" with an optional "top" and an end word, or a skull top word.
bool isHeadTipName(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Stick colours

// Stick colours as 0xRRGGBB.
inline constexpr std::uint32_t L_COLOR = 0xe8443a;
inline constexpr std::uint32_t R_COLOR = 0x3a8fe8;
inline constexpr std::uint32_t C_COLOR = 0x9aa3b0;

// Arm-chain joints take their side's colour; everything else is drawn in the centre colour.
std::uint32_t srcColor(std::string_view name);

}  // namespace takeforge
