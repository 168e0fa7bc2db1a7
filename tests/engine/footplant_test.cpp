// The character's feet on the take's plants: the short character-side weights, the leg solver,
// the sole pin's pull and lift, and the toes flattened.
#include "footplant.h"

#include <gtest/gtest.h>

#include "character_fixture.h"

namespace takeforge {
namespace {

Character figure() { return fixture::characterOf(fixture::figure()); }

Vec3 at(const Character& c, int slot) {
  return Vec3(c.scene->nodes[c.bones[c.slotToBone[slot]].obj].world[3]);
}

ContactsRecord planted(int F, Spans left, Spans right) {
  ContactsRecord r;
  r.F = F;
  r.spans = {std::move(left), std::move(right)};
  return r;
}

TEST(FootPlantWeight, RampsOverTwoFramesAt30Fps) {
  const ContactsRecord r = planted(100, {{20, 29}}, {{0, 5}});
  const double ft = 1.0 / 30;
  EXPECT_NEAR(footPlantWeight(r, LEFT, 20, ft), smoothstep(1.0 / 3), 1e-12);
  EXPECT_NEAR(footPlantWeight(r, LEFT, 20, ft), 0.259, 1e-3);
  EXPECT_NEAR(footPlantWeight(r, LEFT, 21, ft), 0.741, 1e-3);
  EXPECT_EQ(footPlantWeight(r, LEFT, 22, ft), 1);
  EXPECT_NEAR(footPlantWeight(r, LEFT, 29, ft), 0.259, 1e-3);
  EXPECT_EQ(footPlantWeight(r, LEFT, 30, ft), 0);
  EXPECT_EQ(footPlantWeight(r, LEFT, 19, ft), 0);
  // A plant from the first frame starts at full weight.
  EXPECT_EQ(footPlantWeight(r, RIGHT, 0, ft), 1);
}

TEST(SolveLeg, ReachesATargetKeepingTheFootsRotation) {
  Character c = figure();
  const Vec3 ankle = at(c, LEFT_FOOT);
  const Quat foot = rotationOf(c.scene->nodes[c.bones[c.slotToBone[LEFT_FOOT]].obj].world);
  const Vec3 target = ankle + Vec3(0.05, 0.10, 0.08);
  const std::optional<LegSolve> r = solveLeg(c, LEFT, target);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->clamped);
  fixture::expectVec(at(c, LEFT_FOOT), target, 1e-9);
  fixture::expectQuat(rotationOf(c.scene->nodes[c.bones[c.slotToBone[LEFT_FOOT]].obj].world), foot,
                      1e-9);
  // The knee bends forward, towards the toes.
  EXPECT_GT(at(c, LEFT_LEG).z, at(c, LEFT_UP_LEG).z);
}

TEST(SolveLeg, StretchesTowardsATargetBeyondReach) {
  Character c = figure();
  const Vec3 hip = at(c, LEFT_UP_LEG);
  const double length =
      glm::length(hip - at(c, LEFT_LEG)) + glm::length(at(c, LEFT_LEG) - at(c, LEFT_FOOT));
  const Vec3 target = hip + Vec3(0.3, -2.0, 0.2);
  const std::optional<LegSolve> r = solveLeg(c, LEFT, target);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->clamped);
  const Vec3 reached = at(c, LEFT_FOOT) - hip;
  EXPECT_NEAR(glm::length(reached), length - REACH_EPS, 1e-9);
  EXPECT_NEAR(glm::dot(glm::normalize(reached), glm::normalize(target - hip)), 1, 1e-9);
}

TEST(HoldAnkleTargets, TheAnkleGoesBackOverItsPlantAtItsPresentHeight) {
  Character c = figure();
  // A bent knee; the plant wants the ankle 5 cm ahead and 30 cm lower, out of the leg's reach.
  ASSERT_TRUE(solveLeg(c, LEFT, at(c, LEFT_FOOT) + Vec3(0, 0.10, 0)));
  const Vec3 ankle = at(c, LEFT_FOOT);
  c.ground.plants.ankleTarget[LEFT] = std::make_pair(7LL, ankle + Vec3(0.03, -0.30, 0.05));
  // Another frame's target is not this frame's.
  holdAnkleTargets(c, 8);
  fixture::expectVec(at(c, LEFT_FOOT), ankle, 1e-12);
  holdAnkleTargets(c, 7);
  fixture::expectVec(at(c, LEFT_FOOT), ankle + Vec3(0.03, 0, 0.05), 1e-9);
}

