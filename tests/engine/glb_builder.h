// Small GLB files for the reader's tests, written with our own packGLB.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "glb.h"

namespace takeforge::testing {

using ojson = nlohmann::ordered_json;

template <class T>
constexpr int componentTypeOf() {
  if constexpr (std::is_same_v<T, std::int8_t>) return 5120;
  if constexpr (std::is_same_v<T, std::uint8_t>) return 5121;
  if constexpr (std::is_same_v<T, std::int16_t>) return 5122;
  if constexpr (std::is_same_v<T, std::uint16_t>) return 5123;
  if constexpr (std::is_same_v<T, std::uint32_t>) return 5125;
  if constexpr (std::is_same_v<T, float>) return 5126;
}

// A glTF document and its BIN buffer, grown one typed array at a time.
struct GltfBuilder {
  ojson doc = {{"asset", {{"version", "2.0"}}}};
  std::vector<std::uint8_t> bin;

  int push(const char* list, ojson value) {
    if (!doc.contains(list)) doc[list] = ojson::array();
    doc[list].push_back(std::move(value));
    return static_cast<int>(doc[list].size() - 1);
  }

  // Appends bytes at a 4-byte boundary as a new buffer view.
  int view(const void* data, std::size_t bytes, int stride = 0) {
    while (bin.size() % 4) bin.push_back(0);
    ojson v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
    if (stride) v["byteStride"] = stride;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bin.insert(bin.end(), p, p + bytes);
    return push("bufferViews", v);
  }

  template <class T>
  int accessor(const std::vector<T>& values, const char* type, bool normalized = false) {
    const int n = componentCount(type);
    ojson a = {{"bufferView", view(values.data(), values.size() * sizeof(T))},
               {"componentType", componentTypeOf<T>()},
               {"count", values.size() / n},
               {"type", type}};
    if (normalized) a["normalized"] = true;
    return push("accessors", a);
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

  std::vector<std::uint8_t> glb() {
    if (!bin.empty()) doc["buffers"] = ojson::array({{{"byteLength", bin.size()}}});
    return packGLB(doc, bin);
  }

  Scene load() { return loadGLB(glb()); }
};

// Positions of one triangle in the XY plane, facing +Z.
inline std::vector<float> triangle() { return {0, 0, 0, 1, 0, 0, 0, 1, 0}; }

}  // namespace takeforge::testing
