// Puts a character into the pose of a source skeleton, one frame at a time.
//
// Every bone takes its source joint's change from the bind as a world rotation applied to the
// bone's own bind, and is then swung so that it points where the source bone points. The hips
// follow a body frame built from the source's spine and thighs, and move with the source's
// hips at the character's height. Nothing carries over between frames except one facing flag
// per take, so a frame's result depends only on the character, the source pose and the fixes.
#pragma once

#include <array>
#include <optional>

#include "rig.h"
#include "rotation.h"

namespace takeforge {

// The face-flip check samples about this many frames of a take, once.
inline constexpr long long FACE_FLIP_SAMPLES = 40;
// A bone whose bind direction and the source's direction have a dot product below this are
// taken as opposite: the swing between them is a half turn about a fixed perpendicular.
inline constexpr double ANTI_PARALLEL_DOT = -0.9999;
// Source bones shorter than this (squared, metres) give no direction to aim along.
inline constexpr double MIN_AIM_LENGTH_SQ = 1e-10;
// A twist part shorter than this has no axis to measure an angle about.
inline constexpr double MIN_TWIST_LENGTH = 1e-8;

// Per-slot fixes applied on top of the transfer. Nothing fills it yet; it is passed empty.
struct PoseAdjust {
  std::array<std::optional<Quat>, SLOT_COUNT> q;  // on the right of the bone's local rotation
  std::optional<Vec3> hipsPos;                    // world offset for the hips
};

// World positions of the two displays that hold the source rig's group and the character's
// group. Display offsets are pure translations: rotations are shared by both spaces.
struct RetargetOrigins {
  Vec3 source{0.0};
  Vec3 character{0.0};
};

// Poses every bone of the character for the source rig's current pose and leaves the
// character's world matrices updated. The first call for a take may pose other frames of the
// source to read its facing; the source's own pose is restored before returning.
void retarget(Character& character, SourceRig& sourceRig, const PoseAdjust& adjust,
              const RetargetOrigins& origins = {});

// Limits the twist of q about the axis (normalised here) to ±maxRad, keeping its swing.
void clampTwistAboutAxis(Quat& q, const Vec3& axis, double maxRad);

// Turns a bone (index into character.bones) in world space by the shortest arc from fromDir to
// toDir; a turn that cannot be computed changes nothing.
void worldAimDelta(Character& character, int bone, const Vec3& fromDir, const Vec3& toDir);

// Moves the hips vertically so that the lowest foot joint is at its bind height.
void applyFloorLock(Character& character);

// The facing flag of a take as retargeting uses it: -1 when its hands are mostly behind the
// forward of its hip line (left and right labels swapped), +1 otherwise. Computed once per take
// and kept; leaves the source's pose as it was.
int sourceFacing(SourceRig& sourceRig);

}  // namespace takeforge
