/*
 * Holds planted feet in place and sets their soles on the floor by turning leg and toe bones.
 * applyFootPlant averages where retargeting puts a foot over its whole plant, keeps that anchor in
 * c.ground.plants and moves the ankle towards it with solveLeg. pinPlantedSoles then corrects the
 * height, and holdAnkleTargets puts the ankle back over the horizontal target stored for the same
 * frame. Corrections on planted feet are scaled by footPlantWeight, so they ease in and out at the
 * ends of a plant.
 */
#include "footplant.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lowest.h"
#include "numbers.h"

namespace takeforge {

namespace {

constexpr PerSide<int> UP_LEG = {LEFT_UP_LEG, RIGHT_UP_LEG};
constexpr PerSide<int> LEG = {LEFT_LEG, RIGHT_LEG};
constexpr PerSide<int> FOOT = {LEFT_FOOT, RIGHT_FOOT};
constexpr PerSide<int> TOE = {LEFT_TOE, RIGHT_TOE};

Vec3 bonePos(const Character& c, int bone) {
  return Vec3(c.scene->nodes[c.bones[bone].obj].world[3]);
}

Quat boneWorldRotation(const Character& c, int bone) {
  return rotationOf(c.scene->nodes[c.bones[bone].obj].world);
}

Quat parentWorldRotation(const Character& c, int bone) {
  const int parent = c.scene->nodes[c.bones[bone].obj].parent;
  // A bone without a parent node hangs under the character's group, whose rotation takes the
  // parent's place.
  return parent >= 0 ? rotationOf(c.scene->nodes[parent].world) : c.group.rotation;
}

// The bone's local rotation set so that its world rotation becomes `world`.
void setWorldRotation(Character& c, int bone, const Quat& world) {
  // World rotation is parent times local, so the parent's inverse goes on the left.
  const Quat local = glm::normalize(glm::inverse(parentWorldRotation(c, bone)) * world);
  // A degenerate parent or target can give NaN here. The bone then keeps its rotation instead of
  // spreading NaN to its whole subtree.
  if (!std::isfinite(local.w) || !std::isfinite(local.x) || !std::isfinite(local.y) ||
      !std::isfinite(local.z)) {
    return;
  }
  c.scene->nodes[c.bones[bone].obj].rotation = local;
  updateSubtreeWorld(*c.scene, c.bones[bone].obj);
}

void swing(Character& c, int bone, const Vec3& from, const Vec3& to) {
  // A vector this short has no usable direction to aim from or to.
  if (glm::length(from) < 1e-6 || glm::length(to) < 1e-6) return;
  worldAimDelta(c, bone, from, to);
}

// Every local transform of both skeletons, to put them back exactly after posing other frames.
struct SavedPose {
  std::vector<Vec3> localPos, worldPos;
  std::vector<Quat> localRot, worldRot;
  std::vector<BoneTransform> nodes;
};

SavedPose savePose(const SourceRig& rig, const Character& c) {
  SavedPose s{rig.localPos, rig.worldPos, rig.localRot, rig.worldRot, {}};
  for (const SceneNode& n : c.scene->nodes) s.nodes.push_back({n.translation, n.rotation, n.scale});
  return s;
}

void restorePose(SourceRig& rig, Character& c, SavedPose& s) {
  // The saved arrays are moved out, so a SavedPose can be put back only once.
  rig.localPos = std::move(s.localPos);
  rig.worldPos = std::move(s.worldPos);
  rig.localRot = std::move(s.localRot);
  rig.worldRot = std::move(s.worldRot);
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    c.scene->nodes[i].translation = s.nodes[i].p;
    c.scene->nodes[i].rotation = s.nodes[i].q;
    c.scene->nodes[i].scale = s.nodes[i].s;
  }
  // Only local node transforms were saved, so the world matrices have to be worked out again from
  // them.
  updateCharacterWorld(c);
}

PlantRecord buildPlantRecord(Character& c, Side side, const FrameSpan& span,
                             const FootPlantContext& ctx) {
  SourceRig& rig = *ctx.rig;
  const int foot = c.slotToBone[FOOT[side]];
  const int toe = c.slotToBone[TOE[side]];
  const int hips = c.slotToBone[HIPS];
  const double ft = rig.clip ? rig.clip->frameTime : 0;
  SavedPose saved = savePose(rig, c);
  PlantRecord rec;
  rec.a = span[0];
  rec.b = span[1];
  std::vector<Vec3> footTrack, toeTrack;
  std::vector<double> weights;
  // Replays the whole plant through the rig and the character, which costs a retarget per frame;
  // the caller keeps the record so that this happens once per plant. Foot and hips slots must be
  // filled.
  for (int f = span[0]; f <= span[1]; ++f) {
    poseSource(rig, f, false);
    retarget(c, rig, ctx.adjust ? *ctx.adjust : NO_ADJUST);
    footTrack.push_back(bonePos(c, foot));
    if (toe >= 0) toeTrack.push_back(bonePos(c, toe));
    const Vec3 h = bonePos(c, hips);
    rec.hipsX.push_back(h.x);
    rec.hipsZ.push_back(h.z);
    // The small minimum keeps the sum of weights above zero, while frames at the edges of the
    // plant still count for little.
    weights.push_back(std::max(1e-3, footPlantWeight(*ctx.det, side, f, ft)));
  }
  restorePose(rig, c, saved);
  // Weighted mean position and root mean square distance from it: two equally weighted points 0.02
  // apart give a spread of 0.01.
  auto meanAndSpread = [&weights](const std::vector<Vec3>& track) {
    Vec3 mean(0.0);
    double total = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
      mean += track[i] * weights[i];
      total += weights[i];
    }
    mean /= total;
    double sq = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
      const Vec3 d = track[i] - mean;
      sq += weights[i] * glm::dot(d, d);
    }
    return std::make_pair(mean, std::sqrt(sq / total));
  };
  const auto [footMean, footSpread] = meanAndSpread(footTrack);
  rec.anchor = footMean;
  rec.spread = footSpread;
  if (!toeTrack.empty()) {
    const auto [toeMean, toeSpread] = meanAndSpread(toeTrack);
    // The joint that wanders less becomes the pivot, as when the heel rises over resting toes. On
    // a tie the ankle stays the pivot.
    if (toeSpread < footSpread) {
      rec.toePivot = true;
      rec.anchor = toeMean;
      rec.spread = toeSpread;
    }
  }
  return rec;
}

