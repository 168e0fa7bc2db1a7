/*
 * Finds the stretches where feet are planted and rewrites leg rotations so that the feet stay put
 * during them. detectContacts turns foot tracks into plants with a weight per frame.
 * constrainSourceFeet samples the unchanged take, picks goals for the support points, may lower
 * the pelvis, and then solves the legs on the rows it is given. fixFeet runs both on a copy of the
 * frames and measures the sliding before and after. Pelvis drops have to be in the rows before the
 * legs are solved, because the solver starts from the lowered hips.
 */
#include "clean_feet.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <glm/geometric.hpp>

namespace takeforge {
namespace {

// Entering contact: below this height above the floor and these speeds (fractions of H, per
// second for speeds); staying in contact uses the looser second set.
constexpr double ENTER_HEIGHT = 0.025, ENTER_HSPEED = 0.4, ENTER_VSPEED = 0.18;
// For a body 100 units high, contact starts below 2.5 units above the floor and can last up to
// 4.5. The gap between the two sets stops a foot near one limit from flickering in and out of
// contact.
constexpr double STAY_HEIGHT = 0.045, STAY_HSPEED = 0.55, STAY_VSPEED = 0.3;
// A foot carried along with the body at these speeds, in the root's direction, is not planted.
constexpr double TRAVEL_SPEED = 0.35, TRAVEL_ROOT_SPEED = 0.2, TRAVEL_ALIGNED = 0.85;
// Both feet this far above the floor: the body is in the air.
constexpr double AIRBORNE_HEIGHT = 0.045;
// The floor is this low percentile of the lower foot's height over the take.
constexpr double FLOOR_PERCENTILE = 0.1;
// Lengths in seconds: shortest plant, landing and release ramps, the travel window's half
// width, shortest stretch of travel.
constexpr double MIN_PLANT_S = 0.12, LANDING_S = 0.12, RELEASE_S = 0.18;
constexpr double TRAVEL_WINDOW_S = 0.06, MIN_TRAVEL_S = 0.16;

// Corrections of the pinned and unpinned constraint are capped at these fractions of H.
constexpr double PINNED_CAP = 0.12, UNPINNED_CAP = 0.06;
// The same margin as in solveSourceLeg, so the reach predicted here agrees with what the solver
// can deliver.
constexpr double REACH_MARGIN = 1e-7;
// The heel counts as down up to this height above its usual floor, and not from this much more.
constexpr double HEEL_DOWN = 0.015, HEEL_RAMP = 0.025;
constexpr double MAX_YAW_FIX = 30 * DEG;
// Release easing leaves the anchor over this many seconds, longer for farther goals.
constexpr double EASE_MIN_S = 0.18, EASE_MAX_S = 0.4, EASE_SPEED = 0.5;
// Full passes over a plant's frames when the median is moved to a spot within reach of all of
// them.
constexpr int PROJECTION_ROUNDS = 12;
// The anchor search weighs sliding while fully planted, displacement and the largest step.
constexpr double PLANTED_STEP_WEIGHT = 3, DISPLACEMENT_WEIGHT = 4, PEAK_STEP_WEIGHT = 0.12;
// Fractions of H: the anchor search starts with moves of 0.02 and halves them down to 0.0003.
constexpr double REFINE_FIRST_STEP = 0.02, REFINE_LAST_STEP = 0.0003, REFINE_TOLERANCE = 1e-6;
constexpr int REFINE_ROUNDS = 4;
// The pelvis drops at most this much (fraction of H), spread over this many seconds, and changes
// by at most this fraction of H per second.
constexpr double DROP_BUDGET = 0.02, DROP_SPREAD_S = 0.12, DROP_RATE = 0.12;
// Smallest change that counts as one.
constexpr double TINY = 1e-9;

int frameCount(const BvhData& take) { return static_cast<int>(take.frames.rows()); }

// A length in frames: ceil or round of seconds / ft, never below `least`; huge values are kept
// within int so that a take with an absurd frame time cannot overflow.
int framesOf(double frames, int least) {
  // Written as a negated comparison so that NaN takes this branch too. A quarter of INT_MAX leaves
  // headroom when the result is added to a frame index.
  if (!(frames < static_cast<double>(INT_MAX / 4))) return INT_MAX / 4;
  return std::max(least, static_cast<int>(frames));
}

double horizontal(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Takes the larger of the step into the frame and the step out of it, so a foot that is about to
// move already counts as moving. At either end of the track the missing neighbour is the frame
// itself and adds zero.
double stepSpeed(const std::vector<Vec3>& track, int f, double ft) {
  const int last = static_cast<int>(track.size()) - 1;
  const double back = horizontal(track[f], track[std::max(0, f - 1)]);
  const double ahead = horizontal(track[std::min(last, f + 1)], track[f]);
  return std::max(back, ahead) / ft;
}

// Averages the horizontal distance from the first frame of each plant over the frames after it. A
// plant at x = 0, 1, 3 gives (1 + 3) / 2 = 2, or 0.02 for a height of 100. Sides without a track
// are skipped, and with nothing to average the result is 0.
double slideOf(const PerSide<const std::vector<Vec3>*>& tracks, const PerSide<Spans>& plants,
               double height) {
  double sum = 0;
  long long count = 0;
  for (int side : {LEFT, RIGHT}) {
    if (!tracks[side]) continue;
    const std::vector<Vec3>& pos = *tracks[side];
    for (const FrameSpan& p : plants[side]) {
      for (int f = p[0] + 1; f <= p[1]; ++f) {
        sum += horizontal(pos[f], pos[p[0]]);
        ++count;
      }
    }
  }
  return count ? sum / static_cast<double>(count) / height : 0.0;
}

// Every node of the legs (thighs and all below them) with their ancestors: what the passes pose
// when they follow the feet.
std::vector<int> legNodes(const SourceRig& skeleton, const std::vector<LegChain>& legs) {
  std::vector<int> nodes;
  for (const LegChain& leg : legs) {
    for (int i = leg.nodes[0]; i < leg.subtreeEnd; ++i) nodes.push_back(i);
  }
  return withAncestors(skeleton, nodes);
}

Quat yawRotation(double radians) { return glm::angleAxis(radians, Vec3(0, 1, 0)); }

// What the constraint knows about one leg at every frame of the unchanged take.
struct LegSamples {
  // Indexed by frame. Since the foot keeps its world rotation while the leg is solved, an ankle
  // within reach of the hip is the same as a support point within that reach of centre.
  std::vector<Vec3> points, ankle, hip, centre;  // centre: of the reach sphere of the support point
  std::vector<double> radius;
};

// One plant of one leg, as the anchor search sees it.
struct PlantView {
  // Refers to samples and weights owned by the caller, which must outlive the view. The frames
  // a..b are inclusive and index both of them directly. endsTake is set when no release follows
  // because the plant runs to the last frame.
  const LegSamples& s;
  const std::vector<double>& w;
  int a, b;
  bool endsTake;
  double cap, height, ft;
};

// score ranks the starting candidates; the other four are the limits that refinement may not
// exceed. residual is the largest distance by which the predicted point misses its goal.
struct AnchorCost {
  double score = 0, travel = 0, displacement = 0, peak = 0, residual = 0;
};

// How far towards anchor C the support point is pulled at f.
struct Easing {
  const PlantView& p;
  double duration = 0;
  Easing(const PlantView& view, const Vec3& anchor) : p(view) {
    // The duration stays 0 here, and at() returns before it would divide by it.
    if (p.endsTake) return;
    const double distance = horizontal(anchor, p.s.points[p.b]);
    // The steepest slope of smoothstep is 1.5, so this duration keeps the peak speed of the
    // release at EASE_SPEED body heights per second until the clamp takes over. For a height of
    // 100 and a distance of 10 it is 15 / 50 = 0.3 s.
    duration = std::clamp(1.5 * distance / (p.height * EASE_SPEED), EASE_MIN_S, EASE_MAX_S);
  }
  // The ramp reaches 0 at the last frame of the plant, so the foot is back on its own track when
  // the plant ends. The smaller of weight and ramp wins, which lets a long release start earlier
  // than the weight's own.
  double at(int f) const {
    if (p.endsTake) return p.w[f];
    const double t = std::min(1.0, (p.b - f) * p.ft / duration);
    return std::min(p.w[f], smoothstep(t));
  }
};

Vec3 towards(const Vec3& from, const Vec3& to, double t) { return from + (to - from) * t; }

// Predicts the path of the support point for one anchor by the steps the constraint applies: ease
// towards the anchor, cap the correction, then pull the point back inside the leg's reach. No leg
// is solved, so many anchors can be tried cheaply. The pelvis drop and the heel turn are not part
// of the prediction.
AnchorCost costOf(const PlantView& p, const Vec3& anchor) {
  const Easing easing(p, anchor);
  AnchorCost c;
  Vec3 previous(0.0);
  const double span = p.b - p.a + 1;
  for (int f = p.a; f <= p.b; ++f) {
    const Vec3& point = p.s.points[f];
    const Vec3 goal = towards(point, anchor, easing.at(f));
    Vec3 delta = goal - point;
    const double length = glm::length(delta);
    if (length > p.cap) delta *= p.cap / length;
    Vec3 predicted = point + delta;
    const Vec3 out = predicted - p.s.centre[f];
    const double d = glm::length(out);
    // Beyond the reach sphere the point is moved back onto its surface along the line from the
    // centre.
    if (d > p.s.radius[f]) predicted = p.s.centre[f] + out * (p.s.radius[f] / d);
    if (f > p.a) {
      const double step = horizontal(predicted, previous);
      c.travel += step;
      c.peak = std::max(c.peak, step);
      // A step between two frames of full weight is visible sliding and costs three times as much
      // as one in a landing or release ramp.
      c.score += step * (p.w[f] == 1 && p.w[f - 1] == 1 ? PLANTED_STEP_WEIGHT : 1);
    }
    // Dividing by the number of frames makes displacement a mean, so long plants are not penalised
    // for their length.
    const double offset = horizontal(predicted, p.s.points[p.a]) / span;
    c.displacement += offset;
    c.score += DISPLACEMENT_WEIGHT * offset;
    c.residual = std::max(c.residual, glm::length(predicted - goal));
    previous = predicted;
  }
  c.score += PEAK_STEP_WEIGHT * c.peak / p.ft;
  return c;
}

// Moves the anchor horizontally into the disc where a sphere cuts its height.
void intoDisc(Vec3& anchor, const Vec3& centre, double radius) {
  // At 3 units above or below the centre, a sphere of radius 5 cuts a disc of radius 4. If the
  // height misses the sphere the disc shrinks to 0 and the anchor moves onto the vertical line
  // through the centre. The anchor's own height is kept.
  const double dy = anchor.y - centre.y;
  const double disc = std::sqrt(std::max(0.0, radius * radius - dy * dy));
  const double dx = anchor.x - centre.x, dz = anchor.z - centre.z;
  const double d = std::hypot(dx, dz);
  if (d > disc && d > TINY) {
    anchor.x = centre.x + dx / d * disc;
    anchor.z = centre.z + dz / d * disc;
  }
}

// The spot where the support point is held during the plant.
Vec3 plantAnchor(const PlantView& p) {
  // Works in three stages: build a median and a version of it moved within reach, choose the
  // cheapest of 13 candidates by score, then refine that one in small horizontal moves.
  const std::vector<Vec3>& points = p.s.points;
  const int n = p.b - p.a + 1;
  Vec3 median;
  std::vector<double> axis(static_cast<std::size_t>(n));
  for (int k = 0; k < 3; ++k) {
    for (int f = p.a; f <= p.b; ++f) axis[f - p.a] = points[f][k];
    // The median is taken per axis, so a few stray frames hardly move it. For an even count it is
    // the upper of the two middle values. The buffer is reordered, which does no harm because it
    // is refilled for the next axis.
    std::nth_element(axis.begin(), axis.begin() + n / 2, axis.end());
    median[k] = axis[n / 2];
  }

  Vec3 projected = median;
  // Moving into one disc can push the anchor out of another, hence the repeated rounds. Only
  // frames of full weight matter, since the others do not have to reach the anchor.
  for (int round = 0; round < PROJECTION_ROUNDS; ++round) {
    for (int f = p.a; f <= p.b; ++f) {
      if (p.w[f] < 1) continue;
      intoDisc(projected, p.s.centre[f], p.s.radius[f]);
      // Keeps the anchor within the correction cap of the original point, or the cap would stop
      // the foot short of it.
      intoDisc(projected, points[f], p.cap);
    }
  }

  std::vector<Vec3> candidates = {median, projected, points[p.a], points[p.b]};
  for (double t : {0.25, 0.5, 0.75}) {
    candidates.push_back(towards(median, projected, t));
    candidates.push_back(towards(points[p.a], median, t));
    candidates.push_back(towards(points[p.a], projected, t));
  }
  Vec3 anchor = candidates[0];
  AnchorCost best = costOf(p, anchor);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const AnchorCost c = costOf(p, candidates[i]);
    // The strict comparison keeps the earlier candidate on a tie, with the median first in line.
    if (c.score < best.score) {
      best = c;
      anchor = candidates[i];
    }
  }

  // Small moves that shorten the foot's path without making anything else worse.
  const AnchorCost baseline = best;
  const double tolerance = p.height * REFINE_TOLERANCE;
  double objective = baseline.travel + DISPLACEMENT_WEIGHT * baseline.residual;
  // Seven step sizes are tried, from 0.02 H halved down to 0.0003125 H, with up to four moves at
  // each.
  for (double step = p.height * REFINE_FIRST_STEP; step >= p.height * REFINE_LAST_STEP; step /= 2) {
    for (int round = 0; round < REFINE_ROUNDS; ++round) {
      bool moved = false;
      Vec3 next = anchor;
      double nextObjective = objective;
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dz = -1; dz <= 1; ++dz) {
          if (dx == 0 && dz == 0) continue;
          const Vec3 candidate = anchor + Vec3(dx * step, 0, dz * step);
          const AnchorCost c = costOf(p, candidate);
          // Limits are checked against the baseline and not against the last accepted anchor, so
          // small losses cannot add up over many moves.
          if (c.travel > baseline.travel + tolerance ||
              c.displacement > baseline.displacement + tolerance ||
              c.peak > baseline.peak + tolerance || c.residual > baseline.residual + tolerance) {
            continue;
          }
          const double value = c.travel + DISPLACEMENT_WEIGHT * c.residual;
          if (value < nextObjective - tolerance) {
            nextObjective = value;
            next = candidate;
            moved = true;
          }
        }
      }
      // No neighbour is better at this step size, so the search goes on with half the step.
      if (!moved) break;
      anchor = next;
      objective = nextObjective;
    }
  }
  return anchor;
}

