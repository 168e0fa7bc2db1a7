/*
 * Poses the source skeleton first and then retargets the character from it, since retargeting
 * reads the pose the rig currently holds. The partner follows the same frame number on its own
 * rig.
 */
#include "refresh.h"

#include <algorithm>

namespace takeforge {

namespace {

// No control fills the pose-fix record: every retarget here gets it empty.
const PoseAdjust NO_ADJUST;

long long frameCount(const SourceRig& rig) {
  return rig.clip ? static_cast<long long>(rig.clip->frames.rows()) : 0;
}

}  // namespace

void refreshFrame(FrameStage& stage, long long frame) {
  if (stage.rig) poseSource(*stage.rig, frame, stage.inPlace);
  rePose(stage, frame);
}

void rePose(FrameStage& stage, long long frame) {
  if (!stage.character) return;
  if (stage.rig) {
    retarget(*stage.character, *stage.rig, NO_ADJUST);
  } else {
    restPose(*stage.character);
  }
  posePartner(stage, frame);
}

void posePartner(FrameStage& stage, long long frame) {
  if (!stage.partner || !stage.partnerRig || !stage.rig) return;
  const long long last = frameCount(*stage.partnerRig) - 1;
  // A partner without frames is left as it is; otherwise 100 frames asked for frame 150 show frame
  // 99.
  if (last < 0) return;
  poseSource(*stage.partnerRig, std::clamp(frame, 0LL, last), stage.inPlace);
  retarget(*stage.partner, *stage.partnerRig, NO_ADJUST);
}

}  // namespace takeforge
