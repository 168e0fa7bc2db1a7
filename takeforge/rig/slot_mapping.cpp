/*
 * Edits a character's slot map and brings what depends on it up to date. Both edits run in the
 * same order: write the map, measure the facing from it, drop the foot plants, then recompute the
 * retarget data if there is a rig. Parsing is separate and only returns assignments, so a bad
 * entry throws before the character is touched.
 */
#include "slot_mapping.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "retarget_bind.h"

namespace takeforge {
namespace {

// The foot plant's records were measured on the bones of the old map.
void forgetPlants(Character& character) { character.ground.plants = PlantCache{}; }

}  // namespace

void mapSlot(Character& character, int slot, int bone, SourceRig* rig) {
  if (slot < 0 || slot >= SLOT_COUNT) {
    throw std::out_of_range("no slot " + std::to_string(slot));
  }
  // Both indexes are checked before the first write, so a throw leaves the map as it was.
  if (bone != NO_BONE && (bone < 0 || static_cast<std::size_t>(bone) >= character.bones.size())) {
    throw std::out_of_range("no bone " + std::to_string(bone));
  }
  character.slotToBone[slot] = bone;
  faceAgain(character);
  forgetPlants(character);
  if (rig) bindCharacter(character, rig);
}

void resetSlotMap(Character& character, const SourceRig* rig) {
  character.slotToBone = autoSlotMap(character);
  faceAgain(character);
  forgetPlants(character);
  // computeAux only reads the rig, so the source keeps its current pose, whereas a full bind may
  // move it to frame 0.
  if (rig) computeAux(character, rig);
}

SlotCounts countSlots(const SlotMap& slots) {
  SlotCounts counts;
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (slots[s] < 0) continue;
    // Relies on body slots coming before finger slots in the slot numbering.
    if (s < BODY_SLOT_COUNT) {
      ++counts.body;
    } else {
      ++counts.fingers;
    }
  }
  return counts;
}

std::vector<SlotAssignment> parseSlotAssignments(const Character& character,
                                                 std::string_view text) {
  std::vector<SlotAssignment> out;
  std::size_t start = 0;
  // The <= gives the text after a last comma its own turn, so an empty text or a trailing comma is
  // refused as an entry without "=". In "Head=b1,Neck=" the second entry ends at 13, start becomes
  // 14 and the loop stops.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view entry = text.substr(start, comma - start);
    start = comma + 1;
    // The first "=" splits the entry, so a bone name may contain "=" but not a comma.
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      throw std::invalid_argument("not SLOT=BONE: " + std::string(entry));
    }
    const std::string_view slotName = entry.substr(0, eq);
    const std::string boneName(entry.substr(eq + 1));
    SlotAssignment a;
    a.slot = slotIndex(slotName);
    if (a.slot < 0) throw std::invalid_argument("not a slot: " + std::string(slotName));
    if (!boneName.empty()) {
      const auto it = character.byName.find(boneName);
      if (it == character.byName.end()) {
        throw std::invalid_argument("the character has no bone " + boneName);
      }
      a.bone = it->second;
    }
    out.push_back(a);
  }
  return out;
}

}  // namespace takeforge