TEST(SolePin, PullsPlantedSolesDownByHowHighTheyHover) {
  struct Case {
    double up;
    double pulled;
  };
  // Full pull up to 6 cm, half at 9 cm (smoothstep of 0.5), none from 12 cm.
  for (const Case& k : {Case{0.05, 0.05}, Case{0.09, 0.045}, Case{0.12, 0}}) {
    SCOPED_TRACE(k.up);
    Character c = figure();
    // The foot drawn up by bending the leg, so the leg can reach back down.
    ASSERT_TRUE(solveLeg(c, LEFT, at(c, LEFT_FOOT) + Vec3(0, k.up, 0)));
    const ContactsRecord r = planted(10, {{0, 9}}, {});
    const auto pins = pinPlantedSoles(c, 100.0, {&r, 4, 1.0 / 30});
    ASSERT_TRUE(pins[LEFT]);
    EXPECT_FALSE(pins[LEFT]->swing);
    EXPECT_NEAR(pins[LEFT]->dy, -k.pulled, 1e-9);
    EXPECT_NEAR(lowestOfParts(c, footVertices(c).toe[LEFT]), k.up - k.pulled, 1e-6);
    // The other foot is not planted and above the floor: left alone.
    EXPECT_FALSE(pins[RIGHT]);
  }
}

TEST(SolePin, LiftsASwingingFootOutOfTheFloorOnlyWhenItReallyDips) {
  for (double dip : {0.02, 0.00005}) {
    SCOPED_TRACE(dip);
    Character c = figure();
    moveBody(c, -dip);
    const ContactsRecord r = planted(10, {}, {{0, 9}});
    const auto pins = pinPlantedSoles(c, 100.0, {&r, 4, 1.0 / 30});
    if (dip > 1e-4) {
      ASSERT_TRUE(pins[LEFT]);
      EXPECT_TRUE(pins[LEFT]->swing);
      EXPECT_NEAR(lowestOfParts(c, footVertices(c).toe[LEFT]), 0, 1e-6);
    } else {
      EXPECT_FALSE(pins[LEFT]);
    }
    // The planted right foot, in the floor, is always lifted out fully.
    ASSERT_TRUE(pins[RIGHT]);
    EXPECT_NEAR(pins[RIGHT]->dy, dip, 1e-9);
  }
}

// The figure with a toe mesh of its own: a crease vertex under the toe joint and a tip 4 cm
// ahead that hangs `hang` below it.
Character figureWithToeTip(double hang) {
  std::vector<fixture::Joint> joints = fixture::figure();
  auto scene = fixture::sceneOf(joints);
  const int toe = fixture::nodeNamed(*scene, "LeftToe");
  SceneMesh tip;
  tip.node = toe;
  tip.positions = {0, 0, 0, 0, static_cast<float>(-hang * 100), 4};  // figure units: cm
  scene->meshes.push_back(tip);
  return makeCharacter(scene, "toes", {});
}

TEST(SolePin, BendsCurledToesUpToLevelButNoFurtherThanTheLimit) {
  const ContactsRecord r = planted(10, {{0, 9}}, {});
  {
    Character c = figureWithToeTip(0.01);
    const auto pins = pinPlantedSoles(c, 100.0, {&r, 4, 1.0 / 30});
    ASSERT_TRUE(pins[LEFT]);
    EXPECT_NEAR(pins[LEFT]->toeDeg, std::atan2(1.0, 4.0) / DEG, 1e-3);
  }
  {
    Character c = figureWithToeTip(0.10);  // would need 68°
    const auto pins = pinPlantedSoles(c, 100.0, {&r, 4, 1.0 / 30});
    ASSERT_TRUE(pins[LEFT]);
    EXPECT_EQ(pins[LEFT]->toeDeg, TOE_LIMIT_DEG);
  }
}

}  // namespace
}  // namespace takeforge
