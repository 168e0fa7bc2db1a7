// The export panel's files: the text exports in one call each, and the character GLB and the
// Unity clip baked in slices on the viewport's frame, so that the page keeps painting while a
// long take is baked; the Unity importer package as a tar archive (the page compresses it).
#include <emscripten/bind.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"
#include "exports.h"
#include "frame.h"
#include "glb_export.h"
#include "unityanim.h"
#include "unitypkg.h"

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

long long whole(double value) { return static_cast<long long>(value); }

// A refused export throws a JS Error whose message is the one shown.

// {fileName, mime, text, message} of the take's trimmed frames as BVH at `speed`.
val exportBvhJs(const Take& take, const std::string& name, double in, double out, double speed) {
  return guarded<ExportRefused>(
      [&] { return fileToJs(exportBvhFile(*take.data(), name, whole(in), whole(out), speed)); });
}

val exportMirroredJs(const Take& take, const std::string& name, double in, double out,
                     double speed) {
  return guarded<ExportRefused>([&] {
    return fileToJs(exportMirroredFile(*take.data(), name, whole(in), whole(out), speed));
  });
}

val exportBlenderJs(const Take& take, const std::string& name, double in, double out) {
  return guarded<ExportRefused>(
      [&] { return fileToJs(exportBlenderFile(*take.data(), name, whole(in), whole(out))); });
}

val exportRangeJs(const Take& take, const std::string& name, double a, double b) {
  return guarded<ExportRefused>(
      [&] { return fileToJs(exportRangeFile(*take.data(), name, whole(a), whole(b))); });
}

