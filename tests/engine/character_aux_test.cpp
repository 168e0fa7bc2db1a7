// Retarget data of a character against a source skeleton: aux records, the hips' bind basis
// and the hip ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bvh.h"
#include "character_fixture.h"
#include "retarget_bind.h"
#include "source_rig.h"

namespace takeforge {
namespace {

using namespace fixture;

// Writes small BVH takes as text, parses them into source rigs and checks what a character stores
// against them: aim or orientation records per slot, the hips' bind basis and the hip height
// ratio. The text helpers nest, with end sites and joints placed inside one another, take()
// wrapping them in a root plus motion rows, and rigOf parsing the result. The characters come from
// the fixture's figure(), sometimes altered before the build. computeAux, computeHipRatio and
// bindCharacter then write their results into the character, where the expectations read them.
// Ratios against a real source need groundSource to have run first.
SourceRig rigOf(const std::string& text) {
  BvhAcceptance a = acceptBVH("source.bvh", text);
  // A fatal ASSERT cannot be used in a function that returns a value, so a refused take is
  // reported here and an empty rig is returned instead of dereferencing an empty optional.
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  return makeSourceRig(a.data ? std::move(*a.data) : BvhData{});
}

// `inside` is placed before the closing brace, so nested calls produce nested joints. Each joint
// declares three rotation channels and no position, which is why it costs three numbers in every
// motion row.
std::string joint(const std::string& name, const Vec3& offset, const std::string& inside) {
  std::ostringstream out;
  out << "JOINT " << name << "\n{\nOFFSET " << offset.x << " " << offset.y << " " << offset.z
      << "\nCHANNELS 3 Zrotation Xrotation Yrotation\n"
      << inside << "}\n";
  return out.str();
}

std::string endSite(const Vec3& offset) {
  std::ostringstream out;
  out << "End Site\n{\nOFFSET " << offset.x << " " << offset.y << " " << offset.z << "\n}\n";
  return out.str();
}

// The frame count is taken from `rows`, so header and data agree. Each row must hold six root
// channels plus three per joint in `inside`; nothing here checks that.
std::string take(const Vec3& hips, const std::string& inside,
                 const std::vector<std::string>& rows) {
  std::ostringstream out;
  out << "HIERARCHY\nROOT Hips\n{\nOFFSET " << hips.x << " " << hips.y << " " << hips.z
      << "\nCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
      << inside << "}\nMOTION\nFrames: " << rows.size() << "\nFrame Time: 0.04\n";
  for (const std::string& r : rows) out << r << "\n";
  return out.str();
}

// Separators go before every number but the first, so zeros(3) gives "0 0 0" with no trailing
// space.
std::string zeros(int n) {
  std::string row;
  for (int i = 0; i < n; ++i) row += i ? " 0" : "0";
  return row;
}

// A take's skeleton facing +Z: one spine joint, a head with an End Site straight up, and a toe
// on the left foot only.
std::string sourceFigure() {
  // Offsets add up from the hips at 95: 12 + 38 + 8 + 15 more reaches the head tip at 168, and 3 +
  // 42 + 42 + 8 less reaches the toes at 0. The take is therefore 168 units tall, a number the hip
  // ratio test relies on.
  std::string body;
  const std::string arms =
      joint("LeftShoulder", {5, 30, 0},
            joint("LeftArm", {12, 0, 0},
                  joint("LeftForeArm", {27, 0, 0},
                        joint("LeftHand", {26, 0, 0}, endSite({8, 0, 0}))))) +
      joint("RightShoulder", {-5, 30, 0},
            joint("RightArm", {-12, 0, 0},
                  joint("RightForeArm", {-27, 0, 0},
                        joint("RightHand", {-26, 0, 0}, endSite({-8, 0, 0})))));
  body += joint("Spine", {0, 12, 0},
                joint("Neck", {0, 38, 0}, joint("Head", {0, 8, 0}, endSite({0, 15, 0}))) + arms);
  body += joint("LeftUpLeg", {10, -3, 0},
                joint("LeftLeg", {0, -42, 0},
                      joint("LeftFoot", {0, -42, -2},
                            joint("LeftToeBase", {0, -8, 14}, endSite({0, 0, 5})))));
  body +=
      joint("RightUpLeg", {-10, -3, 0},
            joint("RightLeg", {0, -42, 0}, joint("RightFoot", {0, -42, -2}, endSite({0, -8, 14}))));
  // Counting the joints in the text keeps the row length right when the skeleton is edited. The 6
  // is for the root, which take() adds later and so is not in `body`. With the 18 joints here the
  // row holds 6 + 54 = 60 zeros.
  int channels = 6;
  for (std::size_t at = body.find("CHANNELS 3"); at != std::string::npos;
       at = body.find("CHANNELS 3", at + 1)) {
    channels += 3;
  }
  return take({0, 95, 0}, body, {zeros(channels)});
}

int srcNode(const SourceRig& rig, const std::string& name) {
  for (std::size_t i = 0; i < rig.boneMap.size(); ++i) {
    if (rig.boneMap[i].name == name) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no source node " << name;
  // Not -1, because that is the srcAim value expected of orientation records: a misspelt name must
  // not match one by accident.
  return -2;
}

// None expects an empty slot, Aim a record with a source node and a direction, and Orient a record
// that falls back to following the source's rotation.
enum class Kind { None, Aim, Orient };

// srcAim and dirLocal are compared for Aim cases alone; the other kinds leave them blank.
struct AuxCase {
  const char* slot;
  Kind kind;
  const char* srcAim;  // source node aimed at
  Vec3 dirLocal;
};

const Vec3 UP(0, 1, 0);
const Vec3 DOWN(0, -1, 0);
const Vec3 LEFT(1, 0, 0);
const Vec3 RIGHT(-1, 0, 0);

// The two bind rotations are compared for both kinds of record, before the kinds part ways. The
// trace adds the slot name to a failure, since many slots share these lines.
void expectAux(const Character& c, const SourceRig& src, const AuxCase& k) {
  SCOPED_TRACE(k.slot);
  const std::optional<AuxRecord>& a = c.aux[slotIndex(k.slot)];
  if (k.kind == Kind::None) {
    EXPECT_FALSE(a.has_value());
    return;
  }
  // Stops this helper before the dereferences below; the caller's loop still goes on to the next
  // slot.
  ASSERT_TRUE(a.has_value());
  expectQuat(a->tgtBindWQ, boneOf(c, k.slot).bindWorldQ);
  // A BVH rest pose is made of offsets without rotations, so the inverse of the source's bind
  // rotation is the identity for every joint.
  expectQuat(a->srcBindWQinv, Quat(1, 0, 0, 0));
  if (k.kind == Kind::Orient) {
    EXPECT_TRUE(a->orientFallback);
    EXPECT_EQ(a->srcAim, -1);
    return;
  }
  EXPECT_FALSE(a->orientFallback);
  EXPECT_TRUE(a->worldDelta);
  EXPECT_EQ(a->srcAim, srcNode(src, k.srcAim));
  expectVec(a->dirLocal, k.dirLocal, 1e-12);
}

TEST(CharacterAux, RecordsAimsOrientationsAndGapsPerSlot) {
  Character c = characterOf(figure());
  const SourceRig src = rigOf(sourceFigure());
  computeAux(c, &src);
  // The figure's bones are unturned, so the local directions equal the world ones: the lower leg's
  // (0, -42, -2), for instance, merely gets normalised. The right foot shows the difference a
  // missing source toe makes, as its left counterpart aims at LeftToeBase.
  const std::vector<AuxCase> cases = {
      {"Hips", Kind::None, "", {}},
      // The source has no Spine1 or Spine2: the spine aims past them at the neck.
      {"Spine", Kind::Aim, "Neck", UP},
      {"Spine1", Kind::None, "", {}},
      {"Spine2", Kind::None, "", {}},
      {"Neck", Kind::Aim, "Head", UP},
      {"Head", Kind::Aim, "Head_end", UP},
      {"LeftShoulder", Kind::Aim, "LeftArm", LEFT},
      {"LeftArm", Kind::Aim, "LeftForeArm", LEFT},
      {"LeftForeArm", Kind::Aim, "LeftHand", LEFT},
      {"LeftHand", Kind::Orient, "", {}},
      {"RightArm", Kind::Aim, "RightForeArm", RIGHT},
      {"RightHand", Kind::Orient, "", {}},
      {"LeftUpLeg", Kind::Aim, "LeftLeg", DOWN},
      {"LeftLeg", Kind::Aim, "LeftFoot", glm::normalize(Vec3(0, -42, -2))},
      {"LeftFoot", Kind::Aim, "LeftToeBase", glm::normalize(Vec3(0, -8, 14))},
      // Toes follow their parent; a foot whose source has no toe follows the source's turn.
      {"LeftToe", Kind::None, "", {}},
      {"RightFoot", Kind::Orient, "", {}},
      {"RightToe", Kind::None, "", {}},
      {"LeftHandIndex1", Kind::None, "", {}},
  };
  for (const AuxCase& k : cases) expectAux(c, src, k);
}

TEST(CharacterAux, DirLocalIsInTheBonesOwnBindFrame) {
  auto scene = sceneOf(figure());
  const Quat q = glm::angleAxis(glm::half_pi<double>(), Vec3(0, 0, 1));
  // The turn has to happen before makeCharacter, which captures the bind rotations the records are
  // built from. Keeping the children in place leaves the arm pointing along +X although its own
  // frame has turned.
  rotateKeepingChildren(*scene, nodeNamed(*scene, "LeftArm"), q);
  Character c = makeCharacter(scene, "turned arm", {});
  const SourceRig src = rigOf(sourceFigure());
  computeAux(c, &src);
  const AuxRecord& arm = *c.aux[slotIndex("LeftArm")];
  expectQuat(arm.tgtBindWQ, q);
  // The arm points along world +X, which is -Y in a frame turned 90° about Z.
  expectVec(arm.dirLocal, Vec3(0, -1, 0), 1e-12);
}

TEST(CharacterAux, BindOverridesReplaceBonePositions) {
  Character c = characterOf(figure());
  const SourceRig src = rigOf(sourceFigure());
  // The forearm is moved to 0.2 straight in front of the upper arm. Only the direction survives
  // normalisation, so (0, 0, 0.2) must come out as (0, 0, 1).
  const Vec3 elbow = posOf(c, "LeftArm") + Vec3(0, 0, 0.2);
  c.bindOverride[slotIndex("LeftForeArm")] = elbow;
  // A hand placed on its elbow leaves the forearm nothing to aim along.
  c.bindOverride[slotIndex("LeftHand")] = elbow;
  // Three outcomes of the lookup: an override wins, a slot without one gives its bone's position,
  // and a slot with neither gives nothing.
  EXPECT_EQ(*bindPosOf(c, slotIndex("LeftHand")), elbow);
  EXPECT_EQ(*bindPosOf(c, slotIndex("RightHand")), posOf(c, "RightHand"));
  EXPECT_FALSE(bindPosOf(c, slotIndex("LeftHandThumb1")).has_value());
  computeAux(c, &src);
  expectVec(c.aux[slotIndex("LeftArm")]->dirLocal, Vec3(0, 0, 1), 1e-12);
  // Elbow and hand coincide, so the segment has no length and no direction. The slot is left empty
  // instead of getting an orientation fallback.
  EXPECT_FALSE(c.aux[slotIndex("LeftForeArm")].has_value());
}

TEST(BindCharacter, FillsTheRetargetDataAndHipRatioAndANullRigClearsThem) {
  Character c = characterOf(figure());
  SourceRig src = rigOf(sourceFigure());
  // Grounding comes first because the ratio compares heights as shown: 95 / 170 * 1.7 = 0.95 for
  // the figure and 95 / 168 * 1.7, about 0.961, for the take.
  groundSource(src);
  bindCharacter(c, &src);
  EXPECT_TRUE(c.aux[LEFT_ARM].has_value());
  EXPECT_TRUE(c.hipsBindBasisQ.has_value());
  // Hips 95 units up a 168-unit take and a 170-unit figure, both shown 1.7 tall.
  EXPECT_NEAR(c.hipRatio, 168.0 / 170.0, 1e-12);

  // The same character is bound again, so the values from the first call must be actively removed,
  // and the ratio must return to the neutral 1.
  bindCharacter(c, nullptr);
  EXPECT_FALSE(c.hipsBindBasisQ.has_value());
  for (const std::optional<AuxRecord>& a : c.aux) EXPECT_FALSE(a.has_value());
  EXPECT_EQ(c.hipRatio, 1);
}

TEST(CharacterAux, WithoutASourceEverythingIsCleared) {
  Character c = characterOf(figure());
  const SourceRig src = rigOf(sourceFigure());
  computeAux(c, &src);
  // Makes sure there is something to clear; otherwise the checks after the second call would pass
  // on a character that never had a basis.
  ASSERT_TRUE(c.hipsBindBasisQ.has_value());
  computeAux(c, nullptr);
  EXPECT_FALSE(c.hipsBindBasisQ.has_value());
  for (const std::optional<AuxRecord>& a : c.aux) EXPECT_FALSE(a.has_value());
}

// `aims` false still expects a record, but one with the orientation fallback set.
struct TipCase {
  const char* name;
  const char* tipName;
  double forwardDeg;  // the character's head tip leans forward by this much
  bool aims;
};

class CharacterHeadTip : public ::testing::TestWithParam<TipCase> {};

TEST_P(CharacterHeadTip, TheHeadAimsOnlyWhenBothTipsAgree) {
  const TipCase& k = GetParam();
  std::vector<Joint> j = figure();
  // Renaming and moving the tip happen on the joint list, before the character is built. The tip
  // sits 15 units from the head at the given lean, while the source's tip is straight up, so
  // forwardDeg is also the angle between the two.
  Joint* tip = find(j, "HeadTop_End");
  tip->name = k.tipName;
  tip->pos = find(j, "Head")->pos +
             15.0 * Vec3(0, std::cos(k.forwardDeg * DEG), std::sin(k.forwardDeg * DEG));
  Character c = characterOf(j);
  const SourceRig src = rigOf(sourceFigure());
  computeAux(c, &src);
  // Dereferenced without a check because either outcome must leave a record on the head.
  const AuxRecord& head = *c.aux[slotIndex("Head")];
  EXPECT_EQ(head.orientFallback, !k.aims);
  if (k.aims) {
    EXPECT_EQ(head.srcAim, srcNode(src, "Head_end"));
    // The character's own lean is kept, not the source's: at 4 degrees the direction is about (0,
    // 0.998, 0.070).
    expectVec(head.dirLocal, Vec3(0, std::cos(k.forwardDeg * DEG), std::sin(k.forwardDeg * DEG)),
              1e-12);
  } else {
    EXPECT_EQ(head.srcAim, -1);
  }
}

// Angle and name are varied separately. A lean of 4 degrees still agrees and 20 does not; "Hat" is
// refused although it points straight up, because its name does not mark a tip.
INSTANTIATE_TEST_SUITE_P(Cases, CharacterHeadTip,
                         ::testing::Values(TipCase{"straight_up", "HeadTop_End", 0, true},
                                           TipCase{"four_degrees", "HeadTop_End", 4, true},
                                           TipCase{"twenty_degrees", "HeadTop_End", 20, false},
                                           TipCase{"nub", "mixamorig:head_nub", 0, true},
                                           TipCase{"crown", "Crown", 0, true},
                                           TipCase{"not_a_tip_name", "Hat", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// `turn` is applied to the authored joints, `basis` is what must be read after the character has
// been built and possibly turned to face +Z.
struct BasisCase {
  const char* name;
  std::vector<Joint> joints;
  glm::dmat3 turn;
  glm::dmat3 basis;  // columns left, up, forward
};

class CharacterHipsBasis : public ::testing::TestWithParam<BasisCase> {};

TEST_P(CharacterHipsBasis, IsTheBodyFrameOfTheBind) {
  const BasisCase& k = GetParam();
  Character c = characterOf(k.joints, k.turn);
  const SourceRig src = rigOf(sourceFigure());
  computeAux(c, &src);
  ASSERT_TRUE(c.hipsBindBasisQ.has_value());
  expectQuat(*c.hipsBindBasisQ, glm::quat_cast(k.basis));
}

const double R = std::sqrt(0.5);

// The half-turned figure ends with the identity basis because building it already turned it round.
// The diagonal one is not turned, so its basis keeps the authored 45° axes and is not snapped to
// the nearest one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterHipsBasis,
    ::testing::Values(
        BasisCase{"faces_plus_z", figure(), glm::dmat3(1.0), glm::dmat3(1.0)},
        BasisCase{"turned_from_minus_z", figure(), turnOf(180, {0, 1, 0}), glm::dmat3(1.0)},
        // The hip line says -Z, the left toes say +Z: the toes win.
        BasisCase{"swapped_labels", swapSides(figure()), glm::dmat3(1.0), glm::dmat3(1.0)},
        BasisCase{"diagonal_left_as_authored", figure(),
                  glm::dmat3(Vec3(R, 0, -R), Vec3(0, 1, 0), Vec3(R, 0, R)),
                  glm::dmat3(Vec3(R, 0, -R), Vec3(0, 1, 0), Vec3(R, 0, R))}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Hip ratio

// Hips `hips` units above the floor of a 170-unit take; the take's second frame lifts them.
std::string hipTake(double hips) {
  // The spine ends at 170 and the leg at 0 whatever `hips` is, so the take's height, and with it
  // the display scale, stays the same across cases.
  const std::string body = joint("Spine", {0, 170 - hips, 0}, endSite({0, 0, 0})) +
                           joint("LeftUpLeg", {10, -hips, 0}, endSite({0, 0, 0}));
  // Six root channels plus three for each of the two joints.
  const std::string rest = zeros(12);
  return take({0, hips, 0}, body, {rest, "0 50 0 0 0 0 0 0 0 0 0 0", rest});
}

struct HipCase {
  const char* name;
  double sourceHips;  // units of a 170-unit take
  double characterParentY;
  double sourceParentY;
  double want;
};

class CharacterHipRatio : public ::testing::TestWithParam<HipCase> {};

TEST_P(CharacterHipRatio, ComparesHipHeightsAtFrameZero) {
  const HipCase& k = GetParam();
  Character c = characterOf(figure());  // hips at 0.95
  SourceRig src = rigOf(hipTake(k.sourceHips));
  groundSource(src);
  // Leaves the rig on the lifted frame, so a ratio read from the current pose instead of frame
  // zero would come out wrong.
  poseSource(src, 1, false);
  computeHipRatio(c, &src, k.characterParentY, k.sourceParentY);
  EXPECT_NEAR(c.hipRatio, k.want, 1e-12);
  // The source must also end up posed at frame zero: 85 units at 1.7 / 170 per unit is 0.85.
  EXPECT_NEAR(src.worldPos[src.srcSlots[slotIndex("Hips")]].y, k.sourceHips / 100, 1e-12);
}

// Each parent height is subtracted before dividing: (0.95 - 0.1) / (0.85 - 0.05) = 0.85 / 0.8.
// When the source's share is tiny, 0.04 in the first case and 0.85 - 0.82 = 0.03 in the last, the
// ratio is 1 instead of a huge factor such as 0.95 / 0.04.
INSTANTIATE_TEST_SUITE_P(Cases, CharacterHipRatio,
                         ::testing::Values(HipCase{"hips_near_the_floor", 4, 0, 0, 1},
                                           HipCase{"standing", 85, 0, 0, 0.95 / 0.85},
                                           HipCase{"display_parents", 85, 0.1, 0.05, 0.85 / 0.8},
                                           HipCase{"parent_above_the_hips", 85, 0, 0.82, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterHipRatio, IsOneWithoutASource) {
  Character c = characterOf(figure());
  // A value other than 1 beforehand shows that the call writes the ratio and does not just leave a
  // default.
  c.hipRatio = 0.5;
  computeHipRatio(c, nullptr);
  EXPECT_EQ(c.hipRatio, 1);
}

}  // namespace
}  // namespace takeforge
