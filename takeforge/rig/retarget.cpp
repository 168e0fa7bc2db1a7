#include "retarget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace takeforge {
namespace {

constexpr std::array<int, 3> SPINE_CHAIN = {SPINE, SPINE1, SPINE2};
constexpr std::array<int, 4> UP_REFERENCES = {SPINE, SPINE1, SPINE2, NECK};
constexpr std::array<int, 4> FLOOR_SLOTS = {LEFT_FOOT, RIGHT_FOOT, LEFT_TOE, RIGHT_TOE};

constexpr std::array<bool, SLOT_COUNT> NOROLL = [] {
  std::array<bool, SLOT_COUNT> out{};
  for (std::string_view s : SPINE_NOROLL_SLOTS) out[knownSlot(s)] = true;
  return out;
}();

const Quat IDENTITY(1, 0, 0, 0);

bool finite(const Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Work storage kept between calls so that a frame allocates nothing once the sizes are known.
// World matrices are brought up to date lazily: a node is recomputed only when its own local
// transform or one of its ancestors changed after its world was last computed.
struct Scratch {
  std::vector<std::uint64_t> localStamp;  // per scene node
  std::vector<std::uint64_t> worldStamp;
  std::uint64_t tick = 0;
  std::vector<Vec3> keptPos;  // the source's local transforms while the facing is measured
  std::vector<Quat> keptRot;
  std::vector<int> chain;  // nodes of the chain being brought up to date
  std::vector<char> done;  // per scene node, in ensureAllWorlds
};

thread_local Scratch scratch;

void beginStamps(const Scene& scene) {
  const std::size_t n = scene.nodes.size();
  if (scratch.localStamp.size() < n) {
    scratch.localStamp.resize(n);
    scratch.worldStamp.resize(n);
  }
  std::fill_n(scratch.localStamp.begin(), n, 0);
  std::fill_n(scratch.worldStamp.begin(), n, 0);
  scratch.tick = 0;
}

void touched(int node) { scratch.localStamp[node] = ++scratch.tick; }

// Brings the world matrices of a chain of nodes up to date, from its top (chain.back(), whose
// parent's world has parentStamp) down to chain.front(); returns the stamp of the front's
// world. Chains are lists rather than recursion because a file's hierarchy may be thousands
// of nodes deep.
std::uint64_t updateChain(Scene& scene, const std::vector<int>& chain, std::uint64_t parentStamp) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    SceneNode& sn = scene.nodes[*it];
    std::uint64_t& stamp = scratch.worldStamp[*it];
    if (stamp < std::max(parentStamp, scratch.localStamp[*it])) {
      sn.world =
          (sn.parent >= 0 ? scene.nodes[sn.parent].world : scene.groupMatrix) * localMatrix(sn);
      stamp = ++scratch.tick;
    }
    parentStamp = stamp;
  }
  return parentStamp;
}

// Brings the node's world matrix up to date; returns the stamp of its world.
std::uint64_t ensureWorld(Scene& scene, int node) {
  std::vector<int>& chain = scratch.chain;
  chain.clear();
  for (int i = node; i >= 0; i = scene.nodes[i].parent) chain.push_back(i);
  return updateChain(scene, chain, 0);
}

// Every node once, each after its parent.
void ensureAllWorlds(Scene& scene) {
  const std::size_t n = scene.nodes.size();
  std::vector<char>& done = scratch.done;
  done.assign(n, 0);
  std::vector<int>& chain = scratch.chain;
  for (std::size_t start = 0; start < n; ++start) {
    chain.clear();
    int i = static_cast<int>(start);
    for (; i >= 0 && !done[i]; i = scene.nodes[i].parent) chain.push_back(i);
    updateChain(scene, chain, i >= 0 ? scratch.worldStamp[i] : 0);
    for (int k : chain) done[k] = 1;
  }
}

