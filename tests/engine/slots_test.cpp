// Slots and name classification: the slot list, side and core of single names, and how
// classify shares the slots out among the joints of a whole skeleton.
#include "slots.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace takeforge {
namespace {

// The slot that items[at] holds, or "" when it holds none.
std::string slotOf(const SlotMap& map, int at) {
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (map[s] == at) return std::string(SLOTS[s]);
  }
  return "";
}

// The item index of a slot, looked up by name.
int at(const SlotMap& map, std::string_view slot) { return map[slotIndex(slot)]; }

TEST(SlotList, FingerSlotsFollowTheBodySlots) {
  EXPECT_EQ(SLOTS[0], "Hips");
  EXPECT_EQ(SLOTS[21], "RightToe");
  EXPECT_EQ(SLOTS[22], "LeftHandThumb1");
  EXPECT_EQ(SLOTS[25], "LeftHandIndex1");
  EXPECT_EQ(SLOTS[36], "LeftHandPinky3");
  EXPECT_EQ(SLOTS[37], "RightHandThumb1");
  EXPECT_EQ(SLOTS[51], "RightHandPinky3");
  for (int i = 0; i < 30; ++i) EXPECT_EQ(FINGER_SLOTS[i], SLOTS[22 + i]);
  const std::vector<std::string_view> tips(FINGER_TIP_SLOTS.begin(), FINGER_TIP_SLOTS.end());
  EXPECT_EQ(tips, (std::vector<std::string_view>{
                      "LeftHandThumb3", "LeftHandIndex3", "LeftHandMiddle3", "LeftHandRing3",
                      "LeftHandPinky3", "RightHandThumb3", "RightHandIndex3", "RightHandMiddle3",
                      "RightHandRing3", "RightHandPinky3"}));
  EXPECT_EQ(slotIndex("LeftToe"), 17);
  EXPECT_EQ(slotIndex("LeftToeBase"), -1);
}

// One name under a plain root: its side, its core, and the slot it takes. The root is named so
// that it claims nothing, so it only ends up as Hips when the name does not take Hips itself.
TEST(SlotNames, SideCoreAndSlotOfOneName) {
  struct Case {
    const char* name;
    const char* side;
    const char* core;
    const char* slot;
  };
  const Case cases[] = {
      // Namespaces, vendor prefixes and side words all go.
      {"rig:LeftForeArm", "Left", "forearm", "LeftForeArm"},
      {"mixamorig:Hips", "", "hips", "Hips"},
      {"DEF-upper_arm.L", "Left", "upperarm", "LeftArm"},
      {"DEF-thigh.R", "Right", "thigh", "RightUpLeg"},
      {"CC_Base_L_Upperarm", "Left", "upperarm", "LeftArm"},
      {"Bip01 L Thigh", "Left", "thigh", "LeftUpLeg"},
      {"Bip01 R Calf", "Right", "calf", "RightLeg"},
      // Lower-case side prefix followed by a capital.
      {"lShldrBend", "Left", "shldrbend", "LeftArm"},
      {"rShldr", "Right", "shldr", "RightArm"},
      {"rForeArm", "Right", "forearm", "RightForeArm"},
      // A capital L is no prefix, and a lower-case l inside a word is no lone letter.
      {"LThumb", "", "lthumb", ""},
      {"LHipJoint", "", "lhipjoint", ""},
      {"lhand", "", "lhand", ""},
      // Three spellings of the same hand.
      {"rig:LeftHand", "Left", "hand", "LeftHand"},
      {"hand_l", "Left", "hand", "LeftHand"},
      {"Bip01 L Hand", "Left", "hand", "LeftHand"},
      {"Hand_R", "Right", "hand", "RightHand"},
      // Both a left word and a lone r: Left is tested first.
      {"left_r", "Left", "", ""},
      {"Left Foot r", "Left", "foot", "LeftFoot"},
      // Fingers: optional hand/finger words, a digit word, joint 1 to 3.
      {"LeftHandIndex2", "Left", "handindex2", "LeftHandIndex2"},
      {"CC_Base_L_Index1", "Left", "index1", "LeftHandIndex1"},
      {"LeftHandMid2", "Left", "handmid2", "LeftHandMiddle2"},
      {"index_finger_3_l", "Left", "indexfinger3", "LeftHandIndex3"},
      {"RightFingerPinky1", "Right", "fingerpinky1", "RightHandPinky1"},
      {"Ring1_R", "Right", "ring1", "RightHandRing1"},
      {"LeftHandThumb0", "Left", "handthumb0", ""},
      {"LeftHandIndex4", "Left", "handindex4", ""},
      {"LeftHandThumb", "Left", "handthumb", ""},
      {"Index2", "", "index2", ""},  // no side, no finger slot
      // Excluded words, and "ik" only as a word of its own.
      {"LeftEye", "Left", "eye", ""},
      {"hair_01", "", "hair01", ""},
      {"LeftUpLegRoll", "Left", "uplegroll", ""},
      {"RightForeArmTwist", "Right", "forearmtwist", ""},
      {"Weapon_R", "Right", "weapon", ""},
      {"IK_Foot_L", "Left", "ikfoot", ""},
      {"LeftFootIK", "Left", "footik", "LeftFoot"},
      // Body rules in their order.
      {"pelvis", "", "pelvis", "Hips"},
      {"Hip", "", "hip", "Hips"},
      {"LeftHip", "Left", "hip", "Hips"},
      {"NeckTwist01", "", "necktwist01", "Neck"},
      {"lowerneck", "", "lowerneck", "Neck"},
      {"HeadTop_End", "", "headtopend", "Head"},
      {"Torso", "", "torso", "Spine"},
      {"T12", "", "t12", "Spine"},
      {"spine_03", "", "spine03", "Spine"},
      {"LeftUpArm", "Left", "uparm", "LeftArm"},
      {"LeftLowArm", "Left", "lowarm", "LeftForeArm"},
      {"left elbow", "Left", "elbow", "LeftForeArm"},
      {"LeftCollar", "Left", "collar", "LeftShoulder"},
      {"Clavicle_L", "Left", "clavicle", "LeftShoulder"},
      {"LeftArm", "Left", "arm", "LeftArm"},
      {"LeftUpLeg", "Left", "upleg", "LeftUpLeg"},
      {"LeftLowLeg", "Left", "lowleg", "LeftLeg"},
      {"RightLeg", "Right", "leg", "RightLeg"},
      {"LeftToeBase", "Left", "toebase", "LeftToe"},  // toe is tested before foot
      {"Ball_R", "Right", "ball", "RightToe"},
      {"RightAnkle", "Right", "ankle", "RightFoot"},
      // Names no rule knows.
      {"LeftKnee", "Left", "knee", ""},
      {"LeftWrist", "Left", "wrist", ""},
      {"LoArm_L", "Left", "loarm", ""},
      {"LoLeg_L", "Left", "loleg", ""},
      {"LowerBack", "", "lowerback", ""},
      {"Arm", "", "arm", ""},  // side-only rules need a side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sideOf(c.name), c.side);
    EXPECT_EQ(coreOf(c.name), c.core);
    const SlotMap map = classify({{"Root", 0}, {c.name, 1}});
    EXPECT_EQ(slotOf(map, 1), c.slot);
  }
}

