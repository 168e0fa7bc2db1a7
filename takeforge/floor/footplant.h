// The feet of the retargeted character on the take's plants: a planted foot held still on the
// character itself (footPlant), and planted soles put flat on the floor while any foot that
// dips below it is lifted (solePin). Both move the legs with a two-bone solver that keeps the
// foot's world orientation.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "character.h"
#include "clean.h"
#include "floor.h"
#include "retarget.h"
#include "source_rig.h"

namespace takeforge {

// Margin kept from a fully stretched or fully folded leg (m).
inline constexpr double REACH_EPS = 1e-4;
// Length of the character-side weight ramps (s).
inline constexpr double PLANT_EDGE_SECONDS = 0.05;
// Weight of the foot's forward direction in the leg's bend plane, times the thigh length.
inline constexpr double POLE_HINT = 0.02;
inline constexpr double TOE_LIMIT_DEG = 60;
// A planted sole at most this high is pulled fully onto the floor; from PIN_NONE on not at all.
inline constexpr double PIN_FULL = 0.06;
inline constexpr double PIN_NONE = 0.12;

// How much of a planted sole's height h the pin pulls down: all of it up to PIN_FULL, none
// from PIN_NONE, smoothstepped between.
double solePinFade(double h);

// The character-side weight of a frame: short smoothstepped ramps at the plant's ends, the
// first and last frames already above 0 (frame time not above 0 counts as 1/30 s).
double footPlantWeight(const ContactsRecord& record, Side side, long long f, double frameTime);

struct LegSolve {
  bool clamped = false;
};

// Thigh and shin turned so that the ankle reaches the target, the foot keeping its world
// rotation; none when the leg cannot be solved.
std::optional<LegSolve> solveLeg(Character& character, Side side, const Vec3& target);

// The pose fixes as text, so that a change of any of them is seen.
std::string adjustSignature(const PoseAdjust& adjust);

struct FootPlantContext {
  std::shared_ptr<const ContactsRecord> det;
  SourceRig* rig = nullptr;  // the stage's source skeleton
  std::optional<long long> frame;
  const PoseAdjust* adjust = nullptr;
};

struct FootHold {
  bool toePivot = false;
  double w = 0;
  double shift = 0;
  bool clamped = false;
};

// Holds each planted foot at its plant's anchor; strength in percent (none: 100).
PerSide<std::optional<FootHold>> applyFootPlant(Character& character,
                                                std::optional<double> strength,
                                                const FootPlantContext& context);

// Moves each ankle the foot plant placed at this frame back over where it wanted it, at the
// ankle's present height (the sole pin sets the height). After the floor guard has moved the
// body, a leg that stopped short of its plant may reach over it.
void holdAnkleTargets(Character& character, long long frame);

struct SolePinContext {
  const ContactsRecord* det = nullptr;
  std::optional<long long> frame;
  double frameTime = 0;
};

struct SolePin {
  double w = 0;
  double dy = 0;
  double toeDeg = 0;
  bool clamped = false;
  bool swing = false;
};

// Planted soles flat on the floor, any foot out of the floor; strength in percent (none: 100).
PerSide<std::optional<SolePin>> pinPlantedSoles(Character& character,
                                                std::optional<double> strength,
                                                const SolePinContext& context);

// The feet of a frame the floor guard has placed, as shown: the ankles held over their plants,
// the planted soles pinned at full strength, and the ankles held again, since a foot the body's
// offset took below the floor could not be held over its target there and now can.
void standPlantedFeet(Character& character, const SolePinContext& context);

}  // namespace takeforge
