// Per-frame facts about the floor that the character passes read every displayed frame.
#pragma once

#include <optional>

#include "clean.h"

namespace takeforge {

// Which feet are planted at each frame, as two byte lists.
struct PlantedTable {
  int F = 0;
  PerSide<FrameMask> planted;

  // Frames at or past F read false.
  PerSide<bool> at(long long f) const {
    if (f < 0 || f >= F) return {false, false};
    return {planted[LEFT][f] != 0, planted[RIGHT][f] != 0};
  }
};

// None when there is no record or it has no plant.
std::optional<PlantedTable> plantedTable(const ContactsRecord* record);

}  // namespace takeforge