// The heel-yaw turn per frame of a leg with a toe: each plant turns the foot towards one
// heading, weighted by how firmly the heel is down.
std::vector<double> heelYawFix(const LegSamples& s, const std::vector<double>& w,
                               const Spans& plants, double height) {
  // Returns radians per frame, 0 outside plants. The caller turns the foot by them about its
  // support point.
  const int count = static_cast<int>(s.points.size());
  std::vector<double> fix(static_cast<std::size_t>(count), 0.0);
  std::vector<double> yaw(static_cast<std::size_t>(count));
  std::vector<double> heels;
  for (int f = 0; f < count; ++f) {
    // The heading from ankle to toe in the ground plane: 0 points along +Z and a quarter turn
    // along +X.
    yaw[f] = std::atan2(s.points[f].x - s.ankle[f].x, s.points[f].z - s.ankle[f].z);
    if (w[f] >= 1) heels.push_back(s.ankle[f].y);
  }
  double heelFloor = 0;
  if (!heels.empty()) {
    std::sort(heels.begin(), heels.end());
    // A low percentile instead of the minimum, so that one stray low frame does not set the floor:
    // of 21 heights it takes index 2, the third lowest.
    heelFloor = heels[static_cast<std::size_t>(std::floor((heels.size() - 1) * 0.1))];
  }
  auto heelDown = [&](int f) {
    // For a height of 100 the heel counts fully up to 1.5 above its floor, half at 2.75 and not at
    // all from 4 on.
    const double t = std::clamp(
        (s.ankle[f].y - heelFloor - height * HEEL_DOWN) / (height * HEEL_RAMP), 0.0, 1.0);
    return 1 - smoothstep(t);
  };
  for (const FrameSpan& plant : plants) {
    double sumSin = 0, sumCos = 0;
    for (int f = plant[0]; f <= plant[1]; ++f) {
      const double weight = w[f] * heelDown(f);
      // Summing sines and cosines averages directions across the wrap: 179 and -179 degrees
      // average to 180, where a plain mean would give 0.
      sumSin += weight * std::sin(yaw[f]);
      sumCos += weight * std::cos(yaw[f]);
    }
    // Without any weight there is no heading to turn to, and the plant keeps zero turns.
    if (std::hypot(sumSin, sumCos) < TINY) continue;
    const double heading = std::atan2(sumSin, sumCos);
    for (int f = plant[0]; f <= plant[1]; ++f) {
      const double d = heading - yaw[f];
      // Brings the difference back to half a turn either way, so the foot takes the shorter turn
      // before the limit is applied.
      const double wrapped = std::atan2(std::sin(d), std::cos(d));
      fix[f] = std::clamp(wrapped, -MAX_YAW_FIX, MAX_YAW_FIX) * w[f] * heelDown(f);
    }
  }
  return fix;
}

