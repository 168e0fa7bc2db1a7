/*
 * Finds an embedded asset by binary search, inflates it in one call into a buffer of its recorded
 * size, and labels it by its path's ending.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace takeforge::host {

std::string contentTypeFor(std::string_view path) {
  auto endsWith = [path](std::string_view ext) {
    // Without the size test, a path shorter than the extension would wrap the subtraction and make
    // substr throw.
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (endsWith(".html")) return "text/html";
  if (endsWith(".css")) return "text/css";
  if (endsWith(".mjs") || endsWith(".js")) return "text/javascript";
  if (endsWith(".txt")) return "text/plain";
  if (endsWith(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

std::optional<ServedAsset> serveAsset(const AssetTable& table, std::string_view path) {
  const EmbeddedAsset* end = table.entries + table.count;
  const EmbeddedAsset* hit = std::lower_bound(
      table.entries, end, path,
      [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  // lower_bound gives the first entry not less than path, which may be a neighbour or end, so end
  // is ruled out before the dereference.
  if (hit == end || std::string_view(hit->path) != path) return std::nullopt;
  ServedAsset served{std::string(hit->size, '\0'), contentTypeFor(path)};
  // Holds the buffer's capacity going in and the bytes written coming out, so a stream that
  // decodes short is caught too.
  std::size_t decoded = hit->size;
  auto* out = reinterpret_cast<std::uint8_t*>(served.bytes.data());
  if (BrotliDecoderDecompress(hit->compressedSize, hit->compressed, &decoded, out) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != hit->size) {
    // The table is written by our own build tool; a bad stream means a broken build.
    throw std::runtime_error("embedded asset " + std::string(path) + " is damaged");
  }
  return served;
}

}  // namespace takeforge::host
