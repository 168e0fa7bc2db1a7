// The source skeleton on small inline takes: building, posing and grounding.
#include "source_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bvh.h"

namespace takeforge {
namespace {

constexpr double EPS = 1e-9;

BvhData accepted(const std::string& text) {
  BvhAcceptance a = acceptBVH("fixture.bvh", text);
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  return a.data ? std::move(*a.data) : BvhData{};
}

std::string motion(const std::vector<std::string>& rows) {
  std::string text = "MOTION\nFrames: " + std::to_string(rows.size()) + "\nFrame Time: 0.04\n";
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

void expectVec(const Vec3& got, const Vec3& want, double tol = EPS) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Hips (root, at height 90) with a left leg reaching the floor and a chest, a right hand and a
// head reaching 150; the End Sites give the top and bottom.
const char* const kFigure =
    "HIERARCHY\n"
    "ROOT Hips\n"
    "{\n"
    "  OFFSET 5 90 -2\n"
    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT LeftLeg\n"
    "  {\n"
    "    OFFSET 10 -45 0\n"
    "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    End Site\n"
    "    {\n"
    "      OFFSET 0 -45 0\n"
    "    }\n"
    "  }\n"
    "  JOINT Chest\n"
    "  {\n"
    "    OFFSET 0 30 0\n"
    "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    JOINT RightHand\n"
    "    {\n"
    "      OFFSET -20 10 0\n"
    "      End Site\n"
    "      {\n"
    "        OFFSET -5 0 0\n"
    "      }\n"
    "    }\n"
    "    End Site\n"
    "    {\n"
    "      OFFSET 0 30 0\n"
    "    }\n"
    "  }\n"
    "}\n";

TEST(SourceRig, BuildsAtRestScaledToStandardHeight) {
  const BvhData d = accepted(kFigure + motion({"0 0 0 0 0 0 0 0 0 0 0 0"}));
  EXPECT_DOUBLE_EQ(restHeight(d), 150.0);
  const SourceRig rig = makeSourceRig(d);
  EXPECT_DOUBLE_EQ(rig.restHeight, 150.0);
  const double s = REST_HEIGHT / 150.0;
  EXPECT_DOUBLE_EQ(rig.group.scale, s);
  EXPECT_EQ(rig.group.y, 0.0);
  EXPECT_FALSE(rig.rootStartXZ.has_value());

  ASSERT_EQ(rig.boneMap.size(), d.nodes.size());
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    EXPECT_EQ(rig.boneMap[i].name, d.nodes[i].name);
    EXPECT_EQ(rig.boneMap[i].parent, d.nodes[i].parent);
  }
  // At rest the world is the sum of offsets, scaled; rotations are identity.
  expectVec(rig.worldPos[0], Vec3(5, 90, -2) * s);
  expectVec(rig.worldPos[2], Vec3(15, 0, -2) * s);   // LeftLeg's End Site on the floor
  expectVec(rig.worldPos[6], Vec3(5, 150, -2) * s);  // Chest's End Site at the top
  for (const Quat& q : rig.worldRot) EXPECT_EQ(q, Quat(1, 0, 0, 0));

  // End Sites are no classification items: the Chest's End Site would otherwise be a second
  // spine-like joint and take Spine2. Slots are node indexes, End Sites counted.
  EXPECT_EQ(rig.srcSlots[slotIndex("Hips")], 0);
  EXPECT_EQ(rig.srcSlots[slotIndex("LeftLeg")], 1);
  EXPECT_EQ(rig.srcSlots[slotIndex("Spine")], 3);
  EXPECT_EQ(rig.srcSlots[slotIndex("Spine2")], -1);
  EXPECT_EQ(rig.srcSlots[slotIndex("RightHand")], 4);
  EXPECT_EQ(rig.srcSlots[slotIndex("Head")], -1);
  for (const Quat& q : rig.srcBindWorldQ) EXPECT_EQ(q, Quat(1, 0, 0, 0));
}

TEST(SourceRig, SticksFollowNodeOrderThenChildOrderColouredByParent) {
  const SourceRig rig = makeSourceRig(accepted(kFigure + motion({"0 0 0 0 0 0 0 0 0 0 0 0"})));
  // Nodes: 0 Hips, 1 LeftLeg, 2 its End Site, 3 Chest, 4 RightHand, 5 its End Site,
  // 6 Chest's End Site.
  struct Want {
    int from, to;
    std::uint32_t color;
  };
  const std::vector<Want> want = {{0, 1, C_COLOR}, {0, 3, C_COLOR}, {1, 2, C_COLOR},
                                  {3, 4, C_COLOR}, {3, 6, C_COLOR}, {4, 5, R_COLOR}};
  ASSERT_EQ(rig.sticks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rig.sticks[i].from, want[i].from) << i;
    EXPECT_EQ(rig.sticks[i].to, want[i].to) << i;
    EXPECT_EQ(rig.sticks[i].color, want[i].color) << i;
  }
}

TEST(SourceRig, FlatSkeletonUsesTheSmallestDivisor) {
  const SourceRig rig = makeSourceRig(accepted(
      "HIERARCHY\nROOT Only\n{\n  OFFSET 0 0 0\n  CHANNELS 1 Yrotation\n}\n" + motion({"0"})));
  EXPECT_EQ(rig.restHeight, 0.0);
  EXPECT_DOUBLE_EQ(rig.group.scale, REST_HEIGHT / MIN_REST_HEIGHT);
}

// A root with the given channels and a child reaching (1, 0, 0); the group is set back to scale 1
// so that world positions read in file units.
SourceRig tipRig(const std::string& channels, int count, const std::string& row) {
  SourceRig rig = makeSourceRig(
      accepted("HIERARCHY\nROOT Root\n{\n  OFFSET 0 0 0\n  CHANNELS " + std::to_string(count) +
               " " + channels + "\n  End Site\n  {\n    OFFSET 1 0 0\n  }\n}\n" + motion({row})));
  rig.group.scale = 1;
  return rig;
}

TEST(SourcePose, RotationChannelsMultiplyInListedOrder) {
  struct Case {
    const char* channels;
    Vec3 tip;
  };
  // 90 degrees about each axis. For ZXY the tip is turned by Ry first, then Rx, then Rz:
  // (1,0,0) -> (0,0,-1) -> (0,1,0) -> (-1,0,0). XYZ turns by Rz first and lands elsewhere.
  const Case cases[] = {
      {"Zrotation Xrotation Yrotation", Vec3(-1, 0, 0)},
      {"Xrotation Yrotation Zrotation", Vec3(0, 0, 1)},
      {"Yrotation Zrotation Xrotation", Vec3(0, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    SourceRig rig = tipRig(c.channels, 3, "90 90 90");
    poseSource(rig, 0, false);
    expectVec(rig.worldPos[1], c.tip);
  }
}

TEST(SourcePose, PositionChannelsAddToTheOffset) {
  SourceRig rig = makeSourceRig(
      accepted("HIERARCHY\nROOT Root\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Zrotation Xrotation "
               "Yrotation\n  JOINT Mover\n  {\n    OFFSET 0 10 0\n    CHANNELS 6 Xposition "
               "Yposition Zposition Zrotation Xrotation Yrotation\n    End Site\n    {\n      "
               "OFFSET 0 5 0\n    }\n  }\n}\n" +
               motion({"0 0 0 1 2 3 0 0 0", "0 0 90 1 2 3 90 0 0"})));
  rig.group.scale = 1;
  poseSource(rig, 0, false);
  expectVec(rig.localPos[1], Vec3(1, 12, 3));
  expectVec(rig.worldPos[1], Vec3(1, 12, 3));
  expectVec(rig.worldPos[2], Vec3(1, 17, 3));

  // A parent's rotation turns the child's whole local position, and rotations compose down the
  // chain: the root's Ry(90) and the Mover's own Rz(90).
  poseSource(rig, 1, false);
  expectVec(rig.localPos[1], Vec3(1, 12, 3));
  expectVec(rig.worldPos[1], Vec3(3, 12, -1));
  expectVec(rig.worldPos[2], Vec3(3, 12, -1) + Vec3(0, 0, 5));
}

TEST(SourcePose, GroupScaleAndHeightApplyToWorldOnly) {
  SourceRig rig = tipRig("Xposition Yposition Zposition", 3, "2 4 6");
  rig.group.scale = 0.5;
  rig.group.y = 10;
  poseSource(rig, 0, false);
  expectVec(rig.localPos[0], Vec3(2, 4, 6));
  expectVec(rig.worldPos[0], Vec3(1, 12, 3));
  expectVec(rig.worldPos[1], Vec3(1.5, 12, 3));
}

TEST(SourcePose, FrameOutsideTheTakeChangesNothing) {
  SourceRig rig = makeSourceRig(
      accepted(kFigure + motion({"1 2 3 10 20 30 5 6 7 8 9 10", "4 5 6 40 50 60 7 8 9 1 2 3"})));
  poseSource(rig, 1, false);
  const std::vector<Vec3> localPos = rig.localPos;
  const std::vector<Quat> localRot = rig.localRot;
  const std::vector<Vec3> worldPos = rig.worldPos;
  for (long long f : {2LL, 1000LL, -1LL}) {
    poseSource(rig, f, false);
    EXPECT_EQ(rig.localPos, localPos) << f;
    EXPECT_EQ(rig.localRot, localRot) << f;
    EXPECT_EQ(rig.worldPos, worldPos) << f;
  }
}

// A vertical two-node figure whose root moves; row values are x y z zrotation.
std::string walker(const std::vector<std::string>& rows) {
  return "HIERARCHY\nROOT Body\n{\n  OFFSET 0 0 0\n  CHANNELS 4 Xposition Yposition Zposition "
         "Zrotation\n  End Site\n  {\n    OFFSET 0 10 0\n  }\n}\n" +
         motion(rows);
}

TEST(SourcePose, InPlaceKeepsTheRootAtItsFirstXZ) {
  SourceRig rig =
      makeSourceRig(accepted(walker({"3 0 -4 0", "13 2 -1 0", "23 -1 9 0", "33 5 20 0"})));
  // Before grounding there is no start to keep.
  poseSource(rig, 2, true);
  EXPECT_EQ(rig.localPos[0], Vec3(23, -1, 9));

  groundSource(rig);
  ASSERT_TRUE(rig.rootStartXZ.has_value());
  EXPECT_EQ(rig.rootStartXZ->at(0), 3.0);
  EXPECT_EQ(rig.rootStartXZ->at(1), -4.0);
  const double ys[] = {0, 2, -1, 5};
  for (int f = 0; f < 4; ++f) {
    poseSource(rig, f, true);
    EXPECT_EQ(rig.localPos[0], Vec3(3, ys[f], -4)) << f;
    EXPECT_NEAR(rig.worldPos[0].x, 3 * rig.group.scale, EPS);
    EXPECT_NEAR(rig.worldPos[0].y, ys[f] * rig.group.scale + rig.group.y, EPS);
  }
  poseSource(rig, 3, false);
  EXPECT_EQ(rig.localPos[0], Vec3(33, 5, 20));
}

TEST(SourceGround, StandsTheTypicalLowestPointOnTheFloor) {
  struct Case {
    const char* why;
    std::vector<std::string> rows;
    double ground;  // file units
  };
  std::vector<std::string> lying;  // on its side at Y = -3 for 7 of 10 frames, up at 4 for 3
  for (int f = 0; f < 10; ++f) lying.push_back(f % 3 == 1 ? "0 4 0 0" : "1 -3 0 90");
  std::vector<std::string> alternating;  // 600 frames: only every second one is sampled
  for (int f = 0; f < 600; ++f) alternating.push_back(f % 2 ? "0 -50 0 0" : "0 0 0 0");
  const Case cases[] = {
      {"lying at -3 for most frames", lying, -3},
      {"even count: mean of the two middle values",
       {"0 2 0 0", "0 0 0 0", "0 10 0 0", "0 1 0 0"},
       1.5},
      {"one frame", {"0 7 0 0"}, 7},
      {"600 frames sample every second frame", alternating, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SourceRig rig = makeSourceRig(accepted(walker(c.rows)));
    const double s = rig.group.scale;
    groundSource(rig);
    EXPECT_NEAR(rig.group.y, -c.ground * s, EPS);
    // Left posed at frame 0.
    const std::vector<Vec3> afterGround = rig.worldPos;
    poseSource(rig, 0, false);
    EXPECT_EQ(rig.worldPos, afterGround);
  }

  // After grounding, the lying frames touch the floor and the raised ones float above it.
  SourceRig rig = makeSourceRig(accepted(walker(lying)));
  groundSource(rig);
  for (int f = 0; f < 10; ++f) {
    poseSource(rig, f, false);
    EXPECT_NEAR(lowestWorldY(rig), f % 3 == 1 ? 7 * rig.group.scale : 0.0, EPS) << f;
  }
  // Nothing here is a foot; grounding does not need one.
  EXPECT_EQ(rig.srcSlots[slotIndex("LeftFoot")], -1);
  EXPECT_EQ(rig.srcSlots[slotIndex("RightFoot")], -1);
  EXPECT_EQ(rig.srcSlots[slotIndex("Hips")], 0);
}

TEST(SourceGround, GroundingTwiceChangesNothing) {
  SourceRig rig = makeSourceRig(accepted(walker({"0 -3 0 0", "0 -2 0 0", "0 -3 0 0"})));
  groundSource(rig);
  const double y = rig.group.y;
  groundSource(rig);
  EXPECT_NEAR(rig.group.y, y, EPS);
}

// Two legs: the left foot with a toe joint ahead of it, the right foot with a toe joint at the
// ankle itself (no direction), and a head without feet below it.
TEST(FootMapping, AToeCountsOnlyAsARealJointBelowTheFootAtSomeDistance) {
  auto leg = [](const std::string& side, const std::string& toeOffset) {
    return "  JOINT " + side +
           "UpLeg\n  {\n    OFFSET 0 -5 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n" +
           "    JOINT " + side +
           "Leg\n    {\n      OFFSET 0 -40 0\n      CHANNELS 3 Zrotation Xrotation Yrotation\n" +
           "      JOINT " + side +
           "Foot\n      {\n        OFFSET 0 -40 0\n        CHANNELS 3 Zrotation Xrotation "
           "Yrotation\n" +
           "        JOINT " + side + "ToeBase\n        {\n          OFFSET " + toeOffset + "\n" +
           "          CHANNELS 3 Zrotation Xrotation Yrotation\n" +
           "          End Site\n          {\n            OFFSET 0 0 3\n          }\n        }\n    "
           "  }\n    }\n  }\n";
  };
  const std::string header =
      "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 90 0\n"
      "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n" +
      leg("Left", "0 -2 10") + leg("Right", "0 0 0") + "}\n";
  // 6 root channels and 3 for each of the eight leg joints.
  std::string row = "0";
  for (int i = 1; i < 30; ++i) row += " 0";
  const SourceRig rig = makeSourceRig(accepted(header + motion({row})));
  const std::array<FootMapping, 2> sides = footMapping(rig);
  EXPECT_TRUE(sides[0].ankle);
  EXPECT_TRUE(sides[0].toe);
  EXPECT_TRUE(sides[1].ankle);
  EXPECT_FALSE(sides[1].toe) << "a toe at the ankle gives no direction";

  const SourceRig noFeet =
      makeSourceRig(accepted(std::string(kFigure) + motion({"0 0 0 0 0 0 0 0 0 0 0 0"})));
  const std::array<FootMapping, 2> none = footMapping(noFeet);
  EXPECT_FALSE(none[0].ankle);
  EXPECT_FALSE(none[1].ankle);
}

}  // namespace
}  // namespace takeforge
