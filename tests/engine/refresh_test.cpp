// One studio frame: the source posed, the character retargeted or at rest, and the partner of a
// two-person take posed at its own last frame once the main take runs longer.
#include "refresh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "bvh.h"
#include "character.h"
#include "floor.h"
#include "ground_state.h"
#include "mannequin.h"
#include "retarget.h"
#include "retarget_bind.h"
#include "slot_mapping.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge {
namespace {

std::string takeText() {
  return testfiles::readFile(std::filesystem::path(TAKEFORGE_TEST_DATA) /
                             "cmu131_01_3dsmax_walk_startstop.bvh");
}

// The rig shares ownership of the parsed clip and is grounded before it is posed. Rigs that are
// compared below both come through here, so they start from the same state.
SourceRig rigOf(const std::string& text) {
  BvhAcceptance a = acceptBVH("walk.bvh", text);
  EXPECT_TRUE(a.data) << a.refusal;
  SourceRig rig = makeSourceRig(std::make_shared<const BvhData>(std::move(*a.data)));
  groundSource(rig);
  return rig;
}

// The take's first ten frames, as a shorter second person.
std::string firstTenFrames(const std::string& text) {
  BvhAcceptance a = acceptBVH("walk.bvh", text);
  // Both ends count, so 0 to 9 is ten frames and the last valid index is 9.
  return sliceClipText(*a.data, 0, 9);
}

// Each call builds a mannequin scene of its own, so posing one figure cannot move the one it is
// compared with. The rig must exist first, because binding reads it.
Character figureFor(SourceRig& rig) {
  Character c = prepareCharacter(std::make_shared<Scene>(buildMannequin("standard")), "Standard",
                                 {}, std::nullopt)
                    .character;
  bindCharacter(c, &rig);
  return c;
}

// The stage holds plain pointers to the caller's rigs and characters, so these must outlive it. A
// null pointer stands for a missing source or partner; the other settings keep their defaults.
FrameStage stageOf(SourceRig* rig, Character* c, SourceRig* partnerRig, Character* partner) {
  FrameStage stage;
  stage.rig = rig;
  stage.character = c;
  stage.partnerRig = partnerRig;
  stage.partner = partner;
  return stage;
}

// Copies the matrices, so a snapshot taken before a refresh stays as it was when the scene is
// posed again.
std::vector<glm::dmat4> worlds(const Character& c) {
  std::vector<glm::dmat4> out;
  for (const SceneNode& n : c.scene->nodes) out.push_back(n.world);
  return out;
}

void expectSamePose(const Character& got, const Character& want) {
  const auto a = worlds(got);
  const auto b = worlds(want);
  // Stops here on a different node count, since the loop below indexes both lists by the first
  // one's size.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[i][c][r], b[i][c][r], 1e-12) << "node " << i;
    }
  }
}

TEST(RefreshFrame, PosesTheSourceAndRetargetsTheCharacterAtTheFrame) {
  const std::string text = takeText();
  SourceRig rig = rigOf(text);
  Character c = figureFor(rig);
  FrameStage stage = stageOf(&rig, &c, nullptr, nullptr);
  refreshFrame(stage, 40);

  // The expected pose comes from a second rig and figure, put through the two steps by hand: the
  // source is posed first, because retarget reads the posed rig.
  SourceRig wantRig = rigOf(text);
  Character want = figureFor(wantRig);
  poseSource(wantRig, 40, false);
  retarget(want, wantRig, {});
  expectSamePose(c, want);
  EXPECT_EQ(rig.worldPos, wantRig.worldPos);
}

TEST(RefreshFrame, WithoutASourceTheCharacterStandsAtRest) {
  SourceRig rig = rigOf(takeText());
  Character c = figureFor(rig);
  const auto rest = worlds(c);
  FrameStage stage = stageOf(&rig, &c, nullptr, nullptr);
  refreshFrame(stage, 40);
  // Proves that frame 40 really moved the figure; without this, the comparison with the rest pose
  // below would pass even if nothing were ever reset.
  ASSERT_NE(worlds(c), rest);

  // Taking the source away after a pose checks that the character goes back to rest instead of
  // keeping frame 40.
  stage.rig = nullptr;
  rePose(stage, 40);
  EXPECT_EQ(worlds(c), rest);
}