// Bends curled-down toes up towards level with the crease; returns the bend in degrees.
double flattenToes(Character& c, Side side, double w) {
  const int foot = c.slotToBone[FOOT[side]];
  const int toe = c.slotToBone[TOE[side]];
  if (foot < 0 || toe < 0) return 0;
  const VertexClusters& toes = toeClusters(c, side);
  if (toes.clusters.empty()) return 0;
  const Vec3 toeJoint = bonePos(c, toe);
  Vec3 fw = toeJoint - bonePos(c, foot);
  fw.y = 0;
  // A foot pointing straight up or down has no horizontal heading, so no hinge can be set.
  if (glm::dot(fw, fw) < 1e-10) return 0;
  fw = glm::normalize(fw);
  // Forward crossed with up, in this order, makes a positive angle raise the toe tips.
  const Vec3 hinge = glm::normalize(glm::cross(fw, Vec3(0, 1, 0)));
  const Scene& scene = *c.scene;
  SkinScratch& skin = c.ground.floor.skin;
  std::vector<double> ahead = coordinatesAlong(scene, skin, toes, fw);
  for (double& x : ahead) x -= glm::dot(toeJoint, fw);
  const double maxFwd = *std::max_element(ahead.begin(), ahead.end());
  if (!(maxFwd > 1e-4)) return 0;
  std::vector<char> isTip(ahead.size());
  // Clusters beyond half of the furthest forward reach are the tip, the others the crease: with a
  // reach of 0.06 the border lies at 0.03.
  for (std::size_t i = 0; i < ahead.size(); ++i) isTip[i] = ahead[i] > 0.5 * maxFwd;
  const std::array<VertexClusters, 2> parts = splitClusters(toes, isTip);
  const VertexClusters& tip = parts[0];
  const VertexClusters& crease = parts[1];
  if (tip.clusters.empty() || crease.clusters.empty()) return 0;
  auto gap = [&] {
    return lowestOfClusters(scene, skin, tip) - lowestOfClusters(scene, skin, crease);
  };
  const double gap0 = gap();
  // Negative means that the tip is lower than the crease. Level or raised toes are left as they
  // are.
  if (!(gap0 < -1e-4)) return 0;
  // The share of the droop that may remain: a gap of -0.02 at w = 0.5 aims for -0.01, and w = 1
  // for level.
  const double target = gap0 * (1 - w);
  const Quat start = boneWorldRotation(c, toe);
  auto bend = [&](double deg) {
    // Every trial turns from the starting rotation, so the angles tried do not add up.
    setWorldRotation(c, toe, glm::angleAxis(deg * DEG, hinge) * start);
    return gap();
  };
  // If even the limit is not enough, the toes stay bent at the limit.
  if (bend(TOE_LIMIT_DEG) < target) return TOE_LIMIT_DEG;
  double lo = 0;
  double hi = TOE_LIMIT_DEG;
  // Bisection in which hi always reaches the target and lo does not, so the result is close to the
  // smallest bend that suffices.
  for (int step = 0; step < 18; ++step) {
    const double mid = (lo + hi) / 2;
    (bend(mid) >= target ? hi : lo) = mid;
  }
  // The last angle tried may have been a rejected one, so the toes are posed once more at hi.
  bend(hi);
  return hi;
}

}  // namespace

