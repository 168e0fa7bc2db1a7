// The floor object the studio passes with a frame: read the same way by the frame call and by
// the exports that replay the frame's steps, so both stand on the same floor.
#pragma once

#include <emscripten/val.h>

#include <memory>

#include "contacts.h"
#include "refresh.h"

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

}  // namespace takeforge::wasm
