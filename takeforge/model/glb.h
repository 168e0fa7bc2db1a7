// GLB files (binary glTF 2.0, VRM avatars included): reading a file into the engine's Scene
// (with a VRM avatar's humanoid bone names), and packing a document and a buffer into a GLB.
//
// The reader is fed files users drop on the window: every length, offset, index and count in
// them is checked before it is used, and a file that does not hold together fails with a
// GlbError whose message the studio shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scene.h"

namespace takeforge {

// Thrown by the reader and the writer; what() is the user-facing message.
class GlbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t GLB_MAGIC = 0x46546C67;  // "glTF"
inline constexpr std::uint32_t GLB_VERSION = 2;
inline constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A;  // "JSON"
inline constexpr std::uint32_t CHUNK_BIN = 0x004E4942;   // "BIN\0"

// How much one load may hold and do, in 4-byte values: every accessor value read and every
// sparse entry applied, plus fixed amounts per node, mesh, read and skeleton copy. A few bytes
// of JSON can ask for a huge zero-filled accessor, or for the same large accessor or mesh
// thousands of times; this keeps such files from exhausting memory or time. Real characters
// stay far below it.
inline constexpr std::size_t MAX_LOAD_VALUES = std::size_t{1} << 27;

// Deepest nesting of arrays and objects accepted in the JSON chunk. glTF needs a handful of
// levels; the JSON library's writer and comparisons recurse once per level.
inline constexpr int MAX_JSON_DEPTH = 128;

// Deepest node hierarchy accepted, in levels from a root (a root is level 1). Rigs with long
// hair or tail chains stay within a few hundred; a deeper file is refused, so that no walk
// over the nodes (here, in the character code or in the studio) meets a chain thousands deep.
inline constexpr int MAX_NODE_DEPTH = 1000;

struct ComponentType {
  int code;  // glTF componentType
  std::string_view name;
  int size;  // bytes
};

// clang-format off
inline constexpr std::array<ComponentType, 6> CTYPE = {{
    {5120, "Int8", 1}, {5121, "Uint8", 1}, {5122, "Int16", 2},
    {5123, "Uint16", 2}, {5125, "Uint32", 4}, {5126, "Float32", 4},
}};
// clang-format on

struct ElementType {
  std::string_view type;
  int components;
};

inline constexpr std::array<ElementType, 5> NCOMP = {{
    {"SCALAR", 1},
    {"VEC2", 2},
    {"VEC3", 3},
    {"VEC4", 4},
    {"MAT4", 16},
}};

// Bytes per component of a glTF componentType; 0 for an unknown code.
constexpr int componentSize(int code) {
  for (const ComponentType& t : CTYPE) {
    if (t.code == code) return t.size;
  }
  return 0;
}

// Components per element of an accessor type; 0 for an unsupported type.
constexpr int componentCount(std::string_view type) {
  for (const ElementType& t : NCOMP) {
    if (t.type == type) return t.components;
  }
  return 0;
}

// The two chunks of a GLB file. The document keeps its member order for rewriting.
struct GlbChunks {
  nlohmann::ordered_json json;
  std::optional<std::vector<std::uint8_t>> bin;  // none without a BIN chunk
};

GlbChunks parseGLBChunks(const std::uint8_t* bytes, std::size_t size);
GlbChunks parseGLBChunks(const std::vector<std::uint8_t>& bytes);

// Values as the accessor stores them, one alternative per componentType in CTYPE order.
using AccessorArray =
    std::variant<std::vector<std::int8_t>, std::vector<std::uint8_t>, std::vector<std::int16_t>,
                 std::vector<std::uint16_t>, std::vector<std::uint32_t>, std::vector<float>>;

struct AccessorData {
  AccessorArray array;  // count × itemSize values
  int itemSize = 1;
  bool normalized = false;
  int componentType = 5126;

  std::size_t size() const;
  std::size_t count() const { return size() / static_cast<std::size_t>(itemSize); }
  double value(std::size_t i) const;  // as stored, not normalised
  // As floats; normalized integers become [0, 1] (unsigned) or [-1, 1] (signed).
  std::vector<float> floats() const;
};

// Reads accessors of one document. The document and BIN bytes must outlive it. Each read
// spends from valuesLeft; a read beyond it fails.
struct AccessorReader {
  const nlohmann::ordered_json* json = nullptr;
  const std::vector<std::uint8_t>* bin = nullptr;  // null without a BIN chunk
  std::size_t valuesLeft = MAX_LOAD_VALUES;

  AccessorData operator()(std::uint64_t index);
};

AccessorReader accessorReader(const nlohmann::ordered_json& json,
                              const std::optional<std::vector<std::uint8_t>>& bin);
// The reader keeps pointers: temporaries would dangle.
AccessorReader accessorReader(const nlohmann::ordered_json&& json,
                              const std::optional<std::vector<std::uint8_t>>& bin) = delete;
AccessorReader accessorReader(const nlohmann::ordered_json& json,
                              const std::optional<std::vector<std::uint8_t>>&& bin) = delete;

// A node's translation, rotation and scale from its glTF matrix (16 numbers, column-major); a
// mirroring matrix keeps a proper rotation by putting the reflection on X.
void decomposeMatrix(const double* columnMajor, SceneNode& node);

Scene loadGLB(const std::uint8_t* bytes, std::size_t size);
Scene loadGLB(const std::vector<std::uint8_t>& bytes);

// ---------------------------------------------------------------------------------------------
// Writing

// One JSON chunk (compact, padded with spaces) and one BIN chunk (padded with zeros). The
// document must already describe the buffer as buffer 0.
std::vector<std::uint8_t> packGLB(const nlohmann::ordered_json& json,
                                  const std::vector<std::uint8_t>& bin);

}  // namespace takeforge