TEST(RefreshFrame, PartnerHoldsItsLastFrameWhenTheMainTakeRunsLonger) {
  const std::string text = takeText();
  SourceRig rig = rigOf(text);
  Character c = figureFor(rig);
  SourceRig partnerRig = rigOf(firstTenFrames(text));
  Character partner = figureFor(partnerRig);
  FrameStage stage = stageOf(&rig, &c, &partnerRig, &partner);
  // Frame 30 exists in the main take but not in the partner's ten frames, so the partner must show
  // its frame 9, which is posed by hand below.
  refreshFrame(stage, 30);

  SourceRig wantRig = rigOf(firstTenFrames(text));
  Character want = figureFor(wantRig);
  poseSource(wantRig, 9, false);
  retarget(want, wantRig, {});
  expectSamePose(partner, want);
}

TEST(RefreshFrame, PartnerStaysPutWithoutAMainSource) {
  const std::string text = takeText();
  SourceRig rig = rigOf(text);
  Character c = figureFor(rig);
  SourceRig partnerRig = rigOf(text);
  Character partner = figureFor(partnerRig);
  const auto before = worlds(partner);
  // The partner has a rig of its own here, yet without a main source it is not posed: its matrices
  // stay exactly equal, with no tolerance.
  FrameStage stage = stageOf(nullptr, &c, &partnerRig, &partner);
  refreshFrame(stage, 30);
  EXPECT_EQ(worlds(partner), before);
}

// A walk with plants on both feet, as the floor steps need.
SourceRig plantedWalk() {
  return rigOf(testfiles::readFile(std::filesystem::path(TAKEFORGE_TEST_DATA) /
                                   "dme_cmu_skeleton_walk_120fps.bvh"));
}

// Turns on what the floor steps read: the contacts found in the rig's own clip without edits, fix
// feet, and the floor itself. The stage keeps the addresses of both arguments.
FrameStage floorStage(SourceRig& rig, Character& c) {
  FrameStage stage = stageOf(&rig, &c, nullptr, nullptr);
  stage.contacts = takeContacts(*rig.clip, nullptr);
  stage.fixFeet = true;
  stage.floor.on = true;
  return stage;
}

