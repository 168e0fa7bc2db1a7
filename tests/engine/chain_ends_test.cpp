// Game characters exported from rigs an IK constraint drove often hang their feet or hands from
// the armature root or a body bone instead of from the limb above them. Retargeted, such an end
// is placed where its limb chain ends on every frame, so that it walks with the body: exactly
// where a twin character (the same skeleton with its ends hung under their limbs) has it, through
// the whole displayed frame with the foot plant and the floor on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bake_fixture.h"
#include "glb_builder.h"
#include "refresh.h"
#include "retarget_bind.h"
#include "slot_mapping.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

// One bone of the test biped: where a normal rig hangs it, its rest position (m) and the box of
// mesh skinned to it, from the bone to `tip` and `radius` around.
struct BipedBone {
  std::string name;
  std::string parent;
  Vec3 pos;
  Vec3 tip;
  double radius;
};

// How the biped is authored: in the T-pose, which the T-pose forced on skinned characters
// leaves as it is, or in a pose that the forced T-pose turns its limbs out of.
enum class Authored { TPose, ArmsDown, LegsApart };

// The bone and what hangs under it in a normal rig, turned about the Z axis through its joint.
void turnLimb(std::vector<BipedBone>& bones, const std::string& top, double degrees) {
  const Vec3 pivot = std::find_if(bones.begin(), bones.end(), [&](const BipedBone& b) {
                       return b.name == top;
                     })->pos;
  const Quat q = glm::angleAxis(degrees * DEG, Vec3(0, 0, 1));
  std::vector<std::string> limb = {top};
  for (BipedBone& b : bones) {
    if (b.name != top && std::find(limb.begin(), limb.end(), b.parent) == limb.end()) continue;
    if (b.name != top) limb.push_back(b.name);
    b.pos = pivot + q * (b.pos - pivot);
    b.tip = pivot + q * (b.tip - pivot);
  }
}

// A biped facing +Z with its left on +X, under an armature root as Blender exports it; standard
// names, so the naming rules map every body slot. Authored in the T-pose with straight legs, or
// with its arms 45 degrees down, or its ankles 10 cm further apart than its hips.
std::vector<BipedBone> biped(Authored authored) {
  std::vector<BipedBone> bones = {
      {"Armature", "", {0, 0, 0}, {0, 0, 0}, 0},
      {"Hips", "Armature", {0, 0.95, 0}, {0, 1.05, 0}, 0.12},
      {"Spine", "Hips", {0, 1.05, 0}, {0, 1.18, 0}, 0.11},
      {"Spine1", "Spine", {0, 1.18, 0}, {0, 1.32, 0}, 0.12},
      {"Spine2", "Spine1", {0, 1.32, 0}, {0, 1.48, 0}, 0.13},
      {"Neck", "Spine2", {0, 1.48, 0}, {0, 1.55, 0}, 0.05},
      {"Head", "Neck", {0, 1.55, 0}, {0, 1.70, 0}, 0.09},
      {"HeadTop_End", "Head", {0, 1.70, 0}, {0, 1.70, 0}, 0},
  };
  for (double sx : {1.0, -1.0}) {
    const std::string s = sx > 0 ? "Left" : "Right";
    const std::vector<BipedBone> side = {
        {s + "Shoulder", "Spine2", {0.05 * sx, 1.42, 0}, {0.17 * sx, 1.42, 0}, 0.05},
        {s + "Arm", s + "Shoulder", {0.17 * sx, 1.42, 0}, {0.44 * sx, 1.42, 0}, 0.05},
        {s + "ForeArm", s + "Arm", {0.44 * sx, 1.42, 0}, {0.70 * sx, 1.42, 0}, 0.04},
        {s + "Hand", s + "ForeArm", {0.70 * sx, 1.42, 0}, {0.78 * sx, 1.42, 0.01}, 0.035},
        {s + "HandMiddle1", s + "Hand", {0.78 * sx, 1.42, 0.01}, {0.86 * sx, 1.42, 0.01}, 0.012},
        {s + "UpLeg", "Hips", {0.10 * sx, 0.92, 0}, {0.10 * sx, 0.50, 0}, 0.07},
        {s + "Leg", s + "UpLeg", {0.10 * sx, 0.50, 0}, {0.10 * sx, 0.08, 0}, 0.055},
        {s + "Foot", s + "Leg", {0.10 * sx, 0.08, 0}, {0.10 * sx, 0.03, 0.12}, 0.045},
        {s + "Toe", s + "Foot", {0.10 * sx, 0.03, 0.12}, {0.10 * sx, 0.03, 0.19}, 0.03},
    };
    bones.insert(bones.end(), side.begin(), side.end());
    // Bones are listed parent first, so turning a limb reaches all of it.
    if (authored == Authored::ArmsDown) turnLimb(bones, s + "Arm", -45 * sx);
    if (authored == Authored::LegsApart)
      turnLimb(bones, s + "UpLeg", std::asin(0.10 / 0.84) / DEG * sx);
  }
  return bones;
}