// How far the pelvis is lowered at each frame so that planted legs can reach their goals.
std::vector<double> pelvisDrop(const BvhData& take, const ContactsRecord& record,
                               const std::vector<LegChain>& legs,
                               const std::vector<LegSamples>& samples,
                               const std::vector<std::vector<Vec3>>& goals,
                               const std::vector<FrameMask>& hasGoal) {
  // Works in three passes: the drop needed at each frame, its spread over neighbouring frames, and
  // a limit on how quickly it may change.
  const int count = record.F;
  const double ft = take.frameTime;
  const double budget = record.height * DROP_BUDGET;
  const FrameMask protect = sourceActionProtection(take, &record);
  std::vector<double> raw(static_cast<std::size_t>(count), 0.0);
  for (int f = 0; f < count; ++f) {
    if (protect[f]) continue;
    for (std::size_t li = 0; li < legs.size(); ++li) {
      if (!hasGoal[li][f] || !(record.weights[legs[li].side][f] > 0)) continue;
      const LegSamples& s = samples[li];
      // The ankle has to move by the same amount as the support point, since the foot keeps its
      // rotation.
      const Vec3 target = s.ankle[f] + (goals[li][f] - s.points[f]);
      const double reach = s.radius[f];
      const double h2 = (s.hip[f].x - target.x) * (s.hip[f].x - target.x) +
                        (s.hip[f].z - target.z) * (s.hip[f].z - target.z);
      // When the target is out of reach horizontally no lowering helps, and a hip at or below its
      // target would only get further away.
      if (h2 >= reach * reach || s.hip[f].y <= target.y) continue;
      // With a reach of 5 and a horizontal distance of 3 the hip may be 4 above the target, so a
      // hip 4.5 above has to come down by 0.5.
      const double needed = std::max(0.0, s.hip[f].y - target.y - std::sqrt(reach * reach - h2));
      raw[f] = std::max(raw[f], std::min(budget, needed));
    }
  }

  const int radius = framesOf(std::ceil(DROP_SPREAD_S / ft), 1);
  std::vector<double> drop(static_cast<std::size_t>(count), 0.0);
  for (int f = 0; f < count; ++f) {
    if (protect[f]) continue;
    double value = 0, fade = 1;
    for (int j = std::max(0, f - radius); j <= std::min(count - 1, f + radius); ++j) {
      const double x = std::abs(j - f) / static_cast<double>(radius);
      // Takes the largest need nearby under a cosine bell: a need at half the radius counts half,
      // one at the full radius not at all. The pelvis thus starts to sink before the frame that
      // needs it.
      value = std::max(value, raw[j] * (0.5 + 0.5 * std::cos(M_PI * x)));
      // The nearest protected frame sets the fade, so the drop runs out smoothly towards it.
      if (protect[j]) fade = std::min(fade, smoothstep(x));
    }
    // With no foot planted the contact weight is 0 and the pelvis stays where it was.
    const double contact = std::max(record.weights[LEFT][f], record.weights[RIGHT][f]);
    drop[f] = value * std::min(fade, contact);
  }

  const double step = record.height * DROP_RATE * ft;
  // The forward pass limits how fast the drop grows and the backward pass how fast it shrinks.
  // With a step of 1, 0 5 5 5 0 becomes 0 1 2 3 0 and then 0 1 2 1 0. Both passes only reduce
  // values, so the budget still holds.
  for (int f = 1; f < count; ++f) drop[f] = std::min(drop[f], drop[f - 1] + step);
  for (int f = count - 2; f >= 0; --f) drop[f] = std::min(drop[f], drop[f + 1] + step);
  return drop;
}

}  // namespace

