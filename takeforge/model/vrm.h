// The VRM humanoid map: the bones a VRM avatar names for its humanoid, as joint slots.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "scene.h"
#include "slots.h"

namespace takeforge {

struct VrmSlotRow {
  std::string_view bone;  // VRM humanoid bone name
  std::string_view slot;
};

// Fingers, eyes and jaw stay unmapped.
inline constexpr std::array<VrmSlotRow, 22> VRM_TO_SLOT = {{
    {"hips", "Hips"},
    {"spine", "Spine"},
    {"chest", "Spine1"},
    {"upperChest", "Spine2"},
    {"neck", "Neck"},
    {"head", "Head"},
    {"leftShoulder", "LeftShoulder"},
    {"leftUpperArm", "LeftArm"},
    {"leftLowerArm", "LeftForeArm"},
    {"leftHand", "LeftHand"},
    {"rightShoulder", "RightShoulder"},
    {"rightUpperArm", "RightArm"},
    {"rightLowerArm", "RightForeArm"},
    {"rightHand", "RightHand"},
    {"leftUpperLeg", "LeftUpLeg"},
    {"leftLowerLeg", "LeftLeg"},
    {"leftFoot", "LeftFoot"},
    {"leftToes", "LeftToe"},
    {"rightUpperLeg", "RightUpLeg"},
    {"rightLowerLeg", "RightLeg"},
    {"rightFoot", "RightFoot"},
    {"rightToes", "RightToe"},
}};

// Slot index (into SLOTS) → node name.
using VrmSlotNames = SlotNames;

// The slots a VRM humanoid names; a chest without an upper chest plays both Spine1 and Spine2.
// None when given none.
std::optional<VrmSlotNames> vrmSlotNames(const std::optional<VrmBoneNames>& boneNames);

// Points each slot of vrmSlotNames at the bone of that name, where byName knows it; returns
// how many slots were set (0 when given none).
int applyVrmMapping(const std::map<std::string, int>& byName, SlotMap& slotToBone,
                    const std::optional<VrmBoneNames>& boneNames);

}  // namespace takeforge
