// The retarget solver on small generated takes and characters: rest frames, missing source
// joints, swapped sides, short spines, opposite bones, neck twist, hip height and the hips'
// absence, plus the two world-space helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bvh.h"
#include "character_fixture.h"
#include "retarget.h"
#include "retarget_bind.h"
#include "source_rig.h"

namespace takeforge {
namespace {

using fixture::expectQuat;
using fixture::expectVec;
using fixture::Joint;

// One frame: the root's move from its offset and per-joint rotations in degrees, written as the
// take's Zrotation, Xrotation, Yrotation channels.
struct Frame {
  // In centimetres, like the joint positions. It goes into the root's position channels as it
  // stands, without the root's own offset.
  Vec3 root{0.0};
  // The components follow channel order, not axis order: x is the turn about Z, y about X, z about
  // Y. Vec3(0, 0, -70) is therefore -70 degrees about the vertical axis. A joint with no entry
  // gets zeros, and a name that matches no joint is ignored.
  std::map<std::string, Vec3> zxy;
};

// A take of the joints (authored world positions, in centimetres), every joint rotating and
// the root also moving; leaves end in a zero End Site.
std::shared_ptr<const BvhData> takeOf(const std::vector<Joint>& joints,
                                      const std::vector<Frame>& frames) {
  // Positions and child lists are gathered before anything is written, so a child may come before
  // its parent in the input.
  std::map<std::string, Vec3> pos;
  std::map<std::string, std::vector<std::string>> children;
  std::string root;
  for (const Joint& j : joints) {
    pos[j.name] = j.pos;
    if (j.parent.empty()) {
      root = j.name;
    } else {
      children[j.parent].push_back(j.name);
    }
  }
  // Filled by write in the order the joints appear in the hierarchy. The motion rows must follow
  // the same order, because BVH matches numbers to channels by position alone.
  std::vector<std::string> order;
  std::string text = "HIERARCHY\n";
  // std::to_string keeps six decimals, so finer input values are rounded in the take.
  auto num = [](double v) { return std::to_string(v); };
  // Writes a joint and then its whole subtree, depth first. The lambda receives itself as self
  // because it can't refer to its own name while it is being defined.
  auto write = [&](auto&& self, const std::string& name, const std::string& parent) -> void {
    // BVH offsets are relative to the parent. A joint at x = 78 under one at x = 74 gets an offset
    // of 4.
    const Vec3 off = parent.empty() ? pos[name] : pos[name] - pos[parent];
    order.push_back(name);
    text += (parent.empty() ? "ROOT " : "JOINT ") + name + "\n{\nOFFSET " + num(off.x) + " " +
            num(off.y) + " " + num(off.z) + "\n";
    text += parent.empty() ? "CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
                             "Yrotation\n"
                           : "CHANNELS 3 Zrotation Xrotation Yrotation\n";
    // The End Site closes its own brace here; the joint's brace is closed after its children.
    // Looking up a leaf in the map adds an empty list, which is harmless.
    if (children[name].empty()) text += "End Site\n{\nOFFSET 0 0 0\n}\n";
    for (const std::string& c : children[name]) self(self, c, name);
    text += "}\n";
  };
  write(write, root, "");
  text += "MOTION\nFrames: " + std::to_string(frames.size()) + "\nFrame Time: 0.04\n";
  for (const Frame& f : frames) {
    // The root comes first in order, so its three position values are followed directly by its
    // three rotations, matching its six channels. Each other joint adds three numbers.
    std::string row = num(f.root.x) + " " + num(f.root.y) + " " + num(f.root.z);
    for (const std::string& name : order) {
      auto it = f.zxy.find(name);
      const Vec3 r = it == f.zxy.end() ? Vec3(0.0) : it->second;
      row += " " + num(r.x) + " " + num(r.y) + " " + num(r.z);
    }
    text += row + "\n";
  }
  BvhAcceptance a = acceptBVH("generated.bvh", text);
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  // A refused take yields empty data after the failure is recorded. ASSERT_TRUE can't be used
  // here, since it needs a function that returns void.
  return std::make_shared<const BvhData>(a.data ? std::move(*a.data) : BvhData{});
}

// The fixture figure with straight legs, so that its forced T-pose is its authored pose.
std::vector<Joint> straightFigure() {
  std::vector<Joint> j = fixture::figure();
  for (const char* side : {"Left", "Right"}) {
    fixture::find(j, std::string(side) + "Foot")->pos.z = 0;
  }
  return j;
}

// Adds three-joint index fingers to both hands.
std::vector<Joint> withFingers(std::vector<Joint> j) {
  // The left side lies on +X, so the sign mirrors the same finger positions onto the right hand:
  // 74 becomes -74.
  for (double sx : {1.0, -1.0}) {
    const std::string s = sx > 0 ? "Left" : "Right";
    j.push_back({s + "HandIndex1", s + "Hand", {74 * sx, 142, 0}});
    j.push_back({s + "HandIndex2", s + "HandIndex1", {78 * sx, 142, 0}});
    j.push_back({s + "HandIndex3", s + "HandIndex2", {81 * sx, 142, 0}});
  }
  return j;
}

// Removes a joint, handing its children to its parent.
std::vector<Joint> without(std::vector<Joint> joints, const std::string& name) {
  // Found in a first pass, so children listed before the removed joint are rehung too. Joints keep
  // their world positions, so the bone that spans the gap simply becomes longer.
  std::string parent;
  for (const Joint& j : joints) {
    if (j.name == name) parent = j.parent;
  }
  std::vector<Joint> out;
  for (Joint j : joints) {
    if (j.name == name) continue;
    if (j.parent == name) j.parent = parent;
    out.push_back(j);
  }
  return out;
}

// A T-posed character and a grounded rig, prepared as the studio prepares them.
struct Pair {
  Character c;
  SourceRig rig;
};

// Tests that need a moving pose pass the rest frame as frame 0 and the pose as frame 1.
Pair setupOf(const std::vector<Joint>& character, const std::vector<Joint>& source,
             const std::vector<Frame>& frames) {
  Pair s{prepareCharacter(fixture::sceneOf(character), "fixture", {}, std::nullopt, true).character,
         makeSourceRig(takeOf(source, frames))};
  // The rig is grounded before binding, because bindCharacter is given the rig and must see it in
  // its final placement.
  groundSource(s.rig);
  bindCharacter(s.c, &s.rig);
  return s;
}

// The order matters: retarget reads the pose that poseSource leaves in the rig.
void retargetFrame(Pair& s, long long f, const PoseAdjust& adjust = {}) {
  poseSource(s.rig, f, false);
  retarget(s.c, s.rig, adjust);
}

int slot(const char* name) { return slotIndex(name); }

const CharacterBone& boneOf(const Character& c, const char* slotName) {
  return fixture::boneOf(c, slotName);
}

Vec3 worldPos(const Character& c, const CharacterBone& b) {
  return Vec3(c.scene->nodes[b.obj].world[3]);
}

// The columns are normalised first because quat_cast expects a pure rotation, and any scale on the
// node or its parents would distort the result.
Quat worldRot(const Character& c, const CharacterBone& b) {
  glm::dmat3 m(c.scene->nodes[b.obj].world);
  for (int i = 0; i < 3; ++i) m[i] = glm::normalize(m[i]);
  return glm::normalize(glm::quat_cast(m));
}

// The two joints must lie apart. Coinciding ones would normalise a zero vector to NaN, which fails
// every EXPECT_LT built on it.
Vec3 charDir(const Character& c, const char* from, const char* to) {
  return glm::normalize(worldPos(c, boneOf(c, to)) - worldPos(c, boneOf(c, from)));
}

// Valid just for slots the take maps; srcSlots holds a negative index for the others.
Vec3 srcDir(const SourceRig& rig, const char* from, const char* to) {
  return glm::normalize(rig.worldPos[rig.srcSlots[slot(to)]] -
                        rig.worldPos[rig.srcSlots[slot(from)]]);
}

// Uses atan2 instead of acos because the bounds are 1e-9: near zero, a rounding error of 1e-16 in
// the cosine already shifts acos by about 1e-8. The lengths cancel out, so the inputs need not be
// unit vectors.
double angleBetween(const Vec3& a, const Vec3& b) {
  return std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b));
}

