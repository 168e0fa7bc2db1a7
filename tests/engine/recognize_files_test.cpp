// Recognition on real takes: the conventions real capture files use map every body slot their
// skeleton has to the right joint, fix feet runs on them, takes the rules already map keep their
// map, and the shape alone finds the same limbs once the names are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bvh.h"
#include "clean_feet.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> takeText(const std::string& file) {
  for (const fs::path& dir :
       {fs::path(TAKEFORGE_TEST_DATA), fs::path(TAKEFORGE_SHARED_DATA) / "bvh"}) {
    if (fs::exists(dir / file)) return testfiles::readFile(dir / file);
  }
  return std::nullopt;
}

BvhData accepted(const std::string& file, const std::string& text) {
  BvhAcceptance a = acceptBVH(file, text);
  EXPECT_TRUE(a.data) << a.refusal;
  return a.data ? std::move(*a.data) : BvhData{};
}

// The text with each ROOT/JOINT name replaced by `rename(name, index in file order)`.
template <typename Rename>
std::string withJointNames(const std::string& text, Rename rename) {
  std::string out;
  const std::regex joint(R"(((?:ROOT|JOINT)[ \t]+)([^\s]+))");
  auto from = text.cbegin();
  int n = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), joint), end; it != end; ++it) {
    out.append(from, (*it)[0].first);
    out += (*it)[1].str() + rename((*it)[2].str(), n++);
    from = (*it)[0].second;
  }
  out.append(from, text.cend());
  return out;
}

// Joints renamed through a table (a name it does not know stays).
std::string renamed(const std::string& text, const std::map<std::string, std::string>& table) {
  return withJointNames(text, [&table](const std::string& name, int) {
    const auto to = table.find(name);
    return to == table.end() ? name : to->second;
  });
}

// Every joint renamed J0, J1, … in file order: nothing left for names to say.
std::string nameless(const std::string& text) {
  return withJointNames(text, [](const std::string&, int n) { return "J" + std::to_string(n); });
}

std::map<std::string, std::string> bodyMap(const BvhData& take) {
  const SlotMap slots = takeSlotMap(take);
  std::map<std::string, std::string> out;
  for (int s = 0; s < BODY_SLOT_COUNT; ++s) {
    if (slots[s] >= 0) out[std::string(SLOTS[s])] = take.nodes[slots[s]].name;
  }
  return out;
}

// The CMU database's ASF names for the joints of its 3ds Max conversion: the same skeleton.
const std::map<std::string, std::string> CMU_ASF_NAMES = {
    {"Hips", "root"},
    {"LHipJoint", "lhipjoint"},
    {"LeftHip", "lfemur"},
    {"LeftKnee", "ltibia"},
    {"LeftAnkle", "lfoot"},
    {"LeftToe", "ltoes"},
    {"RHipJoint", "rhipjoint"},
    {"RightHip", "rfemur"},
    {"RightKnee", "rtibia"},
    {"RightAnkle", "rfoot"},
    {"RightToe", "rtoes"},
    {"Chest", "upperback"},
    {"Chest2", "thorax"},
    {"Neck", "upperneck"},
    {"Head", "head"},
    {"LeftCollar", "lclavicle"},
    {"LeftShoulder", "lhumerus"},
    {"LeftElbow", "lradius"},
    {"LeftWrist", "lwrist"},
    {"LFingers", "lfingers"},
    {"LThumb", "lthumb"},
    {"RightCollar", "rclavicle"},
    {"RightShoulder", "rhumerus"},
    {"RightElbow", "rradius"},
    {"RightWrist", "rwrist"},
    {"RFingers", "rfingers"},
    {"RThumb", "rthumb"},
};

struct Convention {
  const char* label;
  const char* file;
  bool asfNames;                            // the file's joints renamed to the ASF names first
  std::map<std::string, std::string> body;  // every body slot the skeleton gives a joint
  // Slots the user maps by hand before fix feet can run, when the rules' own choice stops it.
  std::optional<std::map<std::string, std::string>> handThighs = std::nullopt;
};

