// The Unity importer package: the importer's scripts, assembly definitions and README (files of
// this project under unity/Assets/Takeforge, carried byte for byte) with their fixed GUIDs and
// .meta texts, written as a tar archive in Unity's package layout. Compressing it with gzip is
// the caller's (zlib natively, the browser's CompressionStream in the studio).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace takeforge {

inline constexpr const char* UNITY_PACKAGE_VERSION = "1.1.0";

// The time written into every tar header: the release of this package version. A fixed time keeps
// two builds of the package byte for byte the same; Unity does not read it.
inline constexpr long long UNITY_PACKAGE_TIME_MS = 1797206400000;  // 2026-12-14T00:00:00Z

struct UnityPackageEntry {
  std::string path;  // the asset's project path
  std::string guid;  // 32 lower-case hex digits, fixed per asset
  std::string meta;  // the .meta file's text
  bool folder = false;
  std::string_view text;  // files only: the asset's content
};

// The carried entries, in package order.
const std::vector<UnityPackageEntry>& unityPackageFiles();

// The package as a tar archive: per entry a GUID folder holding asset (files only), asset.meta
// and pathname; headers dated buildTimeMs (milliseconds since 1970).
std::vector<std::uint8_t> buildUnityPackageTar(long long buildTimeMs = UNITY_PACKAGE_TIME_MS);

// A carried file's text by its path under unity/ (e.g. "Assets/Takeforge/README.txt"); empty for
// any other path. Generated from the files at build time.
std::string_view unityCarriedText(std::string_view path);

}  // namespace takeforge
