// One studio frame: the source posed, the character retargeted or at rest, and the partner of a
// two-person take posed at its own last frame once the main take runs longer.
#include "refresh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bvh.h"
#include "character.h"
#include "mannequin.h"
#include "retarget.h"
#include "retarget_bind.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge {
namespace {

std::string takeText() {
  return testfiles::readFile(std::filesystem::path(TAKEFORGE_TEST_DATA) /
                             "cmu131_01_3dsmax_walk_startstop.bvh");
}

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
  return sliceClipText(*a.data, 0, 9);
}

Character figureFor(SourceRig& rig) {
  Character c = prepareCharacter(std::make_shared<Scene>(buildMannequin("standard")), "Standard",
                                 {}, std::nullopt)
                    .character;
  bindCharacter(c, &rig);
  return c;
}

FrameStage stageOf(SourceRig* rig, Character* c, SourceRig* partnerRig, Character* partner) {
  FrameStage stage;
  stage.rig = rig;
  stage.character = c;
  stage.partnerRig = partnerRig;
  stage.partner = partner;
  return stage;
}

std::vector<glm::dmat4> worlds(const Character& c) {
  std::vector<glm::dmat4> out;
  for (const SceneNode& n : c.scene->nodes) out.push_back(n.world);
  return out;
}

void expectSamePose(const Character& got, const Character& want) {
  const auto a = worlds(got);
  const auto b = worlds(want);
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
  ASSERT_NE(worlds(c), rest);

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
  FrameStage stage = stageOf(nullptr, &c, &partnerRig, &partner);
  refreshFrame(stage, 30);
  EXPECT_EQ(worlds(partner), before);
}

}  // namespace
}  // namespace takeforge