// The body of the skeletons whose limbs are named after their joints (Hip, Knee, Ankle, Collar,
// Shoulder, Elbow, Wrist), with or without toes.
std::map<std::string, std::string> jointNamedBody(bool toes) {
  std::map<std::string, std::string> body = {{"Hips", "Hips"},
                                             {"Spine", "Chest"},
                                             {"Spine2", "Chest2"},
                                             {"Neck", "Neck"},
                                             {"Head", "Head"}};
  for (const char* side : {"Left", "Right"}) {
    const std::string s(side);
    body[s + "Shoulder"] = s + "Collar";
    body[s + "Arm"] = s + "Shoulder";
    body[s + "ForeArm"] = s + "Elbow";
    body[s + "Hand"] = s + "Wrist";
    body[s + "UpLeg"] = s + "Hip";
    body[s + "Leg"] = s + "Knee";
    body[s + "Foot"] = s + "Ankle";
    if (toes) body[s + "Toe"] = s + "Toe";
  }
  return body;
}

// Missing slots, and why: the CMU skeletons have three spine joints, but the rules give Chest and
// Chest2 (upperback/thorax…) the Spine and Spine2 slots and the joint below them cannot be
// Spine1; mocapbank's skeleton has two spine joints and no toes.
const Convention CONVENTIONS[] = {
    {"CMU 3ds Max", "cmu131_01_3dsmax_walk_startstop.bvh", false, jointNamedBody(true)},
    {"ASF/AMC",
     "cmu131_01_3dsmax_walk_startstop.bvh",
     true,
     {{"Hips", "root"},
      {"Spine", "lowerback"},
      {"Spine1", "upperback"},
      {"Spine2", "thorax"},
      {"Neck", "lowerneck"},
      {"Head", "head"},
      {"LeftShoulder", "lclavicle"},
      {"LeftArm", "lhumerus"},
      {"LeftForeArm", "lradius"},
      {"LeftHand", "lwrist"},
      {"RightShoulder", "rclavicle"},
      {"RightArm", "rhumerus"},
      {"RightForeArm", "rradius"},
      {"RightHand", "rwrist"},
      {"LeftUpLeg", "lfemur"},
      {"LeftLeg", "ltibia"},
      {"LeftFoot", "lfoot"},
      {"LeftToe", "ltoes"},
      {"RightUpLeg", "rfemur"},
      {"RightLeg", "rtibia"},
      {"RightFoot", "rfoot"},
      {"RightToe", "rtoes"}}},
    {"Vicon", "mocapbank_ZXY_30fps.bvh", false, jointNamedBody(false)},
    {"MakeHuman game",
     "makehuman_walk1_loop_Zup_24fps.bvh",
     false,
     {{"Hips", "Hips"},
      {"Spine", "Spine1"},
      {"Spine1", "Spine2"},
      {"Spine2", "Spine3"},
      {"Neck", "Neck"},
      {"Head", "Head"},
      {"LeftShoulder", "__Clavicle_L"},
      {"LeftArm", "UpArm_L"},
      {"LeftForeArm", "LoArm_L"},
      {"LeftHand", "Hand_L"},
      {"RightShoulder", "__Clavicle_R"},
      {"RightArm", "UpArm_R"},
      {"RightForeArm", "LoArm_R"},
      {"RightHand", "Hand_R"},
      {"LeftUpLeg", "__UpLeg_L"},
      {"LeftLeg", "LoLeg_L"},
      {"LeftFoot", "Foot_L"},
      {"LeftToe", "Toe_L"},
      {"RightUpLeg", "__UpLeg_R"},
      {"RightLeg", "LoLeg_R"},
      {"RightFoot", "Foot_R"},
      {"RightToe", "Toe_R"}},
     std::map<std::string, std::string>{{"LeftUpLeg", "UpLeg_L"}, {"RightUpLeg", "UpLeg_R"}}},
};

class RecognizedConvention : public testing::TestWithParam<Convention> {};

