// The source skeleton on real files: which joints each skeleton style gives the body slots,
// sizes that do not depend on the file's unit, and grounding of whole takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bvh.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

// The committed copy when there is one, else the shared data set; none when neither has it.
std::optional<fs::path> findTake(const std::string& file) {
  // Committed copies lie directly in the test data folder, while the shared set keeps its takes in
  // a bvh subfolder. The list order decides which copy wins when both exist.
  for (const fs::path& dir :
       {fs::path(TAKEFORGE_TEST_DATA), fs::path(TAKEFORGE_SHARED_DATA) / "bvh"}) {
    if (fs::exists(dir / file)) return dir / file;
  }
  return std::nullopt;
}

// A refused file fails the running test with its refusal text but does not stop it, so the caller
// still gets a non-null pointer, then to an empty BvhData.
std::shared_ptr<const BvhData> load(const fs::path& path) {
  BvhAcceptance a = acceptBVH(path.filename().string(), testfiles::readFile(path));
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  return std::make_shared<const BvhData>(a.data ? std::move(*a.data) : BvhData{});
}

// Hips, both legs, both arms and the head.
constexpr std::array<std::string_view, 14> LIMB_SLOTS = {
    "Hips",    "LeftUpLeg",   "LeftLeg",  "LeftFoot", "RightUpLeg",   "RightLeg",  "RightFoot",
    "LeftArm", "LeftForeArm", "LeftHand", "RightArm", "RightForeArm", "RightHand", "Head"};

// One expected result per take. The joint wanted in a slot is prefix + slot unless the slot is a
// key in other, whose value is the whole joint name and gets no prefix: "mixamorig:" gives
// "mixamorig:LeftArm", while an entry LeftFoot -> LeftAnkle is compared as plain "LeftAnkle".
struct Style {
  const char* file;
  const char* style;
  const char* prefix;                        // joints named prefix + slot ...
  std::map<std::string, std::string> other;  // ... except these; "" where the slot stays empty
  const char* why;                           // why a slot stays empty; "" when none does
};

// Hips and Head are absent here because those joints carry the slot's own name and the default
// covers them.
const std::map<std::string, std::string> CMU_3DSMAX = {{"LeftUpLeg", ""},
                                                       {"LeftLeg", ""},
                                                       {"LeftFoot", "LeftAnkle"},
                                                       {"RightUpLeg", ""},
                                                       {"RightLeg", ""},
                                                       {"RightFoot", "RightAnkle"},
                                                       {"LeftArm", ""},
                                                       {"LeftForeArm", "LeftElbow"},
                                                       {"LeftHand", ""},
                                                       {"RightArm", ""},
                                                       {"RightForeArm", "RightElbow"},
                                                       {"RightHand", ""}};
const char* const CMU_3DSMAX_WHY =
    "LeftHip/RightHip reduce to the core \"hip\", which is the Hips rule, and the root already "
    "holds Hips; no rule knows \"knee\" or \"wrist\" (nor the lower-case lhand/rhand, which have "
    "no side); LeftShoulder/RightShoulder are the upper arms here but match the shoulder rule "
    "after LeftCollar/RightCollar have taken the Shoulder slots, and a taken slot is not passed on";

// UpArm_L reduces to the core "uparm" and so takes LeftArm, while the forearm and lower leg stay
// empty for the reason given below.
const std::map<std::string, std::string> MAKEHUMAN_GAME = {
    {"LeftUpLeg", "__UpLeg_L"},  {"LeftLeg", ""},      {"LeftFoot", "Foot_L"},
    {"RightUpLeg", "__UpLeg_R"}, {"RightLeg", ""},     {"RightFoot", "Foot_R"},
    {"LeftArm", "UpArm_L"},      {"LeftForeArm", ""},  {"LeftHand", "Hand_L"},
    {"RightArm", "UpArm_R"},     {"RightForeArm", ""}, {"RightHand", "Hand_R"}};
const char* const MAKEHUMAN_GAME_WHY =
    "LoArm_L/LoLeg_L reduce to \"loarm\" and \"loleg\", and the rules know only lowarm/lowerarm "
    "and lowleg/lowerleg";

// The takes of this style differ in which pelvis joint gets Hips, so the caller passes that name;
// the other thirteen slots are the same for both.
std::map<std::string, std::string> makehumanDefault(const char* hips) {
  return {{"Hips", hips},
          {"LeftUpLeg", "upperleg01.L"},
          {"LeftLeg", "lowerleg01.L"},
          {"LeftFoot", "foot.L"},
          {"RightUpLeg", "upperleg01.R"},
          {"RightLeg", "lowerleg01.R"},
          {"RightFoot", "foot.R"},
          {"LeftArm", "upperarm01.L"},
          {"LeftForeArm", "lowerarm01.L"},
          {"LeftHand", ""},
          {"RightArm", "upperarm01.R"},
          {"RightForeArm", "lowerarm01.R"},
          {"RightHand", ""},
          {"Head", "head"}};
}
const char* const MAKEHUMAN_DEFAULT_WHY =
    "the hands are named wrist.L/wrist.R, which no rule knows; no joint is called hips, so Hips "
    "goes to the first pelvis.L/pelvis.R (core \"pelvis\") instead of the root, which is named "
    "root and matches nothing";

