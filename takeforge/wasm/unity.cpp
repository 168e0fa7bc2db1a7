// The Unity exports: the clip baked in slices on the viewport's frame, and the importer package
// as a tar archive (the page compresses it).
#include <emscripten/bind.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"
#include "exports.h"
#include "stage.h"
#include "unityanim.h"
#include "unitypkg.h"

namespace takeforge::wasm {
namespace {

std::string textOf(const val& v) { return v.isString() ? utf8FromJs(v) : std::string(); }

std::optional<double> numberOf(const val& v) {
  if (!v.isNumber()) return std::nullopt;
  return v.as<double>();
}

// A Unity clip baked from the take's rig on the character on screen, each frame exactly the
// viewport's frame (source posed, retargeted, foot plant, floor steps).
class UnityBakeJob {
 public:
  // options {f0, f1, frameTime, name, labels: [{label, f0, f1, t, t_end, note, origin, hand}],
  // contacts: [{foot, f0, f1}], source: the source record as JSON text}.
  UnityBakeJob(SourceRigHandle* rig, CharacterModel* character, bool inPlace, const val& floor,
               const val& options)
      : stage_(rig, character, inPlace, floor),
        bake_(startUnityBake(
            *stage_.stage().character, static_cast<long long>(options["f0"].as<double>()),
            static_cast<long long>(options["f1"].as<double>()), optionsOf(options))) {}

  // Goes on for about `budgetMs`: first builds the ground curve, then bakes frames (at least one
  // per call once the curve is there). Answers how far the baking has come, 0..1.
  double step(double budgetMs) {
    if (done()) return 1;
    const Clock::time_point deadline = after(budgetMs);
    if (!stage_.groundBuilt(deadline) || Clock::now() >= deadline) return progress();
    FrameStage& stage = stage_.stage();
    const bool finished = stepUnityBake(
        bake_, [&stage](long long frame) { takeforge::refreshFrame(stage, frame); }, deadline);
    if (finished) text_ = jsonText(finishUnityBake(bake_));
    return progress();
  }

  bool done() const { return !text_.empty(); }
  double frames() const { return static_cast<double>(bake_.frames); }
  double labels() const { return static_cast<double>(bake_.options.labels.size()); }
  val groundProgress() const { return stage_.groundProgress(); }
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
      o.contacts.push_back({textOf(c["foot"]), static_cast<long long>(c["f0"].as<double>()),
                            static_cast<long long>(c["f1"].as<double>())});
    }
    const std::string source = textOf(options["source"]);
    if (!source.empty()) o.source = nlohmann::ordered_json::parse(source);
    return o;
  }

  double progress() const {
    if (done()) return 1;
    return bake_.frames > 0 ? static_cast<double>(bake_.sampled) / bake_.frames : 0;
  }

  BakeStage stage_;
  UnityBake bake_;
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

EMSCRIPTEN_BINDINGS(takeforge_unity) {
  using namespace takeforge::wasm;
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
