// The ground curve on a figure whose mesh is one vertex at every joint: a stretch where the body
// would go through the floor raises the curve over that stretch with smooth ramps, instead of
// popping up frame by frame, and the envelope's hold and blur are counted in frames.
#include "ground.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "character_fixture.h"

namespace takeforge {
namespace {

TEST(Envelope, HoldsThePeakThenBlursIt) {
  // At 30 fps a 0.15 s hold is 5 frames each side and a 0.2 s blur 6 frames each side.
  std::vector<double> impulse(61, 0.0);
  impulse[30] = 1;
  const std::vector<double> held = envelope(impulse, 0.15, 0.2, 0, 30);
  for (int k = 0; k < 61; ++k) EXPECT_EQ(held[k], std::abs(k - 30) <= 5 ? 1 : 0) << k;
  const std::vector<double> blurred = envelope(impulse, 0.15, 0.2, 1, 30);
  EXPECT_NEAR(blurred[30], 11.0 / 13, 1e-12);
  EXPECT_NEAR(blurred[30 + 11], 1.0 / 13, 1e-12);
  EXPECT_EQ(blurred[30 + 12], 0);
  // Without a hold the signal is only blurred; a constant stays as it is.
  EXPECT_EQ(envelope(std::vector<double>(20, 0.25), 0, 0.15, 2, 30), std::vector<double>(20, 0.25));
}

TEST(GroundCurve, ABodyThroughTheFloorForASecondIsLiftedSmoothly) {
  Character c = fixture::characterOf(fixture::figure());
  constexpr int F = 120;
  constexpr double SUNK = 0.03;
  // Frames 40..69 hold the whole body 3 cm through the floor (as a kneel holds the knee).
  const PoseStep poseAt = [&c](int k) {
    restPose(c);
    if (k >= 40 && k < 70) moveBody(c, -SUNK);
  };
  const std::vector<float> curve =
      buildGroundCurve(c, F, 30, poseAt, [](int) { return std::nullopt; }, {});
  ASSERT_EQ(curve.size(), static_cast<std::size_t>(F));
  // The lift that covers the ramps' first frames reaches a little into the middle.
  EXPECT_NEAR(curve[55], SUNK, 0.002);
  EXPECT_NEAR(curve[5], 0, 1e-6);
  EXPECT_NEAR(curve[110], 0, 1e-6);
  double step = 0;
  for (int k = 1; k < F; ++k) step = std::max(step, double(std::abs(curve[k] - curve[k - 1])));
  // The lift ramps in and out over several frames.
  EXPECT_LT(step, SUNK / 4);
  // Placed as the viewport places it (the steady guard at the curve's value), the body stands on
  // the floor over the whole stretch, the guard adding at most a few millimetres of its own at
  // the stretch's first and last frames.
  for (int k = 40; k < 70; ++k) {
    poseAt(k);
    GuardContext ctx;
    ctx.dy = curve[k];
    const GuardResult placed = applyFloorGuard(c, 100.0, ctx);
    EXPECT_LT(placed.lift - curve[k], 0.005) << k;
    EXPECT_GT(lowestMeshY(c, std::nullopt, false), -1e-9) << k;
  }
}

}  // namespace
}  // namespace takeforge
