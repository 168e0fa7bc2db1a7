// The slot map edited by hand: assignments re-bind the character at once, the automatic map
// comes back on reset, and the CLI's "Slot=Bone" text names slots and bones.
#include "slot_mapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bvh.h"
#include "character_fixture.h"
#include "glb.h"
#include "retarget_bind.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge {
namespace {

using namespace fixture;

// A take of the fixture figure itself: same joints, same names, one frame at rest.
SourceRig rigOfFigure() {
  std::string text = "HIERARCHY\n";
  const std::vector<Joint> joints = figure();
  int channels = 0;
  // Depth-first from the root; each joint's children follow in list order.
  std::function<void(const Joint&, const Vec3&, int)> write =
      [&](const Joint& j, const Vec3& parentPos, int depth) {
        const std::string pad(static_cast<std::size_t>(depth), ' ');
        const Vec3 o = j.pos - parentPos;
        text += pad + (j.parent.empty() ? "ROOT " : "JOINT ") + j.name + "\n" + pad + "{\n" + pad +
                "OFFSET " + std::to_string(o.x) + " " + std::to_string(o.y) + " " +
                std::to_string(o.z) + "\n" + pad +
                (j.parent.empty() ? "CHANNELS 6 Xposition Yposition Zposition " : "CHANNELS 3 ") +
                "Zrotation Xrotation Yrotation\n";
        channels += j.parent.empty() ? 6 : 3;
        bool leaf = true;
        for (const Joint& child : joints) {
          if (child.parent != j.name) continue;
          leaf = false;
          write(child, j.pos, depth + 1);
        }
        if (leaf)
          text += pad + " End Site\n" + pad + " {\n" + pad + " OFFSET 0 5 0\n" + pad + " }\n";
        text += pad + "}\n";
      };
  write(joints.front(), Vec3(0.0), 0);
  text += "MOTION\nFrames: 1\nFrame Time: 0.04\n";
  for (int i = 0; i < channels; ++i) text += i ? " 0" : "0";
  text += "\n";
  BvhAcceptance a = acceptBVH("figure.bvh", text);
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  SourceRig rig = makeSourceRig(a.data ? std::move(*a.data) : BvhData{});
  groundSource(rig);
  return rig;
}

// The figure with some joints given names no classification knows.
std::vector<Joint> renamed(const std::vector<std::pair<std::string, std::string>>& names) {
  std::vector<Joint> joints = figure();
  for (const auto& [from, to] : names) {
    for (Joint& j : joints) {
      if (j.name == from) j.name = to;
      if (j.parent == from) j.parent = to;
    }
  }
  return joints;
}

int boneNamed(const Character& c, const std::string& name) {
  const auto it = c.byName.find(name);
  EXPECT_NE(it, c.byName.end()) << name;
  return it == c.byName.end() ? NO_BONE : it->second;
}

void expectSameAux(const Character& got, const Character& want) {
  for (int s = 0; s < SLOT_COUNT; ++s) {
    SCOPED_TRACE(SLOTS[s]);
    ASSERT_EQ(got.aux[s].has_value(), want.aux[s].has_value());
    if (!got.aux[s]) continue;
    EXPECT_EQ(got.aux[s]->srcAim, want.aux[s]->srcAim);
    EXPECT_EQ(got.aux[s]->orientFallback, want.aux[s]->orientFallback);
    expectVec(got.aux[s]->dirLocal, want.aux[s]->dirLocal, 1e-12);
  }
}

TEST(SlotMapping, BonesMappedByHandBindAsTheirNamesWouldHave) {
  SourceRig rig = rigOfFigure();
  Character named = characterOf(figure());
  bindCharacter(named, &rig);

  Character odd = characterOf(renamed({{"LeftArm", "jnt_a"}, {"LeftForeArm", "jnt_b"}}));
  bindCharacter(odd, &rig);
  ASSERT_EQ(odd.slotToBone[LEFT_ARM], NO_BONE);
  ASSERT_EQ(odd.slotToBone[LEFT_FORE_ARM], NO_BONE);
  EXPECT_EQ(countSlots(odd.slotToBone).body, BODY_SLOT_COUNT - 2);
  // Without its arm the shoulder has nothing to aim at.
  EXPECT_FALSE(odd.aux[LEFT_SHOULDER]);

  mapSlot(odd, LEFT_ARM, boneNamed(odd, "jnt_a"), &rig);
  mapSlot(odd, LEFT_FORE_ARM, boneNamed(odd, "jnt_b"), &rig);
  EXPECT_EQ(countSlots(odd.slotToBone).body, BODY_SLOT_COUNT);
  expectSameAux(odd, named);
  EXPECT_DOUBLE_EQ(odd.hipRatio, named.hipRatio);
}

TEST(SlotMapping, NoBoneDropsTheSlotAndItsRetargetData) {
  SourceRig rig = rigOfFigure();
  Character c = characterOf(figure());
  bindCharacter(c, &rig);
  ASSERT_TRUE(c.aux[SPINE1]);
  const SlotCounts before = countSlots(c.slotToBone);

  mapSlot(c, SPINE1, NO_BONE, &rig);
  EXPECT_EQ(c.slotToBone[SPINE1], NO_BONE);
  EXPECT_FALSE(c.aux[SPINE1]);
  // The spine now aims past the empty slot at the next one mapped.
  ASSERT_TRUE(c.aux[SPINE]);
  EXPECT_EQ(rig.boneMap[c.aux[SPINE]->srcAim].name, "Spine2");
  EXPECT_EQ(countSlots(c.slotToBone).body, before.body - 1);
}

TEST(SlotMapping, HipsTakenAwayChangesTheHipRatioOnlyWithARig) {
  SourceRig rig = rigOfFigure();
  Character c = characterOf(figure());
  const int spine = c.slotToBone[SPINE];
  // Without a rig only the map changes.
  mapSlot(c, HIPS, spine, nullptr);
  EXPECT_EQ(c.slotToBone[HIPS], spine);
  EXPECT_DOUBLE_EQ(c.hipRatio, 1);
  bindCharacter(c, &rig);
  const double raised = c.hipRatio;
  mapSlot(c, HIPS, boneNamed(c, "Hips"), &rig);
  EXPECT_NE(c.hipRatio, raised);
}

TEST(SlotMapping, SlotsMayShareABone) {
  Character c = characterOf(figure());
  const int head = c.slotToBone[HEAD];
  mapSlot(c, NECK, head, nullptr);
  EXPECT_EQ(c.slotToBone[NECK], head);
  EXPECT_EQ(c.slotToBone[HEAD], head);
}

TEST(SlotMapping, RefusesSlotsAndBonesTheCharacterDoesNotHave) {
  Character c = characterOf(figure());
  const SlotMap before = c.slotToBone;
  const int bones = static_cast<int>(c.bones.size());
  for (const auto& [slot, bone] :
       std::vector<std::pair<int, int>>{{-1, 0}, {SLOT_COUNT, 0}, {HEAD, bones}, {HEAD, -2}}) {
    EXPECT_THROW(mapSlot(c, slot, bone, nullptr), std::out_of_range) << slot << " " << bone;
  }
  EXPECT_EQ(c.slotToBone, before);
}

TEST(SlotMapping, ResetBringsBackTheClassificationAndKeepsTheHipRatio) {
  SourceRig rig = rigOfFigure();
  Character c = characterOf(figure());
  bindCharacter(c, &rig);
  Character untouched = c;
  const SlotMap automatic = c.slotToBone;
  mapSlot(c, LEFT_ARM, NO_BONE, &rig);
  mapSlot(c, RIGHT_HAND, c.slotToBone[HEAD], &rig);
  c.hipRatio = 3;

  resetSlotMap(c, &rig);
  EXPECT_EQ(c.slotToBone, automatic);
  EXPECT_EQ(c.slotToBone, autoSlotMap(c));
  expectSameAux(c, untouched);
  EXPECT_DOUBLE_EQ(c.hipRatio, 3);

  // Without a rig the retarget data are left alone.
  mapSlot(c, LEFT_ARM, NO_BONE, nullptr);
  resetSlotMap(c, nullptr);
  EXPECT_EQ(c.slotToBone, automatic);
  expectSameAux(c, untouched);
}

// A character file loaded as the studio loads it, its model first turned by q.
Character loadTurned(const std::filesystem::path& file, const Quat& q,
                     const std::optional<VrmBoneNames>& slotNames) {
  auto scene = std::make_shared<Scene>(loadGLB(testfiles::readBytes(file)));
  scene->groupMatrix = glm::mat4_cast(q);
  const std::vector<int> skinned = scene->skinnedMeshes;
  return prepareCharacter(scene, file.stem().string(), skinned, slotNames).character;
}

// The Khronos rigged figure twice: the file with named joints given its slots at load (as a VRM
// humanoid map gives them), and the same model without joint names, whose facing only a hand
// map can show. Mapped by hand to the first one's bones, the second is turned and T-posed
// exactly as the first, whichever way the model came turned. (Turns about the vertical only:
// some skin weights of the unnamed file do not sum to one, so after a tilt its floor differs.)
TEST(SlotMapping, AFigureMappedByHandFacesAsIfMappedAtLoad) {
  const std::filesystem::path dir = std::filesystem::path(TAKEFORGE_SHARED_DATA) / "characters";
  if (!std::filesystem::exists(dir))
    GTEST_SKIP() << "the shared data set is not beside the project";
  const VrmBoneNames named = {
      {"hips", "torso_joint_1"},          {"spine", "torso_joint_2"},
      {"chest", "torso_joint_3"},         {"neck", "neck_joint_1"},
      {"head", "neck_joint_2"},           {"leftUpperArm", "arm_joint_L_1"},
      {"leftLowerArm", "arm_joint_L_2"},  {"leftHand", "arm_joint_L_3"},
      {"rightUpperArm", "arm_joint_R_1"}, {"rightLowerArm", "arm_joint_R_2"},
      {"rightHand", "arm_joint_R_3"},     {"leftUpperLeg", "leg_joint_L_1"},
      {"leftLowerLeg", "leg_joint_L_2"},  {"leftFoot", "leg_joint_L_3"},
      {"leftToes", "leg_joint_L_5"},      {"rightUpperLeg", "leg_joint_R_1"},
      {"rightLowerLeg", "leg_joint_R_2"}, {"rightFoot", "leg_joint_R_3"},
      {"rightToes", "leg_joint_R_5"},
  };
  const double pi = glm::pi<double>();
  const std::pair<const char*, Quat> turns[] = {
      {"as it comes", Quat(1, 0, 0, 0)},
      {"facing away", glm::angleAxis(pi, Vec3(0, 1, 0))},
      {"a quarter turn away", glm::angleAxis(-pi / 2, Vec3(0, 1, 0))},
  };
  for (const auto& [what, q] : turns) {
    SCOPED_TRACE(what);
    const Character want = loadTurned(dir / "rigged_figure_khronos_named_joints.glb", q, named);
    Character c = loadTurned(dir / "RiggedFigure_khronos_UNNAMED_joints.glb", q, std::nullopt);
    ASSERT_TRUE(want.facing.ok) << want.facing.reason;
    ASSERT_EQ(c.bones.size(), want.bones.size());
    for (int s = 0; s < SLOT_COUNT; ++s) mapSlot(c, s, want.slotToBone[s], nullptr);
    EXPECT_TRUE(c.facing.ok) << c.facing.reason;
    EXPECT_TRUE(c.tpose);
    // The two files differ in the last digits of their floats.
    for (std::size_t b = 0; b < c.bones.size(); ++b) {
      SCOPED_TRACE(want.bones[b].name);
      expectVec(c.bones[b].bindWorldP, want.bones[b].bindWorldP, 1e-5);
    }
  }
}

TEST(SlotMapping, CountsBodyAndFingerSlots) {
  SlotMap m = NO_SLOTS;
  EXPECT_EQ(countSlots(m).body, 0);
  m[HIPS] = 0;
  m[RIGHT_TOE] = 3;
  m[BODY_SLOT_COUNT] = 4;
  m[SLOT_COUNT - 1] = 4;
  m[SLOT_COUNT - 2] = 5;
  EXPECT_EQ(countSlots(m).body, 2);
  EXPECT_EQ(countSlots(m).fingers, 3);
}

TEST(SlotMapping, ReadsSlotEqualsBoneLists) {
  const Character c = characterOf(renamed({{"LeftArm", "jnt_a"}}));
  const int a = boneNamed(c, "jnt_a");
  const int head = boneNamed(c, "Head");
  const std::vector<SlotAssignment> got =
      parseSlotAssignments(c, "LeftArm=jnt_a,Neck=Head,LeftHandThumb1=");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].slot, LEFT_ARM);
  EXPECT_EQ(got[0].bone, a);
  EXPECT_EQ(got[1].slot, NECK);
  EXPECT_EQ(got[1].bone, head);
  EXPECT_EQ(got[2].slot, BODY_SLOT_COUNT);
  EXPECT_EQ(got[2].bone, NO_BONE);

  struct Bad {
    const char* text;
    const char* message;
  };
  for (const Bad& bad : std::vector<Bad>{
           {"", "not SLOT=BONE: "},
           {"LeftArm", "not SLOT=BONE: LeftArm"},
           {"LeftArm=jnt_a,", "not SLOT=BONE: "},
           {"Tail=Head", "not a slot: Tail"},
           {"LeftArm=LeftArm", "the character has no bone LeftArm"},
       }) {
    try {
      parseSlotAssignments(c, bad.text);
      ADD_FAILURE() << "accepted: " << bad.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), bad.message) << bad.text;
    }
  }
}

}  // namespace
}  // namespace takeforge
