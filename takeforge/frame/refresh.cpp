/*
 * Poses a frame in a fixed order: source skeleton, retarget, planted feet, then the floor. The
 * character and the partner share the grounding path through a Performer, and each keeps its
 * ground curve in its own Character. That curve is built by posing other frames of the take, so
 * the wanted frame has to be posed again before the floor steps run. While a curve is unfinished,
 * the guard works from the single frame instead.
 */
#include "refresh.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "clean_feet.h"
#include "footplant.h"
#include "ground.h"

namespace takeforge {

namespace {

long long frameCount(const SourceRig& rig) {
  return rig.clip ? static_cast<long long>(rig.clip->frames.rows()) : 0;
}

double frameTimeOf(const SourceRig& rig) { return rig.clip ? rig.clip->frameTime : 0; }

// One performer on the stage: its skeleton, character and plants, and whether the character
// holds its planted feet (only the selected take's, when its recipe fixes feet).
struct Performer {
  // Only references are held, so a Performer must not outlive the stage it was made from.
  SourceRig& rig;
  Character& character;
  const std::shared_ptr<const ContactsRecord>& contacts;
  bool holdFeet;
  const PoseAdjust& adjust;
};

void plantCharacter(const Performer& p, long long frame) {
  if (!p.holdFeet || !p.contacts) return;
  applyFootPlant(p.character, 100.0, {p.contacts, &p.rig, frame, &p.adjust});
}

// Source pose, retarget and foot plant: the character as it stands before the floor.
void poseBody(const Performer& p, long long frame, bool inPlace) {
  poseSource(p.rig, frame, inPlace);
  retarget(p.character, p.rig, p.adjust);
  plantCharacter(p, frame);
}

// Unmapped slots are left out and mapped ones carry their bone index, so remapping a slot or
// changing the rest pose gives a different key and the ground curve is rebuilt.
std::string characterSignature(const Character& c) {
  std::string sig;
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (c.slotToBone[s] < 0) continue;
    if (!sig.empty()) sig += ',';
    sig += std::string(SLOTS[s]) + std::to_string(c.slotToBone[s]);
  }
  return sig + (c.tpose ? ":T" : ":A");
}

// The ground curve for the performer's take, built or advanced within the frame's budget;
// none until it is built. `posedElsewhere` is set when building posed other frames.
const std::vector<float>* steadyFor(const Performer& p, const FrameStage& stage,
                                    bool& posedElsewhere, std::optional<double>& progress) {
  GroundCurveCache& cache = p.character.ground.curve;
  // Holds what the curve depends on. The jump threshold is rounded to hundredths, so 0.254 and
  // 0.25 both become 25 and share a curve.
  GroundCurveKey key{p.rig.clip,
                     p.contacts,
                     p.holdFeet,
                     characterSignature(p.character),
                     stage.inPlace,
                     std::llround(stage.floor.freeAbove * 100),
                     adjustSignature(p.adjust)};
  if (cache.key && *cache.key == key) {
    // A matching key without a curve means a build is under way; it falls through and continues.
    if (cache.curve) return &*cache.curve;
  } else {
    // A changed key drops both the old curve and any partial build.
    cache = GroundCurveCache{key, startGroundCurve(static_cast<int>(frameCount(p.rig))), {}};
  }
  const double ft = frameTimeOf(p.rig);
  GroundCurveOptions options;
  options.freeAbove = stage.floor.freeAbove;
  options.det = p.contacts.get();
  options.frameTime = ft;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (stage.floor.budgetMs) {
    // The budget counts from here, so the character and the partner each get all of it.
    deadline = std::chrono::steady_clock::now() +
               std::chrono::microseconds(std::llround(*stage.floor.budgetMs * 1000));
  }
  GroundCurveBuild& build = *cache.build;
  // Frames are measured before any floor step, since poseBody stops at the foot plant. A take
  // without a frame time counts as 30 frames per second.
  const bool done = stepGroundCurve(
      build, p.character, ft > 0 ? 1 / ft : 30, [&](int k) { poseBody(p, k, stage.inPlace); },
      [&](int k) { return plantedFlagsAt(p.contacts.get(), k); }, options, deadline);
  posedElsewhere = true;
  if (!done) {
    // The phase supplies the whole part and the frames done the fraction: phase 1 at frame 50 of
    // 200 gives (1 + 0.25) / 2 = 0.625.
    progress = build.F > 0 ? (build.phase + static_cast<double>(build.next) / build.F) / 2 : 0;
    return nullptr;
  }
  // The curve is moved out before the build that owns it is released. The returned pointer refers
  // into the cache and holds until the key changes.
  cache.curve = std::move(build.steady);
  cache.build.reset();
  return &*cache.curve;
}

// Places the performer's character on the floor (guard, then sole pin).
std::optional<GuardResult> groundCharacter(const Performer& p, FrameStage& stage, long long frame) {
  if (!stage.floor.on) return std::nullopt;
  bool posedElsewhere = false;
  const std::vector<float>* curve = steadyFor(p, stage, posedElsewhere, stage.groundProgress);
  // Building leaves the rig and character on some other frame, even when it has just finished.
  if (posedElsewhere) poseBody(p, frame, stage.inPlace);
  GuardContext ctx;
  ctx.planted = plantedFlagsAt(p.contacts.get(), frame);
  if (curve && !curve->empty()) {
    // Frames past the end of the curve use its last value: with 100 entries, frame 120 reads entry
    // 99.
    ctx.dy = (*curve)[std::min<std::size_t>(static_cast<std::size_t>(frame), curve->size() - 1)];
    // The sole pin places the feet only when the take has plants; otherwise they count here.
    ctx.feetByPin = hasPlants(p.contacts.get());
  } else {
    ctx.freeAbove = stage.floor.freeAbove;
  }
  const GuardResult result = applyFloorGuard(p.character, 100.0, ctx);
  // The record itself decides here, so one without plants still takes the first branch, although
  // its feet were counted by the guard above.
  if (p.contacts) {
    standPlantedFeet(p.character, {p.contacts.get(), frame, frameTimeOf(p.rig)});
  } else {
    holdAnkleTargets(p.character, frame);
  }
  return result;
}

}  // namespace

