// Writes a GLB whose nodes form one chain: deep_chain_glb OUT.glb DEPTH. No real character is
// built like this; the CLI tests use it to check that a hierarchy far deeper than any rig
// ends with a message rather than a crash.
#include <fstream>
#include <iostream>
#include <string>

#include "glb_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: deep_chain_glb OUT.glb DEPTH\n";
    return 2;
  }
  const int depth = std::stoi(argv[2]);
  takeforge::GlbWriter w;
  for (int i = 0; i < depth; ++i) {
    nlohmann::ordered_json node = {{"name", "Chain" + std::to_string(i)},
                                   {"translation", {0.0, 0.01, 0.0}}};
    if (i + 1 < depth) node["children"] = {i + 1};
    w.push("nodes", std::move(node));
  }
  w.doc["scenes"] = {{{"nodes", {0}}}};
  w.doc["scene"] = 0;
  const std::vector<std::uint8_t> bytes = w.glb();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
