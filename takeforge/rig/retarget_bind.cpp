/*
 * Measures, in the bind pose, how a character's slots are to follow a source rig. computeAux walks
 * the slots mapped on both sides, looks for a joint and a bone to aim at, and stores that
 * direction in the bone's own space with the bind rotations; some slots without a target store the
 * rotations alone. The hips get a body frame and a height ratio instead. The slot map and bind
 * positions must be settled before binding, since the records are derived from them.
 */
#include "retarget_bind.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace takeforge {
namespace {

constexpr std::array<bool, SLOT_COUNT> ORIENT_FALLBACK = [] {
  std::array<bool, SLOT_COUNT> out{};
  for (std::string_view s : ORIENT_FALLBACK_SLOTS) out[knownSlot(s)] = true;
  return out;
}();

// The source head's end and the character head's tip, when both exist and point the same way
// within HEAD_TIP_AGREE_DEG: a source node and a bone index.
std::optional<std::pair<int, int>> agreeingHeadTips(const Character& c, const SourceRig& src) {
  const int srcHead = src.srcSlots[HEAD];
  const int head = c.slotToBone[HEAD];
  if (srcHead < 0 || head < 0 || !src.clip) return std::nullopt;
  int srcTip = -1;
  for (int child : src.clip->nodes[srcHead].children) {
    if (src.clip->nodes[child].isEnd || isHeadTipName(src.clip->nodes[child].name)) {
      srcTip = child;
      break;
    }
  }
  int tip = -1;
  for (int child : c.scene->nodes[c.bones[head].obj].children) {
    if (child < 0 || static_cast<std::size_t>(child) >= c.boneOfNode.size()) continue;
    const int b = c.boneOfNode[child];
    if (b >= 0 && isHeadTipName(c.bones[b].name)) {
      tip = b;
      break;
    }
  }
  if (srcTip < 0 || tip < 0) return std::nullopt;
  const Vec3 srcDir = src.boneMap[srcTip].offset;
  const Vec3 tipDir = c.bones[tip].bindWorldP - c.bones[head].bindWorldP;
  // A zero vector would normalize to NaN, which makes the < test below false and so would let the
  // pair through.
  if (glm::length(srcDir) == 0 || glm::length(tipDir) == 0) return std::nullopt;
  // A smaller dot product is a wider angle: at 5 degrees the limit is about 0.9962, so tips 4
  // degrees apart (0.9976) pass and tips 6 degrees apart (0.9945) do not.
  if (glm::dot(glm::normalize(srcDir), glm::normalize(tipDir)) <
      std::cos(HEAD_TIP_AGREE_DEG * DEG)) {
    return std::nullopt;
  }
  return std::pair{srcTip, tip};
}

// The body frame of the bind pose: columns left, up and forward, forward settled by the left
// foot when it has a toe.
std::optional<Quat> hipsBasis(const Character& c) {
  if (c.slotToBone[HIPS] < 0 || c.slotToBone[LEFT_UP_LEG] < 0 || c.slotToBone[RIGHT_UP_LEG] < 0) {
    return std::nullopt;
  }
  int upRef = -1;
  // The first mapped slot going up the trunk sets the up direction; the neck serves only when no
  // spine slot has a bone.
  for (int s : {SPINE, SPINE1, SPINE2, NECK}) {
    if (c.slotToBone[s] >= 0) {
      upRef = s;
      break;
    }
  }
  if (upRef < 0) return std::nullopt;
  const Vec3 hips = *bindPosOf(c, HIPS);
  const Vec3 up = glm::normalize(*bindPosOf(c, upRef) - hips);
  const Vec3 side = glm::normalize(*bindPosOf(c, LEFT_UP_LEG) - *bindPosOf(c, RIGHT_UP_LEG));
  Vec3 fwd = glm::normalize(glm::cross(side, up));
  Vec3 ref(0, 0, 1);
  if (c.slotToBone[LEFT_FOOT] >= 0 && c.slotToBone[LEFT_TOE] >= 0) {
    Vec3 d = *bindPosOf(c, LEFT_TOE) - *bindPosOf(c, LEFT_FOOT);
    d.y = 0;
    if (glm::length(d) > 1e-3) ref = d;
  }
  // Swapped thigh slots turn the cross product backwards, so the reference decides the sign. With
  // left on +X and up on +Y it is +Z, which agrees with the default reference.
  if (glm::dot(fwd, ref) < 0) fwd = -fwd;
  // Rebuilt from up and forward, because the thigh line need not be square to the spine, and a
  // negated forward beside the old side would give a mirrored frame that no quaternion can hold.
  const Vec3 side2 = glm::normalize(glm::cross(up, fwd));
  return glm::normalize(glm::quat_cast(glm::dmat3(side2, up, fwd)));
}

}  // namespace