TEST(SlotNames, ExcludeMatchesWordsAndLoneIk) {
  struct Case {
    const char* text;
    bool excluded;
  };
  const Case cases[] = {
      {"ik_foot_l", true},  {"leftfootik", false}, {"hand_ik2", true},      {"IK", true},
      {"bike", false},      {"spine", false},      {"leftshoulder", false}, {"RibCage", true},
      {"skirt_back", true}, {"eyelid", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(EXCLUDE, c.text), c.excluded) << c.text;
}

TEST(SlotNames, StickColourFollowsArmChainAndSide) {
  struct Case {
    const char* name;
    std::uint32_t color;
  };
  const Case cases[] = {
      {"LeftArm", L_COLOR},        {"RightForeArm", R_COLOR}, {"Hand_R", R_COLOR},
      {"LeftCollar", L_COLOR},     {"Clavicle_R", R_COLOR},   {"rShldr", C_COLOR},
      {"LeftHandIndex1", L_COLOR}, {"lhand", C_COLOR},        {"LeftUpLeg", C_COLOR},
      {"LeftFingerBase", C_COLOR}, {"Spine", C_COLOR},        {"Head", C_COLOR},
  };
  for (const Case& c : cases) EXPECT_EQ(srcColor(c.name), c.color) << c.name;
  EXPECT_EQ(L_COLOR, 0xe8443au);
  EXPECT_EQ(R_COLOR, 0x3a8fe8u);
  EXPECT_EQ(C_COLOR, 0x9aa3b0u);
}

// A chain of items, each one level below the previous.
std::vector<ClassifyItem> chain(const std::vector<const char*>& names) {
  std::vector<ClassifyItem> items;
  for (std::size_t i = 0; i < names.size(); ++i) {
    items.push_back({names[i], static_cast<int>(i)});
  }
  return items;
}

TEST(SlotClassify, SpineSpreadsOverTheSpineLikeJoints) {
  struct Case {
    std::vector<const char*> names;  // under Hips, above Neck
    const char* spine;
    const char* spine1;
    const char* spine2;
  };
  const Case cases[] = {
      {{"spine_01"}, "spine_01", "", ""},
      {{"Spine", "Chest"}, "Spine", "", "Chest"},
      {{"spine_01", "spine_02", "spine_03"}, "spine_01", "spine_02", "spine_03"},
      {{"Spine", "Spine1", "Spine2", "Spine3"}, "Spine", "Spine1", "Spine3"},
      {{"spine_01", "spine_02", "spine_03", "spine_04", "spine_05"},
       "spine_01",
       "spine_03",
       "spine_05"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> names = {"Hips"};
    names.insert(names.end(), c.names.begin(), c.names.end());
    names.push_back("Neck");
    names.push_back("Head");
    const std::vector<ClassifyItem> items = chain(names);
    SCOPED_TRACE(c.names.size());
    const SlotMap map = classify(items);
    auto nameAt = [&](std::string_view slot) {
      int i = at(map, slot);
      return i < 0 ? std::string() : std::string(items[i].name);
    };
    EXPECT_EQ(nameAt("Spine"), c.spine);
    EXPECT_EQ(nameAt("Spine1"), c.spine1);
    EXPECT_EQ(nameAt("Spine2"), c.spine2);
    EXPECT_EQ(nameAt("Hips"), "Hips");
    EXPECT_EQ(nameAt("Neck"), "Neck");
    EXPECT_EQ(nameAt("Head"), "Head");
  }
}

TEST(SlotClassify, ShallowerItemsClaimFirst) {
  // Listed deepest first: the visiting order is by depth, not by list position.
  const SlotMap map = classify({{"LeftArm", 3}, {"Chest", 2}, {"LeftUpperArm", 2}, {"Spine", 1}});
  EXPECT_EQ(at(map, "LeftArm"), 2);
  EXPECT_EQ(at(map, "Spine"), 3);
  EXPECT_EQ(at(map, "Spine2"), 1);
  // The shallowest item, not the first listed, becomes Hips when nothing claims it.
  EXPECT_EQ(at(map, "Hips"), 3);

  // Equal depth keeps list order.
  const SlotMap same = classify({{"Root", 0}, {"l_upperarm", 1}, {"LeftArm", 1}});
  EXPECT_EQ(at(same, "LeftArm"), 1);
}

TEST(SlotClassify, ATakenSlotIsNotPassedOnToTheNextRule) {
  // LeftCollar takes LeftShoulder; LeftShoulder below it matches the shoulder rule again and
  // gets nothing, rather than falling through to LeftArm.
  const SlotMap map = classify(chain({"Hips", "LeftCollar", "LeftShoulder", "LeftElbow"}));
  EXPECT_EQ(at(map, "LeftShoulder"), 1);
  EXPECT_EQ(at(map, "LeftArm"), -1);
  EXPECT_EQ(at(map, "LeftForeArm"), 3);

  // A finger slot is claimed once; the helper joint above the real one keeps it.
  const SlotMap fingers = classify(chain({"Hand_L", "__Thumb1_L", "Thumb1_L", "Thumb2_L"}));
  EXPECT_EQ(at(fingers, "LeftHandThumb1"), 1);
  EXPECT_EQ(at(fingers, "LeftHandThumb2"), 3);
}

TEST(SlotClassify, ExactNamesWinOverLooserMatchesAbove) {
  const SlotMap neck = classify(chain({"Hips", "Spine", "NeckTwist01", "Neck", "Head"}));
  EXPECT_EQ(at(neck, "Neck"), 3);

  const SlotMap head = classify(chain({"Hips", "Neck", "HeadBase", "Head", "HeadTop_End"}));
  EXPECT_EQ(at(head, "Head"), 3);

  const SlotMap hips = classify(chain({"HipsCtrl", "pelvis", "Spine"}));
  EXPECT_EQ(at(hips, "Hips"), 1);

  const SlotMap neckWords = classify(chain({"Hips", "lowerneck", "Neck", "Head"}));
  EXPECT_EQ(at(neckWords, "Neck"), 2);
}

TEST(SlotClassify, RootOnlySkeletons) {
  const SlotMap torso = classify({{"Root", 0}, {"Torso", 1}});
  EXPECT_EQ(at(torso, "Hips"), 0);
  EXPECT_EQ(at(torso, "Spine"), 1);

  const SlotMap none = classify({});
  for (int s = 0; s < SLOT_COUNT; ++s) EXPECT_EQ(none[s], -1) << SLOTS[s];

  // Neither the eye nor the thumb stub takes a slot; the root still becomes Hips.
  const SlotMap skipped = classify({{"Root", 0}, {"LeftEye", 1}, {"LeftHandThumb0", 1}});
  EXPECT_EQ(at(skipped, "Hips"), 0);
  for (int s = 1; s < SLOT_COUNT; ++s) EXPECT_EQ(skipped[s], -1) << SLOTS[s];
}

}  // namespace
}  // namespace takeforge
