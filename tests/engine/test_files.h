// Files the engine tests read: the committed takes in tests/data and, when present, the shared
// real data set beside the project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace takeforge::testfiles {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  const std::string text = readFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Every take at hand, by file name; a committed copy stands in for its shared original.
inline std::vector<std::filesystem::path> allTakes() {
  namespace fs = std::filesystem;
  std::map<std::string, fs::path> byName;
  for (const fs::path& dir :
       {fs::path(TAKEFORGE_SHARED_DATA) / "bvh", fs::path(TAKEFORGE_TEST_DATA)}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".bvh") byName[entry.path().filename().string()] = entry;
    }
  }
  std::vector<fs::path> out;
  for (const auto& [name, path] : byName) out.push_back(path);
  return out;
}

}  // namespace takeforge::testfiles