// The world rotation of the node's parent as it stands now (the group's for a root).
Quat parentWorldQ(Character& c, int node) {
  Scene& scene = *c.scene;
  const int p = scene.nodes[node].parent;
  if (p < 0) return c.group.rotation;
  ensureWorld(scene, p);
  return rotationOf(scene.nodes[p].world);
}

glm::dmat4 parentWorldMatrix(Character& c, int node) {
  Scene& scene = *c.scene;
  const int p = scene.nodes[node].parent;
  if (p < 0) return scene.groupMatrix;
  ensureWorld(scene, p);
  return scene.nodes[p].world;
}

void setLocalRotation(Scene& scene, int node, const Quat& q) {
  scene.nodes[node].rotation = glm::normalize(q);
  touched(node);
}

Quat withAdjust(const Quat& local, const PoseAdjust& adjust, int slot) {
  return adjust.q[slot] ? local * *adjust.q[slot] : local;
}

int firstPresent(const SlotMap& map, const std::array<int, 4>& slots) {
  for (int s : slots) {
    if (map[s] >= 0) return s;
  }
  return -1;
}

// Left, up and forward of the source's body now, fwd not yet corrected by the facing flag;
// none when a direction degenerates.
struct BodyFrame {
  Vec3 side;
  Vec3 up;
  Vec3 fwd;
};

std::optional<BodyFrame> sourceBodyFrame(const SourceRig& rig, int upRef) {
  const Vec3& hips = rig.worldPos[rig.srcSlots[HIPS]];
  BodyFrame b;
  b.up = glm::normalize(rig.worldPos[rig.srcSlots[upRef]] - hips);
  b.side = glm::normalize(rig.worldPos[rig.srcSlots[LEFT_UP_LEG]] -
                          rig.worldPos[rig.srcSlots[RIGHT_UP_LEG]]);
  b.fwd = glm::normalize(glm::cross(b.side, b.up));
  if (!finite(b.up) || !finite(b.side) || !finite(b.fwd)) return std::nullopt;
  return b;
}

// The source supports a body frame: hips, an up reference and both thighs.
int bodyUpReference(const SourceRig& rig) {
  if (rig.srcSlots[HIPS] < 0 || rig.srcSlots[LEFT_UP_LEG] < 0 || rig.srcSlots[RIGHT_UP_LEG] < 0) {
    return -1;
  }
  return firstPresent(rig.srcSlots, UP_REFERENCES);
}

int measureFacing(SourceRig& rig, int upRef) {
  const int left = rig.srcSlots[LEFT_HAND] >= 0 ? rig.srcSlots[LEFT_HAND] : rig.srcSlots[LEFT_ARM];
  const int right =
      rig.srcSlots[RIGHT_HAND] >= 0 ? rig.srcSlots[RIGHT_HAND] : rig.srcSlots[RIGHT_ARM];
  if (left < 0 || right < 0 || upRef < 0) return 1;

  scratch.keptPos.assign(rig.localPos.begin(), rig.localPos.end());
  scratch.keptRot.assign(rig.localRot.begin(), rig.localRot.end());
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  const long long step = std::max(1LL, frames / FACE_FLIP_SAMPLES);
  long long sampled = 0;
  long long votes = 0;
  for (long long f = 0; f < frames; f += step) {
    poseSource(rig, f, false);
    ++sampled;
    const std::optional<BodyFrame> b = sourceBodyFrame(rig, upRef);
    if (!b) continue;
    const Vec3 guard =
        (rig.worldPos[left] + rig.worldPos[right]) * 0.5 - rig.worldPos[rig.srcSlots[HIPS]];
    if (glm::dot(guard, b->fwd) < 0) ++votes;
  }
  std::copy(scratch.keptPos.begin(), scratch.keptPos.end(), rig.localPos.begin());
  std::copy(scratch.keptRot.begin(), scratch.keptRot.end(), rig.localRot.begin());
  updateWorld(rig);
  return votes * 2 > sampled ? -1 : 1;
}

