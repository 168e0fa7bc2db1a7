// Foot contacts and slide fixing on the small legged figure: detection's thresholds, ramps and
// edits, the planted table, the slide measure, fix feet's errors and what it holds still.
#include "clean_feet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <limits>
#include <vector>

#include "clean.h"
#include "clean_fixture.h"
#include "floor.h"
#include "source_rig.h"

namespace takeforge {
namespace {

using namespace cleanfixture;

constexpr const char* FPS30 = "0.0333333";

// The figure raised by `lift(f)` units at frame f and slid along X by `slide(f)`.
BvhData moving(
    int frames, const std::function<double(int)>& lift,
    const std::function<double(int)>& slide = [](int) { return 0.0; }) {
  return figure(frames, FPS30, [&](int f) {
    Row r(CHANNELS, 0.0);
    r[ROOT_Y] = lift(f);
    r[ROOT_X] = slide(f);
    return r;
  });
}

TEST(DetectContacts, NoRecordWithoutFeetFramesOrTiming) {
  EXPECT_FALSE(detectContacts(variantFigure({.feet = false}), nullptr));
  BvhData noTime = figure(10, FPS30, standing);
  noTime.frameTime = 0;
  EXPECT_FALSE(detectContacts(noTime, nullptr));
  noTime.frameTime = -1;
  EXPECT_FALSE(detectContacts(noTime, nullptr));
}

TEST(DetectContacts, LandingRampAndPlantsAtTheEdgesOfTheTake) {
  // In the air 20 units up for ten frames, then standing to the end.
  const BvhData take = moving(40, [](int f) { return f < 10 ? 20.0 : 0.0; });
  const std::optional<ContactsRecord> rec = detectContacts(take, nullptr);
  ASSERT_TRUE(rec);
  EXPECT_DOUBLE_EQ(rec->height, HEIGHT);
  for (int side : {LEFT, RIGHT}) {
    ASSERT_EQ(rec->spans[side].size(), 1u);
    const int a = rec->spans[side][0][0];
    EXPECT_EQ(a, 11);  // frame 10 still moves from the frame before
    EXPECT_EQ(rec->spans[side][0][1], 39);
    const double want[] = {0, 0.15625, 0.5, 0.84375, 1};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(rec->weights[side][a + k], want[k], 1e-12) << k;
    // A plant that ends the take has no release.
    EXPECT_EQ(rec->weights[side][39], 1.0);
    EXPECT_EQ(rec->weights[side][5], 0.0);
  }
  for (int f = 0; f < 40; ++f) EXPECT_EQ(rec->airborne[f] != 0, f < 10) << f;

  // Standing from frame 0: weight 1 from the first frame.
  const std::optional<ContactsRecord> still = detectContacts(figure(10, FPS30, standing), nullptr);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->spans[LEFT], Spans({{0, 9}}));
  EXPECT_EQ(still->weights[LEFT][0], 1.0);
}

TEST(DetectContacts, EnteringIsStricterThanStaying) {
  const double h = HEIGHT;
  // Hops up to 3 % of H and hovers there: once out of contact it does not enter again.
  const std::optional<ContactsRecord> hover =
      detectContacts(moving(60, [h](int f) { return f < 10 ? 0.0 : 0.03 * h; }), nullptr);
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->spans[LEFT], Spans({{0, 8}}));
  // Rises slowly to 4 % of H while in contact: stays in contact.
  const std::optional<ContactsRecord> rise =
      detectContacts(moving(60, [h](int f) { return 0.04 * h * f / 59.0; }), nullptr);
  ASSERT_TRUE(rise);
  EXPECT_EQ(rise->spans[LEFT], Spans({{0, 59}}));
}

TEST(DetectContacts, FeetCarriedWithTheBodyAreNotPlanted) {
  const double h = HEIGHT;
  // Sliding at 0.38 H/s: slow enough to count as in contact, but travelling with the root.
  const std::optional<ContactsRecord> carried =
      detectContacts(moving(
                         30, [](int) { return 0.0; }, [h](int f) { return 0.38 * h * f / 30; }),
                     nullptr);
  ASSERT_TRUE(carried);
  EXPECT_TRUE(carried->spans[LEFT].empty());
  EXPECT_EQ(carried->motionReleases[LEFT], Spans({{0, 29}}));
  // At 0.3 H/s the foot is a (sliding) plant.
  const std::optional<ContactsRecord> sliding =
      detectContacts(moving(
                         30, [](int) { return 0.0; }, [h](int f) { return 0.3 * h * f / 30; }),
                     nullptr);
  ASSERT_TRUE(sliding);
  EXPECT_EQ(sliding->spans[LEFT], Spans({{0, 29}}));
  EXPECT_TRUE(sliding->motionReleases[LEFT].empty());
}