double solePinFade(double h) {
  // 1 up to PIN_FULL, 0 from PIN_NONE on and linear between, then smoothed. A sole high above the
  // floor is thus not dragged down.
  const double e = h <= PIN_FULL   ? 1.0
                   : h >= PIN_NONE ? 0.0
                                   : 1 - (h - PIN_FULL) / (PIN_NONE - PIN_FULL);
  return smoothstep(e);
}

double footPlantWeight(const ContactsRecord& record, Side side, long long f, double frameTime) {
  const FrameSpan* plant = plantContaining(record.spans[side], f);
  if (!plant) return 0;
  // Without a usable frame time, 30 frames per second are assumed.
  const double ft = frameTime > 0 ? frameTime : 1.0 / 30;
  const long long a = (*plant)[0];
  const long long b = (*plant)[1];
  const long long n = b - a + 1;
  // Length of the ease in frames, at most a quarter of the plant and at least 1. If R is 2, the
  // first three frames enter smoothstep with 1/3, 2/3 and 1.
  const double R = std::max(1.0, std::min(std::floor(PLANT_EDGE_SECONDS / ft + 0.5),
                                          std::floor(static_cast<double>(n) / 4)));
  // A plant that starts at frame 0 or lasts to the final frame does not ease at that end, as the
  // clip has no free frames there to blend with.
  const double in = a == 0 ? 1.0 : static_cast<double>(f - a + 1) / (R + 1);
  const double out = b >= record.F - 1 ? 1.0 : static_cast<double>(b - f + 1) / (R + 1);
  return smoothstep(std::min({1.0, in, out}));
}

std::optional<LegSolve> solveLeg(Character& c, Side side, const Vec3& target) {
  const int up = c.slotToBone[UP_LEG[side]];
  const int leg = c.slotToBone[LEG[side]];
  const int foot = c.slotToBone[FOOT[side]];
  if (up < 0 || leg < 0 || foot < 0) return std::nullopt;
  const Vec3 S = bonePos(c, up);
  const Vec3 K = bonePos(c, leg);
  const Vec3 A = bonePos(c, foot);
  const double a = glm::length(S - K);
  const double b = glm::length(K - A);
  // A thigh or shin without length leaves no triangle to solve.
  if (a < 1e-5 || b < 1e-5) return std::nullopt;
  const Quat footWorld = boneWorldRotation(c, foot);
  const double reach = glm::length(target - S);
  // Keeps the distance within what two bones of lengths a and b can span, just short of a fully
  // straight or fully folded leg. If it was changed, the result is marked as clamped.
  const double c2 = std::clamp(reach, std::abs(a - b) + REACH_EPS, a + b - REACH_EPS);
  LegSolve result{c2 != reach};
  if (c2 < 1e-6 || !(reach > 0)) return std::nullopt;
  const Vec3 d = (target - S) / reach;
  const Vec3 SA = A - S;
  // Normal of the plane in which the leg bends now. It vanishes for a straight leg, so the toe
  // direction below adds a small hint of which way the knee should point.
  Vec3 n = glm::cross(K - S, SA);
  const int toe = c.slotToBone[TOE[side]];
  if (toe >= 0) {
    Vec3 fwd = bonePos(c, toe) - A;
    // Removes the part of the toe direction along the leg, which says nothing about where the knee
    // goes.
    fwd -= SA * (glm::dot(fwd, SA) / std::max(glm::dot(SA, SA), 1e-12));
    if (glm::dot(fwd, fwd) > 1e-12) n += glm::cross(glm::normalize(fwd) * (POLE_HINT * a), SA);
  }
  // The knee turns about an axis square to the target direction, so that the ankle lands on
  // the target even when it lies off the leg's current bend plane.
  n -= d * glm::dot(n, d);
  if (glm::dot(n, n) < 1e-14) return std::nullopt;
  n = glm::normalize(n);
  // Law of cosines for the angle at the hip joint: a = b = 0.4 and c2 = 0.4 give 0.5, a thigh
  // turned 60 degrees away from the target line.
  const double cosU = std::clamp((a * a + c2 * c2 - b * b) / (2 * a * c2), -1.0, 1.0);
  const Vec3 kneeDir = glm::angleAxis(-std::acos(cosU), n) * d;
  const Vec3 newKnee = S + kneeDir * a;
  swing(c, up, K - S, newKnee - S);
  // A foot hung elsewhere than under the shin is brought to the shin's end after each turn.
  followChainEnds(c);
  // Knee and ankle moved with the thigh, so both are read again before the shin is aimed.
  const Vec3 K2 = bonePos(c, leg);
  const Vec3 A2 = bonePos(c, foot);
  swing(c, leg, A2 - K2, S + d * c2 - K2);
  // Gives the foot the world rotation it had before the solve, so bending the leg does not tilt
  // the sole.
  setWorldRotation(c, foot, footWorld);
  followChainEnds(c);
  return result;
}