// Rotation angle of q in (-pi, pi] about axis (the sign says which way).
double signedAngleAbout(const Quat& q, const Vec3& axis) {
  // q and -q are the same rotation; choosing w >= 0 gives the shorter way round. A turn of 190
  // degrees has w = cos(95) < 0, so it is flipped and reads as -170. The axis must be a unit
  // vector.
  const Quat p = q.w < 0 ? -q : q;
  return 2 * std::atan2(glm::dot(Vec3(p.x, p.y, p.z), axis), p.w);
}

// A failed ASSERT leaves this helper but not the calling test, which carries on with its other
// checks.
void expectAllFinite(const Character& c) {
  for (const CharacterBone& b : c.bones) {
    const glm::dmat4& m = c.scene->nodes[b.obj].world;
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(m[i][k])) << b.name;
    }
  }
}

// Both sides are the same straight figure, so the rest frame asks for no change, and any offset
// the transfer adds shows up directly.
TEST(RetargetRest, RestFrameLeavesTposedCharacterAtItsBind) {
  Pair s = setupOf(straightFigure(), straightFigure(), {Frame{}});
  ASSERT_TRUE(s.c.tpose);
  retargetFrame(s, 0);
  for (const CharacterBone& b : s.c.bones) {
    expectVec(worldPos(s.c, b), b.bindWorldP, 1e-9);
    expectQuat(worldRot(s.c, b), b.bindWorldQ, 1e-9);
  }
}

