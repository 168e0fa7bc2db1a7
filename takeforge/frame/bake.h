// A range of frames posed one after another exactly as the viewport shows them, for the bakes
// that record them (the GLB, the Unity clip, the command line's files). Before the first frame
// the take's ground curve is built, in slices when a deadline is given, as the viewport builds
// it; so a long take's bake can run between painted frames and still match the shown frames.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "refresh.h"

namespace takeforge {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The stage's rig and character are borrowed: they must outlive the bake and stay as they are.
struct FrameBake {
  FrameStage stage;
  long long f0 = 0;  // first and last frame, inclusive
  long long f1 = 0;
  long long posed = 0;  // frames posed so far
  bool groundBuilt = false;
};

// Throws std::invalid_argument when f1 is before f0.
FrameBake startFrameBake(const FrameStage& stage, long long f0, long long f1);

// Builds the ground curve until it is there, then poses the next frames (refreshFrame), calling
// `record` with each frame once it is posed, until all are posed or the deadline passes; once the
// curve is there, at least one frame a call. True when every frame is posed.
bool stepFrameBake(FrameBake& bake, const std::function<void(long long)>& record,
                   Deadline deadline = std::nullopt);

inline long long frameBakeCount(const FrameBake& bake) { return bake.f1 - bake.f0 + 1; }

// How far the posing has come, 0..1.
double frameBakeProgress(const FrameBake& bake);

}  // namespace takeforge