// The frames {a, b} the GLB and Unity exports bake of IN..OUT, or a thrown Error with the refusal.
val bakeSpanJs(double frames, double in, double out) {
  return guarded<ExportRefused>([&] {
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

std::string textOf(const val& v) { return v.isString() ? utf8FromJs(v) : std::string(); }

std::optional<double> numberOf(const val& v) {
  if (!v.isNumber()) return std::nullopt;
  return v.as<double>();
}

// A bake of the take's rig onto the character on screen: the frames posed exactly as the viewport
// poses them (made from the same floor object as the frame call), each recorded by `record`.
class SlicedBake {
 public:
  SlicedBake(const FrameStage& stage, long long f0, long long f1,
             std::function<void(long long)> record)
      : frames_(startFrameBake(stage, f0, f1)), record_(std::move(record)) {}

  // Goes on for about `budgetMs`: first builds the ground curve, then poses and records frames
  // (at least one per call once the curve is there). True once every frame is recorded.
  bool step(double budgetMs) {
    return frames_.posed == frameBakeCount(frames_) ||
           stepFrameBake(frames_, record_, deadlineAfter(budgetMs));
  }

  double progress() const { return frameBakeProgress(frames_); }
  double frames() const { return static_cast<double>(frameBakeCount(frames_)); }
  // How far a ground curve being built has come (0..1), or null when none is being built.
  val groundProgress() const {
    const std::optional<double>& p = frames_.stage.groundProgress;
    return p ? val(*p) : val::null();
  }

 private:
  FrameBake frames_;
  std::function<void(long long)> record_;
};

FrameStage bakeStage(SourceRigHandle* rig, CharacterModel* character, bool inPlace,
                     const val& floor) {
  return stageOf(rig, character, nullptr, nullptr, inPlace, floor);
}

class GlbBakeJob {
 public:
  // options {f0, f1, frameTime, skeletonOnly, name}.
  GlbBakeJob(SourceRigHandle* rig, CharacterModel* character, bool inPlace, const val& floor,
             const val& options)
      : glb_(startGlbBake(*character->engineCharacter(), optionsOf(options))),
        frames_(bakeStage(rig, character, inPlace, floor), glb_.options.f0, glb_.options.f1,
                [this](long long) { recordGlbFrame(glb_); }) {}

  // Answers how far the sampling has come, 0..1.
  double step(double budgetMs) {
    if (done()) return 1;
    if (frames_.step(budgetMs)) file_ = finishGlbBake(glb_);
    return done() ? 1 : frames_.progress();
  }

  bool done() const { return !file_.empty(); }
  double frames() const { return frames_.frames(); }
  val groundProgress() const { return frames_.groundProgress(); }
  // The GLB file once done, as a Uint8Array of its own.
  val bytes() const {
    return val(emscripten::typed_memory_view(file_.size(), file_.data())).call<val>("slice");
  }

 private:
  static GlbExportOptions optionsOf(const val& options) {
    GlbExportOptions o;
    o.f0 = whole(options["f0"].as<double>());
    o.f1 = whole(options["f1"].as<double>());
    o.frameTime = options["frameTime"].as<double>();
    o.skeletonOnly = options["skeletonOnly"].as<bool>();
    o.name = options["name"].as<std::string>();
    return o;
  }

  GlbBake glb_;
  SlicedBake frames_;
  std::vector<std::uint8_t> file_;
};

// {clip, file, frames: [a, b], character, floor, stopFeetSliding, inPlace, recipe: {fixFeet,
// smooth, smoothStrength} or null, cleanLog: {pass id: {kind, text}} or null, loop}.
UnitySource unitySourceOf(const val& r) {
  UnitySource s;
  s.clip = textOf(r["clip"]);
  if (r["file"].isString()) s.file = utf8FromJs(r["file"]);
  s.f0 = whole(r["frames"][0].as<double>());
  s.f1 = whole(r["frames"][1].as<double>());
  s.character = textOf(r["character"]);
  s.floor = textOf(r["floor"]);
  s.stopFeetSliding = flagOf(r, "stopFeetSliding");
  s.inPlace = flagOf(r, "inPlace");
  if (present(r["recipe"])) s.recipe = recipeFromJs(r["recipe"]);
  const val log = r["cleanLog"];
  if (present(log)) {
    s.cleanLog.emplace();
    const val ids = val::global("Object").call<val>("keys", log);
    const auto count = ids["length"].as<unsigned>();
    for (unsigned i = 0; i < count; ++i) {
      const val report = log[ids[i]];
      PassReport entry;
      entry.kind = textOf(report["kind"]);
      entry.text = textOf(report["text"]);
      s.cleanLog->emplace_back(ids[i].as<std::string>(), std::move(entry));
    }
  }
  s.loop = flagOf(r, "loop");
  return s;
}

class UnityBakeJob {
 public:
  // options {f0, f1, frameTime, name, labels: [{label, f0, f1, t, t_end, note, origin, hand}],
  // contacts: [{foot, f0, f1}], source: the source record (unitySourceOf)}.
  UnityBakeJob(SourceRigHandle* rig, CharacterModel* character, bool inPlace, const val& floor,
               const val& options)
      : clip_(startUnityBake(*character->engineCharacter(), whole(options["f0"].as<double>()),
                             whole(options["f1"].as<double>()), optionsOf(options))),
        frames_(bakeStage(rig, character, inPlace, floor), clip_.f0, clip_.f0 + clip_.frames - 1,
                [this](long long) { recordUnityFrame(clip_); }) {}

  // Answers how far the baking has come, 0..1.
  double step(double budgetMs) {
    if (done()) return 1;
    if (frames_.step(budgetMs)) text_ = jsonText(finishUnityBake(clip_));
    return done() ? 1 : frames_.progress();
  }

  bool done() const { return !text_.empty(); }
  double frames() const { return frames_.frames(); }
  double labels() const { return static_cast<double>(clip_.options.labels.size()); }
  val groundProgress() const { return frames_.groundProgress(); }
  // The clip's JSON text once done.
  val text() const { return jsFromUtf8(text_); }

 private:
  static UnityBakeOptions optionsOf(const val& options) {
    UnityBakeOptions o;
    o.frameTime = options["frameTime"].as<double>();
    o.name = textOf(options["name"]);
    const val labels = options["labels"];
    const auto labelCount = present(labels) ? labels["length"].as<unsigned>() : 0u;
    for (unsigned i = 0; i < labelCount; ++i) {
      const val r = labels[i];
      o.labels.push_back({textOf(r["label"]), r["f0"].as<double>(), r["f1"].as<double>(),
                          numberOf(r["t"]), numberOf(r["t_end"]), textOf(r["note"]),
                          textOf(r["origin"]), textOf(r["hand"])});
    }
    const val contacts = options["contacts"];
    const auto contactCount = present(contacts) ? contacts["length"].as<unsigned>() : 0u;
    for (unsigned i = 0; i < contactCount; ++i) {
      const val c = contacts[i];
      o.contacts.push_back(
          {textOf(c["foot"]), whole(c["f0"].as<double>()), whole(c["f1"].as<double>())});
    }
    if (present(options["source"])) o.source = unitySourceOf(options["source"]);
    return o;
  }

  UnityBake clip_;
  SlicedBake frames_;
  std::string text_;
};

// The package's tar archive, as a Uint8Array of its own.
val unityPackageTarJs() {
  const std::vector<std::uint8_t> tar = buildUnityPackageTar();
  return val(emscripten::typed_memory_view(tar.size(), tar.data())).call<val>("slice");
}

std::string unityClipFileNameJs(const std::string& take, const std::string& character) {
  return unityClipFileName(take, character);
}

std::string unityClipMessageJs(double frames, const std::string& character, double labels) {
  return unityClipMessage(static_cast<long long>(frames), character,
                          static_cast<long long>(labels));
}

}  // namespace
}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_export) {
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

  emscripten::class_<UnityBakeJob>("UnityBake")
      .constructor<SourceRigHandle*, CharacterModel*, bool, const val&, const val&>(
          emscripten::allow_raw_pointers())
      .function("step", &UnityBakeJob::step)
      .property("done", &UnityBakeJob::done)
      .property("frames", &UnityBakeJob::frames)
      .property("labels", &UnityBakeJob::labels)
      .property("groundProgress", &UnityBakeJob::groundProgress)
      .function("text", &UnityBakeJob::text);
  emscripten::function("unityPackageTar", &unityPackageTarJs);
  emscripten::function("unityClipFileName", &unityClipFileNameJs);
  emscripten::function("unityClipMessage", &unityClipMessageJs);
  emscripten::function("unityPackageMessage", &takeforge::unityPackageMessage);
  emscripten::function(
      "unityPackageFileName", +[]() { return std::string(takeforge::UNITY_PACKAGE_FILE_NAME); });
}
