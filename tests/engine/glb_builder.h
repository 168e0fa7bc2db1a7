// Small GLB files for the reader's tests, written with the engine's GlbWriter.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "glb.h"
#include "glb_writer.h"

namespace takeforge::testing {

using ojson = nlohmann::ordered_json;

// The writer with the few shapes the tests build over and over.
struct GltfBuilder : GlbWriter {
  int view(const void* data, std::size_t bytes, int stride = 0) {
    return bufferView(data, bytes, stride);
  }

  template <class T>
  int accessor(const std::vector<T>& values, const char* type, bool normalized = false) {
    return GlbWriter::accessor(values, type, {.normalized = normalized});
  }

  int node(ojson n = ojson::object()) { return push("nodes", std::move(n)); }

  // A mesh of one triangle-list primitive with the given attributes.
  int mesh(ojson attributes, ojson extra = ojson::object()) {
    ojson prim = {{"attributes", std::move(attributes)}};
    for (auto& [k, v] : extra.items()) prim[k] = v;
    return push("meshes", {{"primitives", ojson::array({prim})}});
  }

  void scene(std::initializer_list<int> roots) {
    doc["scenes"] = ojson::array({{{"nodes", ojson(roots)}}});
    doc["scene"] = 0;
  }

  Scene load() const { return loadGLB(glb()); }
};

// Positions of one triangle in the XY plane, facing +Z.
inline std::vector<float> triangle() { return {0, 0, 0, 1, 0, 0, 0, 1, 0}; }

}  // namespace takeforge::testing
