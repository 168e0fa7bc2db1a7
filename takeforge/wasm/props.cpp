// Face keys as the studio holds them: [{frame, pose: {brows, squint, blink, jaw, smile}}].
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <utility>
#include <vector>

#include "face.h"

namespace takeforge::wasm {
namespace {

using emscripten::val;

// Reading and writing both walk this table, so a field added here travels in both directions under
// one name, and one left out is dropped from the keys handed back.
constexpr std::pair<const char*, double FacePose::*> FACE_FIELDS[] = {
    {"brows", &FacePose::brows}, {"squint", &FacePose::squint}, {"blink", &FacePose::blink},
    {"jaw", &FacePose::jaw},     {"smile", &FacePose::smile},
};

std::vector<FaceKey> faceKeysFromJs(const val& keys) {
  std::vector<FaceKey> out;
  const std::size_t n = keys["length"].as<std::size_t>();
  for (std::size_t i = 0; i < n; ++i) {
    const val key = keys[i];
    FaceKey k;
    // The cast drops the fraction toward zero: 12.7 becomes 12 and -0.5 becomes 0.
    k.frame = static_cast<long long>(key["frame"].as<double>());
    const val pose = key["pose"];
    for (const auto& [name, field] : FACE_FIELDS) {
      const val v = pose[name];
      // A field that is missing or not a number counts as 0, but the pose itself has to be there
      // to be indexed.
      k.pose.*field = v.isNumber() ? v.as<double>() : 0;
    }
    out.push_back(k);
  }
  return out;
}

val faceKeysWithin(const val& keys, double first, double last) {
  val out = val::array();
  // The qualifier is needed: unqualified, the name would find this wrapper first. The bounds are
  // cut like the frames, so 10.9 is passed as 10.
  for (const FaceKey& k : takeforge::faceKeysWithin(
           faceKeysFromJs(keys), static_cast<long long>(first), static_cast<long long>(last))) {
    val pose = val::object();
    for (const auto& [name, field] : FACE_FIELDS) pose.set(name, k.pose.*field);
    val key = val::object();
    // Goes out as a double so that script gets a plain number, not a 64-bit integer.
    key.set("frame", static_cast<double>(k.frame));
    key.set("pose", pose);
    out.call<void>("push", key);
  }
  return out;
}

}  // namespace
}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_face) {
  emscripten::function("faceKeysWithin", &takeforge::wasm::faceKeysWithin);
}