// Builds the record in an order that matters: ground tracks, then the floor estimated from them,
// then contact per frame, then plants and weights. Returns none for an empty take, a frame time
// that is not positive, or a skeleton in which either foot is missing.
std::optional<ContactsRecord> detectContacts(const BvhData& take, const PlantEdits* edits) {
  const int count = frameCount(take);
  const double ft = take.frameTime;
  if (count == 0 || !(ft > 0)) return std::nullopt;
  // The slot order lets the code below read pos[side] as the ankle and pos[2 + side] as the toe.
  const std::optional<SampledTracks> tracks =
      sampleSlots(take, {LEFT_FOOT, RIGHT_FOOT, LEFT_TOE, RIGHT_TOE});
  const std::optional<SampledTracks> feet =
      tracks ? tracks : sampleSlots(take, {LEFT_FOOT, RIGHT_FOOT});
  if (!feet) return std::nullopt;
  // Toes are sampled with the feet when both exist; a single toe costs one more sweep.
  PerSide<std::optional<std::vector<Vec3>>> toes;
  for (int side : {LEFT, RIGHT}) {
    if (tracks) {
      toes[side] = tracks->pos[2 + side];
    } else if (const auto toe = sampleSlots(take, {side == LEFT ? LEFT_TOE : RIGHT_TOE})) {
      toes[side] = toe->pos[0];
    }
  }

  ContactsRecord rec;
  rec.height = feet->height;
  rec.F = count;
  const double height = rec.height;
  for (int side : {LEFT, RIGHT}) {
    const std::vector<Vec3>& ankle = feet->pos[side];
    std::vector<Vec3>& ground = rec.pos[side];
    ground = ankle;
    if (!toes[side]) continue;
    for (int f = 0; f < count; ++f) {
      const Vec3& a = ankle[f];
      const Vec3& t = (*toes[side])[f];
      // The middle of the foot in the ground plane, at the height of whichever end is lower, so a
      // foot resting on heel or toe alone still reads as low.
      ground[f] = Vec3((a.x + t.x) / 2, std::min(a.y, t.y), (a.z + t.z) / 2);
    }
  }

  std::vector<double> lows(static_cast<std::size_t>(count));
  for (int f = 0; f < count; ++f) lows[f] = std::min(rec.pos[LEFT][f].y, rec.pos[RIGHT][f].y);
  std::sort(lows.begin(), lows.end());
  // For 101 frames this is index 10, the eleventh lowest. A few frames that dip below the ground
  // do not pull the floor down.
  rec.floor = lows[static_cast<std::size_t>(std::floor((count - 1) * FLOOR_PERCENTILE))];

  // At 0.05 s per frame these come to 3 frames for the shortest plant, 3 for landing, 4 for
  // release, 1 for the window and 4 for the shortest travel.
  const int minLen = framesOf(std::ceil(MIN_PLANT_S / ft), 2);
  const int landing = framesOf(std::ceil(LANDING_S / ft), 1);
  const int release = framesOf(std::ceil(RELEASE_S / ft), 1);
  const int window = framesOf(std::floor(TRAVEL_WINDOW_S / ft + 0.5), 1);
  const int minTravel = framesOf(std::ceil(MIN_TRAVEL_S / ft), 2);
  const RootPosIdx root = rootPosIdx(take);
  auto rootAt = [&](int f, int c) { return c < 0 ? 0.0 : take.frames.at(f, c); };

  for (int side : {LEFT, RIGHT}) {
    const std::vector<Vec3>& ground = rec.pos[side];
    const std::vector<Vec3>& tracked = toes[side] ? *toes[side] : ground;
    FrameMask contact(static_cast<std::size_t>(count), 0);
    FrameMask travelling(static_cast<std::size_t>(count), 0);
    // Whether the previous frame was in contact, which chooses the set of limits. Frames must
    // therefore be visited in order.
    bool was = false;
    for (int f = 0; f < count; ++f) {
      const Vec3& p = ground[f];
      const Vec3& before = ground[std::max(0, f - 1)];
      const Vec3& after = ground[std::min(count - 1, f + 1)];
      // Without a toe the ground track is the ankle; with one, a foot pivoting on its heel or
      // its toe counts as still.
      const double hspeed =
          toes[side] ? std::min(stepSpeed(*toes[side], f, ft), stepSpeed(feet->pos[side], f, ft))
                     : stepSpeed(ground, f, ft);
      const double vspeed = std::max(std::fabs(p.y - before.y), std::fabs(after.y - p.y)) / ft;
      const double above = p.y - rec.floor;
      const bool in = was ? above < height * STAY_HEIGHT && hspeed < height * STAY_HSPEED &&
                                vspeed < height * STAY_VSPEED
                          : above < height * ENTER_HEIGHT && hspeed < height * ENTER_HSPEED &&
                                vspeed < height * ENTER_VSPEED;
      contact[f] = in;
      was = in;

      const int a = std::max(0, f - window);
      const int b = std::min(count - 1, f + window);
      // Shorter near the ends of the take, where the window is cut off, so speeds divide by the
      // real span.
      const double seconds = (b - a) * ft;
      const double footX = tracked[b].x - tracked[a].x, footZ = tracked[b].z - tracked[a].z;
      const double rootX = rootAt(b, root.x) - rootAt(a, root.x);
      const double rootZ = rootAt(b, root.z) - rootAt(a, root.z);
      const double sustained = std::hypot(footX, footZ) / seconds;
      const double rootSpeed = std::hypot(rootX, rootZ) / seconds;
      // Compares the dot product with 0.85 times both lengths, which means directions within about
      // 32 degrees, without dividing by a length that may be zero.
      const bool aligned = footX * rootX + footZ * rootZ >
                           TRAVEL_ALIGNED * std::hypot(footX, footZ) * std::hypot(rootX, rootZ);
      travelling[f] =
          sustained > height * TRAVEL_SPEED && rootSpeed > height * TRAVEL_ROOT_SPEED && aligned;
    }
    rec.motionReleases[side] = contactSpans(travelling, minTravel);
    for (const FrameSpan& r : rec.motionReleases[side]) {
      // Travel is removed before the edits below are applied, so a plant added by hand survives on
      // those frames.
      std::fill(contact.begin() + r[0], contact.begin() + r[1] + 1, 0);
    }
    if (edits) {
      for (const PlantEdit& e : (*edits)[side]) {
        // Clamped to the take; an edit that lies wholly outside leaves lo above hi and changes
        // nothing.
        const long long lo = std::max(0LL, e.a);
        const long long hi = std::min(static_cast<long long>(count) - 1, e.b);
        for (long long f = lo; f <= hi; ++f) contact[static_cast<std::size_t>(f)] = e.on;
      }
    }
    // The minimum length applies to edits as well: a hand-made plant that ends up shorter than
    // minLen is dropped.
    rec.spans[side] = contactSpans(contact, minLen);

    std::vector<double>& weights = rec.weights[side];
    weights.assign(static_cast<std::size_t>(count), 0.0);
    for (const FrameSpan& plant : rec.spans[side]) {
      const int a = plant[0], b = plant[1];
      for (int f = a; f <= b; ++f) {
        // With a landing of 3 frames the weights go 0, 0.26, 0.74, 1. A plant that touches the
        // start or end of the take has no ramp on that side, because no swing is seen there.
        const double land = a == 0 ? 1.0 : static_cast<double>(f - a) / landing;
        const double lift = b == count - 1 ? 1.0 : static_cast<double>(b - f) / release;
        weights[f] = smoothstep(std::min({land, lift, 1.0}));
      }
    }
  }

  rec.airborne.assign(static_cast<std::size_t>(count), 0);
  for (int f = 0; f < count; ++f) {
    rec.airborne[f] = rec.pos[LEFT][f].y - rec.floor > height * AIRBORNE_HEIGHT &&
                      rec.pos[RIGHT][f].y - rec.floor > height * AIRBORNE_HEIGHT;
  }
  return rec;
}