// The eight limb slots not listed, such as LeftUpLeg and Head, have joints named exactly like the
// slot. Nothing is empty here, so the row needs no reason.
const std::map<std::string, std::string> BIOVISION = {
    {"LeftLeg", "LeftLowLeg"},     {"RightLeg", "RightLowLeg"}, {"LeftArm", "LeftUpArm"},
    {"LeftForeArm", "LeftLowArm"}, {"RightArm", "RightUpArm"},  {"RightForeArm", "RightLowArm"}};

// The Biovision example with its joints given German names: only the root is the hips.
std::map<std::string, std::string> germanNames() {
  std::map<std::string, std::string> out;
  // Every slot must be entered as empty, since a slot missing from the map would be expected under
  // its own name. Hips is set after the loop, which would otherwise blank it again.
  for (std::string_view slot : LIMB_SLOTS) out[std::string(slot)] = "";
  out["Hips"] = "Becken";
  return out;
}
const char* const GERMAN_WHY =
    "Oberschenkel, Unterarm, Faust… are words no rule knows, and _links/_rechts are no side; the "
    "recognition step maps them by the skeleton's shape (recognize_files_test.cpp)";

// The rows copy the maps and text pointers above, so those have to be defined earlier in this
// file: globals in one file are initialised in order of definition. Each row runs both
// parameterised tests below.
const Style STYLES[] = {
    {"beeveeh_rotate_hip_0.55fps_handmade.bvh", "SFU", "", {}, ""},
    {"biovision_spec_example_2frames.bvh", "Biovision", "", BIOVISION, ""},
    {"biovision_example_german_names.bvh", "Biovision, German names", "", germanNames(),
     GERMAN_WHY},
    {"bml_AV_8Walk_XYZorder_120fps.bvh", "BML", "", {}, ""},
    {"cmu01_01_mb_forward_jumps.bvh", "CMU MotionBuilder", "", {}, ""},
    {"cmu01_03_mb_climb_LONG.bvh", "CMU MotionBuilder", "", {}, ""},
    {"cmu131_01_3dsmax_walk_startstop.bvh", "CMU 3ds Max, lower-case ASF names", "", CMU_3DSMAX,
     CMU_3DSMAX_WHY},
    {"cmu131_01_3dsmax_walk_startstop_METRES.bvh", "CMU 3ds Max, lower-case ASF names", "",
     CMU_3DSMAX, CMU_3DSMAX_WHY},
    {"dme_cmu_skeleton_walk_120fps.bvh", "CMU MotionBuilder", "", {}, ""},
    {"dme_footcontact_FIXED_30fps.bvh", "CMU MotionBuilder", "", {}, ""},
    {"dme_footcontact_RAW_30fps.bvh", "CMU MotionBuilder", "", {}, ""},
    {"dme_rest_pose_1frame_24fps.bvh", "CMU MotionBuilder", "", {}, ""},
    {"freebvh_mixamorig_fingers_30fps.bvh", "Mixamo", "mixamorig:", {}, ""},
    {"makehuman_dance1_pose_ZYX_1frame.bvh", "MakeHuman game", "", MAKEHUMAN_GAME,
     MAKEHUMAN_GAME_WHY},
    {"makehuman_face_poseunits_163joints.bvh", "MakeHuman default", "",
     makehumanDefault("pelvis.L"), MAKEHUMAN_DEFAULT_WHY},
    {"makehuman_tpose_6ch_every_joint.bvh", "MakeHuman default", "", makehumanDefault("pelvis.R"),
     MAKEHUMAN_DEFAULT_WHY},
    {"makehuman_walk1_loop_Zup_24fps.bvh", "MakeHuman game", "", MAKEHUMAN_GAME,
     MAKEHUMAN_GAME_WHY},
    {"makehuman_zombieWalk1_loop_Zup_24fps.bvh", "MakeHuman game", "", MAKEHUMAN_GAME,
     MAKEHUMAN_GAME_WHY},
    {"mocapbank_ZXY_30fps.bvh", "CMU 3ds Max names", "", CMU_3DSMAX, CMU_3DSMAX_WHY},
    {"sfu_0005_2FeetJump001_jumps.bvh", "SFU", "", {}, ""},
    {"sfu_0005_Jogging001_run.bvh", "SFU", "", {}, ""},
    {"xia_neutral_walk_120fps.bvh", "CMU MotionBuilder", "", {}, ""},
};