void bindCharacter(Character& character, SourceRig* sourceRig) {
  computeAux(character, sourceRig);
  computeHipRatio(character, sourceRig);
}

void computeAux(Character& c, const SourceRig* src) {
  // Cleared first, so that a slot skipped below keeps no record from an earlier rig or map.
  for (std::optional<AuxRecord>& a : c.aux) a.reset();
  c.hipsBindBasisQ.reset();
  c.chainEnds = detachedChainEnds(c);
  if (!src) return;
  for (int s : SLOT_ORDER_INDEXES) {
    const int bone = c.slotToBone[s];
    if (bone < 0 || src->srcSlots[s] < 0) continue;
    const CharacterBone& b = c.bones[bone];
    AuxRecord orient;
    orient.orientFallback = true;
    orient.srcBindWQinv = glm::inverse(src->srcBindWorldQ[s]);
    orient.tgtBindWQ = b.bindWorldQ;

    const AimSlots& aim = AIM_BY_SLOT[s];
    int aimJoint = -1;
    int aimBoneIdx = -1;
    int aimSlot = -1;
    if (aim.ownTip) {
      if (auto tips = agreeingHeadTips(c, *src)) std::tie(aimJoint, aimBoneIdx) = *tips;
    } else {
      // The first target present on both sides wins, so a joint missing from either skeleton
      // passes the aim on to the next candidate.
      for (int t : aim.targets) {
        if (t >= 0 && c.slotToBone[t] >= 0 && src->srcSlots[t] >= 0) {
          aimSlot = t;
          aimJoint = src->srcSlots[t];
          aimBoneIdx = c.slotToBone[t];
          break;
        }
      }
    }
    if (aimJoint < 0) {
      if (ORIENT_FALLBACK[s]) c.aux[s] = orient;
      continue;
    }
    const Vec3 from = *bindPosOf(c, s);
    const Vec3 to = aimSlot >= 0 ? *bindPosOf(c, aimSlot) : c.bones[aimBoneIdx].bindWorldP;
    const Vec3 d = to - from;
    // This is a squared length, so it skips ends closer than 0.00001. Two slots sharing one bone
    // give zero here and leave the slot without a record.
    if (glm::dot(d, d) < 1e-10) continue;
    AuxRecord rec;
    rec.srcAim = aimJoint;
    // Stored in bone space, so that any later world rotation of the bone turns it into the current
    // aim. A bone bound at 90 degrees about Z with its target along world +Y stores +X.
    rec.dirLocal = glm::inverse(b.bindWorldQ) * glm::normalize(d);
    rec.worldDelta = true;
    rec.srcBindWQinv = orient.srcBindWQinv;
    rec.tgtBindWQ = b.bindWorldQ;
    c.aux[s] = rec;
  }
  c.hipsBindBasisQ = hipsBasis(c);
}

void computeHipRatio(Character& c, SourceRig* src, double characterParentY, double sourceParentY) {
  c.hipRatio = 1;
  if (!src || c.slotToBone[HIPS] < 0) return;
  const int srcHips = src->srcSlots[HIPS];
  if (srcHips < 0) return;
  const double target = bindPosOf(c, HIPS)->y - characterParentY;
  poseSource(*src, 0, false);
  const double source = src->worldPos[srcHips].y - sourceParentY;
  // Hips at 0.9 against a source at 1.2 give 0.75; a source too low to divide by leaves the
  // neutral 1.
  if (source > MIN_SOURCE_HIP_HEIGHT) c.hipRatio = target / source;
}

}  // namespace takeforge