TEST(DetectContacts, EditsOverrideDetectionInListOrder) {
  // In the air until frame 20, standing after.
  const BvhData take = moving(60, [](int f) { return f < 20 ? 30.0 : 0.0; });
  struct Case {
    std::vector<PlantEdit> left;
    Spans want;
  };
  const Case cases[] = {
      {{}, {{21, 59}}},
      {{{30, 40, false}}, {{21, 29}, {41, 59}}},
      {{{30, 40, false}, {35, 40, true}}, {{21, 29}, {35, 59}}},
      {{{5, 6, true}}, {{21, 59}}},  // two frames are shorter than a plant
      {{{2, 9, true}}, {{2, 9}, {21, 59}}},
      {{{-100, 25, false}}, {{26, 59}}},
      {{{50, 1000, false}}, {{21, 49}}},
      {{{40, 30, false}}, {{21, 59}}},  // first after last: no frames
  };
  for (const Case& c : cases) {
    const PlantEdits edits = {c.left, {}};
    const std::optional<ContactsRecord> rec = detectContacts(take, &edits);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->spans[LEFT], c.want) << c.left.size();
    EXPECT_EQ(rec->spans[RIGHT], Spans({{21, 59}}));
  }
}

TEST(PlantedTable, PlantsPerFrameAndNothingPastTheEnd) {
  ContactsRecord rec;
  rec.F = 6;
  EXPECT_FALSE(plantedTable(&rec));
  EXPECT_FALSE(plantedTable(nullptr));
  rec.spans[LEFT] = {{1, 2}};
  rec.spans[RIGHT] = {{4, 9}};
  const std::optional<PlantedTable> table = plantedTable(&rec);
  ASSERT_TRUE(table);
  const PerSide<bool> want[] = {{false, false}, {true, false}, {true, false},
                                {false, false}, {false, true}, {false, true}};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(table->at(f), want[f]) << f;
  EXPECT_EQ(table->at(6), (PerSide<bool>{false, false}));
  EXPECT_EQ(table->at(-1), (PerSide<bool>{false, false}));
}

TEST(SlideMetric, MeanDistanceFromWhereEachPlantBegan) {
  ContactsRecord rec;
  rec.height = 2;
  rec.pos[LEFT] = {Vec3(0, 5, 0), Vec3(1, 9, 0), Vec3(3, 0, 4), Vec3(50, 0, 0)};
  rec.pos[RIGHT] = rec.pos[LEFT];
  rec.spans[LEFT] = {{0, 2}};
  EXPECT_DOUBLE_EQ(slideMetric(rec), (1.0 + 5.0) / 2 / 2);
  rec.spans[LEFT] = {{3, 3}};
  EXPECT_EQ(slideMetric(rec), 0.0);
}

TEST(FixFeet, RefusesWithTheReason) {
  BvhData noTime = figure(10, FPS30, standing);
  noTime.frameTime = 0;
  const struct {
    BvhData take;
    const char* error;
  } cases[] = {
      {variantFigure({.feet = false}, 10), NO_FEET},
      {noTime, NO_FEET},
      {figure(3, FPS30, standing), TOO_SHORT_TO_LOCK},
      {variantFigure({.leftKneeTwist = true, .rightKneeTwoRot = true}, 10), NO_LEG_CHAINS},
  };
  for (const auto& c : cases) EXPECT_EQ(fixFeet(c.take, nullptr).error, c.error);
}

// Knees bent, feet flat, the body drifting forward by `drift` units over the take.
BvhData bentAndDrifting(int frames, double drift) {
  return figure(frames, FPS30, [=](int f) {
    Row r(CHANNELS, 0.0);
    r[ROOT_X] = drift * f / (frames - 1);
    for (int thigh : {L_THIGH, R_THIGH}) {
      r[thigh + RX] = -25;
      r[thigh + 3 + RX] = 50;
      r[thigh + 6 + RX] = -25;
    }
    return r;
  });
}

