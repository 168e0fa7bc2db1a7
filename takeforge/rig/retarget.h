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
#include <string_view>

#include "character.h"
#include "rotation.h"
#include "slots.h"
#include "source_rig.h"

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

// Parents before children: the order in which slots are computed and retargeted. Hips are
// placed on their own and are not in it.
inline constexpr std::array<std::string_view, 51> SLOT_ORDER = [] {
  std::array<std::string_view, 51> out{
      "Spine",     "Spine1",      "Spine2",   "Neck",          "Head",     "LeftShoulder",
      "LeftArm",   "LeftForeArm", "LeftHand", "RightShoulder", "RightArm", "RightForeArm",
      "RightHand", "LeftUpLeg",   "LeftLeg",  "LeftFoot",      "LeftToe",  "RightUpLeg",
      "RightLeg",  "RightFoot",   "RightToe",
  };
  for (int i = 0; i < 30; ++i) out[21 + i] = FINGER_SLOTS[i];
  return out;
}();
inline constexpr std::array<int, SLOT_ORDER.size()> SLOT_ORDER_INDEXES = slotIndexes(SLOT_ORDER);

// Spine slots whose change from the bind may not roll the bone about its own length by more
// than SPINE_TWIST_CLAMP_DEG: beyond that a capture's twist is far likelier to be a flipped
// joint than a real turn of the trunk or neck.
inline constexpr std::array<std::string_view, 4> SPINE_NOROLL_SLOTS = {"Spine", "Spine1", "Spine2",
                                                                       "Neck"};
inline constexpr double SPINE_TWIST_CLAMP_DEG = 165;

// Per-slot fixes applied on top of the transfer; the frame stage carries the shown take's.
struct PoseAdjust {
  std::array<std::optional<Quat>, SLOT_COUNT> q;  // on the right of the bone's local rotation
  std::optional<Vec3> hipsPos;                    // world offset for the hips
};

// No fixes: what a retarget outside the frame stage gets, and a partner always.
inline const PoseAdjust NO_ADJUST{};

// Poses every bone of the character for the source rig's current pose and leaves the
// character's world matrices updated. Each side is in its own display's space: the source's
// hips relative to its display become the character's hips relative to the character's, so
// where the two displays stand does not matter. The first call for a take may pose other frames
// of the source to read its facing; the source's own pose is restored before returning. A foot
// or hand hung elsewhere than under its limb is placed where its limb's chain ends.
void retarget(Character& character, SourceRig& sourceRig, const PoseAdjust& adjust);

// Limits the twist of q about the axis (normalised here) to ±maxRad, keeping its swing.
void clampTwistAboutAxis(Quat& q, const Vec3& axis, double maxRad);

// Turns a bone (index into character.bones) in world space by the shortest arc from fromDir to
// toDir; a turn that cannot be computed changes nothing.
void worldAimDelta(Character& character, int bone, const Vec3& fromDir, const Vec3& toDir);

// Moves the hips vertically so that the lowest foot joint is at its bind height.
void applyFloorLock(Character& character);

// Places each chain end of the character (a foot or hand hung elsewhere than under its limb) where
// its limb's chain ends now, keeping its world rotation; what hangs under it goes along. The
// retarget ends with it, and every later step that moves a limb or the body calls it again.
void followChainEnds(Character& character);

// The facing flag of a take as retargeting uses it: -1 when its hands are mostly behind the
// forward of its hip line (left and right labels swapped), +1 otherwise. Computed once per take
// and kept; leaves the source's pose as it was.
int sourceFacing(SourceRig& sourceRig);

}  // namespace takeforge