std::string adjustSignature(const PoseAdjust& adjust) {
  std::string sig;
  // Slots in name order, as the keys of a record sorted.
  std::vector<std::pair<std::string_view, int>> named;
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (adjust.q[s]) named.emplace_back(SLOTS[s], s);
  }
  // Sorting makes the text depend on the slot names, not on their numbering.
  std::sort(named.begin(), named.end());
  for (const auto& [name, s] : named) {
    const Quat& q = *adjust.q[s];
    sig += std::string(name);
    for (double v : {q.x, q.y, q.z, q.w}) sig += fixedDecimals(v, 5);
  }
  if (adjust.hipsPos) {
    sig += 'h';
    for (double v : {adjust.hipsPos->x, adjust.hipsPos->y, adjust.hipsPos->z})
      sig += fixedDecimals(v, 5);
  }
  return sig;
}

PerSide<std::optional<FootHold>> applyFootPlant(Character& c, std::optional<double> strength,
                                                const FootPlantContext& ctx) {
  PerSide<std::optional<FootHold>> result;
  const double s = std::clamp(strength.value_or(100.0) / 100.0, 0.0, 1.0);
  if (!(s > 0) || !c.scene || !hasPlants(ctx.det.get()) || !ctx.rig || !ctx.frame ||
      c.slotToBone[HIPS] < 0) {
    return result;
  }
  PlantCache& cache = c.ground.plants;
  const std::string sig = adjustSignature(ctx.adjust ? *ctx.adjust : NO_ADJUST);
  // Plant records depend on contacts, rig, clip and pose adjustment. A change in any of these
  // starts an empty cache, otherwise feet would be held at anchors from another motion.
  if (!sameObject(cache.contacts, ctx.det) || cache.rig != ctx.rig ||
      !sameObject(cache.clip, ctx.rig->clip) || cache.adjustSig != sig) {
    cache = PlantCache{ctx.det, ctx.rig, ctx.rig->clip, sig, {}, {}};
  }
  const long long f = *ctx.frame;
  const double ft = ctx.rig->clip ? ctx.rig->clip->frameTime : 0;
  for (Side side : {LEFT, RIGHT}) {
    const int foot = c.slotToBone[FOOT[side]];
    if (foot < 0) continue;
    const FrameSpan* plant = plantContaining(ctx.det->spans[side], f);
    if (!plant) continue;
    const double w = footPlantWeight(*ctx.det, side, f, ft) * s;
    if (!(w > 0)) continue;
    // Plants of one side do not overlap, so side and first frame name a plant.
    const std::string key = SIDE_KEYS[side] + std::to_string((*plant)[0]);
    auto it = cache.plants.find(key);
    if (it == cache.plants.end()) {
      it = cache.plants.emplace(key, buildPlantRecord(c, side, *plant, ctx)).first;
    }
    const PlantRecord& rec = it->second;
    const Vec3 P = bonePos(c, c.slotToBone[HIPS]);
    const std::size_t at = static_cast<std::size_t>(f - rec.a);
    // The anchor was measured with the hips where retargeting put them. If they were at x = 0.10
    // on this frame and are now at 0.12, an anchor at 0.30 becomes 0.32, so the foot follows a
    // sideways shift of the body.
    const double ax = rec.anchor.x + P.x - rec.hipsX[at];
    const double az = rec.anchor.z + P.z - rec.hipsZ[at];
    const int pivot = rec.toePivot ? c.slotToBone[TOE[side]] : foot;
    const Vec3 V = bonePos(c, pivot);
    const Vec3 move((ax - V.x) * w, (rec.anchor.y - V.y) * w, (az - V.z) * w);
    // The offset is measured at the pivot but applied to the ankle: the foot keeps its rotation in
    // the solve, so its toe joint shifts along with it.
    const Vec3 target = bonePos(c, foot) + move;
    // Stored together with the frame, so that holdAnkleTargets can tell a current target from an
    // old one.
    cache.ankleTarget[side] = std::make_pair(f, target);
    const std::optional<LegSolve> solved = solveLeg(c, side, target);
    result[side] = FootHold{rec.toePivot, w, glm::length(move), solved && solved->clamped};
  }
  return result;
}

