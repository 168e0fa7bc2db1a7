// The studio's one call per displayed frame, and the character alone retargeted for scripts.
#include <emscripten/bind.h>

#include "characters.h"
#include "convert.h"
#include "refresh.h"
#include "takes.h"

namespace takeforge::wasm {
namespace {

FrameStage frameStage(SourceRigHandle* rig, CharacterModel* character, SourceRigHandle* partnerRig,
                      CharacterModel* partner, bool inPlace) {
  FrameStage stage;
  stage.rig = rig ? &rig->engineRig() : nullptr;
  stage.character = character ? character->engineCharacter() : nullptr;
  stage.partnerRig = partnerRig ? &partnerRig->engineRig() : nullptr;
  stage.partner = partner ? partner->engineCharacter() : nullptr;
  stage.inPlace = inPlace;
  return stage;
}

// Leaves every array the view reads up to date: the source's joint positions, the character's
// and the partner's matrices.
void frameArraysChanged(SourceRigHandle* rig, CharacterModel* character, CharacterModel* partner) {
  if (rig) rig->positionsChanged();
  if (character) character->poseChanged();
  if (partner) partner->poseChanged();
}

// One displayed frame in one call: the source posed at the frame (its whole part when the
// playhead is between frames), the character retargeted, the partner posed. Each is posed in
// its own display's space; the studio places the displays. The studio then reads
// rig.positions() and each model's poseView().
void refreshFrame(SourceRigHandle* rig, CharacterModel* character, SourceRigHandle* partnerRig,
                  CharacterModel* partner, double frame, bool inPlace) {
  FrameStage stage = frameStage(rig, character, partnerRig, partner, inPlace);
  takeforge::refreshFrame(stage, wholeFrame(frame));
  frameArraysChanged(rig, character, partner);
}

// The character alone retargeted to the source as it is posed now (at rest without one), for
// scripts; the partner is left as it is.
void retarget(SourceRigHandle* rig, CharacterModel* character) {
  FrameStage stage = frameStage(rig, character, nullptr, nullptr, false);
  rePose(stage, 0);
  frameArraysChanged(nullptr, character, nullptr);
}

}  // namespace
}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_frame) {
  emscripten::function("refreshFrame", &takeforge::wasm::refreshFrame,
                       emscripten::allow_raw_pointers());
  emscripten::function("retarget", &takeforge::wasm::retarget, emscripten::allow_raw_pointers());
}
