// The source-side primitives every clean-up pass shares: rotation layouts and writing rotations
// back, leg chains, the two-bone leg solver, fast-action protection, runs of a mask, sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "clean.h"
#include "clean_fixture.h"
#include "source_rig.h"

namespace takeforge {
namespace {

using namespace cleanfixture;

// Builds a lone joint whose channels start at column 7 of the row, so the indexes expected below
// are 7 plus the place in the list. A start of 0 would let code that returns list places instead
// of row columns pass.
BvhNode nodeWith(const std::vector<std::string>& channels) {
  BvhNode node;
  node.name = "Knee";
  node.channels = channels;
  node.channelStart = 7;
  return node;
}

TEST(SourceRotationChannels, ThreeRotationsOnThreeAxes) {
  struct Case {
    std::vector<std::string> channels;
    std::string order;  // empty: no rotation layout
    std::vector<int> indexes;
  };
  // Position channels count towards the index: three of them push the rotations to 10, 11 and 12.
  // Axis names match in either case. Two rotations, a repeated axis or a fourth rotation give no
  // layout at all.
  const Case cases[] = {
      {{"Zrotation", "Xrotation", "Yrotation"}, "ZXY", {7, 8, 9}},
      {{"Xposition", "Yposition", "Zposition", "Yrotation", "Xrotation", "Zrotation"},
       "YXZ",
       {10, 11, 12}},
      {{"zROTATION", "xrotation", "YRotation"}, "ZXY", {7, 8, 9}},
      {{"Zrotation", "Xrotation"}, "", {}},
      {{"Xrotation", "Xrotation", "Yrotation"}, "", {}},
      {{"Zrotation", "Xrotation", "Yrotation", "Zrotation"}, "", {}},
      {{}, "", {}},
  };
  for (const Case& c : cases) {
    const std::optional<RotationLayout> layout = sourceRotationChannels(nodeWith(c.channels));
    ASSERT_EQ(layout.has_value(), !c.order.empty()) << c.channels.size();
    if (!layout) continue;
    std::string letters;
    for (int k = 0; k < 3; ++k) {
      // The layout stores axes as 0, 1 and 2, so adding the number to 'X' gives back the letter;
      // 2, 0, 1 reads "ZXY".
      letters += static_cast<char>('X' + layout->order[k]);
      EXPECT_EQ(layout->channels[k].index, c.indexes[k]);
    }
    EXPECT_EQ(letters, c.order);
  }
}

TEST(WriteSourceRotation, WritesAnglesThatComposeBackToTheRotation) {
  const Quat q = glm::normalize(Quat(0.8, 0.3, -0.4, 0.2));
  for (const std::string order : {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"}) {
    std::vector<std::string> channels;
    for (char axis : order) channels.push_back(std::string(1, axis) + "rotation");
    const BvhNode node = nodeWith(channels);
    // The value 99 marks columns that must stay as they are. The three angles belong in columns 7
    // to 9, and the checks on 6 and 10 catch a write one place off at either end.
    std::vector<double> row(12, 99.0);
    ASSERT_TRUE(writeSourceRotation(node, q, row.data()));
    Quat back(1, 0, 0, 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(row[7 + k], -180.0);
      EXPECT_LT(row[7 + k], 180.0);
      // Each angle multiplies on the right, in channel order, which is how BVH composes a joint's
      // rotation. Multiplying the other way round would give a different rotation for the same
      // angles.
      back = back * axisRotation(order[k] - 'X', row[7 + k]);
    }
    // q and -q are the same rotation, so the dot product may come out as 1 or -1.
    EXPECT_NEAR(std::fabs(glm::dot(back, q)), 1.0, 1e-12) << order;
    EXPECT_EQ(row[6], 99.0);
    EXPECT_EQ(row[10], 99.0);
  }
  std::vector<double> row(12, 99.0);
  // With only two rotation channels the call returns false and must not have written either of
  // them.
  EXPECT_FALSE(writeSourceRotation(nodeWith({"Zrotation", "Xrotation"}), q, row.data()));
  EXPECT_EQ(row, std::vector<double>(12, 99.0));
}

TEST(SourceLegs, DirectChainsWithRotationLayoutsOnly) {
  // The left leg comes first whenever both are found; BentLeg relies on this when it takes element
  // 0.
  const SourceRig figureRig = makeSourceRig(figure(2, "0.0333333", standing));
  const std::vector<LegChain> legs = sourceLegs(figureRig);
  ASSERT_EQ(legs.size(), 2u);
  EXPECT_EQ(legs[0].side, LEFT);
  EXPECT_EQ(legs[1].side, RIGHT);
  EXPECT_EQ(figureRig.boneMap[legs[0].toe].name, "LeftToeBase");
  // The thigh's subtree ends where the right leg begins.
  EXPECT_EQ(figureRig.boneMap[legs[0].subtreeEnd].name, "RightUpLeg");

  struct Case {
    Variant variant;
    std::vector<Side> sides;
    bool toes;
  };
  // A leg that does not qualify drops out alone and the other side is still returned. Missing toes
  // do not disqualify a leg, they only leave its toe index negative, while missing feet leave no
  // chain on either side.
  const Case cases[] = {
      {{.leftKneeTwist = true}, {RIGHT}, true},
      {{.rightKneeTwoRot = true}, {LEFT}, true},
      {{.toes = false}, {LEFT, RIGHT}, false},
      {{.feet = false}, {}, false},
  };
  for (const Case& c : cases) {
    const SourceRig rig = makeSourceRig(variantFigure(c.variant));
    const std::vector<LegChain> chains = sourceLegs(rig);
    ASSERT_EQ(chains.size(), c.sides.size());
    for (std::size_t i = 0; i < chains.size(); ++i) {
      EXPECT_EQ(chains[i].side, c.sides[i]);
      EXPECT_EQ(chains[i].toe >= 0, c.toes);
    }
  }
}

// The left leg bent a little at the knee, posed at frame 0 of a scale-1 skeleton.
struct BentLeg {
  // Members are initialised in the order they are declared, so the take has to stay above the rig
  // that is built from it.
  BvhData take = figure(1, "0.0333333", [](int) {
    Row r(CHANNELS, 0.0);
    r[L_THIGH + RX] = -20;
    r[L_SHIN + RX] = 35;
    r[L_FOOT + RY] = 10;
    return r;
  });
  SourceRig rig = scaleOneSkeleton(take);
  LegChain leg;
  BentLeg() {
    poseSource(rig, 0, false);
    leg = sourceLegs(rig)[0];
  }
  // Joint k of the chain in world space: 0 is the hip, 1 the knee and 2 the ankle. The result
  // follows the rig, so a position from before a solve has to be copied first.
  Vec3 at(int k) const { return rig.worldPos[leg.nodes[k]]; }
};

TEST(SolveSourceLeg, ReachesTheTargetAndKeepsTheFootTurned) {
  BentLeg b;
  // Saved before the solver changes the rig in place. The foot hangs below two joints that turn,
  // so its world rotation can only stay the same if its local rotation is turned back to match.
  const Quat footBefore = b.rig.worldRot[b.leg.nodes[2]];
  const double thigh = glm::length(b.at(1) - b.at(0));
  const double shin = glm::length(b.at(2) - b.at(1));
  const Vec3 target = b.at(2) + Vec3(6, 9, -4);
  ASSERT_TRUE(solveSourceLeg(b.rig, b.leg, target));
  EXPECT_LT(glm::length(b.at(2) - target), 1e-9);
  EXPECT_NEAR(std::fabs(glm::dot(b.rig.worldRot[b.leg.nodes[2]], footBefore)), 1.0, 1e-12);
  EXPECT_NEAR(glm::length(b.at(1) - b.at(0)), thigh, 1e-9);
  EXPECT_NEAR(glm::length(b.at(2) - b.at(1)), shin, 1e-9);
  // The whole figure is posed as the local rotations say (world transforms were kept current).
  const std::vector<Vec3> solved = b.rig.worldPos;
  updateWorld(b.rig);
  for (std::size_t i = 0; i < solved.size(); ++i)
    EXPECT_LT(glm::length(b.rig.worldPos[i] - solved[i]), 1e-9);
}

TEST(SolveSourceLeg, OutOfReachStretchesTowardsTheTarget) {
  BentLeg b;
  const Vec3 hip = b.at(0);
  // The target is about 583 units from the hip, the root of 500 squared plus 300 squared, while
  // thigh and shin together measure 84. The ankle should end on the line to the target at that
  // length, less a margin of 1e-7.
  const Vec3 target = hip + Vec3(0, -500, 300);
  ASSERT_TRUE(solveSourceLeg(b.rig, b.leg, target));
  const Vec3 reached = b.at(2) - hip;
  EXPECT_NEAR(glm::length(reached), 84 - 1e-7, 1e-6);
  EXPECT_NEAR(glm::dot(glm::normalize(reached), glm::normalize(target - hip)), 1.0, 1e-12);
}

// With the target on the hip there is no direction to point the leg in, so the solver returns
// false. Comparing the local rotations exactly shows that it gave up before changing a single one.
TEST(SolveSourceLeg, TargetAtTheHipChangesNothing) {
  BentLeg b;
  const std::vector<Quat> before = b.rig.localRot;
  EXPECT_FALSE(solveSourceLeg(b.rig, b.leg, b.at(0)));
  EXPECT_EQ(b.rig.localRot, before);
}

// The whole figure, hands included, slides along X at `speed` body heights per second from
// frame 10 to frame 19. At 16 fps every number here is exact in binary.
BvhData handMoving(double speed) {
  // Clamping the frame number holds the figure still before frame 10 and after frame 19. At speed
  // 1 each of the nine steps between covers a sixteenth of the body height.
  return figure(40, "0.0625", [speed](int f) {
    Row r(CHANNELS, 0.0);
    r[ROOT_X] = speed * HEIGHT * 0.0625 * (std::clamp(f, 10, 19) - 10);
    return r;
  });
}

TEST(SourceActionProtection, FastHandsAndAirborneFramesWithAMargin) {
  // At 16 fps the margin is 2 frames (0.1 s) and the speed window 1 frame each side, so frames
  // 11 to 18 see the full speed.
  const FrameMask fast = sourceActionProtection(handMoving(1.0), nullptr);
  // Frames 11 to 18 widened by 2 on each side give 9 to 20. Frames 10 and 19 have movement on one
  // side only, so they see half the speed and must not count as fast; if they did, the range would
  // reach 8 and 21.
  for (int f = 0; f < 40; ++f) EXPECT_EQ(fast[f] != 0, f >= 9 && f <= 20) << f;
  const FrameMask slow = sourceActionProtection(handMoving(0.8), nullptr);
  EXPECT_EQ(std::count(slow.begin(), slow.end(), 1), 0);

  ContactsRecord contacts;
  // The figure stands still here, so the protection can only come from the contacts record:
  // airborne frame 30 widened by 2 gives 28 to 32.
  contacts.airborne.assign(40, 0);
  contacts.airborne[30] = 1;
  const FrameMask air = sourceActionProtection(handMoving(0.0), &contacts);
  for (int f = 0; f < 40; ++f) EXPECT_EQ(air[f] != 0, f >= 28 && f <= 32) << f;
}

TEST(ContactSpans, RunsAtLeastMLong) {
  struct Case {
    std::vector<int> mask;
    int m;
    Spans want;
  };
  // Both ends of a span are inclusive, so {0, 2} is three frames long and just meets m = 3. In the
  // fourth case the single frame 4 is too short for m = 2, and the last run has to be closed by
  // the end of the mask.
  const Case cases[] = {
      {{}, 1, {}},
      {{1, 1, 1}, 3, {{0, 2}}},
      {{1, 1, 1}, 4, {}},
      {{0, 1, 1, 0, 1, 0, 1, 1, 1}, 2, {{1, 2}, {6, 8}}},
      {{1, 0, 1}, 1, {{0, 0}, {2, 2}}},
  };
  for (const Case& c : cases) {
    const FrameMask mask(c.mask.begin(), c.mask.end());
    EXPECT_EQ(contactSpans(mask, c.m), c.want);
  }
}

TEST(SampleSlots, TracksOfClassifiedSlotsOnly) {
  const BvhData take = figure(3, "0.0333333", [](int f) {
    Row r(CHANNELS, 0.0);
    r[ROOT_Z] = 10.0 * f;
    return r;
  });
  // Tracks come back in the order the slots were asked for, then by frame: pos[0] is the toe and
  // pos[1] the head.
  const std::optional<SampledTracks> t = sampleSlots(take, {LEFT_TOE, HEAD});
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->height, HEIGHT);
  EXPECT_EQ(t->F, 3);
  // At frame 2 the root has moved 20 along Z, so the toe's 32 is its standing 12 plus 20.
  EXPECT_LT(glm::length(t->pos[0][2] - Vec3(10, 0, 32)), 1e-9);
  EXPECT_LT(glm::length(t->pos[1][1] - Vec3(0, 160, 10)), 1e-9);
  // One slot without a bone refuses the whole request, even though the toe was found in the call
  // above.
  EXPECT_FALSE(sampleSlots(take, {LEFT_TOE, LEFT_SHOULDER}));
}

}  // namespace
}  // namespace takeforge