void refreshFrame(FrameStage& stage, long long frame) {
  if (stage.rig) poseSource(*stage.rig, frame, stage.inPlace);
  rePose(stage, frame);
}

void rePose(FrameStage& stage, long long frame) {
  stage.lastGround.reset();
  stage.groundProgress.reset();
  if (!stage.character) return;
  if (stage.rig) {
    retarget(*stage.character, *stage.rig, stage.adjust);
    settleCharacter(stage, frame);
  } else {
    restPose(*stage.character);
  }
  posePartner(stage, frame);
}

void settleCharacter(FrameStage& stage, long long frame) {
  // Cleared here as well as in rePose, because this can be called on its own and must not leave an
  // earlier frame's result.
  stage.lastGround.reset();
  if (!stage.character || !stage.rig) return;
  const Performer p{*stage.rig, *stage.character, stage.contacts, stage.fixFeet, stage.adjust};
  plantCharacter(p, frame);
  stage.lastGround = groundCharacter(p, stage, frame);
}

bool groundReady(FrameStage& stage) {
  stage.groundProgress.reset();
  if (!stage.floor.on || !stage.character || !stage.rig) return true;
  const Performer p{*stage.rig, *stage.character, stage.contacts, stage.fixFeet, stage.adjust};
  bool posedElsewhere = false;
  return steadyFor(p, stage, posedElsewhere, stage.groundProgress) != nullptr;
}

void posePartner(FrameStage& stage, long long frame) {
  if (!stage.partner || !stage.partnerRig || !stage.rig) return;
  const long long last = frameCount(*stage.partnerRig) - 1;
  if (last < 0) return;
  const long long f = std::clamp(frame, 0LL, last);
  // The partner never holds its feet, so no foot plant step is needed below, and poseBody skips it
  // too while its curve is built.
  const Performer p{*stage.partnerRig, *stage.partner, stage.partnerContacts, false, NO_ADJUST};
  poseSource(p.rig, f, stage.inPlace);
  retarget(p.character, p.rig, p.adjust);
  // The guard's result is dropped, which keeps lastGround about the main character.
  groundCharacter(p, stage, f);
}

std::shared_ptr<const ContactsRecord> takeContacts(const BvhData& take, const PlantEdits* edits) {
  std::optional<ContactsRecord> record = detectContacts(take, edits);
  if (!record) return nullptr;
  return std::make_shared<const ContactsRecord>(std::move(*record));
}

}  // namespace takeforge
