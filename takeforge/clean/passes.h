// The clean-up passes as one registry, and the recipe: how a take keeps its clean-up as its
// first-loaded frames plus the passes and edits replayed on them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bvh.h"
#include "clean.h"
#include "clean_feet.h"
#include "clean_smooth.h"

namespace takeforge {

enum class PassStage { Clip, Character };

struct PassStrength {
  std::string_view unit;
  double min, max, step, def;
};

struct PassInfo {
  std::string_view id;
  std::string_view label;
  PassStage stage;
  int order;  // place in the pipeline
  bool defaultOn;
  std::optional<PassStrength> strength;
};

inline constexpr std::array<PassInfo, 6> PASSES = {{
    {"fixFeet", "Fix feet", PassStage::Clip, 30, false, std::nullopt},
    {"smooth", "Smooth", PassStage::Clip, 60, false, PassStrength{"%", 0, 100, 1, 30}},
    {"makeLoop", "Make loop", PassStage::Clip, 80, false, PassStrength{"s", 0.1, 1, 0.05, 0.35}},
    {"footPlant", "Hold planted feet (character)", PassStage::Character, 95, true,
     PassStrength{"%", 0, 100, 5, 100}},
    {"floorGuard", "Floor guard", PassStage::Character, 100, true,
     PassStrength{"%", 0, 100, 5, 100}},
    {"solePin", "Planted soles on the floor", PassStage::Character, 105, true,
     PassStrength{"%", 0, 100, 5, 100}},
}};

// The registry entry; throws std::invalid_argument "unknown cleaning pass: {id}".
const PassInfo& passById(std::string_view id);

struct PassContext {
  const PlantEdits* contactEdits = nullptr;
};

using ClipPassResult = std::variant<FixResult, SmoothResult, LoopResult>;

// Runs a clip pass at the strength given, or at its default. A character pass is run per frame
// by the refresh chain, never on a take: asking for one here throws std::invalid_argument.
ClipPassResult runPass(std::string_view id, const BvhData& take, std::optional<double> strength,
                       const PassContext& context);

// The take rebuilt with new rows, in the text form every edit goes through.
BvhData framesToData(const BvhData& take, const FrameTable& rows);
BvhData framesToData(const BvhData& take, FrameTable&& rows);

// Which recipe passes are on.
struct Recipe {
  bool fixFeet = false;
  bool smooth = false;
  double smoothStrength = SMOOTH_DEFAULT_PCT;
};

// An edit replayed after the recipe passes, in the order it was made.
struct PostOp {
  std::string op;  // "makeLoop", "retime", "correct"; any other leaves the take as it is
  double blend = LOOP_BLEND_SECONDS;             // makeLoop
  std::optional<std::array<long long, 2>> crop;  // makeLoop: [IN, OUT] cut first
  double k = 1;                                  // retime
};

struct PassReport {
  std::string kind;  // "changed", "none" or "error"
  std::string text;
  bool failed = false;
};

struct RecipeResult {
  BvhData data;
  std::optional<PerSide<Spans>> contacts;
  std::optional<PassReport> fixFeet;  // none when the pass is off
  std::optional<PassReport> smooth;
  // The passes' own results, for callers that report more than the text (their rows dropped).
  std::optional<FixResult> fix;
  std::optional<SmoothResult> smoothed;
};

// Fix feet, then smoothing, then the post-operations, all replayed from the base.
RecipeResult computeRecipe(const BvhData& base, const Recipe& recipe,
                           const std::vector<PostOp>& post, const PlantEdits* edits);

}  // namespace takeforge
