/*
 * Smooths a take by replacing each joint rotation with a weighted mean of its neighbours in time,
 * then smoothing the root's height. Frames are first split into runs with the same planted feet
 * and the same protection, and no rotation mean reaches across a run's edge. Both smoothings read
 * the unchanged take and write to a copy of its rows. The foot constraint must come after them,
 * because it corrects the legs for what they moved. Protected frames are settled last, and the
 * copy is then compared with the take.
 */
#include "clean_smooth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace takeforge {
namespace {

// Limit in frames on each side of the kernel. Three sigmas reach it at full strength and 120 fps,
// where sigma is 10; wider kernels have their tails cut off.
constexpr int MAX_SMOOTH_RADIUS = 30;
// Runs ease in and out over this many seconds, so a run's edge keeps its pose.
constexpr double EDGE_SECONDS = 0.06;
// Pelvis height reaches full smoothing this many seconds inside a planted stretch.
constexpr double GROUNDED_SECONDS = 0.1;

// Ignores case, so "Yposition" and "YPOSITION" both match. The cast to unsigned char is needed
// because tolower is undefined for negative values other than EOF.
bool namedYposition(const std::string& channel) {
  std::string lower = channel;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "yposition";
}

// The root's Y position channel's index in a row, or -1.
int rootYChannel(const BvhData& take) {
  if (take.nodes.empty()) return -1;
  const BvhNode& root = take.root();
  for (std::size_t c = 0; c < root.channels.size(); ++c) {
    if (namedYposition(root.channels[c])) return root.channelStart + static_cast<int>(c);
  }
  return -1;
}

// The joints that have rotation layouts, with each one's local rotation at every frame.
struct RotationTracks {
  // The three vectors run in parallel: entry j of each belongs to the same joint, and nodes[j] is
  // that joint's index in the take.
  std::vector<int> nodes;
  std::vector<RotationLayout> layouts;
  std::vector<std::vector<Quat>> q;  // [joint][frame]
};

RotationTracks readRotationTracks(const BvhData& take) {
  RotationTracks out;
  for (std::size_t i = 0; i < take.nodes.size(); ++i) {
    if (const auto layout = sourceRotationChannels(take.nodes[i])) {
      out.nodes.push_back(static_cast<int>(i));
      out.layouts.push_back(*layout);
    }
  }
  const int count = static_cast<int>(take.frames.rows());
  out.q.assign(out.nodes.size(), std::vector<Quat>(static_cast<std::size_t>(count)));
  SourceRig skeleton = scaleOneSkeleton(take);
  // One skeleton is posed again for every frame, so the local rotations must be copied out before
  // the next pose replaces them.
  for (int f = 0; f < count; ++f) {
    poseSource(skeleton, f, false);
    for (std::size_t j = 0; j < out.nodes.size(); ++j)
      out.q[j][f] = skeleton.localRot[out.nodes[j]];
  }
  return out;
}

}  // namespace

