// Loop blending and the seam measure: blend lengths, the short way through 180 degrees, root
// travel through the seam, re-basing, and the seam of real takes before and after a loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bvh.h"
#include "clean.h"
#include "numbers.h"
#include "test_files.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

constexpr double EPS = 1e-9;

// Channels: 0-2 root X, Y, Z position; 3-5 root Z, X, Y rotation; 6-8 chest Z, X, Y rotation.
// At rest the root is at height 90 and the head end at 110, all lengths times `unit`.
std::string walkerHierarchy(double unit) {
  const std::string ten = shortestNumber(10 * unit);
  return "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 " + shortestNumber(90 * unit) +
         " 0\n"
         "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
         "  JOINT Chest\n  {\n    OFFSET 0 " +
         ten +
         " 0\n"
         "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
         "    End Site\n    {\n      OFFSET 0 " +
         ten + " 0\n    }\n  }\n}\n";
}

using Row = std::vector<double>;

BvhData accepted(const std::string& text) {
  BvhAcceptance a = acceptBVH("fixture.bvh", text);
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  return a.data ? std::move(*a.data) : BvhData{};
}

BvhData take(const std::string& hierarchy, long long frames, const std::string& frameTime,
             const std::function<Row(long long)>& rowOf) {
  std::string text =
      hierarchy + "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: " + frameTime + "\n";
  for (long long f = 0; f < frames; ++f) {
    const Row row = rowOf(f);
    for (std::size_t c = 0; c < row.size(); ++c) text += (c ? " " : "") + fmtCh(row[c]);
    text += "\n";
  }
  return accepted(text);
}

BvhData walker(long long frames, const std::string& frameTime,
               const std::function<Row(long long)>& rowOf) {
  return take(walkerHierarchy(1), frames, frameTime, rowOf);
}

Row still(long long) { return Row(9, 0.0); }

struct BlendCase {
  long long frames;
  double blend;
  int wantBlend;  // 0: the take is too short
};

TEST(MakeLoop, BlendLengthInFramesLimitedToAThird) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 30 fps throughout: 0.35 s is 10.5 frames, rounded half up to 11.
  const BlendCase cases[] = {
      {11, 0.35, 0}, {12, 0.35, 4}, {33, 0.35, 11}, {32, 0.35, 10},   {300, 0.35, 11},
      {60, 1.0, 20}, {100, 0.0, 4}, {100, -1.0, 4}, {100, nan, 4},    {100, inf, 33},
      {100, 0.1, 4}, {100, 0.2, 6}, {100, 0.15, 5}, {1000, 0.35, 11},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames, blend " << c.blend);
    const BvhData d = walker(c.frames, "0.0333333", still);
    const LoopResult loop = makeLoop(d, c.blend);
    if (c.wantBlend == 0) {
      EXPECT_EQ(loop.error, "Clip too short to loop");
      EXPECT_EQ(loop.frames.rows(), 0u);
      continue;
    }
    EXPECT_EQ(loop.error, "");
    EXPECT_EQ(loop.blend, c.wantBlend);
    EXPECT_EQ(loop.dropped, c.wantBlend - 1);
    ASSERT_EQ(loop.frames.rows(), static_cast<std::size_t>(c.frames - c.wantBlend));
    for (std::size_t r = 0; r < loop.frames.rows(); ++r) {
      EXPECT_EQ(loop.frames.rowSize(r), static_cast<std::size_t>(d.channelCount));
    }
  }
}

TEST(MakeLoop, DefaultBlendIsLoopBlendSeconds) {
  const BvhData d = walker(300, "0.0333333", still);
  const LoopResult loop = makeLoop(d);
  EXPECT_EQ(loop.blend, 11);
  EXPECT_EQ(loop.dropped, 10);
  EXPECT_EQ(loop.frames.rows(), 289u);
}

