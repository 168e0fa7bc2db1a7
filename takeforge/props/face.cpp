/*
 * Samples a facial pose between keyed frames and recuts a key list to a frame range. Cutting goes
 * through sampling, so a range that starts between two keys opens on their blend. Both need the
 * keys sorted by frame.
 */
#include "face.h"

#include <algorithm>

namespace takeforge {

namespace {

FacePose mix(const FacePose& a, const FacePose& b, double u) {
  auto lerp = [u](double x, double y) { return x + (y - x) * u; };
  return {lerp(a.brows, b.brows), lerp(a.squint, b.squint), lerp(a.blink, b.blink),
          lerp(a.jaw, b.jaw), lerp(a.smile, b.smile)};
}

}  // namespace

std::optional<FacePose> sampleFaceKeys(const std::vector<FaceKey>& keys, double frame) {
  if (keys.empty()) return std::nullopt;
  auto right = std::lower_bound(keys.begin(), keys.end(), frame,
                                [](const FaceKey& key, double f) { return key.frame < f; });
  // Past the last key, that key becomes the right one and its pose is returned below.
  if (right == keys.end()) --right;
  const FaceKey& r = *right;
  const FaceKey& l = right == keys.begin() ? keys.front() : *(right - 1);
  // Equal frames mean both sides are the first key, which would otherwise divide by zero.
  if (frame >= static_cast<double>(r.frame) || l.frame == r.frame) return r.pose;
  // Keys at 10 and 20 sampled at 15 give 0.5.
  const double u = std::max(
      0.0, (frame - static_cast<double>(l.frame)) / static_cast<double>(r.frame - l.frame));
  return mix(l.pose, r.pose, u);
}

std::vector<FaceKey> faceKeysWithin(const std::vector<FaceKey>& keys, long long first,
                                    long long last) {
  std::vector<FaceKey> out;
  if (keys.empty()) return out;
  auto keyAt = [&](long long frame) {
    out.push_back({frame - first, *sampleFaceKeys(keys, static_cast<double>(frame))});
  };
  keyAt(first);
  for (const FaceKey& key : keys) {
    if (key.frame > first && key.frame < last) keyAt(key.frame);
  }
  if (last > first) keyAt(last);
  return out;
}

}  // namespace takeforge
