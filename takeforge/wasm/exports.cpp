// The export panel's files: the text exports in one call each, and the character GLB baked in
// slices so that the page keeps painting while a long take is baked.
#include "exports.h"

#include <emscripten/bind.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "characters.h"
#include "convert.h"
#include "glb_export.h"
#include "refresh.h"
#include "stage.h"
#include "takes.h"

namespace takeforge::wasm {
namespace {

val fileToJs(const ExportedFile& file) {
  val out = val::object();
  out.set("fileName", file.fileName);
  out.set("mime", file.mime);
  out.set("text", jsFromUtf8(file.text));
  out.set("message", file.message);
  return out;
}

// A refused export throws a JS Error whose message is the one shown. The error is made inside
// the catch and thrown after it, so that no C++ object is left to unwind when it leaves.
template <typename Export>
val refusedAsError(Export&& run) {
  val error = val::undefined();
  try {
    return run();
  } catch (const ExportRefused& e) {
    error = val::global("Error").new_(std::string(e.what()));
  }
  error.throw_();
}

long long whole(double value) { return static_cast<long long>(value); }

// {fileName, mime, text, message} of the take's trimmed frames as BVH at `speed`.
val exportBvhJs(const Take& take, const std::string& name, double in, double out, double speed) {
  return refusedAsError(
      [&] { return fileToJs(exportBvhFile(*take.data(), name, whole(in), whole(out), speed)); });
}

val exportMirroredJs(const Take& take, const std::string& name, double in, double out,
                     double speed) {
  return refusedAsError([&] {
    return fileToJs(exportMirroredFile(*take.data(), name, whole(in), whole(out), speed));
  });
}

val exportBlenderJs(const Take& take, const std::string& name, double in, double out) {
  return refusedAsError(
      [&] { return fileToJs(exportBlenderFile(*take.data(), name, whole(in), whole(out))); });
}

val exportRangeJs(const Take& take, const std::string& name, double a, double b) {
  return refusedAsError(
      [&] { return fileToJs(exportRangeFile(*take.data(), name, whole(a), whole(b))); });
}

// The frames {a, b} the GLB and Unity exports bake of IN..OUT, or a thrown Error with the refusal.
val bakeSpanJs(double frames, double in, double out) {
  return refusedAsError([&] {
    const TrimSpan span = bakeSpan(whole(frames), whole(in), whole(out));
    val result = val::object();
    result.set("a", static_cast<double>(span.a));
    result.set("b", static_cast<double>(span.b));
    return result;
  });
}

std::string glbFileNameJs(const std::string& takeName, const std::string& characterName) {
  return glbFileName(takeName, characterName);
}

std::string glbMessageJs(double frames, const std::string& characterName) {
  return glbMessage(whole(frames), characterName);
}

// A GLB bake of the take's rig onto the character on screen, each frame run through the steps
// the viewport runs (made from the same floor object as the frame call).
class GlbBakeJob {
 public:
  // options {f0, f1, frameTime, skeletonOnly, name}.
  GlbBakeJob(SourceRigHandle* rig, CharacterModel* character, bool inPlace, const val& floor,
             const val& options)
      : stage_(rig, character, inPlace, floor),
        bake_(startGlbBake(*stage_.stage().character, *stage_.stage().rig, noAdjust_,
                           optionsOf(options))) {}

  // Goes on for about `budgetMs`: first builds the ground curve, then samples frames (at least
  // one per call once the curve is there). Answers how far the sampling has come, 0..1.
  double step(double budgetMs) {
    if (done()) return 1;
    const Clock::time_point deadline = after(budgetMs);
    if (!stage_.groundBuilt(deadline) || Clock::now() >= deadline) return progress();
    if (stepGlbBake(bake_, deadline)) file_ = finishGlbBake(bake_);
    return progress();
  }

  bool done() const { return !file_.empty(); }
  double frames() const { return static_cast<double>(bake_.frames); }
  val groundProgress() const { return stage_.groundProgress(); }
  // The GLB file once done, as a Uint8Array of its own.
  val bytes() const {
    return val(emscripten::typed_memory_view(file_.size(), file_.data())).call<val>("slice");
  }

 private:
  GlbExportOptions optionsOf(const val& options) {
    GlbExportOptions o;
    o.f0 = whole(options["f0"].as<double>());
    o.f1 = whole(options["f1"].as<double>());
    o.frameTime = options["frameTime"].as<double>();
    o.inPlace = stage_.stage().inPlace;
    o.skeletonOnly = options["skeletonOnly"].as<bool>();
    o.name = options["name"].as<std::string>();
    o.ground = [this](Character&, long long frame) { settleCharacter(stage_.stage(), frame); };
    return o;
  }

  double progress() const {
    if (done()) return 1;
    return bake_.frames > 0 ? static_cast<double>(bake_.sampled) / bake_.frames : 0;
  }

  const PoseAdjust noAdjust_{};
  BakeStage stage_;
  GlbBake bake_;
  std::vector<std::uint8_t> file_;
};

}  // namespace
}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_exports) {
  using namespace takeforge::wasm;
  emscripten::function("exportBvh", &exportBvhJs);
  emscripten::function("exportMirrored", &exportMirroredJs);
  emscripten::function("exportBlender", &exportBlenderJs);
  emscripten::function("exportRange", &exportRangeJs);
  emscripten::function("bakeSpan", &bakeSpanJs);
  emscripten::function("glbFileName", &glbFileNameJs);
  emscripten::function("glbMessage", &glbMessageJs);
  emscripten::class_<GlbBakeJob>("GlbBake")
      .constructor<SourceRigHandle*, CharacterModel*, bool, const val&, const val&>(
          emscripten::allow_raw_pointers())
      .function("step", &GlbBakeJob::step)
      .property("done", &GlbBakeJob::done)
      .property("frames", &GlbBakeJob::frames)
      .property("groundProgress", &GlbBakeJob::groundProgress)
      .function("bytes", &GlbBakeJob::bytes);
}
