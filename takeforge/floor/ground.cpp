#include "ground.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "footplant.h"

namespace takeforge {

namespace {

int framesOf(double seconds, double fps) {
  return std::max(1, static_cast<int>(std::floor(seconds * fps + 0.5)));
}

// Running minimum (or maximum) over radius r, in one pass with a monotonic queue.
std::vector<double> runningExtreme(const std::vector<double>& v, int r, bool maximum) {
  const int n = static_cast<int>(v.size());
  std::vector<double> out(v.size());
  std::deque<int> q;
  auto better = [maximum](double a, double b) { return maximum ? a >= b : a <= b; };
  int next = 0;
  for (int k = 0; k < n; ++k) {
    for (; next <= std::min(n - 1, k + r); ++next) {
      while (!q.empty() && better(v[next], v[q.back()])) q.pop_back();
      q.push_back(next);
    }
    while (q.front() < k - r) q.pop_front();
    out[k] = v[q.front()];
  }
  return out;
}

std::vector<double> runningMean(const std::vector<double>& v, int r) {
  const int n = static_cast<int>(v.size());
  std::vector<double> prefix(v.size() + 1, 0.0);
  for (int k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + v[k];
  std::vector<double> out(v.size());
  for (int k = 0; k < n; ++k) {
    const int lo = std::max(0, k - r);
    const int hi = std::min(n - 1, k + r);
    out[k] = (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1);
  }
  return out;
}

}  // namespace

std::vector<double> envelope(const std::vector<double>& signal, double hold, double blur,
                             int passes, double fps) {
  std::vector<double> out = hold > 0 ? runningExtreme(signal, framesOf(hold, fps), true) : signal;
  const int b = framesOf(blur, fps);
  for (int p = 0; p < passes; ++p) out = runningMean(out, b);
  return out;
}

bool fullyPlanted(const ContactsRecord& det, long long f, double frameTime) {
  return footPlantWeight(det, LEFT, f, frameTime) >= FULL_PLANT ||
         footPlantWeight(det, RIGHT, f, frameTime) >= FULL_PLANT;
}

double reachDrop(Character& c, const ContactsRecord* det, long long f, double frameTime) {
  if (!c.scene || !hasPlants(det)) return 0;
  static constexpr PerSide<std::array<int, 3>> LEGS = {
      {{LEFT_UP_LEG, LEFT_LEG, LEFT_FOOT}, {RIGHT_UP_LEG, RIGHT_LEG, RIGHT_FOOT}}};
  double drop = 0;
  for (Side side : {LEFT, RIGHT}) {
    const double weight = footPlantWeight(*det, side, f, frameTime);
    if (weight < FULL_PLANT) continue;
    const auto [up, leg, foot] = LEGS[side];
    if (c.slotToBone[up] < 0 || c.slotToBone[leg] < 0 || c.slotToBone[foot] < 0) continue;
    const double h = lowestOfFoot(c, side);
    if (!(h > 0)) continue;
    // Measured after the sole pin: what it left of a planted foot's hover. Its pull fades with
    // the hover, so the body comes down by what is left (as far as the pin would pull it), and
    // then as far as the leg needs to put the foot on the floor.
    const double fade = solePinFade(h);
    if (!(fade > 0)) continue;
    const double dy = h * weight;
    drop = std::max(drop, dy * fade);
    auto at = [&c](int slot) {
      return Vec3(c.scene->nodes[c.bones[c.slotToBone[slot]].obj].world[3]);
    };
    const Vec3 S = at(up), K = at(leg), A = at(foot);
    const double L = glm::length(S - K) + glm::length(K - A) - REACH_EPS;
    // Where the foot plant wants the ankle this frame, which a stretched leg may not reach.
    const auto& held = c.ground.plants.ankleTarget[side];
    const Vec3 T = held && held->first == f ? held->second : A;
    const double h2 = (T.x - S.x) * (T.x - S.x) + (T.z - S.z) * (T.z - S.z);
    if (h2 >= L * L) continue;
    drop = std::max(drop, (S.y - (A.y - dy)) - std::sqrt(L * L - h2));
  }
  return std::max(0.0, drop);
}

GroundCurveBuild startGroundCurve(int F) {
  GroundCurveBuild build;
  build.F = std::max(0, F);
  build.raw.assign(static_cast<std::size_t>(build.F), 0.0);
  return build;
}

bool stepGroundCurve(GroundCurveBuild& b, Character& c, double fps, const PoseStep& poseAt,
                     const PlantedLookup& plantedAt, const GroundCurveOptions& o,
                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  const bool reach = o.reach.value_or(o.det != nullptr) && o.det;
  // Feet are left to the sole pin only where it runs: a take without plants keeps them counted.
  const bool feetPinned = hasPlants(o.det);
  // Every call gets through at least one frame, so a build always comes to an end.
  bool first = true;
  auto outOfTime = [&deadline, &first] {
    const bool out = !first && deadline && std::chrono::steady_clock::now() >= *deadline;
    first = false;
    return out;
  };
  // What the steady guard measures leaves out the feet the sole pin places.
  const PlantedFlags pinnedFeet = feetPinned ? ALL_FEET : PlantedFlags{};
  if (b.phase == 0) {
    if (b.next == 0) {
      b.bodyMovesWithHips = sampleMovesWithHips(c);
      b.bodyLow.assign(b.bodyMovesWithHips ? b.raw.size() : 0, 0.0);
    }
    for (; b.next < b.F; ++b.next) {
      if (outOfTime()) return false;
      poseAt(b.next);
      GuardContext ctx;
      ctx.planted = plantedAt(b.next);
      ctx.freeAbove = o.freeAbove;
      const CurveMeasure m = measureForCurve(c, ctx, pinnedFeet);
      b.raw[b.next] = m.guardDy;
      if (b.bodyMovesWithHips) b.bodyLow[b.next] = m.bodyLow;
    }
    b.steady = steadyGuardCurve(
        b.raw,
        [&plantedAt](int f) {
          const std::optional<PlantedFlags> p = plantedAt(f);
          return p && ((*p)[LEFT] || (*p)[RIGHT]);
        },
        fps, 1.0, o.q);
    b.sink.assign(b.raw.size(), 0.0);
    if (reach) {
      b.clear.assign(b.raw.size(), 0.0);
      b.drop.assign(b.raw.size(), 0.0);
    }
    b.phase = 1;
    b.next = 0;
  }
  if (b.phase == 1) {
    for (; b.next < b.F; ++b.next) {
      const int k = b.next;
      const bool pin = reach && fullyPlanted(*o.det, k, o.frameTime);
      // Moving the body moves its lowest point by as much: no need to pose the frame again.
      if (b.bodyMovesWithHips && !pin) {
        const double L = b.bodyLow[k] + b.steady[k];
        b.sink[k] = std::isfinite(L) ? std::max(0.0, -L) : 0.0;
        if (reach) b.clear[k] = std::isfinite(L) ? std::max(0.0, L) : 1.0;
        continue;
      }
      if (outOfTime()) return false;
      poseAt(k);
      if (!reach) {
        const double low = lowestMeshY(c, pinnedFeet, true);
        b.sink[k] = std::isfinite(low) ? std::max(0.0, -(low + b.steady[k])) : 0.0;
        continue;
      }
      GuardContext ctx;
      ctx.dy = b.steady[k];
      ctx.planted = plantedAt(k);
      ctx.feetByPin = feetPinned;
      const GuardResult g = applyFloorGuard(c, 100.0, ctx);
      const double L = g.lowest.value_or(std::numeric_limits<double>::quiet_NaN());
      // The guard's lowest is measured before its own extra lift.
      b.sink[k] = std::isfinite(L) ? std::max(0.0, -L) : 0.0;
      b.clear[k] = std::isfinite(L) ? std::max(0.0, L) : 1.0;
      // The sole pin first, as the frame will be shown: its flattened toes can lift the foot's
      // lowest point, and what its stretched leg still lacks is what the body must come down.
      // Only fully planted feet need it.
      if (pin) {
        standPlantedFeet(c, {o.det, k, o.frameTime});
        b.drop[k] = reachDrop(c, o.det, k, o.frameTime);
      }
    }
    const std::vector<double> lift = envelope(b.sink, 0.15, 0.2, 2, fps);
    std::vector<double> curve(b.steady.begin(), b.steady.end());
    for (std::size_t k = 0; k < curve.size(); ++k) curve[k] += lift[k];
    if (reach) {
      const std::vector<double> down = envelope(b.drop, o.reachMaxS, o.reachBlurS, 2, fps);
      const std::vector<double> cmin = runningExtreme(b.clear, framesOf(0.3, fps), false);
      const std::vector<double> room = envelope(cmin, 0, 0.15, 2, fps);
      for (std::size_t k = 0; k < curve.size(); ++k)
        curve[k] -= std::min(down[k], room[k] + lift[k]);
    }
    b.steady.assign(curve.begin(), curve.end());
    b.phase = 2;
  }
  return true;
}

std::vector<float> buildGroundCurve(Character& c, int F, double fps, const PoseStep& poseAt,
                                    const PlantedLookup& plantedAt,
                                    const GroundCurveOptions& options) {
  GroundCurveBuild build = startGroundCurve(F);
  stepGroundCurve(build, c, fps, poseAt, plantedAt, options, std::nullopt);
  return std::move(build.steady);
}

}  // namespace takeforge