TEST_P(RecognizedConvention, MapsEveryBodySlotTheSkeletonHasAndFixesItsFeet) {
  const Convention& c = GetParam();
  const std::optional<std::string> text = takeText(c.file);
  if (!text) GTEST_SKIP() << c.file << " is not at hand";
  const BvhData take = accepted(c.file, c.asfNames ? renamed(*text, CMU_ASF_NAMES) : *text);
  EXPECT_EQ(bodyMap(take), c.body);
  const Recognition r = takeSlots(take, true);
  const Recognition rules = takeSlots(take, false);
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (rules.slots[s] >= 0) {
      EXPECT_EQ(r.slots[s], rules.slots[s]) << SLOTS[s];
    }
    if (!r.why[s].empty()) {
      EXPECT_EQ(r.why[s], c.label) << SLOTS[s];
    }
  }
  BvhData cleaned = take;
  // MakeHuman's __UpLeg_L is the hip offset above the thigh UpLeg_L, but the naming rules give it
  // the thigh slot and recognition never moves a rules slot: the legs are no direct chains until
  // the user gives the thigh slots to the thighs.
  if (c.handThighs) {
    cleaned.jointMap = takeSlotMap(take);
    for (const auto& [slot, joint] : *c.handThighs) {
      for (std::size_t n = 0; n < take.nodes.size(); ++n) {
        if (take.nodes[n].name == joint) (*cleaned.jointMap)[slotIndex(slot)] = static_cast<int>(n);
      }
    }
    EXPECT_EQ(fixFeet(take, nullptr).error, NO_LEG_CHAINS);
  }
  EXPECT_EQ(fixFeet(cleaned, nullptr).error, "");
}

INSTANTIATE_TEST_SUITE_P(Takes, RecognizedConvention, testing::ValuesIn(CONVENTIONS),
                         [](const testing::TestParamInfo<Convention>& info) {
                           return std::regex_replace(info.param.label, std::regex("[^A-Za-z]"), "");
                         });

// Takes of other styles: recognition adds nothing the rules did not already decide (a Spine1
// that a two-joint spine lacks stays empty).
TEST(RecognizedTakes, TakesOfOtherStylesKeepTheRulesMap) {
  const std::vector<std::string> others = {"beeveeh_rotate_hip_0.55fps_handmade.bvh",
                                           "biovision_spec_example_2frames.bvh",
                                           "dme_cmu_skeleton_walk_120fps.bvh",
                                           "freebvh_mixamorig_fingers_30fps.bvh",
                                           "sfu_0005_Jogging001_run.bvh",
                                           "xia_neutral_walk_120fps.bvh"};
  for (const std::string& file : others) {
    const std::optional<std::string> text = takeText(file);
    if (!text) continue;
    const BvhData take = accepted(file, *text);
    EXPECT_EQ(takeSlots(take, true).slots, takeSlots(take, false).slots) << file;
  }
}

// Names gone, the shape finds the same legs, arms, hands and head the names gave.
TEST(RecognizedTakes, ShapeFindsTheNamedLimbsOfNamelessSkeletons) {
  const std::vector<std::string> limbs = {
      "Hips",      "Head",      "LeftArm", "LeftForeArm", "LeftHand",   "RightArm", "RightForeArm",
      "RightHand", "LeftUpLeg", "LeftLeg", "LeftFoot",    "RightUpLeg", "RightLeg", "RightFoot"};
  int checked = 0;
  for (const std::string file :
       {"biovision_spec_example_2frames.bvh", "cmu131_01_3dsmax_walk_startstop.bvh",
        "dme_cmu_skeleton_walk_120fps.bvh", "beeveeh_rotate_hip_0.55fps_handmade.bvh",
        "freebvh_mixamorig_fingers_30fps.bvh", "mocapbank_ZXY_30fps.bvh"}) {
    const std::optional<std::string> text = takeText(file);
    if (!text) continue;
    ++checked;
    const BvhData named = accepted(file, *text);
    const BvhData bare = accepted(file, nameless(*text));
    const SlotMap want = takeSlotMap(named);
    const Recognition got = takeSlots(bare, true);
    for (const std::string& slot : limbs) {
      const int s = slotIndex(slot);
      EXPECT_EQ(got.slots[s], want[s]) << file << " " << slot;
    }
  }
  EXPECT_GT(checked, 0);
}

// Joint names in another language: the shape gives every body slot the joint the English names
// give (the same skeleton).
TEST(RecognizedTakes, ShapeMapsATakeNamedInAnotherLanguage) {
  const std::optional<std::string> english = takeText("biovision_spec_example_2frames.bvh");
  const std::optional<std::string> german = takeText("biovision_example_german_names.bvh");
  ASSERT_TRUE(english && german);
  const SlotMap want = takeSlotMap(accepted("english.bvh", *english));
  const Recognition got = takeSlots(accepted("german.bvh", *german), true);
  for (int s = 0; s < BODY_SLOT_COUNT; ++s) EXPECT_EQ(got.slots[s], want[s]) << SLOTS[s];
  EXPECT_EQ(got.why[LEFT_LEG], BY_SHAPE);
}

}  // namespace
}  // namespace takeforge
