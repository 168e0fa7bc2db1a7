// Face keys: sampling between keys and cutting a key list to a frame range.
#include <gtest/gtest.h>

#include <vector>

#include "face.h"

namespace takeforge {
namespace {

// The pose is filled by position: brows come first and smile fifth, and the three values between
// stay 0.
FaceKey key(long long frame, double brows, double smile = 0) {
  return {frame, {brows, 0, 0, 0, smile}};
}

// Brows 0 at frame 10, 100 at frame 20; smile 40 throughout.
const std::vector<FaceKey> kTwoKeys = {key(10, 0, 40), key(20, 100, 40)};

TEST(FaceKeys, SampleHoldsTheEndsAndBlendsLinearlyBetweenKeys) {
  struct Case {
    double frame;
    double brows;
  };
  // Frames 0 and 300 lie outside the keys and take the nearest key's pose. Between them the blend
  // is linear: frame 12 is 2/10 of the way, so 20, and frame 19.5 gives 95.
  const Case cases[] = {{0, 0}, {10, 0}, {12, 20}, {15, 50}, {19.5, 95}, {20, 100}, {300, 100}};
  for (const Case& c : cases) {
    const auto pose = sampleFaceKeys(kTwoKeys, c.frame);
    ASSERT_TRUE(pose) << c.frame;
    EXPECT_DOUBLE_EQ(pose->brows, c.brows) << c.frame;
    EXPECT_DOUBLE_EQ(pose->smile, 40) << c.frame;
  }
}

TEST(FaceKeys, SampleWithoutKeysGivesNoPose) { EXPECT_FALSE(sampleFaceKeys({}, 5)); }

TEST(FaceKeys, CutPutsKeysAtBothEndsAndKeepsTheInnerOnesShifted) {
  const std::vector<FaceKey> cut = faceKeysWithin(kTwoKeys, 12, 30);
  ASSERT_EQ(cut.size(), 3u);
  // The start, 12, becomes frame 0 with the sampled 20. The key at 20 moves to 20 - 12 = 8, and
  // the end lands at 30 - 12 = 18, holding 100 because no key follows.
  const long long frames[] = {0, 8, 18};
  const double brows[] = {20, 100, 100};
  for (std::size_t i = 0; i < cut.size(); ++i) {
    EXPECT_EQ(cut[i].frame, frames[i]) << i;
    EXPECT_DOUBLE_EQ(cut[i].pose.brows, brows[i]) << i;
  }
}

TEST(FaceKeys, CutToOneFrameGivesOneKeyAtZero) {
  // The second range ends before it starts (15 to 12) and must still give the single key sampled
  // at its start, not an empty list.
  for (long long last : {15LL, 12LL}) {
    const std::vector<FaceKey> cut = faceKeysWithin(kTwoKeys, 15, last);
    ASSERT_EQ(cut.size(), 1u) << last;
    EXPECT_EQ(cut[0].frame, 0) << last;
    EXPECT_DOUBLE_EQ(cut[0].pose.brows, 50) << last;
  }
}

TEST(FaceKeys, CutKeepsKeysOnTheRangeEndsOnce) {
  const std::vector<FaceKey> cut = faceKeysWithin(kTwoKeys, 10, 20);
  // Both ends already carry keys, so adding end keys without checking would give four, two of them
  // duplicates.
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].frame, 0);
  EXPECT_EQ(cut[1].frame, 10);
  EXPECT_DOUBLE_EQ(cut[1].pose.brows, 100);
}

TEST(FaceKeys, CutWithoutKeysIsEmpty) { EXPECT_TRUE(faceKeysWithin({}, 0, 10).empty()); }

}  // namespace
}  // namespace takeforge