// GoogleTest finds this overload through the type's namespace and prints the file name for a
// parameter, instead of a dump of the struct's bytes.
void PrintTo(const Style& style, std::ostream* os) { *os << style.file; }

class RigFileStyle : public testing::TestWithParam<Style> {};

// What the naming rules alone give each style (the recognition step, which fills their gaps, is
// checked in recognize_files_test.cpp).
TEST_P(RigFileStyle, NamingRulesMapHipsLegsArmsAndHead) {
  const Style& style = GetParam();
  const std::optional<fs::path> path = findTake(style.file);
  if (!path) GTEST_SKIP() << style.file << " is not at hand";
  // The loaded data is shared and const, so the test works on its own copy in order to replace the
  // joint map before the rig is built from it.
  BvhData rulesOnly = *load(*path);
  rulesOnly.jointMap = takeSlots(rulesOnly, false).slots;
  const SourceRig rig = makeSourceRig(std::move(rulesOnly));
  SCOPED_TRACE(style.style);
  // Set when the row expects at least one empty slot. The closing check compares both ways: a gap
  // without a reason fails, and so does a reason left behind after its gap is gone.
  bool gap = false;
  for (std::string_view slot : LIMB_SLOTS) {
    const std::string key(slot);
    const auto other = style.other.find(key);
    const std::string want = other != style.other.end() ? other->second : style.prefix + key;
    // A negative index means that no joint holds the slot; it is compared as "" and must not be
    // used to index boneMap.
    const int node = rig.srcSlots[slotIndex(slot)];
    EXPECT_EQ(node < 0 ? "" : rig.boneMap[node].name, want) << slot;
    gap = gap || want.empty();
  }
  // An empty slot is only acceptable with its reason written down.
  EXPECT_EQ(gap, std::string(style.why) != "");
}

// Here the clip keeps the joint map it was accepted with, so this checks the order of the joints
// along each limb, not which names they have.
TEST_P(RigFileStyle, LimbSlotsRunDownTheirChains) {
  const Style& style = GetParam();
  const std::optional<fs::path> path = findTake(style.file);
  if (!path) GTEST_SKIP() << style.file << " is not at hand";
  const SourceRig rig = makeSourceRig(load(*path));
  auto isAncestor = [&rig](int a, int b) {
    // The walk starts at the parent of b, so a joint is not its own ancestor. Two slots of one
    // limb that share a joint therefore fail the check.
    for (int n = rig.boneMap[b].parent; n >= 0; n = rig.boneMap[n].parent) {
      if (n == a) return true;
    }
    return false;
  };
  for (const char* side : {"Left", "Right"}) {
    for (const std::vector<std::string>& limb :
         {std::vector<std::string>{"UpLeg", "Leg", "Foot", "Toe"},
          std::vector<std::string>{"Shoulder", "Arm", "ForeArm", "Hand"}}) {
      int above = -1;
      for (const std::string& part : limb) {
        // Side and part must add up to an exact slot name, because slotIndex gives -1 for anything
        // else: "LeftToe" is a slot, "LeftToeBase" is not.
        const int node = rig.srcSlots[slotIndex(side + part)];
        // An empty slot is passed over and above keeps the last mapped joint. With Leg empty, Foot
        // is checked against UpLeg, so a gap does not break the chain.
        if (node < 0) continue;
        // An end site only marks where a chain stops and has no channels of its own, so it must
        // not stand in for a limb joint.
        EXPECT_FALSE(rig.clip->nodes[node].isEnd) << side << part;
        if (above >= 0) {
          EXPECT_TRUE(isAncestor(above, node)) << side << part;
        }
        above = node;
      }
    }
  }
}

// GoogleTest wants parameter names of letters, digits and underscores, each unique in the suite.
// "beeveeh_rotate_hip_0.55fps_handmade.bvh" becomes "beeveeh_rotate_hip_0_55fps_handmade"; two
// files that differ only in punctuation would clash.
std::string paramName(const testing::TestParamInfo<Style>& info) {
  std::string name = info.param.file;
  name = name.substr(0, name.find(".bvh"));
  for (char& c : name) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RigStyles, RigFileStyle, testing::ValuesIn(STYLES), paramName);

// Guards one direction only: a new take without a row fails here, while a row whose file is absent
// is merely skipped by the tests above.
TEST(RigFiles, EveryTakeWeHaveHasAStyleRow) {
  for (const fs::path& path : testfiles::allTakes()) {
    const std::string file = path.filename().string();
    EXPECT_TRUE(std::any_of(std::begin(STYLES), std::end(STYLES), [&file](const Style& s) {
      return file == s.file;
    })) << file;
  }
}

// The CMU take exported in its own unit and again in metres.
constexpr double CMU_UNIT_IN_METRES = 0.056444;

