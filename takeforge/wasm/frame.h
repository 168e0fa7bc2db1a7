// The frame stage as the studio describes it: the take's skeleton, the character on screen, the
// in-place setting and the floor object it passes with a frame. The frame call and the bakes read
// it the same way, so that a baked frame stands on the floor the shown frame stands on.
#pragma once

#include <emscripten/val.h>

#include <chrono>

#include "bake.h"
#include "characters.h"
#include "takes.h"

namespace takeforge::wasm {

using emscripten::val;

// floor: {on, freeAbove, budgetMs, fixFeet, contacts, partnerContacts}; a missing object leaves
// the floor off. Any handle may be null.
FrameStage stageOf(SourceRigHandle* rig, CharacterModel* character, SourceRigHandle* partnerRig,
                   CharacterModel* partner, bool inPlace, const val& floor);

inline Deadline deadlineAfter(double ms) {
  using Clock = std::chrono::steady_clock;
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace takeforge::wasm
