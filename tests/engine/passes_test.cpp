// The pass registry and the recipe: fix feet, then smoothing, then the post-operations, all
// replayed from the base, with the reports the clean panel shows.
#include "passes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "clean_fixture.h"

namespace takeforge {
namespace {

using namespace cleanfixture;

// Comparing whole vectors pins both the membership and the order of PASSES, so a pass that is
// added or moved fails here. An unknown id makes the lookup throw with the id in the message, and
// runPass throws the same type for floorGuard although the registry lists it.
TEST(Passes, RegistryOrderAndLookup) {
  std::vector<std::string_view> ids;
  for (const PassInfo& p : PASSES) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"fixFeet", "smooth", "makeLoop", "footPlant",
                                                "floorGuard", "solePin"}));
  EXPECT_EQ(passById("smooth").strength->def, 30);
  try {
    passById("sharpen");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unknown cleaning pass: sharpen");
  }
  EXPECT_THROW(runPass("floorGuard", figure(5, "0.0333333", standing), std::nullopt, {}),
               std::invalid_argument);
}

// Knees bent and the body drifting forward: fix feet has sliding to remove.
BvhData drifting(int frames) {
  // Needs at least two frames, since the drift divides by frames - 1; with 40 frames ROOT_X runs
  // from 0 at frame 0 to 8 at frame 39.
  return figure(frames, "0.0333333", [=](int f) {
    Row r(CHANNELS, 0.0);
    r[ROOT_X] = 8.0 * f / (frames - 1);
    // Each joint down the leg is three channels further on. The three bends cancel (-25 + 50 - 25
    // = 0), so the feet stay level while the knees are bent.
    for (int thigh : {L_THIGH, R_THIGH}) {
      r[thigh + RX] = -25;
      r[thigh + 3 + RX] = 50;
      r[thigh + 6 + RX] = -25;
    }
    // Seven radians a frame is one full turn plus about 0.72, so the spine sways with a period of
    // about nine frames, which gives smoothing something to change.
    r[SPINE_CH] = 0.5 * std::sin(f * 7.0);
    return r;
  });
}

// A pass that is off leaves its report empty, which differs from a pass that ran without effect:
// that one reports the kind "none".
TEST(ComputeRecipe, BothPassesOffReturnsTheBase) {
  const BvhData base = drifting(40);
  const RecipeResult r = computeRecipe(base, Recipe{}, {}, nullptr);
  EXPECT_EQ(clipToText(r.data), clipToText(base));
  EXPECT_FALSE(r.fixFeet);
  EXPECT_FALSE(r.smooth);
  EXPECT_FALSE(r.contacts);
}

TEST(ComputeRecipe, ReportsOfEachPass) {
  const BvhData base = drifting(40);
  const RecipeResult fixed = computeRecipe(base, {true, false, 30}, {}, nullptr);
  ASSERT_TRUE(fixed.fixFeet);
  EXPECT_EQ(fixed.fixFeet->kind, "changed");
  // The expected percentages come from a direct fixFeet call, whose before and after are
  // fractions; the report shows them times 100 with one decimal.
  const FixResult fix = fixFeet(base, nullptr);
  EXPECT_EQ(fixed.fixFeet->text, "2 plants · slide " + fixedDecimals(fix.before * 100, 1) + "% → " +
                                     fixedDecimals(fix.after * 100, 1) + "%");
  ASSERT_TRUE(fixed.contacts);
  // Spans include both ends, so a plant through all 40 frames is 0 to 39.
  EXPECT_EQ((*fixed.contacts)[LEFT], Spans({{0, 39}}));

  // The edit with false over the whole take removes one foot's plant; one of two is left, and the
  // text must switch to the singular.
  const PlantEdits onePlant = {std::vector<PlantEdit>{}, {{0, 39, false}}};
  EXPECT_THAT(computeRecipe(base, {true, false, 30}, {}, &onePlant).fixFeet->text,
              ::testing::StartsWith("1 plant · slide "));

  // A failed fix feet does not stop the recipe: smoothing still runs and reports for itself. At 5
  // it changes nothing, and the text names a strength worth trying.
  const RecipeResult noFeet =
      computeRecipe(variantFigure({.feet = false}, 10), {true, true, 5}, {}, nullptr);
  EXPECT_EQ(noFeet.fixFeet->kind, "error");
  EXPECT_TRUE(noFeet.fixFeet->failed);
  EXPECT_EQ(noFeet.fixFeet->text, NO_FEET);
  EXPECT_EQ(noFeet.smooth->kind, "none");
  EXPECT_EQ(noFeet.smooth->text, "On, but no change at 5 %; try at least 8 %.");

  const RecipeResult smoothed = computeRecipe(base, {false, true, 30}, {}, nullptr);
  EXPECT_EQ(smoothed.smooth->kind, "changed");
  EXPECT_EQ(smoothed.smooth->text, "Smoothed 30% · 0 fast frames kept");

  // Here no strength would help, so the text differs from the one for a strength that is too low.
  const RecipeResult still =
      computeRecipe(figure(20, "0.0333333", standing), {false, true, 30}, {}, nullptr);
  EXPECT_EQ(still.smooth->text, "On. The motion is already steady here.");
}

