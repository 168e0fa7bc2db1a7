/*
 * Resolves a VRM humanoid in two steps, first to a node name per slot and then to a bone index
 * through the caller's name table.
 */
#include "vrm.h"

namespace takeforge {

std::optional<VrmSlotNames> vrmSlotNames(const std::optional<VrmBoneNames>& boneNames) {
  if (!boneNames) return std::nullopt;
  VrmBoneNames names = *boneNames;
  auto named = [&names](const char* bone) {
    auto it = names.find(bone);
    return it != names.end() && it->second && !it->second->empty();
  };
  // Done on a copy, so the caller's names stay as they were. A missing or empty upperChest counts
  // as absent.
  if (!named("upperChest") && named("chest")) names["upperChest"] = names["chest"];
  VrmSlotNames out;
  for (const VrmSlotRow& row : VRM_TO_SLOT) {
    auto it = names.find(std::string(row.bone));
    if (it != names.end() && it->second && !it->second->empty()) {
      out[slotIndex(row.slot)] = *it->second;
    }
  }
  return out;
}

int applyVrmMapping(const std::map<std::string, int>& byName, SlotMap& slotToBone,
                    const std::optional<VrmBoneNames>& boneNames) {
  std::optional<VrmSlotNames> slots = vrmSlotNames(boneNames);
  if (!slots) return 0;
  int count = 0;
  for (const auto& [slot, name] : *slots) {
    auto bone = byName.find(name);
    // An unknown name leaves the slot's earlier bone in place and is not counted.
    if (bone == byName.end()) continue;
    slotToBone[slot] = bone->second;
    ++count;
  }
  return count;
}

}  // namespace takeforge
