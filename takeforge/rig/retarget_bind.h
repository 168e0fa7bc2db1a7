// Binding a character to a take's skeleton: what the retarget solver needs from the pair,
// computed once whenever the character, the take's rig or the slot map changes.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "character.h"
#include "retarget.h"
#include "slots.h"
#include "source_rig.h"

namespace takeforge {

// The source's head end and the character's head tip agree within this many degrees.
inline constexpr double HEAD_TIP_AGREE_DEG = 5;
// Source hips at or below this height (metres above their display parent) give no hip ratio.
inline constexpr double MIN_SOURCE_HIP_HEIGHT = 0.05;

// Slots that follow the source's orientation when they have nothing to aim at.
inline constexpr std::array<std::string_view, 15> ORIENT_FALLBACK_SLOTS = [] {
  std::array<std::string_view, 15> out{"Head", "LeftFoot", "RightFoot", "LeftHand", "RightHand"};
  for (int i = 0; i < 10; ++i) out[5 + i] = FINGER_TIP_SLOTS[i];
  return out;
}();

// The one way to bind: the retarget data (computeAux) and the hip ratio (computeHipRatio) of
// the character against the rig, each side measured in its own display's space. A null rig
// clears them. Leaves the rig posed at frame 0.
void bindCharacter(Character& character, SourceRig* sourceRig);

// Fills aux and hipsBindBasisQ for retargeting from the source rig; clears them without one.
// The chain ends are found with or without a rig: they depend on the character alone.
void computeAux(Character& character, const SourceRig* sourceRig);

// Sets hipRatio from the bind hips and the source's hips at frame 0, each measured from its
// display parent's height. Leaves the source posed at frame 0.
void computeHipRatio(Character& character, SourceRig* sourceRig, double characterParentY = 0,
                     double sourceParentY = 0);

}  // namespace takeforge