// The end of the take holds 170 degrees and the start -170: the blend turns on through 180
// instead of back through 0, and leaves the angles unwrapped.
TEST(MakeLoop, RotationsBlendTheShortWayThrough180) {
  const BvhData d = walker(12, "0.0333333", [](long long f) {
    Row row(9, 0.0);
    row[6] = f < 4 ? -170 : 170;
    return row;
  });
  const LoopResult loop = makeLoop(d, 0.35);
  ASSERT_EQ(loop.blend, 4);
  ASSERT_EQ(loop.frames.rows(), 8u);
  // Loop rows come from rows 3 to 10: row 3 of the start, rows 4 to 7 untouched, rows 8 to 10
  // blended towards rows 0 to 2.
  EXPECT_DOUBLE_EQ(loop.frames.at(0, 6), -170);
  for (int r = 1; r <= 4; ++r) EXPECT_DOUBLE_EQ(loop.frames.at(r, 6), 170);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(loop.frames.at(5 + k, 6), 170 + 20 * smoothstep(k / 3.0), EPS) << "k " << k;
  }
  EXPECT_GT(loop.frames.at(7, 6), 180);
}

// A root that walks 10 along X and 4 along Z per frame from (5, -3) while bobbing on Y: the blend
// keeps it walking, and the loop starts at the take's starting floor position.
TEST(MakeLoop, RootTravelContinuesAndTheLoopStartsWhereTheTakeDid) {
  auto rowOf = [](long long f) {
    Row row(9, 0.0);
    row[0] = 5 + 10.0 * static_cast<double>(f);
    row[1] = 90 + static_cast<double>(f % 2);
    row[2] = -3 + 4.0 * static_cast<double>(f);
    return row;
  };
  const BvhData d = walker(12, "0.0333333", rowOf);
  const LoopResult loop = makeLoop(d, 0.35);
  ASSERT_EQ(loop.blend, 4);
  ASSERT_EQ(loop.frames.rows(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const double shifted = static_cast<double>(i);
    EXPECT_NEAR(loop.frames.at(i, 0), 5 + 10 * shifted, EPS);
    EXPECT_NEAR(loop.frames.at(i, 2), -3 + 4 * shifted, EPS);
    // Height is neither re-based nor pulled: loop row i is source row 3 + i.
    EXPECT_NEAR(loop.frames.at(i, 1), rowOf(3 + static_cast<long long>(i))[1], EPS);
  }
}

// A root with only Y and Z position channels is still re-based on Z.
TEST(MakeLoop, ReBasesEachFloorAxisTheRootHas) {
  const std::string hierarchy =
      "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 90 0\n"
      "  CHANNELS 5 Yposition Zposition Zrotation Xrotation Yrotation\n"
      "  End Site\n  {\n    OFFSET 0 20 0\n  }\n}\n";
  const BvhData d = take(hierarchy, 15, "0.0333333", [](long long f) {
    const double t = static_cast<double>(f);
    return Row{90 + t, 7 + t * t, 0, 0, 0};
  });
  const LoopResult loop = makeLoop(d, 0.35);
  ASSERT_EQ(loop.blend, 5);
  ASSERT_EQ(loop.frames.rows(), 10u);
  EXPECT_NEAR(loop.frames.at(0, 1), 7, EPS);
  // Source row 4 is loop row 0, untouched by the blend apart from the shift of 16 on Z.
  EXPECT_NEAR(loop.frames.at(1, 1), 7 + 25 - 16, EPS);
  EXPECT_NEAR(loop.frames.at(0, 0), 94, EPS);
}

TEST(MakeLoop, WithoutRootPositionsNothingIsShifted) {
  const std::string hierarchy =
      "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 90 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "  End Site\n  {\n    OFFSET 0 20 0\n  }\n}\n";
  const BvhData d = take(hierarchy, 12, "0.0333333", [](long long f) {
    return Row{static_cast<double>(f), 0, 0};
  });
  const LoopResult loop = makeLoop(d, 0.35);
  ASSERT_EQ(loop.frames.rows(), 8u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(loop.frames.at(i, 0), 3.0 + i);
}

struct SeamCase {
  const char* what;
  Row first;
  Row last;
  double want;
};

TEST(SeamMetric, MeanDistanceOfTheLastPoseFromTheFirstInBodyHeights) {
  // Root at 90, chest at 100, head end at 110: H = 20 when upright.
  const SeamCase cases[] = {
      {"the same pose", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"after a pure horizontal move",
       {5, 0, -3, 0, 0, 30, 10, 0, 0},
       {105, 0, 37, 0, 0, 30, 10, 0, 0},
       0},
      {"two units higher", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {7, 2, 1, 0, 0, 0, 0, 0, 0}, 2.0 / 20},
      // The head end swings from (0, 110, 0) to (-10, 100, 0); the root and chest stay.
      {"chest turned a quarter",
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 90, 0, 0},
       std::sqrt(200.0) / 3 / 20},
      // Bent over at frame 0, the figure is only 10 high.
      {"bent over, one unit higher",
       {0, 0, 0, 0, 0, 0, 90, 0, 0},
       {0, 1, 0, 0, 0, 0, 90, 0, 0},
       1.0 / 10},
  };
  for (const SeamCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (double unit : {1.0, 0.01}) {
      // Positions scale with the unit, angles do not.
      auto scaled = [unit](Row row) {
        for (int i = 0; i < 3; ++i) row[i] *= unit;
        return row;
      };
      const BvhData d = take(walkerHierarchy(unit), 3, "0.0333333",
                             [&](long long f) { return scaled(f == 2 ? c.last : c.first); });
      EXPECT_NEAR(seamMetric(d), c.want, 1e-9) << "unit " << unit;
    }
  }
}

