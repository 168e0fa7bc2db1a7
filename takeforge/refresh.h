// One displayed frame of the studio: the selected take's skeleton posed, the character put into
// its pose, and the partner of a two-person take beside it, in one call. The studio then only
// copies the resulting positions and matrices into its view.
#pragma once

#include "character.h"
#include "retarget.h"
#include "source_rig.h"

namespace takeforge {

// What one frame poses. Pointers are borrowed from their owners for the call; any may be null.
// Each is posed in its own display's space; where the displays stand is the viewer's concern.
struct FrameStage {
  SourceRig* rig = nullptr;         // the selected take's skeleton
  Character* character = nullptr;   // the character on screen
  SourceRig* partnerRig = nullptr;  // the other person of a paired take
  Character* partner = nullptr;     // shown beside the character
  bool inPlace = false;             // source roots held at their start in X and Z
};

// Poses the source at the frame, then the character and the partner (rePose).
void refreshFrame(FrameStage& stage, long long frame);

// The character half of a frame: the character retargeted to the source as it is posed now,
// or at rest without a source; then the partner. Nothing without a character.
void rePose(FrameStage& stage, long long frame);

// The partner at min(frame, its last frame), retargeted with an empty pose-fix record; only
// while there is a source to pair it with.
void posePartner(FrameStage& stage, long long frame);

}  // namespace takeforge
