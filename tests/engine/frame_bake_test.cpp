// The bake of shown frames: every frame of the range posed in order exactly as the frame call
// poses it, whether the bake runs at once or in slices that each stop at once.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "bake.h"
#include "bake_fixture.h"
#include "refresh.h"
#include "retarget_bind.h"

namespace takeforge {
namespace {

using bakefixture::floorStage;
using bakefixture::standardFigure;
using bakefixture::walkRig;

// The world height of every bone, frame after frame, as the bake leaves the character when it
// records a frame.
struct Recorded {
  std::vector<long long> frames;
  std::vector<double> heights;
};

void record(Recorded& r, const Character& c, long long frame) {
  r.frames.push_back(frame);
  for (const CharacterBone& b : c.bones) r.heights.push_back(c.scene->nodes[b.obj].world[3].y);
}

TEST(FrameBake, EachFrameIsTheShownFrameAtOnceOrInSlices) {
  SourceRig rig = walkRig();
  Character shown = standardFigure();
  bindCharacter(shown, &rig);
  FrameStage view = floorStage(rig, shown);
  Recorded want;
  for (long long f = 30; f <= 45; ++f) {
    refreshFrame(view, f);
    record(want, shown, f);
  }

  for (const bool sliced : {false, true}) {
    Character c = standardFigure();
    bindCharacter(c, &rig);
    FrameBake bake = startFrameBake(floorStage(rig, c), 30, 45);
    Recorded got;
    const auto recordFrame = [&](long long f) { record(got, c, f); };
    int calls = 0;
    if (sliced) {
      // A deadline already gone: the ground curve is built a slice a call, then one frame a call.
      while (!stepFrameBake(bake, recordFrame, std::chrono::steady_clock::now())) {
        ASSERT_LT(++calls, 100000) << "the bake makes no progress";
        if (bake.groundBuilt) {
          EXPECT_EQ(got.frames.size(), static_cast<std::size_t>(bake.posed));
        }
      }
      EXPECT_GE(calls, 15) << "a call posed more than one frame past its deadline";
    } else {
      EXPECT_TRUE(stepFrameBake(bake, recordFrame));
    }
    EXPECT_EQ(got.frames, want.frames) << (sliced ? "sliced" : "at once");
    ASSERT_EQ(got.heights.size(), want.heights.size());
    for (std::size_t i = 0; i < want.heights.size(); ++i) {
      EXPECT_NEAR(got.heights[i], want.heights[i], 1e-9) << (sliced ? "sliced " : "") << i;
    }
    EXPECT_DOUBLE_EQ(frameBakeProgress(bake), 1);
  }
}

TEST(FrameBake, ALastFrameBeforeTheFirstIsRefused) {
  SourceRig rig = walkRig();
  Character c = standardFigure();
  bindCharacter(c, &rig);
  EXPECT_THROW(startFrameBake(floorStage(rig, c), 5, 4), std::invalid_argument);
}

}  // namespace
}  // namespace takeforge
