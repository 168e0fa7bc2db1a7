/*
 * Supplies the skeleton, leg and frame helpers that the clean-up passes build on. A take is put on
 * a temporary rig at scale 1, posed frame by frame and read back as world positions, which feed
 * the body height, the hand speeds and the seam error. Leg work starts from sourceLegs, whose
 * chains tell solveSourceLeg which joints to turn and writeSourceRotation which columns receive
 * the result. The rig is shared mutable state: posing it overwrites the world transforms, so
 * values needed later are copied first. Looping crossfades rows of the frame table and poses no
 * rig.
 */
#include "clean.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>
#include <memory>
#include <vector>

#include "numbers.h"

namespace takeforge {
namespace {

// A hand moving faster than this many body heights per second is a fast action.
constexpr double FAST_HAND_SPEED = 0.8;
// Seconds protected on each side of a fast or airborne frame.
constexpr double PROTECT_PAD_SECONDS = 0.1;
// Half-width in seconds of the window over which a hand's speed is measured.
constexpr double HAND_SPEED_RADIUS_SECONDS = 0.04;
// Below these lengths a bone or a direction is taken as zero.
constexpr double LEG_EPSILON = 1e-8;
// Compared with squared lengths, so it stands for a direction about 1e-6 long.
constexpr double POLE_EPSILON = 1e-12;
// Reach is kept this far inside full stretch and full fold so that the knee angle stays defined.
constexpr double REACH_MARGIN = 1e-7;

bool isRotationChannel(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("rotation") != std::string::npos;
}

int frameCount(const BvhData& take) { return static_cast<int>(take.frames.rows()); }

bool finiteQuat(const Quat& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Turns one node in world space by d (applied after its current world rotation), keeping its
// parent; a result that is no rotation leaves the node as it was.
void turnInWorld(SourceRig& skeleton, int node, const Quat& d) {
  // The new world rotation is d * worldRot, and world is parentWorld * local, so the local one is
  // inverse(parentWorld) * d * worldRot. Only localRot changes here; the caller has to run
  // updateLegWorld before it reads world transforms again.
  const int parent = skeleton.boneMap[node].parent;
  const Quat parentWorld = parent >= 0 ? skeleton.worldRot[parent] : Quat(1, 0, 0, 0);
  const Quat local = glm::normalize(glm::inverse(parentWorld) * d * skeleton.worldRot[node]);
  if (finiteQuat(local)) skeleton.localRot[node] = local;
}

// Poses every frame once and records the world positions of the given nodes.
std::vector<std::vector<Vec3>> sampleNodes(SourceRig& skeleton, const std::vector<int>& nodes) {
  const int count = static_cast<int>(skeleton.clip->frames.rows());
  std::vector<std::vector<Vec3>> out(nodes.size(), std::vector<Vec3>(count));
  // The ancestors are posed as well, because a node's world position is built up from its parents.
  const std::vector<int> chain = withAncestors(skeleton, nodes);
  for (int f = 0; f < count; ++f) {
    poseSourceNodes(skeleton, sourceRow(skeleton, f), chain);
    for (std::size_t i = 0; i < nodes.size(); ++i) out[i][f] = skeleton.worldPos[nodes[i]];
  }
  return out;
}

}  // namespace

// The shared_ptr is built with an empty owner, so it points at the take without ever deleting it.
// World transforms are refreshed after the scale is set, since positions depend on it.
SourceRig scaleOneSkeleton(const BvhData& take) {
  // The skeleton lives for one pass only, so it borrows the take instead of copying its frames.
  SourceRig skeleton =
      makeSourceRig(std::shared_ptr<const BvhData>(std::shared_ptr<const BvhData>(), &take));
  skeleton.group.scale = 1;
  updateWorld(skeleton);
  return skeleton;
}

// An empty skeleton leaves hi - lo at minus infinity, which the lower bound turns into
// MIN_BODY_HEIGHT, so callers can divide by the result.
double bodyHeight(SourceRig& skeleton) {
  poseSource(skeleton, 0, false);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const Vec3& p : skeleton.worldPos) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  return std::max(hi - lo, MIN_BODY_HEIGHT);
}

std::optional<SampledTracks> sampleSlots(const BvhData& take, const std::vector<int>& slots) {
  SourceRig skeleton = scaleOneSkeleton(take);
  std::vector<int> nodes;
  for (int slot : slots) {
    // The range test has to come first, because the slot number indexes srcSlots. One missing slot
    // rejects the whole request before any frame is posed.
    if (slot < 0 || slot >= SLOT_COUNT || skeleton.srcSlots[slot] < 0) return std::nullopt;
    nodes.push_back(skeleton.srcSlots[slot]);
  }
  SampledTracks out;
  out.height = bodyHeight(skeleton);
  out.F = frameCount(take);
  out.pos = sampleNodes(skeleton, nodes);
  return out;
}

// Collects the first letters of the rotation channels in file order: Zrotation, Xrotation,
// Yrotation gives ZXY. With channelStart 6 and three position channels in front, Zrotation is
// channel 3 of the node and gets row index 9.
std::optional<RotationLayout> sourceRotationChannels(const BvhNode& node) {
  RotationLayout layout;
  int found = 0;
  std::string letters;
  for (std::size_t c = 0; c < node.channels.size(); ++c) {
    if (!isRotationChannel(node.channels[c])) continue;
    // A fourth rotation channel would run past the three-element array, so such a joint has no
    // layout.
    if (found == 3) return std::nullopt;
    layout.channels[found++] = {node.channels[c], node.channelStart + static_cast<int>(c)};
    letters += static_cast<char>(std::toupper(static_cast<unsigned char>(node.channels[c][0])));
  }
  if (found != 3 || node.channelStart < 0) return std::nullopt;
  const std::optional<EulerOrder> order = eulerOrderOf(letters);
  if (!order) return std::nullopt;
  layout.order = *order;
  return layout;
}

void writeSourceRotation(const RotationLayout& layout, const Quat& localRotation, double* row) {
  const Vec3 radians = decomposeEuler(localRotation, layout.order);
  // The decomposed angles are stored by axis while the columns follow channel order, so order[k]
  // picks the axis that belongs to column k.
  for (int k = 0; k < 3; ++k) {
    row[layout.channels[k].index] = wrap180(radians[layout.order[k]] / DEG);
  }
}

bool writeSourceRotation(const BvhNode& node, const Quat& localRotation, double* row) {
  const std::optional<RotationLayout> layout = sourceRotationChannels(node);
  if (!layout) return false;
  writeSourceRotation(*layout, localRotation, row);
  return true;
}

// LEG_SLOTS is indexed by side, with the toe last. The toe is optional and may stay -1, while a
// missing thigh, shin or foot, or one without a rotation layout, drops the side.
std::vector<LegChain> sourceLegs(const SourceRig& skeleton) {
  static constexpr PerSide<std::array<int, 4>> LEG_SLOTS = {
      {{LEFT_UP_LEG, LEFT_LEG, LEFT_FOOT, LEFT_TOE},
       {RIGHT_UP_LEG, RIGHT_LEG, RIGHT_FOOT, RIGHT_TOE}}};
  const BvhData& take = *skeleton.clip;
  std::vector<LegChain> legs;
  for (int side : {LEFT, RIGHT}) {
    LegChain leg;
    leg.side = static_cast<Side>(side);
    bool whole = true;
    for (int k = 0; k < 3 && whole; ++k) {
      leg.nodes[k] = skeleton.srcSlots[LEG_SLOTS[side][k]];
      if (leg.nodes[k] < 0) {
        whole = false;
        break;
      }
      const std::optional<RotationLayout> layout = sourceRotationChannels(take.nodes[leg.nodes[k]]);
      if (!layout)
        whole = false;
      else
        leg.rotations[k] = *layout;
    }
    // The solver treats the two bones as direct links, so a joint inserted between thigh and shin
    // or between shin and foot rules the chain out.
    if (!whole || take.nodes[leg.nodes[1]].parent != leg.nodes[0] ||
        take.nodes[leg.nodes[2]].parent != leg.nodes[1]) {
      continue;
    }
    leg.toe = skeleton.srcSlots[LEG_SLOTS[side][3]];
    const int thigh = leg.nodes[0];
    // In depth-first order the subtree is the run of deeper nodes after the thigh. With the thigh
    // at index 5 and depth 2, depths 3, 4, 5, 2 after it give an end of 9.
    int end = thigh + 1;
    while (end < static_cast<int>(take.nodes.size()) &&
           take.nodes[end].depth > take.nodes[thigh].depth)
      ++end;
    leg.subtreeEnd = end;
    legs.push_back(leg);
  }
  return legs;
}

Vec3 footSupportPoint(const SourceRig& skeleton, const LegChain& leg) {
  return skeleton.worldPos[leg.toe >= 0 ? leg.toe : leg.nodes[2]];
}

// Walks the indexes upwards, so a parent is recomputed before its children. The transform of the
// thigh's own parent is taken as it stands and must already be current.
void updateLegWorld(SourceRig& skeleton, const LegChain& leg) {
  const double s = skeleton.group.scale;
  for (int i = leg.nodes[0]; i < leg.subtreeEnd; ++i) {
    const int p = skeleton.boneMap[i].parent;
    // A thigh at the root would have the group as parent; legs always hang below the hips.
    if (p < 0) continue;
    skeleton.worldPos[i] = skeleton.worldPos[p] + skeleton.worldRot[p] * (skeleton.localPos[i] * s);
    skeleton.worldRot[i] = skeleton.worldRot[p] * skeleton.localRot[i];
  }
}

// Solves the triangle of hip, knee and ankle for the wanted hip-to-ankle distance, then turns the
// thigh onto the new knee and the shin onto the new ankle. World transforms must match the local
// rotations on entry. Only localRot and the leg's world transforms change; writing the result to a
// frame row is left to the caller.
bool solveSourceLeg(SourceRig& skeleton, const LegChain& leg, const Vec3& target) {
  const int thigh = leg.nodes[0], shin = leg.nodes[1], foot = leg.nodes[2];
  const Vec3 hip = skeleton.worldPos[thigh];
  const Vec3 knee = skeleton.worldPos[shin];
  const Vec3 ankle = skeleton.worldPos[foot];
  // Taken before any turn, since turning the thigh and shin carries the foot along.
  const Quat footWorld = skeleton.worldRot[foot];
  const double a = glm::length(hip - knee);
  const double b = glm::length(knee - ankle);
  if (std::min(a, b) < LEG_EPSILON) return false;
  Vec3 dir = target - hip;
  const double r = glm::length(dir);
  if (r < LEG_EPSILON) return false;
  dir /= r;
  // Bones of 3 and 4 can span distances from 1 to 7; a target 9 away is clamped to just under 7
  // along the same direction.
  const double c = std::max(std::fabs(a - b) + REACH_MARGIN, std::min(a + b - REACH_MARGIN, r));

  auto across = [&dir](const Vec3& v) { return v - dir * glm::dot(v, dir); };
  // The part of the knee offset at right angles to the target direction keeps the knee bending to
  // the side it already bends to. A straight leg has no such part, so the thigh's own Z axis is
  // tried next, then world X.
  Vec3 pole = across(knee - hip);
  if (glm::dot(pole, pole) < POLE_EPSILON) {
    pole = across(skeleton.worldRot[thigh] * Vec3(0, 0, 1));
    if (glm::dot(pole, pole) < POLE_EPSILON) pole = across(Vec3(1, 0, 0));
  }
  pole = glm::normalize(pole);

  // Law of cosines: a = 3, b = 4 and c = 5 put the knee 1.8 along the line to the target and 2.4
  // out to the side. The max with zero absorbs rounding below zero.
  const double along = (a * a + c * c - b * b) / (2 * c);
  const double bend = std::sqrt(std::max(0.0, a * a - along * along));
  const Vec3 desiredKnee = hip + dir * along + pole * bend;
  const Vec3 reachableAnkle = hip + dir * c;

  turnInWorld(skeleton, thigh,
              shortestArc(glm::normalize(knee - hip), glm::normalize(desiredKnee - hip)));
  // The shin turn below needs the knee and ankle positions as the turned thigh leaves them.
  updateLegWorld(skeleton, leg);
  const Vec3 newKnee = skeleton.worldPos[shin];
  turnInWorld(skeleton, shin,
              shortestArc(glm::normalize(skeleton.worldPos[foot] - newKnee),
                          glm::normalize(reachableAnkle - newKnee)));
  updateLegWorld(skeleton, leg);
  // Expresses the saved world rotation under the turned shin, so the foot keeps its orientation.
  skeleton.localRot[foot] = glm::normalize(glm::inverse(skeleton.worldRot[shin]) * footWorld);
  updateLegWorld(skeleton, leg);
  return true;
}

// Marks frames around fast hands and, when contacts are given, around airborne ones. A frame time
// that is not positive yields an all-zero mask, as speeds would be undefined.
FrameMask sourceActionProtection(const BvhData& take, const ContactsRecord* contacts) {
  const int count = frameCount(take);
  FrameMask protect(static_cast<std::size_t>(count), 0);
  const double ft = take.frameTime;
  if (!(ft > 0) || count == 0) return protect;
  // At 0.04 s per frame the pad is ceil(2.5) = 3 frames and the speed radius below is 1 frame.
  const int pad = static_cast<int>(std::ceil(PROTECT_PAD_SECONDS / ft));
  auto protectAround = [&](int f) {
    for (int g = std::max(0, f - pad); g <= std::min(count - 1, f + pad); ++g) protect[g] = 1;
  };
  const int radius =
      static_cast<int>(std::max(1.0, std::floor(HAND_SPEED_RADIUS_SECONDS / ft + 0.5)));
  SourceRig skeleton = scaleOneSkeleton(take);
  std::vector<int> hands;
  for (int slot : {LEFT_HAND, RIGHT_HAND}) {
    if (skeleton.srcSlots[slot] >= 0) hands.push_back(skeleton.srcSlots[slot]);
  }
  if (!hands.empty()) {
    const double height = bodyHeight(skeleton);
    for (const std::vector<Vec3>& p : sampleNodes(skeleton, hands)) {
      for (int f = 1; f < count; ++f) {
        // The window is cut at the ends of the take. With f starting at 1 and a radius of at least
        // 1, b - a is at least 1, so the division is defined.
        const int a = std::max(0, f - radius);
        const int b = std::min(count - 1, f + radius);
        const double speed = glm::length(p[b] - p[a]) / ((b - a) * ft) / height;
        if (speed > FAST_HAND_SPEED) protectAround(f);
      }
    }
  }
  if (contacts) {
    for (int f = 0; f < count && f < static_cast<int>(contacts->airborne.size()); ++f) {
      if (contacts->airborne[f]) protectAround(f);
    }
  }
  return protect;
}

// For the mask 0 1 1 0 1 and m = 2 the result is [1, 2]; the single frame 4 is too short.
Spans contactSpans(const FrameMask& mask, int m) {
  Spans out;
  const int count = static_cast<int>(mask.size());
  for (int f = 0; f < count;) {
    if (!mask[f]) {
      ++f;
      continue;
    }
    int end = f;
    while (end + 1 < count && mask[end + 1]) ++end;
    if (end - f + 1 >= m) out.push_back({f, end});
    f = end + 1;
  }
  return out;
}

LoopResult makeLoop(const BvhData& take, double blend) {
  LoopResult out;
  const FrameTable& src = take.frames;
  const long long count = static_cast<long long>(src.rows());
  if (count < MIN_LOOP_FRAMES) {
    out.error = "Clip too short to loop";
    return out;
  }
  // At 0.025 s per frame a blend of 0.35 s asks for 14 frames. A take of 60 rows allows up to 20
  // and uses 14, one of 30 rows uses 10. The minimum take length of 12 makes the upper limit at
  // least 4, the same as MIN_LOOP_BLEND.
  double wanted = roundHalfUp(blend / take.frameTime);
  if (std::isnan(wanted)) wanted = 0;  // a blend that is no number blends the fewest frames
  const long long n = static_cast<long long>(std::max(
      static_cast<double>(MIN_LOOP_BLEND), std::min(wanted, static_cast<double>(count / 3))));

  // The start, carried to where the blend begins, so the root keeps walking through the seam.
  const RootPosIdx root = rootPosIdx(take);
  auto travel = [&](int c) { return c < 0 ? 0.0 : src.at(count - n, c) - src.at(0, c); };
  const double offX = travel(root.x);
  const double offZ = travel(root.z);

  const std::vector<ChannelType> types = channelTypes(take);
  FrameTable blended = cloneFrames(src);
  for (long long k = 0; k < n; ++k) {
    const std::size_t f = static_cast<std::size_t>(count - n + k);
    // Runs from 0 on the first blended row, which stays as it was, to 1 on the last, which becomes
    // the shifted start row.
    const double w = smoothstep(static_cast<double>(k) / static_cast<double>(n - 1));
    double* row = blended.row(f);
    const double* start = src.row(static_cast<std::size_t>(k));
    const int width = static_cast<int>(
        std::min({blended.rowSize(f), src.rowSize(static_cast<std::size_t>(k)), types.size()}));
    for (int c = 0; c < width; ++c) {
      // From 170 to -170 degrees the short way is +20, so half weight gives 180 and full weight
      // gives 190.
      const double a = row[c];
      const double b = start[c] + (c == root.x ? offX : c == root.z ? offZ : 0.0);
      // Angles turn the short way; the result may leave [-180, 180) and is kept as it is.
      row[c] = types[c].pos ? a + w * (b - a) : a + w * wrap180(b - a);
    }
  }

  // The last blended row repeats row n - 1 shifted by the travel, so the loop runs from row
  // n - 1 up to the row before it.
  for (long long r = n - 1; r <= count - 2; ++r) {
    const std::size_t at = static_cast<std::size_t>(r);
    out.frames.appendRow(blended.row(at), blended.rowSize(at));
  }

  // Start the loop on the take's starting floor position; height stays as it is.
  for (int c : {root.x, root.z}) {
    if (c < 0) continue;
    // Read before the loop below starts changing row 0, so the same shift applies to the whole
    // column.
    const double shift = out.frames.at(0, c) - src.at(0, c);
    for (std::size_t r = 0; r < out.frames.rows(); ++r) out.frames.row(r)[c] -= shift;
  }

  out.blend = static_cast<int>(n);
  out.dropped = static_cast<int>(n - 1);
  return out;
}

LoopedTake loopTake(const BvhData& take, double blend) {
  const LoopResult loop = makeLoop(take, blend);
  LoopedTake out;
  out.error = loop.error;
  if (!loop.error.empty()) return out;
  out.take = rebuildWithFrames(take, loop.frames);
  out.blend = loop.blend;
  out.dropped = loop.dropped;
  return out;
}

double seamMetric(const BvhData& take) {
  SourceRig skeleton = scaleOneSkeleton(take);
  const double height = bodyHeight(skeleton);
  // A copy, because posing the last frame overwrites worldPos. It holds frame 0, where bodyHeight
  // left the skeleton.
  const std::vector<Vec3> first = skeleton.worldPos;
  if (first.empty()) return 0;
  poseSource(skeleton, static_cast<long long>(take.frames.rows()) - 1, false);
  const std::vector<Vec3>& last = skeleton.worldPos;
  // Node 0 stands for the root; its vertical difference is kept out of the travel and so counts as
  // error.
  const Vec3 travel(last[0].x - first[0].x, 0, last[0].z - first[0].z);
  double sum = 0;
  for (std::size_t i = 0; i < first.size(); ++i) sum += glm::length(last[i] - travel - first[i]);
  return sum / static_cast<double>(first.size()) / height;
}

}  // namespace takeforge