// The biped as a GLB: one skinned mesh of boxes, each bound wholly to its bone; the bones named
// in hungFrom hang from the bone given there, at the same rest place.
std::vector<std::uint8_t> bipedGlb(const std::map<std::string, std::string>& hungFrom,
                                   Authored authored) {
  std::vector<BipedBone> bones = biped(authored);
  std::map<std::string, int> index;
  for (std::size_t i = 0; i < bones.size(); ++i) index[bones[i].name] = static_cast<int>(i);
  for (BipedBone& b : bones) {
    if (auto it = hungFrom.find(b.name); it != hungFrom.end()) b.parent = it->second;
  }
  std::vector<testing::ojson> children(bones.size(), testing::ojson::array());
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (!bones[i].parent.empty()) children[index.at(bones[i].parent)].push_back(i);
  }

  testing::GltfBuilder g;
  std::vector<float> positions, weights, inverseBind;
  std::vector<std::uint16_t> joints;
  std::vector<std::uint32_t> triangles;
  testing::ojson skinJoints = testing::ojson::array();
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const BipedBone& b = bones[i];
    const Vec3 at = b.parent.empty() ? b.pos : b.pos - bones[index.at(b.parent)].pos;
    testing::ojson node = {{"name", b.name}, {"translation", {at.x, at.y, at.z}}};
    if (!children[i].empty()) node["children"] = children[i];
    g.node(node);
    if (b.name == "Armature") continue;
    const int joint = static_cast<int>(skinJoints.size());
    skinJoints.push_back(i);
    const glm::dmat4 bind = glm::translate(glm::dmat4(1.0), -b.pos);
    for (int k = 0; k < 16; ++k) inverseBind.push_back(static_cast<float>(bind[k / 4][k % 4]));
    if (!(b.radius > 0)) continue;
    const Vec3 lo = glm::min(b.pos, b.tip) - Vec3(b.radius);
    const Vec3 hi = glm::max(b.pos, b.tip) + Vec3(b.radius);
    const auto first = static_cast<std::uint32_t>(positions.size() / 3);
    for (int corner = 0; corner < 8; ++corner) {
      for (int axis = 0; axis < 3; ++axis) {
        positions.push_back(static_cast<float>((corner >> axis) & 1 ? hi[axis] : lo[axis]));
      }
      joints.insert(joints.end(), {static_cast<std::uint16_t>(joint), 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    }
    // Two triangles per face of the box, corners numbered by their x, y, z bits.
    const std::uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                       {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces) {
      for (std::uint32_t k : {f[0], f[1], f[2], f[0], f[2], f[3]}) triangles.push_back(first + k);
    }
  }
  g.push("skins", {{"joints", skinJoints},
                   {"inverseBindMatrices", g.GlbWriter::accessor(inverseBind, "MAT4")}});
  const int mesh = g.mesh({{"POSITION", g.GlbWriter::accessor(positions, "VEC3", {.bounds = true})},
                           {"JOINTS_0", g.accessor(joints, "VEC4")},
                           {"WEIGHTS_0", g.accessor(weights, "VEC4")}},
                          {{"indices", g.accessor(triangles, "SCALAR")}});
  const int body = g.node({{"name", "Body"}, {"mesh", mesh}, {"skin", 0}});
  g.scene({0, body});
  return g.glb();
}

Character bipedCharacter(const std::map<std::string, std::string>& hungFrom, SourceRig& rig,
                         Authored authored = Authored::TPose) {
  Character c = bakefixture::characterFrom(
      std::make_shared<Scene>(loadGLB(bipedGlb(hungFrom, authored))), "Biped");
  bindCharacter(c, &rig);
  return c;
}

SourceRig rigOf(const fs::path& take) {
  BvhAcceptance a = acceptBVH(take.filename().string(), testfiles::readFile(take));
  EXPECT_TRUE(a.data) << a.refusal;
  SourceRig rig = makeSourceRig(std::make_shared<const BvhData>(std::move(*a.data)));
  groundSource(rig);
  return rig;
}