TEST(RetargetRest, RestFrameAimsAlongSourceAndKeepsOrientationBonesAtBind) {
  // The authored feet sit behind the knees, so the T-posed legs differ from the source's.
  Pair s = setupOf(fixture::figure(), fixture::figure(), {Frame{}});
  retargetFrame(s, 0);
  const char* segments[][2] = {{"Spine", "Spine1"},        {"Neck", "Head"},
                               {"LeftArm", "LeftForeArm"}, {"LeftForeArm", "LeftHand"},
                               {"LeftUpLeg", "LeftLeg"},   {"LeftLeg", "LeftFoot"},
                               {"RightLeg", "RightFoot"},  {"RightFoot", "RightToe"}};
  for (auto& seg : segments) {
    EXPECT_LT(angleBetween(charDir(s.c, seg[0], seg[1]), srcDir(s.rig, seg[0], seg[1])), 1e-9)
        << seg[0];
  }
  for (const char* orientOnly : {"LeftHand", "RightHand"}) {
    // These slots are flagged orientFallback, so they are compared with their bind rotation rather
    // than with a source direction.
    ASSERT_TRUE(s.c.aux[slot(orientOnly)] && s.c.aux[slot(orientOnly)]->orientFallback);
    expectQuat(worldRot(s.c, boneOf(s.c, orientOnly)), boneOf(s.c, orientOnly).bindWorldQ, 1e-9);
  }
}

TEST(RetargetFingers, FingersWithoutSourceFingersStayAtRestOnTheHand) {
  Frame bent;
  bent.zxy["LeftArm"] = Vec3(-40, 10, 25);
  bent.zxy["LeftForeArm"] = Vec3(0, 0, -70);
  bent.zxy["LeftHand"] = Vec3(20, 35, -10);
  Pair s = setupOf(withFingers(straightFigure()), straightFigure(), {Frame{}, bent});
  retargetFrame(s, 1);
  const CharacterBone& hand = boneOf(s.c, "LeftHand");
  // The hand did move, so resting fingers are a real check.
  EXPECT_GT(glm::length(worldPos(s.c, hand) - hand.bindWorldP), 0.1);
  const Quat handQ = worldRot(s.c, hand);
  const Vec3 handP = worldPos(s.c, hand);
  for (const char* f : {"LeftHandIndex1", "LeftHandIndex2", "LeftHandIndex3"}) {
    const CharacterBone& b = boneOf(s.c, f);
    // The local rotation must be the rest value itself, untouched by the transfer.
    expectQuat(s.c.scene->nodes[b.obj].rotation, b.localRestQ, 1e-12);
    // Undoing the hand's rotation on both sides, now and at bind, compares the finger's place
    // within the hand, so the hand's own motion drops out.
    expectVec(glm::inverse(handQ) * (worldPos(s.c, b) - handP),
              glm::inverse(hand.bindWorldQ) * (b.bindWorldP - hand.bindWorldP), 1e-9);
    expectQuat(glm::inverse(handQ) * worldRot(s.c, b), glm::inverse(hand.bindWorldQ) * b.bindWorldQ,
               1e-9);
  }
}

