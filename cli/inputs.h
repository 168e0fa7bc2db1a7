// The takes and characters commands work on, opened as the studio opens them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bvh.h"
#include "character.h"
#include "passes.h"

namespace cli {

// Whether slots come from the naming rules alone (--rules-only): set by main before a command
// runs, read by everything that finds slots.
extern bool rulesOnly;

// The take's slots from the naming rules alone when --rules-only asks for them.
void applySlotChoice(takeforge::BvhData& take);

// The file opened as a take; a notice of a cut take goes to stderr.
takeforge::BvhData acceptedTake(const std::string& path);

// The take as the studio holds it once loaded: the default recipe run (fix feet on).
struct LoadedTake {
  std::shared_ptr<const takeforge::BvhData> data;
  bool fixFeet = false;
  std::optional<takeforge::PassReport> fixReport;
};

LoadedTake loadedTake(takeforge::BvhData accepted);

// A built-in character (standard, mannequin, vire) or a .glb or .vrm file, prepared as the
// studio installs it.
takeforge::Character loadCharacter(const std::string& which);

}  // namespace cli
