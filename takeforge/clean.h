// Clean-up passes that rewrite a take's frame table, and the measures they share.
//
// No pass changes a take in place: each reads a BvhData and returns new frame rows (or an
// error), which the caller turns into a new record with rebuildWithFrames. Every pass works in
// the take's own length unit on a skeleton of its own at scale 1, and every threshold is a
// fraction of the body height, so centimetre and metre files give the same results.
#pragma once

#include <optional>
#include <string>

#include "bvh.h"
#include "source_rig.h"

namespace takeforge {

// The body height of a take whose frame 0 is flat (every node at one height).
inline constexpr double MIN_BODY_HEIGHT = 1e-6;
// Seconds of motion blended into the start when makeLoop is given no blend length.
inline constexpr double LOOP_BLEND_SECONDS = 0.35;
// Fewer frames than this cannot be looped.
inline constexpr long long MIN_LOOP_FRAMES = 12;
// A loop blends at least this many frames, however short the blend length.
inline constexpr long long MIN_LOOP_BLEND = 4;

// The ramp of every blend and weight of the clean-up passes; t in [0, 1].
inline double smoothstep(double t) { return t * t * (3 - 2 * t); }

// The take's skeleton at scale 1 and not grounded: world positions are in the file's own unit.
// It borrows the take, which must outlive it.
SourceRig scaleOneSkeleton(const BvhData& take);

// Body height H: the vertical extent of all nodes, End Sites included, with the skeleton posed
// at frame 0 (left posed there); never below MIN_BODY_HEIGHT.
double bodyHeight(SourceRig& skeleton);

struct LoopResult {
  FrameTable frames;  // the loop, frame count minus `blend` rows
  int blend = 0;      // frames blended into the start
  int dropped = 0;    // frames removed at the start
  std::string error;  // empty on success; no rows otherwise
};

// Blends the end of the take into its start so that it plays in a cycle without a jump. The
// root's horizontal travel continues through the seam, and the loop starts where the take did.
LoopResult makeLoop(const BvhData& take, double blend = LOOP_BLEND_SECONDS);

// A take looped by makeLoop and rebuilt from the loop's rows.
struct LoopedTake {
  std::optional<BvhData> take;  // none when the take cannot be looped
  int blend = 0;
  int dropped = 0;
  std::string error;  // makeLoop's, when there is no take
};

// makeLoop, then the take rebuilt with its rows (rebuildWithFrames): the one way to loop a take.
LoopedTake loopTake(const BvhData& take, double blend = LOOP_BLEND_SECONDS);

// How far the last pose is from the first, up to horizontal travel of the root: the mean
// distance over all nodes as a fraction of the body height. Zero for a seamless loop.
double seamMetric(const BvhData& take);

}  // namespace takeforge