SmoothResult smoothChannels(const BvhData& take, double strengthPct, const PlantEdits* edits) {
  SmoothResult out;
  const double ft = take.frameTime;
  const int count = static_cast<int>(take.frames.rows());
  // Sigma is set in seconds and converted to frames: full strength is 2.5 frames at 30 fps and 10
  // at 120 fps, so the smoothing lasts equally long at either rate.
  const double full = FULL_SMOOTH_FRAMES_AT_30 * (1.0 / 30) / ft;
  const double sigma = std::clamp(strengthPct, 0.0, 100.0) / 100 * full;
  out.sigma = sigma;
  // The 20 is MIN_SMOOTH_SIGMA times 100 percent. At 30 fps, 20 / 2.5 gives 8 percent; the tiny
  // subtraction stops a rounding error from lifting that to 9.
  const double least = std::ceil(20 / full - 1e-9);
  out.minPct = std::isfinite(least) ? static_cast<int>(std::clamp(least, 1.0, 1e9)) : 1;
  out.frames = cloneFrames(take.frames);
  // A zero frame time gives an infinite or NaN sigma and a negative one a sigma of at most zero,
  // so both leave here with the copied rows untouched. The sigma and minPct fields are already set
  // for the caller.
  if (!std::isfinite(sigma) || sigma < MIN_SMOOTH_SIGMA || count < 5) return out;

  out.ran = true;
  out.rad = static_cast<int>(std::min<double>(MAX_SMOOTH_RADIUS, std::ceil(3 * sigma)));
  const int rad = out.rad;
  const std::optional<ContactsRecord> rec = detectContacts(take, edits);
  FrameMask protect = sourceActionProtection(take, rec ? &*rec : nullptr);
  const std::vector<LegChain> legs = sourceLegs(scaleOneSkeleton(take));
  PerSide<bool> supported{false, false};
  for (const LegChain& leg : legs) supported[leg.side] = true;
  // One bit per side, set while that foot is planted. Zero means neither foot is down, and any
  // change of value starts a new run.
  std::vector<int> state(static_cast<std::size_t>(count), 0);
  if (rec) {
    for (int side : {LEFT, RIGHT}) {
      for (const FrameSpan& plant : rec->spans[side]) {
        for (int f = plant[0]; f <= plant[1]; ++f) {
          state[f] |= 1 << side;
          // A foot the constraint cannot put back must not be smoothed during its plants.
          if (!supported[side]) protect[f] = 1;
        }
      }
    }
  }

  // The weights are not normalized here: the rotation sum is normalized as a quaternion, and the
  // height sum is divided by the weights it used.
  std::vector<double> kernel(static_cast<std::size_t>(rad + 1));
  for (int d = 0; d <= rad; ++d) kernel[d] = std::exp(-(d * d) / (2 * sigma * sigma));

  const RotationTracks tracks = readRotationTracks(take);
  const int edge = static_cast<int>(std::max(1.0, std::ceil(EDGE_SECONDS / ft)));
  for (int a = 0; a < count;) {
    int b = a;
    while (b + 1 < count && state[b + 1] == state[a] && protect[b + 1] == protect[a]) ++b;
    // The loop below skips the run's first and last frame, so a run needs at least three frames to
    // have anything to smooth.
    if (!protect[a] && b - a >= 2) {
      for (int f = a + 1; f < b; ++f) {
        // With an edge of 2 frames, as at 30 fps, a run from 10 to 20 gives frame 11 a value of
        // 0.5 and frames 12 to 18 the full 1.
        const double e =
            std::min({1.0, static_cast<double>(f - a) / edge, static_cast<double>(b - f) / edge});
        const double blend = smoothstep(e);
        double* row = out.frames.row(static_cast<std::size_t>(f));
        for (std::size_t j = 0; j < tracks.nodes.size(); ++j) {
          const std::vector<Quat>& q = tracks.q[j];
          const Quat q0 = q[f];
          Quat sum(0, 0, 0, 0);
          for (int g = std::max(a, f - rad); g <= std::min(b, f + rad); ++g) {
            const double w = kernel[std::abs(g - f)];
            // A quaternion and its negative are the same rotation, so neighbours are flipped to
            // the side of q0. Otherwise equal poses could cancel; with the flip, the sum always
            // keeps at least q0's own share.
            const double sign = glm::dot(q[g], q0) < 0 ? -w : w;
            sum.w += q[g].w * sign;
            sum.x += q[g].x * sign;
            sum.y += q[g].y * sign;
            sum.z += q[g].z * sign;
          }
          const Quat mean = glm::normalize(sum);
          writeSourceRotation(tracks.layouts[j], blend < 1 ? glm::slerp(q0, mean, blend) : mean,
                              row);
        }
      }
    }
    a = b + 1;
  }

  const int rootY = rootYChannel(take);
  if (rootY >= 0) {
    const int grounded = static_cast<int>(std::max(1.0, std::floor(GROUNDED_SECONDS / ft + 0.5)));
    for (int f = 0; f < count; ++f) {
      double wg = 1;
      if (rec) {
        // Distance to the closest frame with no foot planted, searched up to the ramp's length.
        // Frames outside the take don't count, so a plant at the very start is not treated as a
        // landing.
        int nearest = -1;
        for (int d = 0; d <= grounded && nearest < 0; ++d) {
          if ((f - d >= 0 && state[f - d] == 0) || (f + d < count && state[f + d] == 0))
            nearest = d;
        }
        // Airborne frames get 0 and keep their height exactly, which preserves jumps. At 30 fps
        // the ramp is 3 frames, so the first frame after a landing gets 1/3 before easing.
        const double x = nearest < 0 ? 1.0 : std::min(1.0, static_cast<double>(nearest) / grounded);
        wg = smoothstep(x);
      }
      double sum = 0, weights = 0;
      // Unlike the rotations, this window crosses run edges and is cut only at the take's ends;
      // dividing by the summed weights makes up for the part cut off.
      for (int g = std::max(0, f - rad); g <= std::min(count - 1, f + rad); ++g) {
        sum += take.frames.at(static_cast<std::size_t>(g), static_cast<std::size_t>(rootY)) *
               kernel[std::abs(g - f)];
        weights += kernel[std::abs(g - f)];
      }
      const double ys =
          take.frames.at(static_cast<std::size_t>(f), static_cast<std::size_t>(rootY));
      out.frames.row(static_cast<std::size_t>(f))[rootY] = ys + (sum / weights - ys) * wg;
    }
  }

  if (rec) {
    // The cast assigns only the base part, so the fields already filled in, such as sigma and ran,
    // survive.
    static_cast<ConstraintResult&>(out) = constrainSourceFeet(take, out.frames, *rec, false);
  }

  // Protected frames keep the take's pose; with a smoothed pelvis height, the legs that the
  // constraint solved keep their new rotations so that the feet still meet the floor. Rotation
  // smoothing never touched these frames, so only the pelvis height and the leg channels can
  // differ from the take there.
  std::vector<int> restore;
  // Without a height channel the list holds the leg channels, and protected frames get them back
  // from the take. With one, it stays empty and the loop below only counts.
  if (rootY < 0) {
    for (const LegChain& leg : legs) {
      for (const RotationLayout& layout : leg.rotations) {
        for (const RotationChannel& ch : layout.channels) restore.push_back(ch.index);
      }
    }
  }
  for (int f = 0; f < count; ++f) {
    if (!protect[f]) continue;
    ++out.protectedFrames;
    const std::size_t r = static_cast<std::size_t>(f);
    for (int c : restore) out.frames.row(r)[c] = take.frames.at(r, static_cast<std::size_t>(c));
  }

  out.changed = framesChanged(take.frames, out.frames);
  if (rec) out.contacts = rec->spans;
  return out;
}

}  // namespace takeforge
