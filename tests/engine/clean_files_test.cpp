// The clean-up passes on real takes: fix feet fixes or refuses every file and touches only the
// legs and the pelvis height; on a published before/after pair it slides less and moves the
// body less than the published fix; smoothing removes added jitter from a real walk.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <glm/geometric.hpp>
#include <set>
#include <string>

#include "clean_feet.h"
#include "clean_smooth.h"
#include "passes.h"
#include "test_files.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

BvhData load(const fs::path& path) {
  BvhAcceptance a = acceptBVH(path.filename().string(), testfiles::readFile(path));
  EXPECT_TRUE(a.data) << path;
  return a.data ? std::move(*a.data) : BvhData{};
}

fs::path takePath(const std::string& name) {
  const fs::path shared = fs::path(TAKEFORGE_SHARED_DATA) / "bvh" / name;
  return fs::exists(shared) ? shared : fs::path(TAKEFORGE_TEST_DATA) / name;
}

bool allFinite(const FrameTable& rows) {
  for (std::size_t r = 0; r < rows.rows(); ++r) {
    for (std::size_t c = 0; c < rows.rowSize(r); ++c) {
      if (!std::isfinite(rows.at(r, c))) return false;
    }
  }
  return true;
}

TEST(FixFeetFiles, FixesOrRefusesAndTouchesOnlyLegsAndPelvisHeight) {
  const std::set<std::string> errors = {NO_FEET, TOO_SHORT_TO_LOCK, NO_LEG_CHAINS};
  for (const fs::path& path : testfiles::allTakes()) {
    SCOPED_TRACE(path.filename().string());
    const BvhData take = load(path);
    const FixResult r = fixFeet(take, nullptr);
    if (!r.error.empty()) {
      EXPECT_TRUE(errors.count(r.error)) << r.error;
      continue;
    }
    EXPECT_TRUE(allFinite(r.frames));
    if (!r.changed) continue;
    EXPECT_LT(r.after, r.before);

    std::set<int> allowed;
    const int rootY = rootPosIdx(take).y;
    if (rootY >= 0) allowed.insert(rootY);
    for (const LegChain& leg : sourceLegs(scaleOneSkeleton(take))) {
      for (const RotationLayout& layout : leg.rotations) {
        for (const RotationChannel& ch : layout.channels) allowed.insert(ch.index);
      }
    }
    const BvhData fixed = framesToData(take, r.frames);
    ASSERT_EQ(fixed.frames.rows(), take.frames.rows());
    int moved = 0;
    for (std::size_t f = 0; f < take.frames.rows(); ++f) {
      for (int c = 0; c < take.channelCount; ++c) {
        if (allowed.count(c)) continue;
        // Every rebuilt take is printed with six decimals.
        moved += std::fabs(fixed.frames.at(f, c) - take.frames.at(f, c)) > 5e-7 + 1e-12;
      }
    }
    EXPECT_EQ(moved, 0);
  }
}

// Mean distance of the hands and the head from where `reference` has them, in body heights.
double bodyMoved(const BvhData& reference, const BvhData& other) {
  const auto a = sampleSlots(reference, {LEFT_HAND, RIGHT_HAND, HEAD});
  const auto b = sampleSlots(other, {LEFT_HAND, RIGHT_HAND, HEAD});
  double sum = 0;
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    for (int f = 0; f < a->F; ++f, ++n) sum += glm::length(b->pos[k][f] - a->pos[k][f]);
  }
  return sum / n / a->height;
}

