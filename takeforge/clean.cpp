#include "clean.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>
#include <memory>
#include <vector>

#include "numbers.h"

namespace takeforge {

// The returned rig points at the take without owning it, so the take must outlive the rig. World
// transforms are updated again because they depend on the group scale set here.
SourceRig scaleOneSkeleton(const BvhData& take) {
  // The skeleton lives for one pass only, so it borrows the take instead of copying its frames.
  SourceRig skeleton =
      makeSourceRig(std::shared_ptr<const BvhData>(std::shared_ptr<const BvhData>(), &take));
  skeleton.group.scale = 1;
  updateWorld(skeleton);
  return skeleton;
}

// The vertical extent of the joints in frame 0, held to at least MIN_BODY_HEIGHT because callers
// divide by it. It leaves the rig posed at frame 0, and seamMetric relies on that.
double bodyHeight(SourceRig& skeleton) {
  poseSource(skeleton, 0, false);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const Vec3& p : skeleton.worldPos) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  return std::max(hi - lo, MIN_BODY_HEIGHT);
}

// Fades the last n rows into the first n, then drops the first n - 1 rows and the last one. With
// 100 rows and n = 10, rows 90 to 99 are blended and rows 9 to 98 kept, leaving 90 rows with 9
// reported as dropped. A clip that is too short returns an error and no frames.
LoopResult makeLoop(const BvhData& take, double blend) {
  LoopResult out;
  const FrameTable& src = take.frames;
  const long long count = static_cast<long long>(src.rows());
  if (count < MIN_LOOP_FRAMES) {
    out.error = "Clip too short to loop";
    return out;
  }
  double wanted = roundHalfUp(blend / take.frameTime);
  if (std::isnan(wanted)) wanted = 0;  // a blend that is no number blends the fewest frames
  // The blend is capped at a third of the clip, but the minimum is applied last and wins if the
  // two conflict.
  const long long n = static_cast<long long>(std::max(
      static_cast<double>(MIN_LOOP_BLEND), std::min(wanted, static_cast<double>(count / 3))));

  // The start, carried to where the blend begins, so the root keeps walking through the seam.
  const RootPosIdx root = rootPosIdx(take);
  auto travel = [&](int c) { return c < 0 ? 0.0 : src.at(count - n, c) - src.at(0, c); };
  const double offX = travel(root.x);
  const double offZ = travel(root.z);

  const std::vector<ChannelType> types = channelTypes(take);
  FrameTable blended = cloneFrames(src);
  for (long long k = 0; k < n; ++k) {
    const std::size_t f = static_cast<std::size_t>(count - n + k);
    // The weight runs from 0 on the first blended row to 1 on the last, so the blend starts on the
    // take's own end and finishes on its start.
    const double w = smoothstep(static_cast<double>(k) / static_cast<double>(n - 1));
    double* row = blended.row(f);
    const double* start = src.row(static_cast<std::size_t>(k));
    // Rows may differ in length, so only columns present in both rows and in the channel types are
    // blended.
    const int width = static_cast<int>(
        std::min({blended.rowSize(f), src.rowSize(static_cast<std::size_t>(k)), types.size()}));
    for (int c = 0; c < width; ++c) {
      const double a = row[c];
      const double b = start[c] + (c == root.x ? offX : c == root.z ? offZ : 0.0);
      // Angles turn the short way; the result may leave [-180, 180) and is kept as it is.
      row[c] = types[c].pos ? a + w * (b - a) : a + w * wrap180(b - a);
    }
  }

  // The last blended row repeats row n - 1 shifted by the travel, so the loop runs from row
  // n - 1 up to the row before it.
  for (long long r = n - 1; r <= count - 2; ++r) {
    const std::size_t at = static_cast<std::size_t>(r);
    out.frames.appendRow(blended.row(at), blended.rowSize(at));
  }

  // Start the loop on the take's starting floor position; height stays as it is.
  for (int c : {root.x, root.z}) {
    if (c < 0) continue;
    // Read once before the loop, because the first pass changes row 0 itself.
    const double shift = out.frames.at(0, c) - src.at(0, c);
    for (std::size_t r = 0; r < out.frames.rows(); ++r) out.frames.row(r)[c] -= shift;
  }

  out.blend = static_cast<int>(n);
  out.dropped = static_cast<int>(n - 1);
  return out;
}

// On failure only the error is filled in.
LoopedTake loopTake(const BvhData& take, double blend) {
  const LoopResult loop = makeLoop(take, blend);
  LoopedTake out;
  out.error = loop.error;
  if (!loop.error.empty()) return out;
  out.take = rebuildWithFrames(take, loop.frames);
  out.blend = loop.blend;
  out.dropped = loop.dropped;
  return out;
}

// Mean distance between matching joints in the last and first frames, as a fraction of body
// height: an average gap of 0.034 at height 1.7 gives 0.02. The horizontal travel of node 0 is
// removed first, so walking forward costs nothing while a change in height does.
double seamMetric(const BvhData& take) {
  SourceRig skeleton = scaleOneSkeleton(take);
  const double height = bodyHeight(skeleton);
  // Must be a copy, since posing the last frame overwrites the rig's positions. It holds frame 0
  // because bodyHeight has just posed it.
  const std::vector<Vec3> first = skeleton.worldPos;
  if (first.empty()) return 0;
  poseSource(skeleton, static_cast<long long>(take.frames.rows()) - 1, false);
  const std::vector<Vec3>& last = skeleton.worldPos;
  const Vec3 travel(last[0].x - first[0].x, 0, last[0].z - first[0].z);
  double sum = 0;
  for (std::size_t i = 0; i < first.size(); ++i) sum += glm::length(last[i] - travel - first[i]);
  return sum / static_cast<double>(first.size()) / height;
}

}  // namespace takeforge
