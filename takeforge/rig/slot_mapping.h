// The slot map edited by hand: any slot given any of the character's bones (or none), the way
// back to the automatic map, the counts the fit report shows, and the "Slot=Bone,…" text the
// CLI reads. The facing is read from the map, so each edit measures it again and turns the
// character as a load with that map would (faceAgain); the retarget data depend on the map and
// the bind, so each edit binds the character again.
#pragma once

#include <string_view>
#include <vector>

#include "character.h"
#include "slots.h"
#include "source_rig.h"

namespace takeforge {

// A slot without a bone.
inline constexpr int NO_BONE = -1;

// Gives the slot the bone, or removes it with NO_BONE; several slots may share a bone. With a
// rig the character is bound to it again (retarget data and hip ratio). Throws
// std::out_of_range for a slot or bone the character does not have.
void mapSlot(Character& character, int slot, int bone, SourceRig* rig);

// The automatic map back. With a rig the retarget data are computed again; the hip ratio stays.
void resetSlotMap(Character& character, const SourceRig* rig);

// Mapped body slots (the first BODY_SLOT_COUNT) and finger slots of a slot map.
struct SlotCounts {
  int body = 0;
  int fingers = 0;
};
SlotCounts countSlots(const SlotMap& slots);

struct SlotAssignment {
  int slot = -1;
  int bone = NO_BONE;
};

// "Slot=Bone,Slot=Bone,…" by slot and bone name; an empty bone name means none. Throws
// std::invalid_argument naming the first entry that is not a slot and one of the character's
// bones.
std::vector<SlotAssignment> parseSlotAssignments(const Character& character, std::string_view text);

}  // namespace takeforge
