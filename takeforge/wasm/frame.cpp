// The studio's one call per displayed frame, and the character alone retargeted for scripts.
#include "frame.h"

#include <emscripten/bind.h>

#include "contacts.h"
#include "convert.h"

namespace takeforge::wasm {
namespace {

std::shared_ptr<const ContactsRecord> contactsOf(const val& handle) {
  if (!present(handle)) return nullptr;
  return handle.as<TakeContacts*>(emscripten::allow_raw_pointers())->record();
}

// Leaves every array the view reads up to date: the source's joint positions, the character's
// and the partner's matrices.
void frameArraysChanged(SourceRigHandle* rig, CharacterModel* character, CharacterModel* partner) {
  if (rig) rig->positionsChanged();
  if (character) character->poseChanged();
  if (partner) partner->poseChanged();
}

val groundToJs(const std::optional<GuardResult>& ground) {
  if (!ground) return val::null();
  val out = val::object();
  out.set("lift", ground->lift);
  out.set("pull", ground->pull);
  out.set("lowest", ground->lowest ? val(*ground->lowest) : val::null());
  out.set("steady", ground->steady);
  return out;
}

// One displayed frame in one call: the source posed at the frame (its whole part when the
// playhead is between frames), the character retargeted, held on its planted feet and put on
// the floor, the partner posed. Each is posed in its own display's space; the studio places the
// displays. The studio then reads rig.positions() and each model's poseView(). Answers
// {ground: the floor guard's result or null, building: how far a ground curve being built has
// come (0..1), or null}.
val refreshFrame(SourceRigHandle* rig, CharacterModel* character, SourceRigHandle* partnerRig,
                 CharacterModel* partner, double frame, bool inPlace, const val& floor) {
  FrameStage stage = stageOf(rig, character, partnerRig, partner, inPlace, floor);
  takeforge::refreshFrame(stage, wholeFrame(frame));
  frameArraysChanged(rig, character, partner);
  val out = val::object();
  out.set("ground", groundToJs(stage.lastGround));
  out.set("building", stage.groundProgress ? val(*stage.groundProgress) : val::null());
  return out;
}

// The character alone retargeted to the source as it is posed now (at rest without one), for
// scripts; the partner is left as it is.
void retarget(SourceRigHandle* rig, CharacterModel* character) {
  FrameStage stage = stageOf(rig, character, nullptr, nullptr, false, val::undefined());
  rePose(stage, 0);
  frameArraysChanged(nullptr, character, nullptr);
}

}  // namespace

FrameStage stageOf(SourceRigHandle* rig, CharacterModel* character, SourceRigHandle* partnerRig,
                   CharacterModel* partner, bool inPlace, const val& floor) {
  FrameStage stage;
  stage.rig = rig ? &rig->engineRig() : nullptr;
  stage.character = character ? character->engineCharacter() : nullptr;
  stage.partnerRig = partnerRig ? &partnerRig->engineRig() : nullptr;
  stage.partner = partner ? partner->engineCharacter() : nullptr;
  stage.inPlace = inPlace;
  if (!present(floor)) return stage;
  stage.floor.on = floor["on"].as<bool>();
  stage.floor.freeAbove = floor["freeAbove"].as<double>();
  const val budget = floor["budgetMs"];
  if (present(budget)) stage.floor.budgetMs = budget.as<double>();
  stage.fixFeet = floor["fixFeet"].as<bool>();
  stage.contacts = contactsOf(floor["contacts"]);
  stage.partnerContacts = contactsOf(floor["partnerContacts"]);
  return stage;
}

}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_frame) {
  emscripten::function("refreshFrame", &takeforge::wasm::refreshFrame,
                       emscripten::allow_raw_pointers());
  emscripten::function("retarget", &takeforge::wasm::retarget, emscripten::allow_raw_pointers());
}
