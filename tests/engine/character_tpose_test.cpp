// The forced T-pose, the authored rest it keeps, and taking a pose as the bind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "character.h"
#include "character_fixture.h"

namespace takeforge {
namespace {

using namespace fixture;

// Cosine and sine of the 30° foot pitch, shared by the toes placed in aPosed and the foot
// directions expected in TPOSE_AIMS. They must stay above that table, because globals of one file
// are initialised in the order they are written.
const double C30 = std::cos(30 * DEG);
const double S30 = std::sin(30 * DEG);

// The figure in an A-pose: arms 45° down, thighs spread, spine leaning forward, and feet
// pitched 30° down while turned 40° outwards.
std::vector<Joint> aPosed() {
  std::vector<Joint> j = figure();
  find(j, "Spine1")->pos = Vec3(0, 118, 3);
  find(j, "Spine2")->pos = Vec3(0, 132, 5);
  find(j, "Neck")->pos = Vec3(0, 147, 7);
  find(j, "Head")->pos = Vec3(0, 154, 8);
  find(j, "HeadTop_End")->pos = Vec3(0, 169, 8);
  for (double sx : {1.0, -1.0}) {
    const std::string s = sx > 0 ? "Left" : "Right";
    const Vec3 down45(sx * std::sqrt(0.5), -std::sqrt(0.5), 0);
    find(j, s + "Shoulder")->pos = Vec3(5 * sx, 142, 4);
    find(j, s + "Arm")->pos = Vec3(17 * sx, 140, 4);
    // The arm chain is placed from the shoulder outwards, each joint from the one already moved.
    // On the left, the arm at (17, 140, 4) puts the forearm near (36.1, 120.9, 4), and the hand
    // then lands near (51.7, 100.1, 4).
    find(j, s + "ForeArm")->pos = find(j, s + "Arm")->pos + 27.0 * down45;
    find(j, s + "Hand")->pos = find(j, s + "ForeArm")->pos + 26.0 * Vec3(sx * 0.6, -0.8, 0);
    find(j, s + "Leg")->pos = Vec3(16 * sx, 50, 3);
    find(j, s + "Foot")->pos = Vec3(20 * sx, 9, -1);
    const double yaw = 40 * DEG;
    // The direction has unit length, so the toe lies 14 units from the foot and 14 * 0.5 = 7 units
    // below it, at Y = 2. The yaw only spreads the horizontal part, so removing it leaves the
    // pitch unchanged.
    find(j, s + "Toe")->pos =
        find(j, s + "Foot")->pos + 14.0 * Vec3(sx * std::sin(yaw) * C30, -S30, std::cos(yaw) * C30);
  }
  return j;
}

// Compares bones by index, so both characters must come from the same joint list. The ASSERT
// leaves only this helper on a size mismatch; the calling test goes on.
void expectSameBind(const Character& a, const Character& b) {
  ASSERT_EQ(a.bones.size(), b.bones.size());
  for (std::size_t i = 0; i < a.bones.size(); ++i) {
    SCOPED_TRACE(a.bones[i].name);
    expectVec(a.bones[i].bindWorldP, b.bones[i].bindWorldP, 1e-12);
    expectQuat(a.bones[i].bindWorldQ, b.bones[i].bindWorldQ, 1e-9);
    expectVec(a.bones[i].localRestP, b.bones[i].localRestP, 1e-12);
    expectQuat(a.bones[i].localRestQ, b.bones[i].localRestQ, 1e-9);
  }
}

struct Aim {
  const char* from;
  const char* to;
  Vec3 dir;
};

// The left side aims along +X whichever way the figure was authored, because makeCharacter has
// already turned it to face +Z. The feet are the exception to the pure axes: their yaw goes, but
// they keep the 30° pitch, giving (0, -0.5, 0.866).
const std::vector<Aim> TPOSE_AIMS = {
    {"Spine", "Spine1", {0, 1, 0}},
    {"Spine1", "Spine2", {0, 1, 0}},
    {"Spine2", "Neck", {0, 1, 0}},
    {"Neck", "Head", {0, 1, 0}},
    {"LeftShoulder", "LeftArm", {1, 0, 0}},
    {"LeftArm", "LeftForeArm", {1, 0, 0}},
    {"LeftForeArm", "LeftHand", {1, 0, 0}},
    {"RightShoulder", "RightArm", {-1, 0, 0}},
    {"RightArm", "RightForeArm", {-1, 0, 0}},
    {"RightForeArm", "RightHand", {-1, 0, 0}},
    {"LeftUpLeg", "LeftLeg", {0, -1, 0}},
    {"LeftLeg", "LeftFoot", {0, -1, 0}},
    {"RightUpLeg", "RightLeg", {0, -1, 0}},
    {"RightLeg", "RightFoot", {0, -1, 0}},
    {"LeftFoot", "LeftToe", {0, -S30, C30}},
    {"RightFoot", "RightToe", {0, -S30, C30}},
};

class CharacterTpose : public ::testing::TestWithParam<double> {};

TEST_P(CharacterTpose, AimsTheBodyAlongTheAxesAndKeepsTheFeetPitch) {
  // Authored facing +Z, or facing -Z and turned by makeCharacter.
  Character c = characterOf(aPosed(), turnOf(GetParam(), {0, 1, 0}));
  ASSERT_TRUE(c.facing.ok) << c.facing.reason;
  // Copied before the force, because the length and local rotation checks below compare with the
  // bind values stored in these bones.
  const Character before = c;

  EXPECT_TRUE(applyForceTpose(c));
  EXPECT_TRUE(c.tpose);
  for (const Aim& a : TPOSE_AIMS) {
    SCOPED_TRACE(std::string(a.from) + " -> " + a.to);
    expectVec(dirOf(c, a.from, a.to), a.dir, 1e-9);
    // Turned, not stretched.
    EXPECT_NEAR(glm::length(posOf(c, a.to) - posOf(c, a.from)),
                glm::length(posOf(before, a.to) - posOf(before, a.from)), 1e-12);
  }
  // The hands and the head keep their pose relative to their parents.
  for (const char* kept : {"LeftHand", "RightHand", "Head"}) {
    expectQuat(boneOf(c, kept).localRestQ, boneOf(before, kept).localRestQ, 1e-12);
  }
  // The bind is the pose the scene now shows.
  for (const CharacterBone& b : c.bones) {
    expectVec(b.bindWorldP, Vec3(c.scene->nodes[b.obj].world[3]), 1e-12);
    // A tolerance of 0 asks for exactly the node's own translation, not one recomputed from world
    // positions.
    expectVec(b.localRestP, c.scene->nodes[b.obj].translation, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Facing, CharacterTpose, ::testing::Values(0.0, 180.0));

TEST(CharacterTpose, ForcingItTwiceGivesTheSameBindAsOnce) {
  Character once = characterOf(aPosed());
  applyForceTpose(once);
  // A second build has its own scene, so disturbing its nodes below cannot reach the character it
  // is compared with.
  Character twice = characterOf(aPosed());
  applyForceTpose(twice);
  // Disturb the live pose in between: the second force starts from the authored rest anyway.
  for (const CharacterBone& b : twice.bones) {
    twice.scene->nodes[b.obj].rotation = glm::angleAxis(0.3, Vec3(0, 0, 1));
  }
  EXPECT_TRUE(applyForceTpose(twice));
  expectSameBind(once, twice);
}

TEST(CharacterTpose, RestoreAuthoredBindReturnsToTheAuthoredPose) {
  Character c = characterOf(aPosed());
  const Character authored = c;
  applyForceTpose(c);
  // The second force must not store the T-pose as the authored rest, or the restore below would
  // return to the T-pose.
  applyForceTpose(c);
  restoreAuthoredBind(c);
  EXPECT_FALSE(c.tpose);
  expectSameBind(c, authored);
  // The nodes' world matrices are read without an update here, so the restore itself has to
  // refresh them.
  for (const CharacterBone& b : c.bones) {
    expectVec(Vec3(c.scene->nodes[b.obj].world[3]), b.bindWorldP, 1e-12);
  }
}

TEST(CharacterTpose, RestoreWithoutAForcedTposeChangesNothing) {
  Character c = characterOf(aPosed());
  const Character authored = c;
  const int arm = boneOf(c, "LeftArm").obj;
  // With no forced T-pose there is no authored rest to go back to, so this live rotation has to
  // survive the restore along with the bind.
  c.scene->nodes[arm].rotation = glm::angleAxis(0.5, Vec3(1, 0, 0));
  restoreAuthoredBind(c);
  expectSameBind(c, authored);
  expectQuat(c.scene->nodes[arm].rotation, glm::angleAxis(0.5, Vec3(1, 0, 0)));
}

TEST(CharacterTpose, AnArmPointingTheOppositeWayIsTurnedByAHalfTurn) {
  // The left arm folded straight across the chest, towards -X.
  std::vector<Joint> j = figure();
  // From the arm at X = 17 to X = -10 the direction is exactly -X, opposite to the wanted +X. The
  // cross product of the two is zero there, so it gives no axis to turn about.
  find(j, "LeftForeArm")->pos = Vec3(-10, 142, 0);
  find(j, "LeftHand")->pos = Vec3(-10, 142, 26);
  Character c = characterOf(j);
  EXPECT_TRUE(applyForceTpose(c));
  expectVec(dirOf(c, "LeftArm", "LeftForeArm"), Vec3(1, 0, 0), 1e-9);
  expectVec(dirOf(c, "LeftForeArm", "LeftHand"), Vec3(1, 0, 0), 1e-9);
  // The half turn is about the arm × Y, which keeps the arm's roll readable: about Z.
  expectQuat(boneOf(c, "LeftArm").bindWorldQ, glm::angleAxis(glm::pi<double>(), Vec3(0, 0, 1)));
}

TEST(CharacterTpose, SnapshotBindTakesTheCurrentPose) {
  Character c = characterOf(figure());
  const Quat bend = glm::angleAxis(0.4, Vec3(0, 0, 1));
  // Only the local rotation is set, so snapshotBind has to bring the world matrices up to date
  // itself. All the parents are unrotated, which is why the same bend is expected as both the
  // local and the world rotation.
  c.scene->nodes[boneOf(c, "LeftForeArm").obj].rotation = bend;
  snapshotBind(c);
  expectQuat(boneOf(c, "LeftForeArm").localRestQ, bend);
  expectQuat(boneOf(c, "LeftForeArm").bindWorldQ, bend);
  expectVec(dirOf(c, "LeftForeArm", "LeftHand"), Vec3(std::cos(0.4), std::sin(0.4), 0), 1e-12);
}

}  // namespace
}  // namespace takeforge
