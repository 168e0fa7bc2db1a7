/*
 * Turns the plant spans of a contacts record into one byte per frame and side, cut to frames 0 to
 * F - 1; a record without plants gives none, not an empty table.
 */
#include "floor.h"

#include <algorithm>

namespace takeforge {

std::optional<PlantedTable> plantedTable(const ContactsRecord* record) {
  if (!record || (record->spans[LEFT].empty() && record->spans[RIGHT].empty())) {
    return std::nullopt;
  }
  PlantedTable table;
  table.F = std::max(0, record->F);
  for (int side : {LEFT, RIGHT}) {
    table.planted[side].assign(static_cast<std::size_t>(table.F), 0);
    for (const FrameSpan& span : record->spans[side]) {
      for (int f = std::max(0, span[0]); f <= span[1] && f < table.F; ++f)
        table.planted[side][f] = 1;
    }
  }
  return table;
}

}  // namespace takeforge
