// Conversions between the engine's values and JavaScript's, shared by the binding files.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "passes.h"
#include "scene.h"

namespace takeforge::wasm {

using emscripten::val;

inline bool present(const val& value) { return !value.isUndefined() && !value.isNull(); }

// A member that is a number, or the fallback when it is missing or null.
double numberOr(const val& object, const char* key, double fallback);
// A member that is true; false when it is missing or null.
bool flagOf(const val& object, const char* key);

// {fixFeet, smooth, smoothStrength}; missing members take the recipe's defaults.
Recipe recipeFromJs(const val& recipe);

// Runs `call`; an `Error` it throws reaches the script as a JS Error with the same message. The
// error is made inside the catch and thrown after it, so that no C++ object is left to unwind
// when the JS exception leaves.
template <typename Error, typename Call>
val guarded(Call&& call) {
  val error = val::undefined();
  try {
    return call();
  } catch (const Error& e) {
    error = val::global("Error").new_(std::string(e.what()));
  }
  error.throw_();
}

// Large texts cross the boundary through the browser's own encoder and decoder: embind's
// string conversion walks the text in script, which takes seconds for a 100 MB take. Bytes
// (a Uint8Array of UTF-8) are taken as they are.
std::string utf8FromJs(const val& text);
// A text as its UTF-8 bytes (a Uint8Array), encoded by the browser when it is a string.
val utf8BytesOf(const val& text);
val jsFromUtf8(const std::string& text);
// The text's UTF-8 bytes as a Uint8Array of their own, for a caller that keeps bytes (a Blob)
// rather than a string: no decoding, one copy out of wasm memory.
val jsBytesFromUtf8(const std::string& text);

// A Uint8Array (or any array of bytes) copied into wasm memory in one `set`.
std::vector<std::uint8_t> bytesFromJs(const val& bytes);

// A view into wasm memory: it goes stale when that memory grows, so callers copy it before
// their next call.
template <typename T>
val arrayView(const std::vector<T>& values) {
  return val(emscripten::typed_memory_view(values.size(), values.data()));
}

// {bone: node name or null}, or null, as JavaScript holds a model's VRM bone names.
std::optional<VrmBoneNames> vrmBoneNamesFromJs(const val& names);
val jsFromVrmBoneNames(const std::optional<VrmBoneNames>& names);

// "#rrggbb".
std::string colorText(std::uint32_t rgb);

// The shown frame of a playhead: its whole part. A playhead that is not a number poses nothing.
long long wholeFrame(double frame);

}  // namespace takeforge::wasm
