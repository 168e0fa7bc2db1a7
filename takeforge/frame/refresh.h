// One displayed frame of the studio: the selected take's skeleton posed, the character put into
// its pose, held on its planted feet and placed on the floor, and the partner of a two-person
// take beside it, in one call. The studio then only copies the resulting positions and matrices
// into its view.
#pragma once

#include <memory>
#include <optional>

#include "character.h"
#include "clean.h"
#include "floor.h"
#include "retarget.h"
#include "source_rig.h"

namespace takeforge {

// The floor as the stage shows it.
struct FloorSetup {
  bool on = false;                // off: the character keeps its retargeted height
  double freeAbove = FREE_ABOVE;  // the jump threshold (m)
  // How long one frame may spend building a ground curve; none builds it at once. Until it is
  // built, the floor is found frame by frame.
  std::optional<double> budgetMs;
};

// What one frame poses. Pointers are borrowed from their owners for the call; any may be null.
// Each is posed in its own display's space; where the displays stand is the viewer's concern.
struct FrameStage {
  SourceRig* rig = nullptr;         // the selected take's skeleton
  Character* character = nullptr;   // the character on screen
  SourceRig* partnerRig = nullptr;  // the other person of a paired take
  Character* partner = nullptr;     // shown beside the character
  bool inPlace = false;             // source roots held at their start in X and Z
  // The take's plants (none without feet) and whether its recipe fixes feet, which makes the
  // character hold its own planted feet too.
  std::shared_ptr<const ContactsRecord> contacts;
  std::shared_ptr<const ContactsRecord> partnerContacts;
  bool fixFeet = false;
  FloorSetup floor;
  // The fixes applied on top of the selected take's retarget on every frame; the partner gets
  // none.
  PoseAdjust adjust;

  // Filled by the call: the floor guard's result for the character (none with the floor off),
  // and how far a ground curve being built has come (none when none is being built).
  std::optional<GuardResult> lastGround;
  std::optional<double> groundProgress;
};

// Poses the source at the frame, then the character and the partner (rePose).
void refreshFrame(FrameStage& stage, long long frame);

// The character half of a frame: the character retargeted to the source as it is posed now,
// or at rest without a source, its planted feet held, grounded; then the partner. Nothing
// without a character.
void rePose(FrameStage& stage, long long frame);

// The steps the viewport runs on the stage's character once it is retargeted at the frame: its
// planted feet held, then, with the floor on, the floor guard and the sole pin. Sets lastGround.
// Exports run them on every baked frame, so that a baked frame is the frame shown.
void settleCharacter(FrameStage& stage, long long frame);

// Builds the stage character's ground curve, or goes on building it within the floor budget;
// true once the floor steps can run at once (also with the floor off, or nothing to ground).
// Building poses other frames: the caller poses the frame it wants afterwards.
bool groundReady(FrameStage& stage);

// The partner at min(frame, its last frame), retargeted with an empty pose-fix record and
// grounded; only while there is a source to pair it with.
void posePartner(FrameStage& stage, long long frame);

// A take's plants for the character passes, found on its frames with its plant edits; none
// when the take has no feet.
std::shared_ptr<const ContactsRecord> takeContacts(const BvhData& take, const PlantEdits* edits);

}  // namespace takeforge