void holdAnkleTargets(Character& c, long long frame) {
  for (Side side : {LEFT, RIGHT}) {
    const auto& held = c.ground.plants.ankleTarget[side];
    const int foot = c.slotToBone[FOOT[side]];
    if (!held || held->first != frame || foot < 0) continue;
    const Vec3 A = bonePos(c, foot);
    // Only x and z come from the stored target. The ankle's present height is kept, so a sole pin
    // made before is not undone.
    const Vec3 T(held->second.x, A.y, held->second.z);
    if (glm::dot(T - A, T - A) > 1e-12) solveLeg(c, side, T);
  }
}

PerSide<std::optional<SolePin>> pinPlantedSoles(Character& c, std::optional<double> strength,
                                                const SolePinContext& ctx) {
  PerSide<std::optional<SolePin>> result;
  const double s = std::clamp(strength.value_or(100.0) / 100.0, 0.0, 1.0);
  if (!(s > 0) || !c.scene || !hasPlants(ctx.det) || !ctx.frame) return result;
  for (Side side : {LEFT, RIGHT}) {
    const int foot = c.slotToBone[FOOT[side]];
    if (foot < 0 || footParts(footVertices(c), side).empty()) continue;
    const double w = footPlantWeight(*ctx.det, side, *ctx.frame, ctx.frameTime) * s;
    if (!(w > 0)) {
      const double lowest = lowestOfFoot(c, side);
      // A foot that is not planted is only lifted out of the floor, never pulled down, and then by
      // its full depth whatever the strength.
      if (!(lowest < -1e-4)) continue;
      const std::optional<LegSolve> solved =
          solveLeg(c, side, bonePos(c, foot) + Vec3(0, -lowest, 0));
      result[side] = SolePin{0, -lowest, 0, solved && solved->clamped, true};
      continue;
    }
    SolePin pin;
    // Toes are bent before the height is measured, because bending them changes the lowest point
    // of the foot.
    pin.toeDeg = flattenToes(c, side, w);
    const double h = lowestOfFoot(c, side);
    if (!std::isfinite(h)) continue;
    const double fade = solePinFade(h);
    pin.w = w * fade;
    // A sunk sole is raised completely, a floating one lowered only in part: h = 0.01 with w = 0.5
    // and fade = 1 gives -0.005.
    pin.dy = h < 0 ? -h : -h * w * fade;
    if (std::abs(pin.dy) > 1e-5) {
      const std::optional<LegSolve> solved =
          solveLeg(c, side, bonePos(c, foot) + Vec3(0, pin.dy, 0));
      pin.clamped = solved && solved->clamped;
    }
    result[side] = pin;
  }
  return result;
}

void standPlantedFeet(Character& c, const SolePinContext& ctx) {
  // The context must have a frame. The sole pin works from ankles already over their targets, and
  // the second hold takes back any sideways shift left by its leg solve.
  holdAnkleTargets(c, *ctx.frame);
  pinPlantedSoles(c, 100.0, ctx);
  holdAnkleTargets(c, *ctx.frame);
}

}  // namespace takeforge