// A walk before and after a published foot-contact fix (an IK clean-up of a network's output).
// The raw feet slide along with the body, so detection finds no reliable plant there: the plants
// are given as edits, one per stretch where the foot does not travel with the body, as a user
// would mark them on the timeline. All three takes are measured over these same plants.
TEST(FixFeetFiles, SlidesLessAndMovesTheBodyLessThanThePublishedFix) {
  const BvhData raw = load(takePath("dme_footcontact_RAW_30fps.bvh"));
  const BvhData published = load(takePath("dme_footcontact_FIXED_30fps.bvh"));
  const std::optional<ContactsRecord> detected = detectContacts(raw, nullptr);
  ASSERT_TRUE(detected);
  PlantEdits stance;
  for (int side : {LEFT, RIGHT}) {
    long long from = 0;
    for (const FrameSpan& release : detected->motionReleases[side]) {
      if (release[0] > from) stance[side].push_back({from, release[0] - 1, true});
      from = release[1] + 1;
    }
    if (from < detected->F) stance[side].push_back({from, detected->F - 1, true});
  }
  const FixResult ours = fixFeet(raw, &stance);
  ASSERT_EQ(ours.error, "");
  const BvhData oursTake = framesToData(raw, ours.frames);

  const std::optional<ContactsRecord> plants = detectContacts(raw, &stance);
  auto slide = [&](const BvhData& take) {
    ContactsRecord rec = *detectContacts(take, nullptr);
    rec.spans = plants->spans;
    return slideMetric(rec);
  };
  const double rawSlide = slide(raw), publishedSlide = slide(published),
               oursSlide = slide(oursTake);
  RecordProperty("slideRaw", std::to_string(rawSlide));
  RecordProperty("slidePublished", std::to_string(publishedSlide));
  RecordProperty("slideOurs", std::to_string(oursSlide));
  // Measured: raw 6.9 %, published 4.2 %, ours 2.3 % of body height.
  EXPECT_LT(oursSlide, publishedSlide);
  EXPECT_LT(publishedSlide, rawSlide);

  // Measured: the published fix moves hands and head by 4.1 % of body height on average; ours
  // keeps them where they were.
  const double publishedMoved = bodyMoved(raw, published), oursMoved = bodyMoved(raw, oursTake);
  RecordProperty("bodyMovedPublished", std::to_string(publishedMoved));
  RecordProperty("bodyMovedOurs", std::to_string(oursMoved));
  EXPECT_LT(oursMoved, publishedMoved / 4);
}

// Hands swing faster than 0.8 body heights per second in world space through most of a walk, so
// walks are protected nearly throughout; this stretch of a long climb is mostly calm.
TEST(SmoothFiles, RemovesAddedJitterFromARealTake) {
  const fs::path climb = fs::path(TAKEFORGE_SHARED_DATA) / "bvh" / "cmu01_03_mb_climb_LONG.bvh";
  if (!fs::exists(climb)) GTEST_SKIP() << "needs the shared data set";
  const BvhData walk = sliceClip(load(climb), 3550, 3950);
  const std::vector<ChannelType> types = channelTypes(walk);
  FrameTable noisy = cloneFrames(walk.frames);
  for (std::size_t f = 0; f < noisy.rows(); ++f) {
    for (std::size_t c = 0; c < types.size(); ++c) {
      if (types[c].pos) continue;
      const double x = std::sin(f * 12.9898 + c * 78.233) * 43758.5453;
      noisy.row(f)[c] += 0.3 * (2 * (x - std::floor(x)) - 1);
    }
  }
  const BvhData jittery = framesToData(walk, noisy);
  auto energy = [&](const FrameTable& rows) {
    double sum = 0;
    long long n = 0;
    for (std::size_t f = 1; f + 1 < rows.rows(); ++f) {
      for (std::size_t c = 0; c < types.size(); ++c) {
        if (types[c].pos) continue;
        const double d =
            wrap180(rows.at(f + 1, c) - rows.at(f, c)) - wrap180(rows.at(f, c) - rows.at(f - 1, c));
        sum += d * d;
        ++n;
      }
    }
    return sum / n;
  };
  const SmoothResult r = smoothChannels(jittery, SMOOTH_DEFAULT_PCT, nullptr);
  ASSERT_TRUE(r.changed);
  EXPECT_GT(r.protectedFrames, 0);
  EXPECT_LT(r.protectedFrames, 200);
  EXPECT_TRUE(allFinite(r.frames));
  const double base = energy(walk.frames);
  const double added = energy(jittery.frames) - base;
  const double left = energy(r.frames) - base;
  RecordProperty("jitterAdded", std::to_string(added));
  RecordProperty("jitterLeft", std::to_string(left));
  EXPECT_LT(left, 0.5 * added);

  // Protected frames keep every channel but the pelvis height and the supported legs.
  const std::optional<ContactsRecord> contacts = detectContacts(jittery, nullptr);
  const FrameMask protect = sourceActionProtection(jittery, contacts ? &*contacts : nullptr);
  std::set<int> legs = {rootPosIdx(walk).y};
  for (const LegChain& leg : sourceLegs(scaleOneSkeleton(walk))) {
    for (const RotationLayout& layout : leg.rotations) {
      for (const RotationChannel& ch : layout.channels) legs.insert(ch.index);
    }
  }
  for (std::size_t f = 0; f < protect.size(); ++f) {
    if (!protect[f]) continue;
    for (int c = 0; c < walk.channelCount; ++c) {
      if (!legs.count(c)) {
        EXPECT_EQ(r.frames.at(f, c), jittery.frames.at(f, c));
      }
    }
  }
}

}  // namespace
}  // namespace takeforge
