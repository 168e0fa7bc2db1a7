// Writing GLB files (binary glTF 2.0): a document grown list by list beside one BIN buffer
// that typed arrays are appended to as buffer views, accessors over those views, and the
// packed file. The built-in characters, the tests' small files and the exports all write
// through here, so every GLB the engine makes is laid out the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace takeforge {

struct AccessorOptions {
  bool normalized = false;  // integers read as [0, 1] (unsigned) or [-1, 1] (signed)
  bool bounds = false;      // write min and max per component (glTF requires them on POSITION)
};

// A glTF document and its BIN buffer. Callers fill `doc` with whatever their file needs (or start
// from a loaded file's document and BIN chunk, to add to it) and append binary data through
// bufferView and accessor. Buffer 0 is the BIN buffer: the writer sets its length and drops any
// uri; further buffers in `doc` are kept.
struct GlbWriter {
  nlohmann::ordered_json doc = {{"asset", {{"version", "2.0"}}}};
  std::vector<std::uint8_t> bin;

  // Appends value to the document's list of that name (made on first use); returns its index.
  int push(const std::string& list, nlohmann::ordered_json value);

  // Appends bytes as a new buffer view starting at a 4-byte boundary, which suits every
  // component type and the vertex attribute rule; byteStride 0 writes none. Returns its index.
  int bufferView(const void* data, std::size_t bytes, int byteStride = 0);

  // Appends values (count × the components of `type`, e.g. "VEC3") as a view and an accessor
  // over it; returns the accessor's index. T is one of the glTF component types: int8_t,
  // uint8_t, int16_t, uint16_t, uint32_t, float. Throws std::invalid_argument for an unknown
  // type or a value count that is no whole number of elements.
  template <class T>
  int accessor(const std::vector<T>& values, std::string_view type, AccessorOptions options = {});

  // An accessor of `count` float elements of `type` lying `byteOffset` bytes into the buffer view
  // `view`: one of many tracks that share a view. Returns its index.
  int floatAccessorIn(int view, std::size_t byteOffset, std::size_t count, std::string_view type);

  // The document as written: `doc` with its accessors, buffer views and the BIN buffer's entry
  // last, so that the scene reads first and the lists of binary ranges after it.
  nlohmann::ordered_json document() const;

  // The GLB file (packGLB of document() and bin). Throws GlbError when it cannot be written.
  std::vector<std::uint8_t> glb() const;
};

extern template int GlbWriter::accessor(const std::vector<std::int8_t>&, std::string_view,
                                        AccessorOptions);
extern template int GlbWriter::accessor(const std::vector<std::uint8_t>&, std::string_view,
                                        AccessorOptions);
extern template int GlbWriter::accessor(const std::vector<std::int16_t>&, std::string_view,
                                        AccessorOptions);
extern template int GlbWriter::accessor(const std::vector<std::uint16_t>&, std::string_view,
                                        AccessorOptions);
extern template int GlbWriter::accessor(const std::vector<std::uint32_t>&, std::string_view,
                                        AccessorOptions);
extern template int GlbWriter::accessor(const std::vector<float>&, std::string_view,
                                        AccessorOptions);

}  // namespace takeforge
