/*
 * Runs a bake as a resumable loop whose whole state sits in the FrameBake, so each call carries on
 * where the last one stopped. The ground curve has to be complete before the first frame is posed,
 * otherwise early frames would be grounded differently from later ones.
 */
#include "bake.h"

#include <stdexcept>

namespace takeforge {

FrameBake startFrameBake(const FrameStage& stage, long long f0, long long f1) {
  if (f1 < f0) throw std::invalid_argument("the last frame is before the first");
  FrameBake bake;
  bake.stage = stage;
  bake.f0 = f0;
  bake.f1 = f1;
  return bake;
}

bool stepFrameBake(FrameBake& bake, const std::function<void(long long)>& record,
                   Deadline deadline) {
  using Clock = std::chrono::steady_clock;
  if (!bake.groundBuilt) {
    // The floor budget is rewritten on each call: without a deadline the curve is built in one go.
    bake.stage.floor.budgetMs.reset();
    if (deadline) {
      const double left =
          std::chrono::duration<double, std::milli>(*deadline - Clock::now()).count();
      bake.stage.floor.budgetMs = left > 0 ? left : 0;
    }
    bake.groundBuilt = groundReady(bake.stage);
    // A curve finished just past the deadline still returns false, but groundBuilt stays set and
    // the next call starts posing.
    if (!bake.groundBuilt || (deadline && Clock::now() >= *deadline)) return false;
  }
  const long long count = frameBakeCount(bake);
  while (bake.posed < count) {
    const long long frame = bake.f0 + bake.posed;
    refreshFrame(bake.stage, frame);
    record(frame);
    ++bake.posed;
    if (deadline && Clock::now() >= *deadline) break;
  }
  return bake.posed == count;
}

double frameBakeProgress(const FrameBake& bake) {
  return static_cast<double>(bake.posed) / static_cast<double>(frameBakeCount(bake));
}

}  // namespace takeforge
