/*
 * Grows a glTF document and its BIN bytes side by side and packs the two into a GLB. A typed array
 * passes through three steps: accessor checks and describes it, bufferView pads bin and copies the
 * bytes to its end, and push files each description in a list of doc and returns the index by
 * which later entries refer to it. The methods here only append to bin, so offsets already written
 * stay valid. document() and glb() work on a copy, so a caller can go on adding after them.
 */
#include "glb_writer.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "glb.h"

// Arrays go into the BIN chunk as they lie in memory; glTF wants little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the writer assumes little-endian");

namespace takeforge {
namespace {

using ojson = nlohmann::ordered_json;

// The codes must agree with CTYPE in glb.h, by which a reader sizes the components.
template <class T>
constexpr int componentTypeOf() {
  if constexpr (std::is_same_v<T, std::int8_t>) return 5120;
  if constexpr (std::is_same_v<T, std::uint8_t>) return 5121;
  if constexpr (std::is_same_v<T, std::int16_t>) return 5122;
  if constexpr (std::is_same_v<T, std::uint16_t>) return 5123;
  if constexpr (std::is_same_v<T, std::uint32_t>) return 5125;
  if constexpr (std::is_same_v<T, float>) return 5126;
}

// Members the writer places after everything else in document().
constexpr const char* BINARY_LISTS[] = {"accessors", "bufferViews", "buffers"};

// find compares each entry with a std::string, so by content and not by address.
bool isBinaryList(const std::string& key) {
  return std::find(std::begin(BINARY_LISTS), std::end(BINARY_LISTS), key) != std::end(BINARY_LISTS);
}

// Floats as JSON doubles of the same value; integers as integers.
template <class T>
ojson boundValue(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(v);
  } else {
    // int64_t holds the whole range of uint32_t, so a bound of 4294967295 stays positive.
    return static_cast<std::int64_t>(v);
  }
}

}  // namespace

int GlbWriter::push(const std::string& list, ojson value) {
  ojson& items = doc[list];
  // A list made by the line above starts as null; anything that is not an array is replaced by an
  // empty one.
  if (!items.is_array()) items = ojson::array();
  items.push_back(std::move(value));
  return static_cast<int>(items.size() - 1);
}

int GlbWriter::bufferView(const void* data, std::size_t bytes, int byteStride) {
  while (bin.size() % 4) bin.push_back(0);
  // The offset is taken after the padding: with 6 bytes in bin, two zeros are added and the view
  // starts at 8. The padding belongs to no view.
  ojson view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
  if (byteStride) view["byteStride"] = byteStride;
  const auto* p = static_cast<const std::uint8_t*>(data);
  bin.insert(bin.end(), p, p + bytes);
  return push("bufferViews", std::move(view));
}

template <class T>
int GlbWriter::accessor(const std::vector<T>& values, std::string_view type,
                        AccessorOptions options) {
  const int components = componentCount(type);
  // Both checks come before anything is appended, so a throw leaves doc and bin as they were. This
  // one also keeps the remainder below from dividing by zero.
  if (components == 0) {
    throw std::invalid_argument("accessor type " + std::string(type) + " is not a glTF type");
  }
  const std::size_t n = static_cast<std::size_t>(components);
  if (values.size() % n) {
    throw std::invalid_argument(std::to_string(values.size()) + " values are no whole number of " +
                                std::string(type));
  }
  ojson a = {{"bufferView", bufferView(values.data(), values.size() * sizeof(T))},
             {"componentType", componentTypeOf<T>()},
             {"count", values.size() / n},
             {"type", std::string(type)}};
  if (options.normalized) a["normalized"] = true;
  // An empty array has no first element to start the bounds from, so it gets none. For VEC3 values
  // 1 5 2, 3 0 2 the bounds come out as min 1 0 2 and max 3 5 2.
  if (options.bounds && !values.empty()) {
    std::vector<T> lo(values.begin(), values.begin() + components), hi = lo;
    for (std::size_t i = 0; i < values.size(); ++i) {
      lo[i % n] = std::min(lo[i % n], values[i]);
      hi[i % n] = std::max(hi[i % n], values[i]);
    }
    ojson mins = ojson::array(), maxs = ojson::array();
    for (std::size_t c = 0; c < n; ++c) {
      mins.push_back(boundValue(lo[c]));
      maxs.push_back(boundValue(hi[c]));
    }
    a["min"] = std::move(mins);
    a["max"] = std::move(maxs);
  }
  return push("accessors", std::move(a));
}

// The template's body is visible only here, so a further component type needs a line here, an
// extern line in the header and a branch in componentTypeOf.
template int GlbWriter::accessor(const std::vector<std::int8_t>&, std::string_view,
                                 AccessorOptions);
template int GlbWriter::accessor(const std::vector<std::uint8_t>&, std::string_view,
                                 AccessorOptions);
template int GlbWriter::accessor(const std::vector<std::int16_t>&, std::string_view,
                                 AccessorOptions);
template int GlbWriter::accessor(const std::vector<std::uint16_t>&, std::string_view,
                                 AccessorOptions);
template int GlbWriter::accessor(const std::vector<std::uint32_t>&, std::string_view,
                                 AccessorOptions);
template int GlbWriter::accessor(const std::vector<float>&, std::string_view, AccessorOptions);

int GlbWriter::floatAccessorIn(int view, std::size_t byteOffset, std::size_t count,
                               std::string_view type) {
  ojson a = {{"bufferView", view}};
  // glTF takes a missing byteOffset as 0. The caller answers for the range: 10 VEC4 at offset 160
  // take bytes 160 to 319 of the view.
  if (byteOffset) a["byteOffset"] = byteOffset;
  a["componentType"] = componentTypeOf<float>();
  a["count"] = count;
  a["type"] = std::string(type);
  return push("accessors", std::move(a));
}

ojson GlbWriter::document() const {
  ojson out = ojson::object();
  for (const auto& member : doc.items()) {
    if (!isBinaryList(member.key())) out[member.key()] = member.value();
  }
  for (const char* key : {"accessors", "bufferViews"}) {
    if (doc.contains(key)) out[key] = doc.at(key);
  }
  ojson buffers =
      doc.contains("buffers") && doc.at("buffers").is_array() ? doc.at("buffers") : ojson::array();
  if (!bin.empty()) {
    // Without a usable entry 0 the whole list gives way to one fresh entry.
    if (buffers.empty() || !buffers[0].is_object()) {
      buffers = ojson::array({ojson::object()});
    }
    // A first buffer without a uri is how glTF refers to the BIN chunk.
    buffers[0].erase("uri");
    buffers[0]["byteLength"] = bin.size();
  }
  // glTF allows no empty arrays, so the member is left out instead.
  if (!buffers.empty()) out["buffers"] = std::move(buffers);
  return out;
}

std::vector<std::uint8_t> GlbWriter::glb() const { return packGLB(document(), bin); }

}  // namespace takeforge