const glm::dmat4& worldOf(const Character& c, int slot) {
  return c.scene->nodes[c.bones[c.slotToBone[slot]].obj].world;
}

struct Case {
  const char* what;
  std::map<std::string, std::string> hungFrom;
  std::array<int, 2> ends;    // the detached slots
  std::array<int, 2> chains;  // the slot above each, whose bone the end belongs under
  bool takeHasEnds = true;    // false: the take's joints for the ends are left unmapped
  Authored authored = Authored::TPose;
};

const Case CASES[] = {
    {"feet from the armature root",
     {{"LeftFoot", "Armature"}, {"RightFoot", "Armature"}},
     {LEFT_FOOT, RIGHT_FOOT},
     {LEFT_LEG, RIGHT_LEG}},
    {"hands from the hips",
     {{"LeftHand", "Hips"}, {"RightHand", "Hips"}},
     {LEFT_HAND, RIGHT_HAND},
     {LEFT_FORE_ARM, RIGHT_FORE_ARM}},
    // The source drives no hand: each keeps its rest against its forearm.
    {"hands from the hips, the take without hands",
     {{"LeftHand", "Hips"}, {"RightHand", "Hips"}},
     {LEFT_HAND, RIGHT_HAND},
     {LEFT_FORE_ARM, RIGHT_FORE_ARM},
     false},
    // The forced T-pose turns the limbs out of the authored pose: the ends turn with them.
    {"hands from the hips, arms authored down",
     {{"LeftHand", "Hips"}, {"RightHand", "Hips"}},
     {LEFT_HAND, RIGHT_HAND},
     {LEFT_FORE_ARM, RIGHT_FORE_ARM},
     true,
     Authored::ArmsDown},
    {"feet from the armature root, legs authored apart",
     {{"LeftFoot", "Armature"}, {"RightFoot", "Armature"}},
     {LEFT_FOOT, RIGHT_FOOT},
     {LEFT_LEG, RIGHT_LEG},
     true,
     Authored::LegsApart},
};

struct Errors {
  double offChain = 0;  // an end's distance from where its chain ends (m)
  double twinEnd = 0;   // an end's distance from the twin's (m)
  double twinBone = 0;  // any bone's distance from the twin's (m)
  double twinTurn = 0;  // an end's world rotation against the twin's (degrees)
};

// Every frame of the take on the detached character and on its twin.
Errors walkBoth(const fs::path& take, const Case& cs) {
  SourceRig rig = rigOf(take);
  SourceRig twinRig = rigOf(take);
  for (int slot : cs.ends) {
    if (!cs.takeHasEnds) rig.srcSlots[slot] = twinRig.srcSlots[slot] = -1;
  }
  Character c = bipedCharacter(cs.hungFrom, rig, cs.authored);
  Character twin = bipedCharacter({}, twinRig, cs.authored);
  for (int k = 0; k < 2; ++k) {
    EXPECT_GE(c.slotToBone[cs.ends[k]], 0);
    EXPECT_GE(c.slotToBone[cs.chains[k]], 0);
  }
  // Where each end sits relative to its chain's bone at rest.
  restPose(c);
  std::array<glm::dmat4, 2> restFromChain;
  for (int k = 0; k < 2; ++k) {
    restFromChain[k] = glm::inverse(worldOf(c, cs.chains[k])) * worldOf(c, cs.ends[k]);
  }
  FrameStage stage = bakefixture::floorStage(rig, c);
  FrameStage twinStage = bakefixture::floorStage(twinRig, twin);
  EXPECT_TRUE(stage.contacts);
  Errors e;
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  for (long long f = 0; f < frames; ++f) {
    refreshFrame(stage, f);
    refreshFrame(twinStage, f);
    for (int k = 0; k < 2; ++k) {
      const glm::dmat4& end = worldOf(c, cs.ends[k]);
      const Vec3 chainEnd((worldOf(c, cs.chains[k]) * restFromChain[k])[3]);
      e.offChain = std::max(e.offChain, glm::length(Vec3(end[3]) - chainEnd));
      const glm::dmat4& twinEnd = worldOf(twin, cs.ends[k]);
      e.twinEnd = std::max(e.twinEnd, glm::length(Vec3(end[3]) - Vec3(twinEnd[3])));
      const Quat d = glm::inverse(rotationOf(twinEnd)) * rotationOf(end);
      e.twinTurn = std::max(e.twinTurn,
                            2 * std::atan2(glm::length(Vec3(d.x, d.y, d.z)), std::fabs(d.w)) / DEG);
    }
    for (const CharacterBone& b : c.bones) {
      const Vec3 p(c.scene->nodes[b.obj].world[3]);
      const Vec3 q(twin.scene->nodes[twin.bones[twin.byName.at(b.name)].obj].world[3]);
      e.twinBone = std::max(e.twinBone, glm::length(p - q));
    }
  }
  // The whole chain ran: plants held by the leg solver, and the floor from its ground curve.
  EXPECT_FALSE(c.ground.plants.plants.empty());
  EXPECT_TRUE(c.ground.curve.curve);
  EXPECT_TRUE(stage.lastGround && stage.lastGround->steady);
  return e;
}