double slideMetric(const ContactsRecord& record) {
  return slideOf({&record.pos[LEFT], &record.pos[RIGHT]}, record.spans, record.height);
}

// Takes its measurements from the unchanged take but poses and corrects the given rows in place,
// so those may already differ from the take. With pin, each plant is held at one anchor; without
// it, planted feet are put back where the take had them.
ConstraintResult constrainSourceFeet(const BvhData& take, FrameTable& rows,
                                     const ContactsRecord& record, bool pin) {
  ConstraintResult out;
  const int count = std::min({frameCount(take), static_cast<int>(rows.rows()), record.F});
  const double ft = take.frameTime;
  const double height = record.height;
  const double cap = height * (pin ? PINNED_CAP : UNPINNED_CAP);
  SourceRig skeleton = scaleOneSkeleton(take);
  const std::vector<LegChain> legs = sourceLegs(skeleton);
  // Filled before the early return, so the caller can tell a skeleton without usable legs by the
  // empty list.
  for (const LegChain& leg : legs) out.supportedLegs.push_back(leg.side);
  if (legs.empty() || count == 0) return out;

  std::vector<LegSamples> samples(legs.size());
  for (LegSamples& s : samples) {
    for (auto* v : {&s.points, &s.ankle, &s.hip, &s.centre}) v->resize(count);
    s.radius.resize(count);
  }
  const std::vector<int> chain = legNodes(skeleton, legs);
  for (int f = 0; f < count; ++f) {
    poseSourceNodes(skeleton, sourceRow(skeleton, f), chain);
    for (std::size_t li = 0; li < legs.size(); ++li) {
      const LegChain& leg = legs[li];
      LegSamples& s = samples[li];
      const Vec3 hip = skeleton.worldPos[leg.nodes[0]];
      const Vec3 knee = skeleton.worldPos[leg.nodes[1]];
      const Vec3 ankle = skeleton.worldPos[leg.nodes[2]];
      s.points[f] = footSupportPoint(skeleton, leg);
      s.ankle[f] = ankle;
      s.hip[f] = hip;
      // Hip shifted by the offset from ankle to support point: the sphere in which that point can
      // lie while the foot keeps its rotation.
      s.centre[f] = hip + (s.points[f] - ankle);
      s.radius[f] = glm::length(hip - knee) + glm::length(knee - ankle) - REACH_MARGIN;
    }
  }

  std::vector<std::vector<Vec3>> goals(legs.size(), std::vector<Vec3>(count));
  std::vector<FrameMask> hasGoal(legs.size(), FrameMask(static_cast<std::size_t>(count), 0));
  std::vector<std::vector<double>> yawFix(legs.size());
  for (std::size_t li = 0; li < legs.size(); ++li) {
    const LegChain& leg = legs[li];
    const LegSamples& s = samples[li];
    const std::vector<double>& w = record.weights[leg.side];
    yawFix[li].assign(static_cast<std::size_t>(count), 0.0);
    // The heading of a foot is the line from ankle to toe, so a leg without a toe gets no turn.
    if (pin && leg.toe >= 0) yawFix[li] = heelYawFix(s, w, record.spans[leg.side], height);
    for (const FrameSpan& plant : record.spans[leg.side]) {
      const int a = plant[0], b = std::min(plant[1], count - 1);
      if (a > b) continue;
      if (pin) {
        // A plant on the final frame counts as ending the take, so its anchor is held to the end
        // instead of being eased away.
        const PlantView view{s, w, a, b, b == record.F - 1, cap, height, ft};
        const Vec3 anchor = plantAnchor(view);
        const Easing easing(view, anchor);
        for (int f = a; f <= b; ++f) goals[li][f] = towards(s.points[f], anchor, easing.at(f));
      } else {
        for (int f = a; f <= b; ++f) goals[li][f] = s.points[f];
      }
      std::fill(hasGoal[li].begin() + a, hasGoal[li].begin() + b + 1, 1);
    }
  }

  std::vector<double> drop(static_cast<std::size_t>(count), 0.0);
  const RootPosIdx root = rootPosIdx(take);
  // Lowering the root moves both hips, so it needs two solvable legs to put both feet back, as
  // well as a vertical root channel to write to.
  if (pin && root.y >= 0 && legs.size() == 2) {
    drop = pelvisDrop(take, record, legs, samples, goals, hasGoal);
    for (int f = 0; f < count; ++f) {
      if (!(drop[f] > TINY)) continue;
      // A swinging foot stays where it was while the pelvis lowers.
      for (std::size_t li = 0; li < legs.size(); ++li) {
        // A planted leg with a weight already has its goal; the others get their original point,
        // including the zero-weight end frames of a plant.
        if (hasGoal[li][f] && record.weights[legs[li].side][f] != 0) continue;
        goals[li][f] = samples[li].points[f];
        hasGoal[li][f] = 1;
      }
      rows.row(static_cast<std::size_t>(f))[root.y] -= drop[f];
      out.maxPelvisDrop = std::max(out.maxPelvisDrop, drop[f]);
    }
  }

  for (int f = 0; f < count; ++f) {
    // When pinning, a leg of zero weight is left alone unless the pelvis was lowered at that
    // frame, since then it must be solved to keep its foot in place.
    auto solves = [&](std::size_t li) {
      if (!hasGoal[li][f]) return false;
      return !pin || record.weights[legs[li].side][f] != 0 || drop[f] > TINY;
    };
    bool any = false;
    for (std::size_t li = 0; li < legs.size(); ++li) any = any || solves(li);
    double* row = rows.row(static_cast<std::size_t>(f));
    if (!any || rows.rowSize(static_cast<std::size_t>(f)) < skeleton.shortRow.size()) continue;
    // Poses from the rows being corrected, lowered root included, and not from the take.
    poseSourceNodes(skeleton, row, chain);
    for (std::size_t li = 0; li < legs.size(); ++li) {
      if (!solves(li)) continue;
      const LegChain& leg = legs[li];
      const Vec3 current = footSupportPoint(skeleton, leg);
      const Vec3& goal = goals[li][f];
      Vec3 delta = goal - current;
      const double yaw = yawFix[li][f];
      if (glm::length(delta) < TINY && std::fabs(yaw) < TINY) continue;
      // When pinning, the cap is measured from the point in the take, so the shift caused by the
      // pelvis drop does not use it up.
      const Vec3 origin = pin ? samples[li].points[f] : current;
      const Vec3 correction = goal - origin;
      const double length = glm::length(correction);
      if (length > cap) {
        // With a cap of 12 and a correction of 15 the point goes 12 units from its origin towards
        // the goal and the remaining 3 are reported. Subtracting current turns that spot into a
        // move from the present pose.
        delta = origin + correction * (cap / length) - current;
        out.maxCapResidual = std::max(out.maxCapResidual, length - cap);
        ++out.limited;
      }
      const Vec3 ankle = skeleton.worldPos[leg.nodes[2]];
      Vec3 target = ankle + delta;
      if (std::fabs(yaw) > TINY) {
        // Turn the foot about its support point: the ankle swings round it.
        const Quat turn = yawRotation(yaw);
        const Vec3 offset = current - ankle;
        // The support point is ankle + offset, so after the turn the ankle must sit at ankle +
        // offset - turn * offset for that point to stay still.
        target += offset - turn * offset;
        const int foot = leg.nodes[2];
        // Has to happen before the solve, because solveSourceLeg keeps the foot's world rotation
        // as it finds it on entry.
        skeleton.localRot[foot] = glm::normalize(glm::inverse(skeleton.worldRot[leg.nodes[1]]) *
                                                 turn * skeleton.worldRot[foot]);
        updateLegWorld(skeleton, leg);
        out.maxYawFix = std::max(out.maxYawFix, std::fabs(yaw));
      }
      // On failure the row keeps its old rotations, and the turned foot on the rig is discarded by
      // the next pose.
      if (!solveSourceLeg(skeleton, leg, target)) {
        ++out.limited;
        continue;
      }
      const Vec3 solved = footSupportPoint(skeleton, leg);
      // The first residual is the miss from the wanted goal, including what the cap held back; the
      // second is the miss from the capped target, which leaves just what the leg could not reach.
      out.maxResidual = std::max(out.maxResidual, glm::length(solved - goal));
      out.maxReachResidual =
          std::max(out.maxReachResidual, glm::length(solved - (current + delta)));
      for (int k = 0; k < 3; ++k) {
        writeSourceRotation(leg.rotations[k], skeleton.localRot[leg.nodes[k]], row);
      }
    }
  }
  return out;
}

