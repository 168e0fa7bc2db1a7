// The ground curve: one vertical offset per frame for the whole take, so that the character
// stands on the floor without bobbing. Raw per-frame offsets steadied over planted stretches, a
// lift where the body (not the feet) would go through the floor, and a drop where planted feet
// would not reach the floor with straight legs, as far as the body's clearance allows.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "character.h"
#include "clean.h"
#include "floor.h"
#include "ground_state.h"

namespace takeforge {

struct GroundCurveOptions {
  double freeAbove = FREE_ABOVE;  // the jump threshold (m)
  double q = 0.75;
  const ContactsRecord* det = nullptr;
  double frameTime = 0;
  std::optional<bool> reach;  // default: on when det is given
  double reachMaxS = 0.3;
  double reachBlurS = 0.15;
};

// Poses the character for a frame (source, retarget, foot plant).
using PoseStep = std::function<void(int)>;
// The planted flags of a frame, or none.
using PlantedLookup = std::function<std::optional<PlantedFlags>(int)>;

// A plant weight from which a foot counts as fully planted.
inline constexpr double FULL_PLANT = 0.999;

// Whether either foot is fully planted at frame f.
bool fullyPlanted(const ContactsRecord& det, long long f, double frameTime);

// How far the body must come down for the fully planted feet to reach the floor (m, ≥ 0).
double reachDrop(Character& character, const ContactsRecord* det, long long f, double frameTime);

// A fresh build over F frames.
GroundCurveBuild startGroundCurve(int F);

// Advances a build until it is done or the deadline passes (at least one frame per call, and a
// frame once started is finished); true when done, with the curve in build.steady.
bool stepGroundCurve(GroundCurveBuild& build, Character& character, double fps,
                     const PoseStep& poseAt, const PlantedLookup& plantedAt,
                     const GroundCurveOptions& options,
                     std::optional<std::chrono::steady_clock::time_point> deadline);

// The whole curve at once.
std::vector<float> buildGroundCurve(Character& character, int F, double fps, const PoseStep& poseAt,
                                    const PlantedLookup& plantedAt,
                                    const GroundCurveOptions& options);

// Running maximum within `hold` seconds, then `passes` running means with radius `blur`
// seconds (each over the frames that exist).
std::vector<double> envelope(const std::vector<double>& signal, double hold, double blur,
                             int passes, double fps);

}  // namespace takeforge
