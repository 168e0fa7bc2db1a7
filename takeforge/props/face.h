// Face keys: a take's facial expression keyed at frames, blended linearly between keys, and cut
// to frame ranges when the take is trimmed, looped or split.
#pragma once

#include <optional>
#include <vector>

namespace takeforge {

// The five face controls, in percent: brows -100..100 (positive raises, negative lowers); squint,
// blink, jaw and smile 0..100. Sampled poses may hold fractions.
struct FacePose {
  double brows = 0;
  double squint = 0;
  double blink = 0;
  double jaw = 0;
  double smile = 0;
};

// A take's keys are sorted by frame, at most one per frame.
struct FaceKey {
  long long frame = 0;  // 0-based frame of the take
  FacePose pose;
};

// The pose at a frame: the first key's pose before it, the last key's after it, linear between;
// none without keys.
std::optional<FacePose> sampleFaceKeys(const std::vector<FaceKey>& keys, double frame);

// Keys for frames first..last, shifted to start at 0: one at each end of the range (one only when
// last <= first) and one at every key strictly inside it, each holding the pose sampled there, so
// the expression inside the range is unchanged. Empty without keys.
std::vector<FaceKey> faceKeysWithin(const std::vector<FaceKey>& keys, long long first,
                                    long long last);

}  // namespace takeforge