TEST(ComputeRecipe, PostOperationsReplayAfterThePassesInTheirOrder) {
  const BvhData base = drifting(60);
  PostOp loop;
  loop.op = "makeLoop";
  loop.blend = 0.35;
  PostOp faster;
  faster.op = "retime";
  faster.k = 2;
  // An operation with an unknown name is skipped: the steps by hand below leave it out, and the
  // retime after it still runs.
  PostOp unknown;
  unknown.op = "sharpen";
  const Recipe recipe{true, true, 30};
  const RecipeResult r = computeRecipe(base, recipe, {loop, unknown, faster}, nullptr);

  // The same steps by hand.
  BvhData d = framesToData(base, fixFeet(base, nullptr).frames);
  // Smoothing works on the output of fix feet, and each later step on the one before, so swapping
  // two steps would give another clip.
  d = framesToData(d, smoothChannels(d, 30, nullptr).frames);
  d = *loopTake(d, 0.35).take;
  d = rebuildWithSpeed(d, 2);
  EXPECT_EQ(clipToText(r.data), clipToText(d));
  // The blend of 0.35 over a frame time of 0.0333333 is about 10.5, rounded to 11 frames that the
  // loop takes off; the retime keeps the count at 49.
  EXPECT_EQ(r.data.numFrames, 60 - 11);

  // A cropped loop cuts to IN..OUT first; OUT past the end stops at the last frame.
  PostOp cropped = loop;
  cropped.crop = std::array<long long, 2>{10, 500};
  // With both passes off the loop works on the base itself: OUT 500 becomes 59, so 50 frames go
  // into it.
  const RecipeResult c = computeRecipe(base, Recipe{}, {cropped}, nullptr);
  EXPECT_EQ(clipToText(c.data), clipToText(*loopTake(sliceClip(base, 10, 59), 0.35).take));
}

// Takes the passes cannot work on come back as they were, with a reason, never a crash.
TEST(ComputeRecipe, BadTakesComeBackUnchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  BvhData allNan = figure(30, "0.0333333", standing);
  FrameTable nans;
  for (int f = 0; f < 30; ++f) {
    const Row row(CHANNELS, nan);
    nans.appendRow(row.data(), row.size());
  }
  allNan.frames = nans;
  BvhData zeroTime = figure(30, "0.0333333", standing);
  zeroTime.frameTime = 0;
  BvhData negativeTime = zeroTime;
  negativeTime.frameTime = -0.03;
  const struct {
    const char* name;
    BvhData take;
    const char* fixError;  // empty: fix feet runs
  } cases[] = {
      {"no feet", variantFigure({.feet = false}, 30), NO_FEET},
      {"no chains", variantFigure({.leftKneeTwist = true, .rightKneeTwoRot = true}, 30),
       NO_LEG_CHAINS},
      {"one frame", figure(1, "0.0333333", standing), TOO_SHORT_TO_LOCK},
      {"three frames", figure(3, "0.0333333", standing), TOO_SHORT_TO_LOCK},
      {"zero frame time", zeroTime, NO_FEET},
      {"negative frame time", negativeTime, NO_FEET},
      {"all NaN", allNan, ""},
  };
  // One edit reaches past both ends of the take, one runs backwards from 20 to 3, and one spans
  // the whole range of long long, where computing a length as end minus start would overflow.
  const PlantEdits wild = {
      std::vector<PlantEdit>{{-5, 1000000, true}, {20, 3, true}},
      {{std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), false}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecipeResult r = computeRecipe(c.take, {true, true, 30}, {}, &wild);
    ASSERT_TRUE(r.fixFeet);
    if (*c.fixError) {
      EXPECT_EQ(r.fixFeet->text, c.fixError);
      EXPECT_TRUE(r.fixFeet->failed);
    }
    // Smoothing must report without an error in each case, even after fix feet has failed or when
    // the take has a single frame.
    ASSERT_TRUE(r.smooth);
    EXPECT_NE(r.smooth->kind, "error");
    // The frames can be compared with the input only when neither pass changed them; smoothing may
    // still alter a take that fix feet refused.
    if (r.smooth->kind != "changed" && (r.fixFeet->failed || r.fixFeet->kind == "none")) {
      EXPECT_EQ(r.data.frames, c.take.frames);
    }
  }
}

}  // namespace
}  // namespace takeforge
