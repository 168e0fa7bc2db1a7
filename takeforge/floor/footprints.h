// Where a plant's footprint lies on the floor: the character posed at the plant's middle frame
// and its foot measured, heel behind the ankle and tip beyond the toe.
#pragma once

#include <optional>

#include "character.h"
#include "clean.h"
#include "source_rig.h"

namespace takeforge {

// A footprint flat on the floor: its centre (X, Z), the turn about +Y that takes +Z to the
// direction from heel to tip, and its length from heel to tip.
struct FootprintPlace {
  double x = 0;
  double z = 0;
  double yaw = 0;
  double length = 0;
};

// The footprint of the plant a..b of one foot: the source posed at the middle frame (in place when
// asked), the character retarget to it (no foot plant, no floor: a footprint lies flat, so only
// where the foot stands across the floor counts). None when the character has no bone for the
// side's foot. The source and character are left in that pose.
std::optional<FootprintPlace> placeFootprint(SourceRig& rig, Character& character, Side side,
                                             long long a, long long b, bool inPlace);

}  // namespace takeforge
