#include "downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace takeforge::host {
namespace {

// Extensions longer than this are part of the name, so that shortening has a stem to cut.
constexpr std::size_t MAX_EXTENSION_BYTES = 16;

// The first `bytes` bytes of s, less a UTF-8 sequence the cut would split.
std::string utf8Prefix(const std::string& s, std::size_t bytes) {
  if (bytes >= s.size()) return s;
  while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;
  return s.substr(0, bytes);
}

}  // namespace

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
    const std::function<bool(const std::filesystem::path&)>& taken, std::size_t maxBytes) {
  // A leading dot starts a hidden name, not an extension.
  std::size_t dot = name.find_last_of('.');
  if (dot == 0 || dot == std::string::npos || name.size() - dot > MAX_EXTENSION_BYTES) {
    dot = name.size();
  }
  const std::string stem = name.substr(0, dot), ext = name.substr(dot);
  auto fitted = [&](const std::string& suffix) {
    const std::size_t room = maxBytes - std::min(maxBytes, suffix.size() + ext.size());
    return dir / (utf8Prefix(stem, room) + suffix + ext);
  };
  for (int k = 0;; ++k) {
    const std::filesystem::path candidate = fitted(k ? " (" + std::to_string(k) + ")" : "");
    if (!taken(candidate)) return candidate;
  }
}

std::filesystem::path createDownloadFile(const std::filesystem::path& dir, const std::string& name,
                                         std::string& error, std::size_t maxBytes) {
  error.clear();
  const std::filesystem::path path = uniqueDownloadPath(
      dir, name,
      [&error](const std::filesystem::path& p) {
        // Exclusive creation fails on any existing entry, links included, and never follows one.
        const int fd =
            ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
          ::close(fd);
          return false;
        }
        if (errno == EEXIST || errno == ELOOP) return true;
        error = std::strerror(errno);
        return false;
      },
      maxBytes);
  return error.empty() ? path : std::filesystem::path();
}

}  // namespace takeforge::host