// Arms turned to reach forward (+Z); the joint on +X and the one on -X turn opposite ways.
Frame armsForward(const std::vector<Joint>& joints, bool forward) {
  Frame f;
  for (const Joint& j : joints) {
    // Leaves the two upper arms: the forearms also contain "Arm", and they follow as children.
    if (j.name.find("Arm") == std::string::npos || j.name.find("Fore") != std::string::npos) {
      continue;
    }
    // The side comes from the position, not the name, so a body with swapped labels still reaches
    // the intended way.
    const double sx = j.pos.x > 0 ? 1 : -1;
    // Turning +X by -90 degrees about Y gives +Z, and turning -X by +90 gives +Z as well.
    f.zxy[j.name] = Vec3(0, 0, (forward ? -90 : 90) * sx);
  }
  return f;
}

struct SwapCase {
  const char* name;
  bool swapped;
  // The value expected from sourceFacing: 1 when left and right are labelled correctly, -1 when
  // they are swapped.
  int flag;
};

class RetargetFacing : public ::testing::TestWithParam<SwapCase> {};

TEST_P(RetargetFacing, HipsFaceTheWayTheHandsReachForTheWholeTake) {
  const SwapCase& sc = GetParam();
  const std::vector<Joint> body =
      sc.swapped ? fixture::swapSides(straightFigure()) : straightFigure();
  // Hands in front in most frames, behind in one.
  const std::vector<Frame> frames = {armsForward(body, true), armsForward(body, true),
                                     armsForward(body, false), armsForward(body, true)};
  Pair s = setupOf(straightFigure(), body, frames);
  // One answer serves the whole take: the single frame with the hands behind must not change it,
  // nor turn the hips on that frame.
  EXPECT_EQ(sourceFacing(s.rig), sc.flag);
  const CharacterBone& hips = boneOf(s.c, "Hips");
  for (long long f = 0; f < 4; ++f) {
    retargetFrame(s, f);
    // The figure stands still facing +Z: the hips keep their bind rotation on every frame.
    expectQuat(worldRot(s.c, hips), hips.bindWorldQ, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, RetargetFacing,
                         ::testing::Values(SwapCase{"labelled", false, 1},
                                           SwapCase{"swapped", true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RetargetFacing, MeasuringTheFacingRestoresTheSourcePose) {
  const std::vector<Joint> body = fixture::swapSides(straightFigure());
  Pair s = setupOf(straightFigure(), body,
                   {armsForward(body, true), armsForward(body, false), armsForward(body, true)});
  // Frame 1 differs from the first and last frames, so a pose left behind on either of those would
  // be noticed.
  poseSource(s.rig, 1, false);
  // A copy, since measuring may rewrite worldPos. The tolerance of 0 below demands exactly the
  // same positions.
  const std::vector<Vec3> before = s.rig.worldPos;
  retarget(s.c, s.rig, {});
  for (std::size_t i = 0; i < before.size(); ++i) expectVec(s.rig.worldPos[i], before[i], 0);
}

// The change of a bone's world rotation from its bind.
Quat changeOf(const Character& c, const char* slotName) {
  const CharacterBone& b = boneOf(c, slotName);
  // The change is taken in world space, so bones with different bind rotations can be compared
  // directly.
  return worldRot(c, b) * glm::inverse(b.bindWorldQ);
}

TEST(RetargetSpine, OneSourceSpineJointTurnsTheWholeChainAsOnePiece) {
  // After both removals, whatever hung from Spine2 hangs from Spine, and the source has one joint
  // for three character bones.
  const std::vector<Joint> src = without(without(straightFigure(), "Spine1"), "Spine2");
  Frame f;
  f.zxy["Spine"] = Vec3(10, 30, 15);
  Pair s = setupOf(straightFigure(), src, {Frame{}, f});
  ASSERT_GE(s.rig.srcSlots[slot("Spine")], 0);
  ASSERT_LT(s.rig.srcSlots[slot("Spine1")], 0);
  ASSERT_LT(s.rig.srcSlots[slot("Spine2")], 0);
  retargetFrame(s, 1);
  const Quat spine = changeOf(s.c, "Spine");
  // The rotation angle in radians, where 0.3 is about 17 degrees; fabs makes q and -q count alike.
  EXPECT_GT(2 * std::acos(std::fabs(spine.w)), 0.3);  // the spine did turn
  expectQuat(changeOf(s.c, "Spine1"), spine, 1e-9);
  expectQuat(changeOf(s.c, "Spine2"), spine, 1e-9);
}

TEST(RetargetSpine, TwoSourceSpineJointsGiveTheMiddleTheHalfwayChange) {
  const std::vector<Joint> src = without(straightFigure(), "Spine1");
  Frame f;
  f.zxy["Spine"] = Vec3(0, 25, 0);
  f.zxy["Spine2"] = Vec3(30, 0, 10);
  Pair s = setupOf(straightFigure(), src, {Frame{}, f});
  ASSERT_GE(s.rig.srcSlots[slot("Spine")], 0);
  ASSERT_LT(s.rig.srcSlots[slot("Spine1")], 0);
  ASSERT_GE(s.rig.srcSlots[slot("Spine2")], 0);
  retargetFrame(s, 1);
  const Quat spine = changeOf(s.c, "Spine");
  const Quat spine2 = changeOf(s.c, "Spine2");
  EXPECT_GT(2 * std::acos(std::fabs(spine.w)), 0.3);
  // The two ends must also differ from each other, or the halfway rotation could not be told from
  // either of them.
  EXPECT_GT(2 * std::acos(std::fabs((glm::inverse(spine) * spine2).w)), 0.3);
  expectQuat(changeOf(s.c, "Spine1"), glm::slerp(spine, spine2, 0.5), 1e-9);
  // The driven Spine2 keeps the rotation the transfer gave it: it still points at the neck.
  EXPECT_LT(angleBetween(charDir(s.c, "Spine2", "Neck"), srcDir(s.rig, "Spine2", "Neck")), 1e-9);
}

TEST(RetargetAim, OppositeSourceBoneTurnsHalfWayRound) {
  // The source's left hand is folded back along the forearm at rest.
  std::vector<Joint> src = straightFigure();
  fixture::find(src, "LeftHand")->pos = Vec3(30, 142, 0);
  // With the forearm at x = 50 and the hand at 30, the source bone points along -X while the
  // character's points along +X. Exactly opposite directions have a zero cross product and so give
  // no turning axis, hence the check for finite values.
  fixture::find(src, "LeftForeArm")->pos = Vec3(50, 142, 0);
  fixture::find(src, "LeftArm")->pos = Vec3(17, 142, 0);
  Pair s = setupOf(straightFigure(), src, {Frame{}});
  retargetFrame(s, 0);
  expectAllFinite(s.c);
  EXPECT_LT(angleBetween(charDir(s.c, "LeftForeArm", "LeftHand"), Vec3(-1, 0, 0)), 1e-9);
  // The character's forearm keeps its own length.
  const double len =
      glm::length(boneOf(s.c, "LeftHand").bindWorldP - boneOf(s.c, "LeftForeArm").bindWorldP);
  EXPECT_NEAR(glm::length(worldPos(s.c, boneOf(s.c, "LeftHand")) -
                          worldPos(s.c, boneOf(s.c, "LeftForeArm"))),
              len, 1e-9);
}

struct TwistCase {
  // The twist left on the character's neck: 170 is cut to 165, while 160 and -100 are within the
  // limit and pass unchanged.
  double neckDeg;
  double wantDeg;
};

class RetargetNeckTwist : public ::testing::TestWithParam<TwistCase> {};

TEST_P(RetargetNeckTwist, NeckTwistIsLimitedBeforeTheAim) {
  Frame f;
  f.zxy["Neck"] = Vec3(0, 0, GetParam().neckDeg);  // about the neck's own (vertical) axis
  Pair s = setupOf(straightFigure(), straightFigure(), {Frame{}, f});
  retargetFrame(s, 1);
  const Quat change = changeOf(s.c, "Neck");
  EXPECT_NEAR(signedAngleAbout(change, Vec3(0, 1, 0)) / DEG, GetParam().wantDeg, 1e-7);
  EXPECT_NEAR(glm::length(Vec3(change.x, 0, change.z)), 0, 1e-9);  // no swing was added
}

INSTANTIATE_TEST_SUITE_P(Angles, RetargetNeckTwist,
                         ::testing::Values(TwistCase{170, 165}, TwistCase{-170, -165},
                                           TwistCase{160, 160}, TwistCase{-100, -100}),
                         [](const auto& info) {
                           const double d = info.param.neckDeg;
                           // GoogleTest allows no minus sign in a test name, so -170 becomes
                           // "minus170".
                           return (d < 0 ? "minus" : "plus") + std::to_string(int(std::fabs(d)));
                         });

TEST(RetargetClamp, KeepsTheSwingAndLimitsTheTwist) {
  const Vec3 axis(0, 2, 0);  // not unit: normalised inside
  // The swing axis has no Y part, so the swing holds no twist about the clamped axis and the
  // expected split is exact.
  const Quat swing = glm::angleAxis(30 * DEG, glm::normalize(Vec3(1, 0, 0.5)));
  struct Case {
    double twistDeg, wantDeg;
  };
  for (const Case& k : {Case{170, 165}, Case{-170, -165}, Case{120, 120}, Case{0, 0}}) {
    Quat q = swing * glm::angleAxis(k.twistDeg * DEG, Vec3(0, 1, 0));
    clampTwistAboutAxis(q, axis, SPINE_TWIST_CLAMP_DEG * DEG);
    expectQuat(q, swing * glm::angleAxis(k.wantDeg * DEG, Vec3(0, 1, 0)), 1e-9);
  }
  // A pure half turn about a perpendicular axis has no twist to measure.
  Quat half = glm::angleAxis(glm::pi<double>(), Vec3(1, 0, 0));
  const Quat before = half;
  // The limit is tiny, so a twist wrongly read from this rotation would be cut and change it.
  clampTwistAboutAxis(half, axis, 0.1);
  expectQuat(half, before, 1e-12);
}

TEST(RetargetHips, HipRatioScalesHeightButNotTravel) {
  Frame moved;
  moved.root = Vec3(20, -10, 35);
  Pair s = setupOf(straightFigure(), straightFigure(), {Frame{}, moved});
  // Set by hand after binding, so that the height scale differs from 1 although both figures are
  // the same.
  s.c.hipRatio = 0.9;
  retargetFrame(s, 1);
  const Vec3 src = s.rig.worldPos[s.rig.srcSlots[slot("Hips")]];
  const Vec3 got = worldPos(s.c, boneOf(s.c, "Hips"));
  expectVec(got, Vec3(src.x, 0.9 * src.y, src.z), 1e-12);
  // Confirms that the source really travelled: the 35 cm move, scaled by the rig's group.
  EXPECT_NEAR(src.z, 35 * s.rig.group.scale, 1e-12);
}

TEST(RetargetHips, WithoutHipsTheLimbsStillFollow) {
  Frame f;
  f.root = Vec3(30, 5, 0);
  f.zxy["Hips"] = Vec3(0, 0, 40);
  f.zxy["LeftUpLeg"] = Vec3(0, -50, 0);
  f.zxy["RightArm"] = Vec3(-60, 0, 0);
  Pair s = setupOf(straightFigure(), straightFigure(), {Frame{}, f});
  s.c.slotToBone[slot("Hips")] = -1;
  // The slot map changed after binding, so the data derived from it must be computed again;
  // otherwise hipsBindBasisQ would still be set.
  computeAux(s.c, &s.rig);
  ASSERT_FALSE(s.c.hipsBindBasisQ);
  retargetFrame(s, 1);
  expectAllFinite(s.c);
  // Looked up by bone name, because the slot no longer leads to it.
  const CharacterBone& hips = s.c.bones[s.c.byName.at("Hips")];
  expectVec(worldPos(s.c, hips), hips.bindWorldP, 1e-12);
  expectQuat(worldRot(s.c, hips), hips.bindWorldQ, 1e-12);
  // The source hips are turned 40 degrees while the character's stay at bind, so matching here
  // shows that limbs follow world directions, not copied local rotations.
  for (auto seg : {std::pair{"LeftUpLeg", "LeftLeg"}, std::pair{"RightArm", "RightForeArm"}}) {
    EXPECT_LT(
        angleBetween(charDir(s.c, seg.first, seg.second), srcDir(s.rig, seg.first, seg.second)),
        1e-9)
        << seg.first;
  }
  const Vec3 before = worldPos(s.c, hips);
  // With no hips mapped, the floor lock has nothing to move and must leave the figure exactly in
  // place.
  applyFloorLock(s.c);
  expectVec(worldPos(s.c, hips), before, 0);
}

TEST(RetargetHips, AdjustFixesApplyOnTopOfTheTransfer) {
  Pair s = setupOf(straightFigure(), straightFigure(), {Frame{}});
  PoseAdjust adjust;
  const Quat fix = glm::angleAxis(0.4, Vec3(0, 0, 1));
  adjust.q[slot("LeftToe")] = fix;  // a slot retargeting otherwise leaves at rest
  adjust.hipsPos = Vec3(0, 0.05, 0.1);
  retargetFrame(s, 0, adjust);
  const CharacterBone& toe = boneOf(s.c, "LeftToe");
  // The fix multiplies on the right, so it acts in the bone's own rested frame.
  expectQuat(s.c.scene->nodes[toe.obj].rotation, toe.localRestQ * fix, 1e-12);
  expectVec(worldPos(s.c, boneOf(s.c, "Hips")), boneOf(s.c, "Hips").bindWorldP + Vec3(0, 0.05, 0.1),
            1e-9);
}

TEST(RetargetFloorLock, LowestFootJointReturnsToItsBindHeight) {
  Frame up;
  up.root = Vec3(0, 12, 0);
  up.zxy["LeftUpLeg"] = Vec3(0, -40, 0);
  up.zxy["LeftLeg"] = Vec3(0, 60, 0);
  Pair s = setupOf(straightFigure(), straightFigure(), {Frame{}, up});
  retargetFrame(s, 1);
  // Measured afresh on each call, so the same lambda serves before and after the lock.
  auto lowest = [&] {
    double lo = 1e9;
    for (const char* f : {"LeftFoot", "RightFoot", "LeftToe", "RightToe"}) {
      lo = std::min(lo, worldPos(s.c, boneOf(s.c, f)).y);
    }
    return lo;
  };
  double bindLow = 1e9;
  for (const char* f : {"LeftFoot", "RightFoot", "LeftToe", "RightToe"}) {
    bindLow = std::min(bindLow, boneOf(s.c, f).bindWorldP.y);
  }
  // Makes sure the figure is clearly off the floor first; otherwise the lock would have nothing to
  // correct.
  ASSERT_GT(lowest() - bindLow, 0.05);
  const Vec3 hipsBefore = worldPos(s.c, boneOf(s.c, "Hips"));
  applyFloorLock(s.c);
  EXPECT_NEAR(lowest(), bindLow, 1e-12);
  const Vec3 hipsAfter = worldPos(s.c, boneOf(s.c, "Hips"));
  // The lock may shift the figure vertically, but not sideways.
  EXPECT_NEAR(hipsAfter.x, hipsBefore.x, 1e-12);
  EXPECT_NEAR(hipsAfter.z, hipsBefore.z, 1e-12);
}

TEST(RetargetWorldAim, TurnsTheBoneOntoTheNewDirection) {
  Character c = fixture::characterOf(straightFigure());
  const int arm = c.slotToBone[slot("LeftArm")];
  // Takes a bone index, not a slot, and a target that need not be a unit vector. The direction is
  // read from the world matrices right afterwards, so the call must leave them up to date.
  worldAimDelta(c, arm, Vec3(1, 0, 0), Vec3(0, -2, 1));
  EXPECT_LT(angleBetween(charDir(c, "LeftArm", "LeftForeArm"), glm::normalize(Vec3(0, -2, 1))),
            1e-9);
  const Quat before = c.scene->nodes[c.bones[arm].obj].rotation;
  worldAimDelta(c, arm, Vec3(0.0), Vec3(1, 0, 0));  // no direction to turn from
  expectQuat(c.scene->nodes[c.bones[arm].obj].rotation, before, 1e-15);
  expectAllFinite(c);
}

}  // namespace
}  // namespace takeforge
