/*
 * Carries texts, bytes, bone names and settings between JavaScript values and the engine's C++
 * types. Large texts pass through the browser's TextEncoder or TextDecoder and one bulk copy over
 * a typed view of wasm memory. Each view is used up inside the function that makes it, before the
 * memory can grow under it. Missing settings fall back to defaults, and the one binding registered
 * here lets script read the message of a C++ exception it has caught.
 */
#include "convert.h"

#include <emscripten/bind.h>
#include <unwind.h>

#include <cmath>
#include <cstdio>
#include <exception>

namespace takeforge::wasm {

val utf8BytesOf(const val& text) {
  return text.typeOf().as<std::string>() == "string"
             ? val::global("TextEncoder").new_().call<val>("encode", text)
             : text;
}

std::string utf8FromJs(const val& text) {
  val bytes = utf8BytesOf(text);
  // The string gets its full size before the view is made: the allocation may grow wasm memory,
  // which would detach a view made earlier.
  std::string out(bytes["length"].as<std::size_t>(), '\0');
  val(emscripten::typed_memory_view(out.size(), reinterpret_cast<unsigned char*>(out.data())))
      .call<void>("set", bytes);
  return out;
}

val jsFromUtf8(const std::string& text) {
  val view(emscripten::typed_memory_view(text.size(),
                                         reinterpret_cast<const unsigned char*>(text.data())));
  return val::global("TextDecoder").new_().call<val>("decode", view);
}

val jsBytesFromUtf8(const std::string& text) {
  val view(emscripten::typed_memory_view(text.size(),
                                         reinterpret_cast<const unsigned char*>(text.data())));
  return view.call<val>("slice");
}

std::vector<std::uint8_t> bytesFromJs(const val& bytes) {
  std::vector<std::uint8_t> out(bytes["length"].as<std::size_t>());
  val(emscripten::typed_memory_view(out.size(), out.data())).call<void>("set", bytes);
  return out;
}

std::optional<VrmBoneNames> vrmBoneNamesFromJs(const val& names) {
  if (names.isNull() || names.isUndefined()) return std::nullopt;
  VrmBoneNames out;
  val keys = val::global("Object").call<val>("keys", names);
  const std::size_t n = keys["length"].as<std::size_t>();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string bone = keys[i].as<std::string>();
    const val node = names[bone];
    // A value that is not a string still keeps its bone, without a node: {head: null} gives one
    // entry, whereas null `names` give no map at all.
    out[bone] = node.isString() ? std::optional<std::string>(node.as<std::string>()) : std::nullopt;
  }
  return out;
}

val jsFromVrmBoneNames(const std::optional<VrmBoneNames>& names) {
  if (!names) return val::null();
  val out = val::object();
  for (const auto& [bone, node] : *names) out.set(bone, node ? val(*node) : val::null());
  return out;
}

std::string colorText(std::uint32_t rgb) {
  // Room for '#', six digits and the closing zero. The mask keeps the low 24 bits, so 0x1000a0b
  // gives "#000a0b" and the text fits.
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
  return text;
}

long long wholeFrame(double frame) {
  // 12.7 gives 12 and -0.5 gives -1. The finite test comes first because casting NaN or infinity
  // to an integer is undefined.
  return std::isfinite(frame) ? static_cast<long long>(std::floor(frame)) : -1;
}

namespace {

// A C++ exception reaches JavaScript as a WebAssembly exception whose argument is the address of
// its unwind header; the thrown object follows that header.
std::string exceptionMessage(std::intptr_t unwindHeader) {
  const auto* header = reinterpret_cast<const _Unwind_Exception*>(unwindHeader);
  return reinterpret_cast<const std::exception*>(header + 1)->what();
}

}  // namespace
double numberOr(const val& object, const char* key, double fallback) {
  const val value = object[key];
  return present(value) ? value.as<double>() : fallback;
}

bool flagOf(const val& object, const char* key) {
  const val value = object[key];
  return present(value) && value.as<bool>();
}

Recipe recipeFromJs(const val& recipe) {
  Recipe out;
  if (!present(recipe)) return out;
  out.fixFeet = flagOf(recipe, "fixFeet");
  out.smooth = flagOf(recipe, "smooth");
  out.smoothStrength = numberOr(recipe, "smoothStrength", SMOOTH_DEFAULT_PCT);
  return out;
}

}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_errors) {
  emscripten::function("exceptionMessage", &takeforge::wasm::exceptionMessage);
}
