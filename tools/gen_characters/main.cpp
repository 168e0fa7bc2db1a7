// Writes the built-in character files from code: the mannequin (takeforge_mannequin.glb) and
// Vire (vire.glb), into the folder given on the command line.
//
// Every surface is modelled in code, in this folder. The output is the same bytes on every run
// (fixed ordering, no clock, positions rounded to a micrometre before they become floats), so a
// fresh run can be compared with the committed files.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "mannequin.h"
#include "vire.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_characters OUTPUT_DIR\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    writeFile(dir / "takeforge_mannequin.glb", gen_characters::mannequinGlb());
    writeFile(dir / "vire.glb", gen_characters::vireGlb());
  } catch (const std::exception& e) {
    std::cerr << "gen_characters: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