// Measured once per rig: a rig is never rebuilt in place, so its take cannot change under it.
int cachedFacing(SourceRig& rig, int upRef) {
  if (!rig._facing) rig._facing = measureFacing(rig, upRef);
  return *rig._facing;
}

void resetToRest(Character& c) {
  restPose(c);
  beginStamps(*c.scene);
}

void placeHips(Character& c, SourceRig& rig, const PoseAdjust& adjust) {
  const int hipsBone = c.slotToBone[HIPS];
  const int srcHips = rig.srcSlots[HIPS];
  if (hipsBone < 0 || srcHips < 0) return;
  Scene& scene = *c.scene;
  const CharacterBone& hips = c.bones[hipsBone];
  const int node = hips.obj;

  const int upRef = bodyUpReference(rig);
  if (c.hipsBindBasisQ && upRef >= 0) {
    if (std::optional<BodyFrame> b = sourceBodyFrame(rig, upRef)) {
      if (cachedFacing(rig, upRef) < 0) b->fwd = -b->fwd;
      const Vec3 side2 = glm::normalize(glm::cross(b->up, b->fwd));
      const Quat q = glm::quat_cast(glm::dmat3(side2, b->up, b->fwd));
      const Quat desired = q * glm::inverse(*c.hipsBindBasisQ) * hips.bindWorldQ;
      const Quat local = glm::inverse(parentWorldQ(c, node)) * desired;
      if (finite(local)) setLocalRotation(scene, node, withAdjust(local, adjust, HIPS));
    }
  }

  Vec3 desired = rig.worldPos[srcHips];
  desired.y *= c.hipRatio;
  if (adjust.hipsPos) desired += *adjust.hipsPos;
  const Vec3 local(glm::inverse(parentWorldMatrix(c, node)) * glm::dvec4(desired, 1.0));
  if (finite(local)) {
    scene.nodes[node].translation = local;
    touched(node);
  }
}

// The aim correction: the swing that lays the bone's bind direction (under W) along the
// source bone.
Quat aimCorrection(const Quat& w, const Vec3& dirLocal, Vec3 srcDir) {
  const double len2 = glm::dot(srcDir, srcDir);
  if (!(len2 > MIN_AIM_LENGTH_SQ)) return IDENTITY;
  srcDir /= std::sqrt(len2);
  const Vec3 d = glm::normalize(w * dirLocal);
  if (glm::dot(d, srcDir) < ANTI_PARALLEL_DOT) {
    const Vec3 other = std::fabs(d.x) > 0.9 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
    return glm::angleAxis(glm::pi<double>(), glm::normalize(glm::cross(d, other)));
  }
  return shortestArc(d, srcDir);
}

const ChainEnd* chainEndOf(const Character& c, int slot) {
  for (const ChainEnd& e : c.chainEnds) {
    if (e.slot == slot) return &e;
  }
  return nullptr;
}

// The world rotation a bone keeps from its rest: its rest under its parent, or for a chain end
// its rest under its chain's bone.
Quat restWorldQ(Character& c, const ChainEnd* end, const Quat& parentQ, const Quat& localRestQ) {
  if (!end) return parentQ * localRestQ;
  Scene& scene = *c.scene;
  const int chainNode = c.bones[end->chainBone].obj;
  ensureWorld(scene, chainNode);
  return rotationOf(scene.nodes[chainNode].world * end->restFromChain);
}

