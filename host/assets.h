// The studio's files carried inside the executable, brotli-compressed, looked up by exact path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace takeforge::host {

struct EmbeddedAsset {
  const char* path;                 // absolute asset path, e.g. "/Takeforge.html"
  const unsigned char* compressed;  // brotli stream
  std::size_t compressedSize;
  std::size_t size;  // bytes once decompressed
};

struct AssetTable {
  const EmbeddedAsset* entries;  // sorted by path
  std::size_t count;
};

struct ServedAsset {
  std::string bytes;
  std::string contentType;
};

// The table generated at build time from the built studio.
const AssetTable& embeddedAssets();

std::string contentTypeFor(std::string_view path);

// The asset at exactly this path, decompressed; none when the table has no such path.
std::optional<ServedAsset> serveAsset(const AssetTable& table, std::string_view path);

}  // namespace takeforge::host
