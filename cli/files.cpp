/*
 * Moves whole files between disk and memory in binary mode, so line endings and zero bytes pass
 * unchanged.
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli_error.h"

namespace cli {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError("cannot read " + path + ": " + std::strerror(errno));
  // Read by hand: copying the stream buffer hides a failed read (a folder reads as empty).
  std::string bytes;
  // The last read usually comes up short and fails, yet gcount still counts its bytes: 150000
  // bytes arrive as 65536, 65536 and 18928.
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, in.gcount());
  // A normal end of file sets eof and fail but not bad.
  if (in.bad()) throw CliError("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  const std::string text = readFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Flushing here reveals late errors, such as a full disk, that the destructor would swallow.
  if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      !out.flush()) {
    throw CliError("cannot write " + path + ": " + std::strerror(errno));
  }
}

std::string fileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace cli
