// Files read and written whole; a failure is a CliError naming the path and the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

std::string readFile(const std::string& path);
std::vector<std::uint8_t> readBytes(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// The name a file is opened under: its last path part, extension included.
std::string fileNameOf(const std::string& path);

}  // namespace cli
