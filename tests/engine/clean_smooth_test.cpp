// Jitter smoothing on the small legged figure: kernel width per frame rate and strength, what
// it smooths, what it keeps (protected frames, flight height), and quaternion sign flips.
#include "clean_smooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clean_feet.h"
#include "clean_fixture.h"

namespace takeforge {
namespace {

using namespace cleanfixture;

// Deterministic jitter in [-1, 1].
double noise(int f, int c) {
  const double x = std::sin(f * 12.9898 + c * 78.233) * 43758.5453;
  return 2 * (x - std::floor(x)) - 1;
}

// Standing with a slow sway of the spine and arms, plus `jitter` degrees of noise on them.
BvhData swaying(int frames, const std::string& frameTime, double jitter) {
  return figure(frames, frameTime, [=](int f) {
    Row r(CHANNELS, 0.0);
    for (int c : {SPINE_CH, L_ARM, R_ARM, HEAD_CH}) {
      for (int k = 0; k < 3; ++k) r[c + k] = 10 * std::sin(f * 0.05 + k) + jitter * noise(f, c + k);
    }
    return r;
  });
}

double jitterEnergy(const FrameTable& rows, const std::vector<int>& channels) {
  double sum = 0;
  int n = 0;
  for (std::size_t f = 1; f + 1 < rows.rows(); ++f) {
    for (int c : channels) {
      const double d2 = rows.at(f + 1, c) - 2 * rows.at(f, c) + rows.at(f - 1, c);
      sum += d2 * d2;
      ++n;
    }
  }
  return sum / n;
}

TEST(SmoothChannels, KernelWidthFromStrengthAndFrameRate) {
  struct Case {
    const char* frameTime;
    double pct;
    bool ran;
    double sigma;
    int rad;
    int minPct;
  };
  const Case cases[] = {
      {"0.0333333", 7, false, 0.175, 0, 8},
      {"0.0333333", 8, true, 0.2, 1, 8},
      {"0.0333333", 30, true, 0.75, 3, 8},
      {"0.0333333", 100, true, 2.5, 8, 8},
      {"0.0333333", 250, true, 2.5, 8, 8},
      {"0.041666666666666664", 30, true, 0.6, 2, 10},
      {"0.04", 30, true, 0.625, 2, 10},
      {"0.016666666666666666", 100, true, 5, 15, 4},
      // Seven decimals make 24 and 60 fps a little slower than exact: 10 % and 4 % fall just
      // short of 0.2 frame there.
      {"0.0416667", 10, false, 0.2, 0, 11},
      {"0.0166667", 4, false, 0.2, 0, 5},
  };
  for (const Case& c : cases) {
    const SmoothResult r = smoothChannels(swaying(40, c.frameTime, 1), c.pct, nullptr);
    EXPECT_EQ(r.ran, c.ran) << c.frameTime << " " << c.pct;
    EXPECT_NEAR(r.sigma, c.sigma, 1e-5) << c.frameTime << " " << c.pct;
    EXPECT_EQ(r.minPct, c.minPct) << c.frameTime;
    if (r.ran) {
      EXPECT_EQ(r.rad, c.rad) << c.frameTime << " " << c.pct;
    }
    EXPECT_EQ(r.changed, c.ran);
  }
  // Too few frames to smooth: unchanged.
  const BvhData four = swaying(4, "0.0333333", 1);
  const SmoothResult r = smoothChannels(four, 100, nullptr);
  EXPECT_FALSE(r.ran);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.frames, four.frames);
}

TEST(SmoothChannels, RemovesJitterButKeepsTheMotion) {
  const BvhData clean = swaying(120, "0.0333333", 0);
  const BvhData noisy = swaying(120, "0.0333333", 0.4);
  const SmoothResult r = smoothChannels(noisy, SMOOTH_DEFAULT_PCT, nullptr);
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(r.protectedFrames, 0);
  const std::vector<int> channels = {SPINE_CH, SPINE_CH + 1, SPINE_CH + 2, L_ARM, L_ARM + 1};
  const double base = jitterEnergy(clean.frames, channels);
  const double added = jitterEnergy(noisy.frames, channels) - base;
  EXPECT_LT(jitterEnergy(r.frames, channels) - base, 0.4 * added);
  for (int f = 0; f < 120; ++f)
    EXPECT_NEAR(r.frames.at(f, SPINE_CH), clean.frames.at(f, SPINE_CH), 0.5);
  // The feet stay planted: the legs and the root keep their values.
  for (int f = 0; f < 120; ++f) {
    for (int c = 0; c < SPINE_CH; ++c) EXPECT_NEAR(r.frames.at(f, c), 0.0, 1e-6) << f << " " << c;
  }
}

TEST(SmoothChannels, SignFlipsOfAQuaternionDoNotSpin) {
  // The head turns back and forth across 180 degrees about Y.
  const BvhData take = figure(30, "0.0333333", [](int f) {
    Row r(CHANNELS, 0.0);
    r[HEAD_CH + RY] = f % 2 ? 179 : -179;
    return r;
  });
  const SmoothResult r = smoothChannels(take, 100, nullptr);
  ASSERT_TRUE(r.changed);
  for (int f = 0; f < 30; ++f) EXPECT_GT(std::fabs(r.frames.at(f, HEAD_CH + RY)), 178.9) << f;
}

TEST(SmoothChannels, KeepsFastActionsAndFlightHeight) {
  // Jittery throughout; the left arm swings fast over frames 40-49; the body is in the air with
  // a noisy height over frames 80-99.
  const BvhData take = figure(130, "0.0333333", [](int f) {
    Row r(CHANNELS, 0.0);
    for (int k = 0; k < 3; ++k) r[SPINE_CH + k] = 0.5 * noise(f, k);
    r[L_ARM + RZ] = 12.0 * std::clamp(f - 40, 0, 10);
    r[ROOT_Y] = (f >= 80 && f < 100 ? 40 : 0) + 0.3 * noise(f, 99);
    return r;
  });
  const SmoothResult r = smoothChannels(take, 100, nullptr);
  ASSERT_TRUE(r.changed);
  EXPECT_GT(r.protectedFrames, 0);
  // Punch frames and 0.1 s around them keep every rotation.
  for (int f = 37; f <= 53; ++f) {
    for (int c = SPINE_CH; c < CHANNELS; ++c)
      EXPECT_EQ(r.frames.at(f, c), take.frames.at(f, c)) << f;
  }
  // Flight frames keep their height; a planted stretch is smoothed.
  for (int f = 80; f < 100; ++f) EXPECT_EQ(r.frames.at(f, ROOT_Y), take.frames.at(f, ROOT_Y)) << f;
  int smoothed = 0;
  for (int f = 10; f < 30; ++f) smoothed += r.frames.at(f, ROOT_Y) != take.frames.at(f, ROOT_Y);
  EXPECT_GT(smoothed, 15);
}

TEST(SmoothChannels, ContactChangesAreHardBoundaries) {
  // The right foot lifts over frames 20-39 while the left stays down; the spine jitters.
  const BvhData take = figure(60, "0.0333333", [](int f) {
    Row r(CHANNELS, 0.0);
    if (f >= 20 && f < 40) {
      r[R_THIGH + RX] = -40;
      r[R_SHIN + RX] = 80;
    }
    for (int k = 0; k < 3; ++k) r[SPINE_CH + k] = 0.5 * noise(f, k);
    return r;
  });
  const std::optional<ContactsRecord> rec = detectContacts(take, nullptr);
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->spans[RIGHT].size(), 2u);
  const SmoothResult r = smoothChannels(take, 100, nullptr);
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(r.protectedFrames, 0);
  // The last frame of the first plant, the first of the second, and their neighbours in the
  // swing keep their rotations; frames inside the swing are smoothed.
  for (int f : {rec->spans[RIGHT][0][1], rec->spans[RIGHT][0][1] + 1, rec->spans[RIGHT][1][0] - 1,
                rec->spans[RIGHT][1][0]}) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(r.frames.at(f, SPINE_CH + k), take.frames.at(f, SPINE_CH + k)) << f;
  }
  EXPECT_NE(r.frames.at(30, SPINE_CH), take.frames.at(30, SPINE_CH));
}

TEST(SmoothChannels, PlantsOfAFootThatCannotBePutBackAreLeftAlone) {
  // The left leg has an extra joint in it, so the constraint cannot hold that foot: its plants
  // (the whole take, standing) are protected.
  BvhData take = variantFigure({.leftKneeTwist = true}, 40);
  const int spine = take.channelCount - 24;  // Spine, Head and the two arms come last
  for (std::size_t f = 0; f < take.frames.rows(); ++f)
    take.frames.row(f)[spine] = noise(static_cast<int>(f), 1);
  const SmoothResult r = smoothChannels(take, 100, nullptr);
  EXPECT_EQ(r.protectedFrames, 40);
  for (std::size_t f = 0; f < 40; ++f)
    EXPECT_EQ(r.frames.at(f, spine), take.frames.at(f, spine)) << f;
}

}  // namespace
}  // namespace takeforge
