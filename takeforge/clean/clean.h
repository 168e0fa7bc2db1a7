// Clean-up passes that rewrite a take's frame table, and the measures they share.
//
// No pass changes a take in place: each reads a BvhData and returns new frame rows (or an
// error), which the caller turns into a new record with rebuildWithFrames. Every pass works in
// the take's own length unit on a skeleton of its own at scale 1, and every threshold is a
// fraction of the body height, so centimetre and metre files give the same results.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bvh.h"
#include "rotation.h"
#include "sides.h"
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

// ---------------------------------------------------------------------------------------------
// Shared records

// A plant added (on) or removed (off) by hand over frames a..b.
struct PlantEdit {
  long long a = 0;
  long long b = 0;
  bool on = false;
};
// Applied in list order per side, so a later edit wins on shared frames.
using PlantEdits = PerSide<std::vector<PlantEdit>>;

// Where a take's feet are planted, found from the motion alone (detectContacts).
struct ContactsRecord {
  PerSide<std::vector<Vec3>> pos;        // the foot ground tracks
  double height = 0;                     // body height H
  int F = 0;                             // frames
  PerSide<Spans> spans;                  // the plants
  PerSide<std::vector<double>> weights;  // per frame in [0, 1]; 0 outside plants
  FrameMask airborne;                    // both feet clearly above the floor
  double floor = 0;                      // estimated floor height
  PerSide<Spans> motionReleases;         // the foot travels with the body; no plant there
};

// ---------------------------------------------------------------------------------------------
// Source-side primitives

// World positions of some joints at every frame of a take.
struct SampledTracks {
  double height = 0;                   // H
  int F = 0;                           // frames
  std::vector<std::vector<Vec3>> pos;  // one track per requested slot, in the order asked
};

// The joints of the listed slots sampled in one sweep over the frames; none when any of the
// slots is not classified in the take's skeleton.
std::optional<SampledTracks> sampleSlots(const BvhData& take, const std::vector<int>& slots);

struct RotationChannel {
  std::string name;
  int index = 0;  // absolute, in a frame row
};

// A joint's three rotation channels on three different axes, in channel order.
struct RotationLayout {
  std::array<RotationChannel, 3> channels;
  EulerOrder order{};
};

std::optional<RotationLayout> sourceRotationChannels(const BvhNode& node);

// Writes a local rotation into the row as the joint's three Euler channels in degrees, each in
// [-180, 180). False, with the row untouched, for a joint without a rotation layout.
bool writeSourceRotation(const BvhNode& node, const Quat& localRotation, double* row);
void writeSourceRotation(const RotationLayout& layout, const Quat& localRotation, double* row);

// Thigh, shin and foot of one side of the source skeleton, each the parent of the next.
struct LegChain {
  Side side = LEFT;
  std::array<int, 3> nodes{};  // thigh, shin, foot: indexes into the take's nodes and the rig
  std::array<RotationLayout, 3> rotations;
  int toe = -1;        // the side's toe joint, or -1
  int subtreeEnd = 0;  // one past the last node below the thigh (nodes are depth first)
};

// The leg chains of the skeleton, left before right; a side without a direct chain whose
// joints all have rotation layouts is left out.
std::vector<LegChain> sourceLegs(const SourceRig& skeleton);

// The point of the foot held on the ground: the toe, or the ankle without a toe.
Vec3 footSupportPoint(const SourceRig& skeleton, const LegChain& leg);

// Turns thigh and shin so that the ankle reaches the target (as far as the leg allows, in its
// direction), keeping the foot's world rotation. False, with nothing changed, for a degenerate
// leg or a target at the hip.
bool solveSourceLeg(SourceRig& skeleton, const LegChain& leg, const Vec3& target);

// Recomputes world transforms of the leg's thigh and everything below it.
void updateLegWorld(SourceRig& skeleton, const LegChain& leg);

// Frames where a hand moves fast or the body is in the air, with a margin on each side:
// smoothing leaves them alone and the pelvis is not lowered there.
FrameMask sourceActionProtection(const BvhData& take, const ContactsRecord* contacts);

// Every run of set frames at least m long, as [first, last].
Spans contactSpans(const FrameMask& mask, int m);

// ---------------------------------------------------------------------------------------------
// Frame operations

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