void transferSlots(Character& c, const SourceRig& rig, const PoseAdjust& adjust) {
  Scene& scene = *c.scene;
  const double clampRad = SPINE_TWIST_CLAMP_DEG * DEG;
  for (int s : SLOT_ORDER_INDEXES) {
    const int bone = c.slotToBone[s];
    if (bone < 0) continue;
    const CharacterBone& b = c.bones[bone];
    const std::optional<AuxRecord>& a = c.aux[s];
    const int src = rig.srcSlots[s];
    const ChainEnd* end = chainEndOf(c, s);
    // Unrecorded slots and slots the source lacks keep their rest unless a fix turns them; a
    // chain end keeps its rest against its chain, which has moved.
    if ((!a || src < 0) && !adjust.q[s] && !end) continue;

    const Quat p = parentWorldQ(c, b.obj);
    Quat w;
    if (a && a->orientFallback && src >= 0) {
      w = rig.worldRot[src] * a->srcBindWQinv * a->tgtBindWQ;
    } else {
      const bool aims = a && a->srcAim >= 0 && src >= 0;
      if (a && a->worldDelta && src >= 0) {
        w = rig.worldRot[src] * a->srcBindWQinv * a->tgtBindWQ;
        if (NOROLL[s] && a->srcAim >= 0) {
          Quat r = glm::inverse(a->tgtBindWQ) * w;
          clampTwistAboutAxis(r, a->dirLocal, clampRad);
          w = a->tgtBindWQ * r;
        }
      } else {
        w = restWorldQ(c, end, p, b.localRestQ);
      }
      if (aims) w = aimCorrection(w, a->dirLocal, rig.worldPos[a->srcAim] - rig.worldPos[src]) * w;
    }
    const Quat local = withAdjust(glm::inverse(p) * w, adjust, s);
    if (finite(local)) setLocalRotation(scene, b.obj, local);
  }
}

// Spreads the source's spine change over character spine bones the source has no joint for.
void spreadSpine(Character& c, const SourceRig& rig, const PoseAdjust& adjust) {
  Scene& scene = *c.scene;
  std::array<int, 3> present{};
  int count = 0;
  int driven = 0;
  for (int s : SPINE_CHAIN) {
    if (c.slotToBone[s] < 0) continue;
    present[count++] = s;
    if (rig.srcSlots[s] >= 0) ++driven;
  }
  if (count < 2) return;
  int sourceHas = 0;
  for (int s : SPINE_CHAIN) sourceHas += rig.srcSlots[s] >= 0 ? 1 : 0;
  if (sourceHas == 0 || sourceHas == 3 || driven == 0) return;

  std::array<Quat, 3> delta{};
  std::array<bool, 3> isDriven{};
  for (int i = 0; i < count; ++i) {
    const int s = present[i];
    isDriven[i] = rig.srcSlots[s] >= 0;
    if (!isDriven[i]) continue;
    const CharacterBone& b = c.bones[c.slotToBone[s]];
    ensureWorld(scene, b.obj);
    delta[i] = rotationOf(scene.nodes[b.obj].world) * glm::inverse(b.bindWorldQ);
  }
  for (int i = 0; i < count; ++i) {
    const int s = present[i];
    Quat d;
    if (isDriven[i]) {
      d = delta[i];
    } else {
      int pi = -1;
      int ni = -1;
      for (int j = i - 1; j >= 0 && pi < 0; --j) pi = isDriven[j] ? j : -1;
      for (int j = i + 1; j < count && ni < 0; ++j) ni = isDriven[j] ? j : -1;
      if (pi >= 0 && ni >= 0) {
        d = glm::slerp(delta[pi], delta[ni], double(i - pi) / double(ni - pi));
      } else if (ni >= 0) {
        d = glm::slerp(IDENTITY, delta[ni], double(i + 1) / double(ni + 1));
      } else {
        d = delta[pi];
      }
    }
    const CharacterBone& b = c.bones[c.slotToBone[s]];
    const Quat local =
        withAdjust(glm::inverse(parentWorldQ(c, b.obj)) * d * b.bindWorldQ, adjust, s);
    if (finite(local)) setLocalRotation(scene, b.obj, local);
  }
}

}  // namespace