// Both exports are required, so a missing one fails this test instead of skipping it.
TEST(RigFiles, SizeDoesNotDependOnTheFileUnit) {
  const auto native = findTake("cmu131_01_3dsmax_walk_startstop.bvh");
  const auto metres = findTake("cmu131_01_3dsmax_walk_startstop_METRES.bvh");
  ASSERT_TRUE(native && metres);
  SourceRig a = makeSourceRig(load(*native));
  SourceRig b = makeSourceRig(load(*metres));
  // Scale times rest height is the same constant for every rig, so the two ratios are inverses. A
  // rest height of 30 native units is 30 * 0.056444 = 1.693 in metres, and the metre rig needs a
  // scale about 17.717 times larger to come out equally tall.
  EXPECT_NEAR(b.group.scale / a.group.scale, 1 / CMU_UNIT_IN_METRES, 1e-3);
  EXPECT_NEAR(b.restHeight / a.restHeight, CMU_UNIT_IN_METRES, 1e-6);
  groundSource(a);
  groundSource(b);
  // The loop below indexes both rigs with one counter, so a differing joint count has to stop the
  // test here.
  ASSERT_EQ(a.worldPos.size(), b.worldPos.size());
  // The metre file was re-exported with values rounded to fewer digits; a millimetre covers it.
  for (long long f : {0LL, 300LL, 900LL}) {
    // Posing writes the frame's joint positions into the rig itself, so both rigs must be brought
    // to the same frame before they are compared.
    poseSource(a, f, false);
    poseSource(b, f, false);
    for (std::size_t i = 0; i < a.worldPos.size(); ++i) {
      EXPECT_NEAR(glm::distance(a.worldPos[i], b.worldPos[i]), 0.0, 1e-3)
          << a.boneMap[i].name << " at frame " << f;
    }
  }
}

// The shares overlap and need not sum to one. A lowest point at -0.05 m counts as near and below,
// one at 0.0005 m only as near, and one at 0.3 m only as above.
struct FloorShare {
  double near = 0;   // within 10 cm of the floor
  double below = 0;  // more than 1 mm below it
  double above = 0;  // more than 1 mm above it
};

// Where the lowest point of each frame lies, as shares of all frames.
FloorShare floorShare(SourceRig& rig) {
  // A take without frames would make each share 0/0, which is NaN and fails the comparisons in the
  // caller.
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  FloorShare share;
  for (long long f = 0; f < frames; ++f) {
    poseSource(rig, f, false);
    // Reads the pose that the line above has just left in the rig, which is why the rig is taken
    // by non-const reference.
    const double y = lowestWorldY(rig);
    share.near += std::fabs(y) < 0.1;
    share.below += y < -1e-3;
    share.above += y > 1e-3;
  }
  share.near /= static_cast<double>(frames);
  share.below /= static_cast<double>(frames);
  share.above /= static_cast<double>(frames);
  return share;
}

// Takes where most frames cannot be near the floor, and why.
const std::map<std::string, std::string> OFF_THE_FLOOR = {
    {"makehuman_walk1_loop_Zup_24fps.bvh",
     "Z-up and axes are not converted: the figure lies on its back, scaled by its Y extent (its "
     "depth) to about 13 m long, so its swinging limbs move the lowest point by decimetres"},
};

TEST(RigFiles, GroundedTakesStandOnTheFloor) {
  const std::vector<fs::path> takes = testfiles::allTakes();
  // With no takes found the loop would check nothing and the test would pass, so an empty list is
  // a failure.
  ASSERT_FALSE(takes.empty());
  for (const fs::path& path : takes) {
    const std::string file = path.filename().string();
    SCOPED_TRACE(file);
    SourceRig rig = makeSourceRig(load(path));
    // The scale is chosen to bring every skeleton to one rest height, whatever unit its file uses.
    // This holds before grounding, which is checked separately.
    EXPECT_NEAR(rig.restHeight * rig.group.scale, REST_HEIGHT, 1e-9);
    groundSource(rig);
    // A NaN height would make every comparison in floorShare false, leaving below and above at 0
    // and passing both limits, so it is ruled out first.
    ASSERT_TRUE(std::isfinite(rig.group.y));
    const FloorShare share = floorShare(rig);
    // The floor is the typical lowest point: neither most frames below it nor most above.
    EXPECT_LE(share.below, 0.55);
    // Of 100 frames up to 55 may lie on either side. A floor put at the single lowest point of a
    // jumping take would leave nearly all frames above it and fail.
    EXPECT_LE(share.above, 0.55);
    // The listed takes are excused from this check only; their size and the balance around the
    // floor are still tested.
    if (OFF_THE_FLOOR.count(file) == 0) {
      EXPECT_GE(share.near, 0.5);
    }
  }
}

}  // namespace
}  // namespace takeforge