BvhData readTake(const fs::path& path) {
  BvhAcceptance a = acceptBVH(path.filename().string(), testfiles::readFile(path));
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  return a.data ? std::move(*a.data) : BvhData{};
}

// Every real take loops into a take that loads again, starting on the take's first floor
// position; the short ones are refused.
TEST(LoopTake, RealTakesLoopIntoTakesThatLoad) {
  int looped = 0;
  for (const fs::path& path : testfiles::allTakes()) {
    SCOPED_TRACE(path.filename().string());
    const BvhData d = readTake(path);
    const LoopedTake loop = loopTake(d);
    if (d.frames.rows() < static_cast<std::size_t>(MIN_LOOP_FRAMES)) {
      EXPECT_EQ(loop.error, "Clip too short to loop");
      EXPECT_FALSE(loop.take.has_value());
      continue;
    }
    ASSERT_EQ(loop.error, "");
    ASSERT_TRUE(loop.take.has_value());
    const BvhAcceptance again = acceptBVH("looped.bvh", clipToText(*loop.take));
    ASSERT_TRUE(again.data.has_value()) << again.refusal;
    EXPECT_EQ(again.notice, "");
    EXPECT_EQ(again.data->numFrames, static_cast<long long>(d.frames.rows()) - loop.blend);
    EXPECT_EQ(loop.take->numFrames, again.data->numFrames);
    const RootPosIdx root = rootPosIdx(d);
    for (int c : {root.x, root.z}) {
      if (c >= 0) {
        EXPECT_NEAR(again.data->frames.at(0, c), d.frames.at(0, c), 1e-6);
      }
    }
    if (root.y >= 0) {
      EXPECT_NEAR(again.data->frames.at(0, root.y), d.frames.at(loop.dropped, root.y), 1e-6);
    }
    ++looped;
  }
  EXPECT_GT(looped, 0);
}

// Walks that do not loop end far from their first pose (over 0.15 body heights on average);
// looped, their last pose runs into the first.
TEST(SeamMetric, ShrinksWhenAWalkIsLooped) {
  for (const char* name : {"dme_footcontact_RAW_30fps.bvh", "dme_cmu_skeleton_walk_120fps.bvh",
                           "cmu131_01_3dsmax_walk_startstop.bvh"}) {
    SCOPED_TRACE(name);
    const BvhData d = readTake(fs::path(TAKEFORGE_TEST_DATA) / name);
    const LoopedTake loop = loopTake(d);
    ASSERT_TRUE(loop.take.has_value()) << loop.error;
    const double before = seamMetric(d);
    const double after = seamMetric(*loop.take);
    EXPECT_GT(before, 0.15);
    EXPECT_LT(after, before / 5);
  }
}

}  // namespace
}  // namespace takeforge