void expectEndsOnTheirChains(const fs::path& take) {
  for (const Case& cs : CASES) {
    SCOPED_TRACE(cs.what);
    const Errors e = walkBoth(take, cs);
    std::cout << take.filename().string() << ", " << cs.what << ": off its chain "
              << e.offChain * 1000 << " mm, from the twin's " << e.twinEnd * 1000
              << " mm, any bone from the twin's " << e.twinBone * 1000 << " mm, turned "
              << e.twinTurn << " deg\n";
    EXPECT_LT(e.offChain, 1e-3);
    EXPECT_LT(e.twinEnd, 1e-3);
    EXPECT_LT(e.twinBone, 1e-3);
    EXPECT_LT(e.twinTurn, 0.05);
  }
}

// Which ends follow a chain is decided again whenever the slot map changes.
TEST(ChainEnds, AnEndFollowsWhenItsBoneIsNotUnderTheBoneOfTheSlotAbove) {
  struct Mapping {
    const char* what;
    std::map<std::string, std::string> hungFrom;
    std::vector<std::pair<int, std::string>> mapped;  // slots given a bone by hand
    std::vector<int> following;
  };
  const std::vector<Mapping> mappings = {
      {"hung under their limbs", {}, {}, {}},
      {"feet from the root",
       {{"LeftFoot", "Armature"}, {"RightFoot", "Armature"}},
       {},
       {LEFT_FOOT, RIGHT_FOOT}},
      {"a hand from the hips", {{"RightHand", "Hips"}}, {}, {RIGHT_HAND}},
      {"no shin mapped", {{"LeftFoot", "Armature"}}, {{LEFT_LEG, ""}}, {}},
      {"one foot slot emptied",
       {{"LeftFoot", "Armature"}, {"RightFoot", "Armature"}},
       {{LEFT_FOOT, ""}},
       {RIGHT_FOOT}},
      {"the shin slot given a bone under the foot",
       {{"LeftFoot", "Armature"}},
       {{LEFT_LEG, "LeftToe"}},
       {}},
      {"one bone for both slots", {{"LeftFoot", "Armature"}}, {{LEFT_FOOT, "LeftLeg"}}, {}},
      {"a hand slot given a bone off the arm", {}, {{LEFT_HAND, "Head"}}, {LEFT_HAND}},
  };
  SourceRig rig = rigOf(fs::path(TAKEFORGE_TEST_DATA) / "dme_cmu_skeleton_walk_120fps.bvh");
  for (const Mapping& m : mappings) {
    SCOPED_TRACE(m.what);
    Character c = bipedCharacter(m.hungFrom, rig);
    for (const auto& [slot, name] : m.mapped) {
      mapSlot(c, slot, name.empty() ? NO_BONE : c.byName.at(name), &rig);
    }
    std::vector<int> following;
    for (const ChainEnd& e : c.chainEnds) following.push_back(e.slot);
    std::vector<int> want = m.following;
    std::sort(following.begin(), following.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(following, want);
  }
}

TEST(ChainEnds, DetachedEndsWalkWithTheirLimbsOnACommittedWalk) {
  expectEndsOnTheirChains(fs::path(TAKEFORGE_TEST_DATA) / "dme_cmu_skeleton_walk_120fps.bvh");
}

TEST(ChainEnds, DetachedEndsWalkWithTheirLimbsOnTheSharedWalk) {
  const fs::path take = fs::path(TAKEFORGE_SHARED_DATA) / "bvh" / "xia_neutral_walk_120fps.bvh";
  if (!fs::exists(take)) GTEST_SKIP() << "the shared data set is not beside the project";
  expectEndsOnTheirChains(take);
}

}  // namespace
}  // namespace takeforge
