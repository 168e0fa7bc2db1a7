// The character GLB export: a frame range of a take baked onto the character and written as one
// GLB file. The full file is the character's own GLB with one animation added; the minimal file
// (built-in figures, or the skeleton only) holds the bones, a skin and one invisible triangle.
//
// A bake runs in steps so that a long take can be baked between painted frames; exportGLB runs
// one to the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "character.h"
#include "retarget.h"
#include "source_rig.h"

namespace takeforge {

// Morph weights for one mesh node of the character's GLB: F × n values, frame-major, n the morph
// target count of the node's mesh.
struct FaceTrack {
  int node = -1;
  std::vector<float> values;
};

struct GlbExportOptions {
  long long f0 = 0;  // first and last source frame, inclusive
  long long f1 = 0;
  double frameTime = 1.0 / 30;
  bool inPlace = false;
  bool skeletonOnly = false;          // the minimal file even for a character from a GLB
  std::vector<FaceTrack> faceTracks;  // full file only
  // Run on the character at each source frame after retargeting: what the viewport does next.
  std::function<void(Character&, long long)> ground;
  bool floorLock = false;  // without a ground step: the retarget's floor lock
  std::string name;        // the animation's; "retargeted" when empty
};

// A face track that does not fit its mesh; what() is the message shown.
class GlbExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bake under way. The character, rig and adjustments are borrowed and must outlive it.
struct GlbBake {
  Character* character = nullptr;
  SourceRig* rig = nullptr;
  const PoseAdjust* adjust = nullptr;
  GlbExportOptions options;
  long long frames = 0;   // F
  long long sampled = 0;  // samples taken so far
  // Preallocated for every sample: F times; per bone F translations, then F rotations (x, y, z, w).
  std::vector<float> times;
  std::vector<float> translations;
  std::vector<float> rotations;
};

// Checks the options (f0 ≤ f1, face tracks that fit) and readies the arrays. Throws
// GlbExportError for a face track that does not fit, std::invalid_argument for an empty range.
GlbBake startGlbBake(Character& character, SourceRig& rig, const PoseAdjust& adjust,
                     GlbExportOptions options);

// Samples frames until all are taken or the deadline passes (at least one frame per call); true
// when all are taken.
bool stepGlbBake(GlbBake& bake,
                 std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The GLB file of a finished bake.
std::vector<std::uint8_t> finishGlbBake(GlbBake& bake);

// The whole export in one call. Leaves the character posed at f1; the caller re-poses the view.
std::vector<std::uint8_t> exportGLB(Character& character, SourceRig& rig, const PoseAdjust& adjust,
                                    GlbExportOptions options);

}  // namespace takeforge
