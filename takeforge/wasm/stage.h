// The floor object the studio passes with a frame: read the same way by the frame call and by
// the exports that replay the frame's steps, so both stand on the same floor.
#pragma once

#include <emscripten/val.h>

#include <chrono>
#include <memory>

#include "characters.h"
#include "contacts.h"
#include "refresh.h"
#include "takes.h"

namespace takeforge::wasm {

using emscripten::val;

inline bool present(const val& value) { return !value.isUndefined() && !value.isNull(); }

inline std::shared_ptr<const ContactsRecord> contactsOf(const val& handle) {
  if (!present(handle)) return nullptr;
  return handle.as<TakeContacts*>(emscripten::allow_raw_pointers())->record();
}

// The floor part of the stage from {on, freeAbove, budgetMs, fixFeet, contacts,
// partnerContacts}; a missing object leaves the floor off.
inline void setFloor(FrameStage& stage, const val& floor) {
  if (!present(floor)) return;
  stage.floor.on = floor["on"].as<bool>();
  stage.floor.freeAbove = floor["freeAbove"].as<double>();
  const val budget = floor["budgetMs"];
  if (present(budget)) stage.floor.budgetMs = budget.as<double>();
  stage.fixFeet = floor["fixFeet"].as<bool>();
  stage.contacts = contactsOf(floor["contacts"]);
  stage.partnerContacts = contactsOf(floor["partnerContacts"]);
}

using Clock = std::chrono::steady_clock;

inline Clock::time_point after(double ms) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// The stage a bake replays the viewport's frame on: the take's skeleton and the character on
// screen (borrowed: the studio drops the bake as soon as either is no longer the one on screen),
// the in-place setting and the floor of the frame call. Before the first frame, the take's
// ground curve is built in slices like the viewport builds it.
class BakeStage {
 public:
  BakeStage(SourceRigHandle* rig, CharacterModel* character, bool inPlace, const val& floor) {
    stage_.rig = &rig->engineRig();
    stage_.character = character->engineCharacter();
    stage_.inPlace = inPlace;
    setFloor(stage_, floor);
  }

  // Builds the ground curve until it is there or the deadline passes; true once it is there.
  bool groundBuilt(Clock::time_point deadline) {
    if (!built_) {
      const double left =
          std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
      stage_.floor.budgetMs = left > 0 ? left : 0;
      built_ = groundReady(stage_);
    }
    return built_;
  }

  // How far a ground curve being built has come (0..1), or null when none is being built.
  val groundProgress() const {
    return stage_.groundProgress ? val(*stage_.groundProgress) : val::null();
  }

  FrameStage& stage() { return stage_; }

 private:
  FrameStage stage_;
  bool built_ = false;
};

}  // namespace takeforge::wasm