TEST(FixFeet, StandingStillWithBentKneesHasNothingToFix) {
  const FixResult r = fixFeet(bentAndDrifting(30, 0), nullptr);
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.contacts[LEFT], Spans({{0, 29}}));
  EXPECT_EQ(r.before, 0.0);
}

// Horizontal positions of each toe over the take's rows.
PerSide<std::vector<Vec3>> toeTracks(const BvhData& take, const FrameTable& rows) {
  SourceRig rig = scaleOneSkeleton(take);
  PerSide<std::vector<Vec3>> out;
  for (std::size_t f = 0; f < rows.rows(); ++f) {
    poseSourceRow(rig, rows.row(f));
    out[LEFT].push_back(rig.worldPos[rig.srcSlots[LEFT_TOE]]);
    out[RIGHT].push_back(rig.worldPos[rig.srcSlots[RIGHT_TOE]]);
  }
  return out;
}

TEST(FixFeet, HoldsADriftingFootStill) {
  const BvhData take = bentAndDrifting(60, 0.05 * HEIGHT);
  const FixResult r = fixFeet(take, nullptr);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.contacts[LEFT], Spans({{0, 59}}));
  EXPECT_TRUE(r.changed);
  EXPECT_GT(r.before, 0.02);
  EXPECT_LT(r.after, r.before / 100);
  EXPECT_EQ(r.limited, 0);
  const PerSide<std::vector<Vec3>> toes = toeTracks(take, r.frames);
  for (int side : {LEFT, RIGHT}) {
    for (int f = 1; f < 60; ++f) {
      EXPECT_LT(std::hypot(toes[side][f].x - toes[side][0].x, toes[side][f].z - toes[side][0].z),
                1e-6 * HEIGHT)
          << f;
    }
  }
}

TEST(FixFeet, CorrectionsAndPelvisDropStayWithinTheirBounds) {
  // Straight legs drifting far: the feet cannot be held, the pelvis lowers a little.
  const BvhData take = moving(
      90, [](int) { return 0.0; }, [](int f) { return 0.3 * f; });
  const FixResult r = fixFeet(take, nullptr);
  ASSERT_EQ(r.error, "");
  EXPECT_GT(r.maxPelvisDrop, 0.0);
  EXPECT_LE(r.maxPelvisDrop, 0.02 * HEIGHT + 1e-9);
  const PerSide<std::vector<Vec3>> before = toeTracks(take, take.frames);
  const PerSide<std::vector<Vec3>> after = toeTracks(take, r.frames);
  const double step = 0.12 * HEIGHT * take.frameTime;
  for (int f = 0; f < 90; ++f) {
    for (int side : {LEFT, RIGHT}) {
      EXPECT_LE(glm::length(after[side][f] - before[side][f]), 0.12 * HEIGHT + 1e-6) << f;
    }
    const double drop = take.frames.at(f, ROOT_Y) - r.frames.at(f, ROOT_Y);
    EXPECT_GE(drop, -1e-12);
    if (f > 0) {
      const double previous = take.frames.at(f - 1, ROOT_Y) - r.frames.at(f - 1, ROOT_Y);
      EXPECT_LE(std::fabs(drop - previous), step + 1e-9) << f;
    }
  }
}

TEST(FixFeet, NoPelvisDropWhileAHandMovesFast) {
  // As above, with the left arm swinging fast through frames 40 to 49.
  const BvhData take = figure(90, FPS30, [](int f) {
    Row r(CHANNELS, 0.0);
    r[ROOT_X] = 0.3 * f;
    r[L_ARM + RZ] = 12.0 * std::clamp(f - 40, 0, 10);
    return r;
  });
  const FixResult r = fixFeet(take, nullptr);
  ASSERT_EQ(r.error, "");
  EXPECT_GT(r.maxPelvisDrop, 0.0);
  for (int f = 40 - 3; f <= 50 + 3; ++f)
    EXPECT_EQ(take.frames.at(f, ROOT_Y), r.frames.at(f, ROOT_Y)) << f;
}

}  // namespace
}  // namespace takeforge
