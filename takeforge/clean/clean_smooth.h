// Jitter smoothing: a Gaussian over joint rotations, only within stretches of frames that share
// their foot contacts and protection, then planted feet put back where they were.
#pragma once

#include <optional>

#include "bvh.h"
#include "clean.h"
#include "clean_feet.h"

namespace takeforge {

// Strength 100 % smooths over this many frames at 30 fps (always 1/12 s).
inline constexpr double FULL_SMOOTH_FRAMES_AT_30 = 2.5;
// Below this kernel width in frames smoothing changes nothing worth doing.
inline constexpr double MIN_SMOOTH_SIGMA = 0.2;
inline constexpr double SMOOTH_DEFAULT_PCT = 30;

struct SmoothResult : ConstraintResult {
  FrameTable frames;
  double sigma = 0;  // kernel width in frames
  int minPct = 1;    // the smallest strength that smooths at all at this frame rate
  bool changed = false;
  bool ran = false;  // false when the strength or the take was too small to do anything
  int rad = 0;
  int protectedFrames = 0;
  std::optional<PerSide<Spans>> contacts;  // the plants used; none without a contacts record
};

// Never fails: a take it cannot improve comes back unchanged with `changed` false.
SmoothResult smoothChannels(const BvhData& take, double strengthPct, const PlantEdits* edits);

}  // namespace takeforge
