/*
 * Finds where a foot stands by posing the source at the plant's middle frame, retargeting the
 * character to it, and extending the line from ankle to toe, seen from above, to a heel and a tip.
 */
#include "footprints.h"

#include <cmath>

#include "retarget.h"
#include "slots.h"

namespace takeforge {
namespace {

// A foot without a toe bone is taken to point this far forward.
constexpr double FOOT_REACH = 0.12;
// The heel lies behind the ankle and the tip beyond the toe, as shares of the ankle-to-toe length.
constexpr double HEEL_SHARE = 0.45;
constexpr double TIP_SHARE = 0.55;

Vec3 boneWorldPosition(const Character& character, int bone) {
  return Vec3(character.scene->nodes[character.bones[bone].obj].world[3]);
}

}  // namespace

std::optional<FootprintPlace> placeFootprint(SourceRig& rig, Character& character, Side side,
                                             long long a, long long b, bool inPlace) {
  const int foot = character.slotToBone[side == LEFT ? LEFT_FOOT : RIGHT_FOOT];
  if (foot < 0) return std::nullopt;
  // Halves round up: a plant 10..13 is measured at frame 12.
  const long long mid = static_cast<long long>(std::floor(static_cast<double>(a + b) / 2 + 0.5));
  poseSource(rig, mid, inPlace);
  retarget(character, rig, NO_ADJUST);
  const int toe = character.slotToBone[side == LEFT ? LEFT_TOE : RIGHT_TOE];
  const Vec3 ankle = boneWorldPosition(character, foot);
  const Vec3 tipEnd = toe >= 0 ? boneWorldPosition(character, toe) : ankle + Vec3(0, 0, FOOT_REACH);
  const double dx = tipEnd.x - ankle.x;
  const double dz = tipEnd.z - ankle.z;
  const double along = std::hypot(dx, dz);
  // A toe straight above or below the ankle gives no direction; the foot then points along +Z with
  // the fallback reach, and nothing is divided by zero.
  const double reach = along > 0 ? along : FOOT_REACH;
  const double ux = along > 0 ? dx / along : 0;
  const double uz = along > 0 ? dz / along : 1;
  const double heelX = ankle.x - ux * HEEL_SHARE * reach;
  const double heelZ = ankle.z - uz * HEEL_SHARE * reach;
  const double tipX = tipEnd.x + ux * TIP_SHARE * reach;
  const double tipZ = tipEnd.z + uz * TIP_SHARE * reach;
  FootprintPlace place;
  place.x = (heelX + tipX) / 2;
  place.z = (heelZ + tipZ) / 2;
  place.yaw = std::atan2(ux, uz);
  // With ankle and toe 0.15 apart across the floor, the heel lies 0.0675 behind and the tip 0.0825
  // beyond, so the length is 0.30.
  place.length = std::hypot(tipX - heelX, tipZ - heelZ);
  return place;
}

}  // namespace takeforge
