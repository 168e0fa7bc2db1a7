// The character GLB export: a frame range of a take baked onto the character and written as one
// GLB file. The full file is the character's own GLB with one animation added; the minimal file
// (built-in figures, or the skeleton only) holds the bones, a skin and one invisible triangle.
//
// The bake records the frames a FrameBake poses; exportGLB poses and records a whole range.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bake.h"
#include "character.h"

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
  bool skeletonOnly = false;          // the minimal file even for a character from a GLB
  std::vector<FaceTrack> faceTracks;  // full file only
  std::string name;                   // the animation's; "retargeted" when empty
};

// A face track that does not fit its mesh; what() is the message shown.
class GlbExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bake under way. The character is borrowed and must outlive it.
struct GlbBake {
  const Character* character = nullptr;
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
GlbBake startGlbBake(const Character& character, GlbExportOptions options);

// Samples the character's pose as the bake's next frame.
void recordGlbFrame(GlbBake& bake);

// The GLB file of a finished bake.
std::vector<std::uint8_t> finishGlbBake(GlbBake& bake);

// The whole export in one call: frames f0..f1 posed on the stage as the viewport shows them and
// recorded. Leaves the stage's character posed at f1; the caller re-poses the view.
std::vector<std::uint8_t> exportGLB(const FrameStage& stage, GlbExportOptions options);

}  // namespace takeforge
