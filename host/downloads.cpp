#include "downloads.h"

namespace takeforge::host {

std::string safeDownloadName(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path uniqueDownloadPath(
    const std::filesystem::path& dir, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& taken) {
  std::filesystem::path candidate = dir / name;
  if (!taken(candidate)) return candidate;
  // A leading dot starts a hidden name, not an extension.
  std::size_t dot = name.find_last_of('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot), ext = name.substr(dot);
  for (int k = 1;; ++k) {
    candidate = dir / (stem + " (" + std::to_string(k) + ")" + ext);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace takeforge::host