TEST(RefreshFloor, TheCurveIsBuiltOnceAndAgainWhenWhatItFollowsChanges) {
  SourceRig rig = plantedWalk();
  Character c = figureFor(rig);
  FrameStage stage = floorStage(rig, c);
  ASSERT_TRUE(stage.contacts);
  refreshFrame(stage, 0);
  ASSERT_TRUE(c.ground.curve.curve);
  // The address of the curve's data serves as its identity: as long as it stays the same, the
  // curve has not been built again.
  const float* built = c.ground.curve.curve->data();
  // Scrubbing back and forth reads the same curve.
  for (long long f : {100, 10, 200, 0}) {
    refreshFrame(stage, f);
    ASSERT_TRUE(stage.lastGround);
    EXPECT_TRUE(stage.lastGround->steady);
    EXPECT_EQ(c.ground.curve.curve->data(), built) << f;
  }
  // Each of these makes a new curve for what it changed.
  struct Change {
    const char* what;
    std::function<void()> apply;
    // Looks in the key stored with the curve for the new setting, which shows that the curve in
    // use was built for it.
    std::function<bool(const GroundCurveKey&)> seen;
  };
  PlantEdits edits;
  edits[LEFT].push_back({0, 40, false});
  // The changes add up, as none is undone before the next. The threshold of 0.35 appears in the
  // key as 35 centimetres, while contacts are matched by object, so a new takeContacts result
  // counts as a change.
  const Change changes[] = {
      {"jump threshold", [&] { stage.floor.freeAbove = 0.35; },
       [](const GroundCurveKey& k) { return k.freeAboveCm == 35; }},
      {"in-place display", [&] { stage.inPlace = true; },
       [](const GroundCurveKey& k) { return k.inPlace; }},
      {"fix feet", [&] { stage.fixFeet = false; },
       [](const GroundCurveKey& k) { return !k.fixFeet; }},
      {"a plant edit", [&] { stage.contacts = takeContacts(*rig.clip, &edits); },
       [&](const GroundCurveKey& k) { return sameObject(k.contacts, stage.contacts); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    refreshFrame(stage, 50);
    ASSERT_TRUE(c.ground.curve.key && c.ground.curve.curve);
    EXPECT_TRUE(change.seen(*c.ground.curve.key));
  }
}

TEST(RefreshFloor, ASlotMappedByHandIsPosedAsIfMappedSoFromTheStart) {
  SourceRig rig = plantedWalk();
  Character edited = figureFor(rig);
  FrameStage stage = floorStage(rig, edited);
  // The foot plant and the ground curve measure the character as first mapped.
  for (long long f : {0, 60, 120}) refreshFrame(stage, f);
  // Makes sure there are plants measured with the old mapping; otherwise the remapping below would
  // have nothing outdated to replace.
  ASSERT_FALSE(edited.ground.plants.plants.empty());
  const int toe = edited.slotToBone[LEFT_TOE];
  mapSlot(edited, LEFT_FOOT, toe, &rig);

  // This figure gets the same mapping before its first frame, so it holds no measurements from the
  // earlier foot. Any that survived in the edited figure would show up as a difference in pose.
  Character fresh = figureFor(rig);
  mapSlot(fresh, LEFT_FOOT, toe, &rig);
  FrameStage freshStage = floorStage(rig, fresh);
  // Both stages share one rig, which each refresh poses again at f; only the characters keep state
  // of their own between the calls.
  for (long long f : {60, 120}) {
    refreshFrame(stage, f);
    refreshFrame(freshStage, f);
    SCOPED_TRACE(f);
    expectSamePose(edited, fresh);
  }
}

TEST(RefreshFloor, ALongBuildGoesOnOverFramesAndEndsWithTheSameCurve) {
  SourceRig rig = plantedWalk();
  Character whole = figureFor(rig);
  FrameStage at = floorStage(rig, whole);
  refreshFrame(at, 0);

  SourceRig stepRig = plantedWalk();
  Character stepped = figureFor(stepRig);
  FrameStage steps = floorStage(stepRig, stepped);
  steps.floor.budgetMs = 0;  // one frame of the take per call
  int calls = 0;
  // The build is finished once groundProgress is empty. The frame shown moves on meanwhile,
  // through 0 to 49 and round again, so a build must carry on whatever frame is on screen.
  for (refreshFrame(steps, 0); steps.groundProgress; refreshFrame(steps, calls % 50)) {
    ++calls;
    // Meanwhile the floor is found frame by frame.
    ASSERT_TRUE(steps.lastGround);
    EXPECT_FALSE(steps.lastGround->steady);
  }
  // Shows that the work really was spread over many calls; a build finished in one go would leave
  // calls at 0.
  EXPECT_GT(calls, 100);
  // Compares the values of the two curves, not their addresses, and exactly: building in steps
  // must not change a single number.
  EXPECT_EQ(*stepped.ground.curve.curve, *whole.ground.curve.curve);
  refreshFrame(at, 120);
  refreshFrame(steps, 120);
  expectSamePose(stepped, whole);
}

TEST(RefreshFloor, ThePartnerStandsOnTheFloorToo) {
  SourceRig rig = plantedWalk();
  Character c = figureFor(rig);
  SourceRig partnerRig = plantedWalk();
  Character partner = figureFor(partnerRig);
  FrameStage stage = floorStage(rig, c);
  stage.partnerRig = &partnerRig;
  stage.partner = &partner;
  stage.partnerContacts = takeContacts(*partnerRig.clip, nullptr);
  for (long long f : {0, 60, 150}) {
    refreshFrame(stage, f);
    // The lowest point of the mesh may sink at most 5 mm below the floor at height 0 and must stay
    // less than 5 cm above it.
    EXPECT_GT(lowestMeshY(partner, std::nullopt, false), -0.005) << f;
    EXPECT_LT(lowestMeshY(partner, std::nullopt, false), 0.05) << f;
    // The partner gets a curve of its own, kept in its own ground state and not borrowed from the
    // main character.
    ASSERT_TRUE(partner.ground.curve.curve);
  }
}

}  // namespace
}  // namespace takeforge