void clampTwistAboutAxis(Quat& q, const Vec3& axis, double maxRad) {
  const double axisLen = glm::length(axis);
  if (!(axisLen > 0) || !std::isfinite(axisLen)) return;
  const Vec3 a = axis / axisLen;
  const double d = glm::dot(Vec3(q.x, q.y, q.z), a);
  Quat t(q.w, a.x * d, a.y * d, a.z * d);
  const double len = glm::length(t);
  if (len < MIN_TWIST_LENGTH) return;
  t /= len;
  Quat flipped = t.w < 0 ? -t : t;
  const double sign = d < 0 ? -1 : 1;
  const double angle =
      2 * std::atan2(sign * glm::length(Vec3(flipped.x, flipped.y, flipped.z)), flipped.w);
  if (std::fabs(angle) <= maxRad) return;
  const Quat swing = q * glm::inverse(t);
  q = glm::normalize(swing * glm::angleAxis(angle < 0 ? -maxRad : maxRad, a));
}

void worldAimDelta(Character& c, int bone, const Vec3& fromDir, const Vec3& toDir) {
  if (bone < 0 || static_cast<std::size_t>(bone) >= c.bones.size()) return;
  const Quat d = shortestArc(glm::normalize(fromDir), glm::normalize(toDir));
  SceneNode& sn = c.scene->nodes[c.bones[bone].obj];
  const int parent = sn.parent;
  const Quat p = parent >= 0 ? rotationOf(c.scene->nodes[parent].world) : c.group.rotation;
  const Quat local = glm::normalize(glm::inverse(p) * d * p * sn.rotation);
  if (!finite(local)) return;
  sn.rotation = local;
  updateSubtreeWorld(*c.scene, c.bones[bone].obj);
}

void applyFloorLock(Character& c) {
  const int hipsBone = c.slotToBone[HIPS];
  if (hipsBone < 0) return;
  const Scene& scene = *c.scene;
  const double inf = std::numeric_limits<double>::infinity();
  double low = inf;
  double bindLow = inf;
  bool anyMapped = false;
  for (int s : FLOOR_SLOTS) {
    const int b = c.slotToBone[s];
    if (b < 0) continue;
    anyMapped = true;
    low = std::min(low, scene.nodes[c.bones[b].obj].world[3].y);
    bindLow = std::min(bindLow, bindPosOf(c, s)->y);
  }
  if (!anyMapped) {
    for (const CharacterBone& b : c.bones) {
      low = std::min(low, scene.nodes[b.obj].world[3].y);
      bindLow = std::min(bindLow, b.bindWorldP.y);
    }
  }
  if (!std::isfinite(low) || !std::isfinite(bindLow)) return;
  translateBoneWorld(c, hipsBone, Vec3(0, bindLow - low, 0));
  followChainEnds(c);
}

void followChainEnds(Character& c) {
  Scene& scene = *c.scene;
  for (const ChainEnd& e : c.chainEnds) {
    const int node = c.bones[e.bone].obj;
    SceneNode& sn = scene.nodes[node];
    const Vec3 at((scene.nodes[c.bones[e.chainBone].obj].world * e.restFromChain)[3]);
    const glm::dmat4& parent = sn.parent >= 0 ? scene.nodes[sn.parent].world : scene.groupMatrix;
    const Vec3 local(glm::inverse(parent) * glm::dvec4(at, 1.0));
    if (!finite(local)) continue;
    sn.translation = local;
    updateSubtreeWorld(scene, node);
  }
}

int sourceFacing(SourceRig& rig) {
  const int upRef = bodyUpReference(rig);
  return upRef >= 0 ? cachedFacing(rig, upRef) : 1;
}

void retarget(Character& c, SourceRig& rig, const PoseAdjust& adjust) {
  if (!c.scene) return;
  resetToRest(c);
  if (rig.worldPos.size() != rig.boneMap.size()) return;
  placeHips(c, rig, adjust);
  transferSlots(c, rig, adjust);
  spreadSpine(c, rig, adjust);
  ensureAllWorlds(*c.scene);
  followChainEnds(c);
}

}  // namespace takeforge