// Compares raw channel values, so an angle rewritten a full turn away, such as 190 as -170, counts
// as a change.
bool framesChanged(const FrameTable& a, const FrameTable& b) {
  if (a.rows() != b.rows()) return true;
  for (std::size_t r = 0; r < a.rows(); ++r) {
    if (a.rowSize(r) != b.rowSize(r)) return true;
    const double* x = a.row(r);
    const double* y = b.row(r);
    for (std::size_t c = 0; c < a.rowSize(r); ++c) {
      if (std::fabs(x[c] - y[c]) > TINY) return true;
    }
  }
  return false;
}

// Errors are returned in a separate result without rows, so a failed call cannot hand out partly
// corrected frames.
FixResult fixFeet(const BvhData& take, const PlantEdits* edits) {
  FixResult failed;
  const std::optional<ContactsRecord> rec = detectContacts(take, edits);
  if (!rec) {
    failed.error = NO_FEET;
    return failed;
  }
  if (rec->F < 4) {
    failed.error = TOO_SHORT_TO_LOCK;
    return failed;
  }
  FixResult out;
  out.frames = cloneFrames(take.frames);
  // Assigns just the base part of the result, so the frames corrected by the same call stay in
  // place.
  static_cast<ConstraintResult&>(out) = constrainSourceFeet(take, out.frames, *rec, true);
  // Both feet may be classified while neither side has a direct chain with rotation layouts, so
  // this is tested apart from the detection above.
  if (out.supportedLegs.empty()) {
    failed.error = NO_LEG_CHAINS;
    return failed;
  }
  for (Side side : out.supportedLegs) out.contacts[side] = rec->spans[side];

  // The toe end and the heel end of each supported foot, on the take and on the new rows.
  SourceRig skeleton = scaleOneSkeleton(take);
  const std::vector<LegChain> legs = sourceLegs(skeleton);
  const int count = rec->F;
  PerSide<std::vector<Vec3>> toeBefore, toeAfter, heelBefore, heelAfter;
  for (const LegChain& leg : legs) {
    for (auto* v : {&toeBefore, &toeAfter, &heelBefore, &heelAfter}) (*v)[leg.side].resize(count);
  }
  auto sampleEnds = [&](PerSide<std::vector<Vec3>>& toe, PerSide<std::vector<Vec3>>& heel, int f) {
    for (const LegChain& leg : legs) {
      // Without a toe the ankle stands for both ends, and the toe and heel figures are the same.
      toe[leg.side][f] = skeleton.worldPos[leg.toe >= 0 ? leg.toe : leg.nodes[2]];
      heel[leg.side][f] = skeleton.worldPos[leg.nodes[2]];
    }
  };
  const std::vector<int> chain = legNodes(skeleton, legs);
  for (int f = 0; f < count; ++f) {
    // One rig serves both poses, so the ends must be sampled from the take before it is posed with
    // the new row.
    poseSourceNodes(skeleton, sourceRow(skeleton, f), chain);
    sampleEnds(toeBefore, heelBefore, f);
    poseSourceNodes(skeleton, out.frames.row(static_cast<std::size_t>(f)), chain);
    sampleEnds(toeAfter, heelAfter, f);
  }
  auto tracksOf = [&](const PerSide<std::vector<Vec3>>& t) {
    // A side without a chain stays null, which slideOf skips.
    PerSide<const std::vector<Vec3>*> p{nullptr, nullptr};
    for (const LegChain& leg : legs) p[leg.side] = &t[leg.side];
    return p;
  };
  out.toeBefore = slideOf(tracksOf(toeBefore), out.contacts, rec->height);
  out.toeAfter = slideOf(tracksOf(toeAfter), out.contacts, rec->height);
  out.heelBefore = slideOf(tracksOf(heelBefore), out.contacts, rec->height);
  out.heelAfter = slideOf(tracksOf(heelAfter), out.contacts, rec->height);
  // The worse end counts, so a foot that pivots on a still toe while its heel swings is not
  // reported as steady.
  out.before = std::max(out.toeBefore, out.heelBefore);
  out.after = std::max(out.toeAfter, out.heelAfter);
  out.height = rec->height;
  out.F = count;
  out.changed = framesChanged(take.frames, out.frames);
  out.airborneFrames = static_cast<int>(std::count(rec->airborne.begin(), rec->airborne.end(), 1));
  return out;
}

}  // namespace takeforge
