// Accessor reads: packed, strided, unaligned and sparse data, and ranges that leave the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "glb.h"
#include "glb_builder.h"

namespace takeforge {
namespace {

using testing::GltfBuilder;
using testing::ojson;

// std::get throws if the variant holds another element type, so each use also checks that the
// accessor kept its component type.
template <class T>
std::vector<T> arrayOf(const AccessorData& d) {
  return std::get<std::vector<T>>(d.array);
}

// Each call builds a new reader, so nothing one read uses up carries over to the next. The budget
// test therefore holds a reader of its own.
AccessorData readAccessor(const GltfBuilder& b, std::size_t index) {
  std::optional<std::vector<std::uint8_t>> bin = b.bin;
  return accessorReader(b.doc, bin)(index);
}

// Copies the value's bytes in the host's order, which matches glTF's little-endian data only on a
// little-endian machine. No padding is added, so a value may land on any offset.
template <class T>
void appendValue(std::vector<std::uint8_t>& bin, T v) {
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  bin.insert(bin.end(), bytes, bytes + sizeof(T));
}

TEST(GlbAccessor, TightlyPackedValuesKeepTheirTypeAndFlag) {
  GltfBuilder b;
  b.accessor(std::vector<float>{1.5f, -2, 3, 4, 5, 6}, "VEC3");
  b.accessor(std::vector<std::uint16_t>{0, 65535, 7, 9}, "VEC2", true);
  // 32 floats at 16 per matrix make the two elements counted below.
  b.accessor(std::vector<float>(32, 0.25f), "MAT4");

  AccessorData f = readAccessor(b, 0);
  EXPECT_EQ(arrayOf<float>(f), (std::vector<float>{1.5f, -2, 3, 4, 5, 6}));
  EXPECT_EQ(f.itemSize, 3);
  EXPECT_EQ(f.count(), 2u);
  EXPECT_FALSE(f.normalized);

  AccessorData u = readAccessor(b, 1);
  EXPECT_EQ(arrayOf<std::uint16_t>(u), (std::vector<std::uint16_t>{0, 65535, 7, 9}));
  EXPECT_TRUE(u.normalized);
  // Normalized 16-bit values are divided by 65535, so 65535 becomes exactly 1, while the raw array
  // above keeps the integers.
  EXPECT_EQ(u.floats(), (std::vector<float>{0, 1, 7 / 65535.0f, 9 / 65535.0f}));

  EXPECT_EQ(readAccessor(b, 2).count(), 2u);
}

TEST(GlbAccessor, NormalizedSignedValuesClampAtMinusOne) {
  GltfBuilder b;
  // Signed bytes are divided by 127, which would take -128 to about -1.008. The clamp makes it
  // equal to -127, at exactly -1.
  b.accessor(std::vector<std::int8_t>{-128, -127, 0, 127}, "SCALAR", true);
  EXPECT_EQ(readAccessor(b, 0).floats(), (std::vector<float>{-1, -1, 0, 1}));
}

TEST(GlbAccessor, InterleavedViewIsReadByStride) {
  // Records of 16 bytes: a float position and two 16-bit texture coordinates.
  GltfBuilder b;
  std::vector<std::uint8_t> records;
  for (int k = 0; k < 3; ++k) {
    // Each value names its place: 21 is component 1 of record 2, so a wrong stride or offset shows
    // in the numbers.
    for (int c = 0; c < 3; ++c) appendValue(records, static_cast<float>(k * 10 + c));
    appendValue(records, static_cast<std::uint16_t>(100 + k));
    appendValue(records, static_cast<std::uint16_t>(200 + k));
  }
  // The stride of 16 is 12 bytes of floats plus two 2-byte values.
  const int view = b.view(records.data(), records.size(), 16);
  b.push("accessors",
         {{"bufferView", view}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}});
  // Offset 12 skips the floats of the first record. The last pair starts at 12 + 2 * 16 = 44 and
  // ends at 48, exactly the end of the view, so the range check must not demand a full stride
  // after the last element.
  b.push("accessors", {{"bufferView", view},
                       {"byteOffset", 12},
                       {"componentType", 5123},
                       {"count", 3},
                       {"type", "VEC2"}});
  EXPECT_EQ(arrayOf<float>(readAccessor(b, 0)),
            (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
  EXPECT_EQ(arrayOf<std::uint16_t>(readAccessor(b, 1)),
            (std::vector<std::uint16_t>{100, 200, 101, 201, 102, 202}));
}

TEST(GlbAccessor, UnalignedStartsAreReadExactly) {
  // Floats starting at byte 1 and 16-bit values at byte 3, tightly packed and strided.
  GltfBuilder b;
  // The filler byte pushes the first float to byte 1, where reading through a float pointer would
  // be misaligned.
  std::vector<std::uint8_t> bytes = {0xAA};
  appendValue(bytes, 1.25f);
  appendValue(bytes, -7.5f);
  const int fview = b.view(bytes.data(), bytes.size());
  b.push("accessors", {{"bufferView", fview},
                       {"byteOffset", 1},
                       {"componentType", 5126},
                       {"count", 2},
                       {"type", "SCALAR"}});
  std::vector<std::uint8_t> shorts = {0, 0, 0};
  // With stride 4 from byte 3, the reads fall on bytes 3 and 7, which hold the first and third
  // values. 0xFFFF and 0x0304 are there to be skipped, and would appear if the stride were
  // ignored.
  for (std::uint16_t v : {0x1234, 0xFFFF, 0x0102, 0x0304}) appendValue(shorts, v);
  const int sview = b.view(shorts.data(), shorts.size(), 4);
  b.push("accessors", {{"bufferView", sview},
                       {"byteOffset", 3},
                       {"componentType", 5123},
                       {"count", 2},
                       {"type", "SCALAR"}});
  EXPECT_EQ(arrayOf<float>(readAccessor(b, 0)), (std::vector<float>{1.25f, -7.5f}));
  EXPECT_EQ(arrayOf<std::uint16_t>(readAccessor(b, 1)),
            (std::vector<std::uint16_t>{0x1234, 0x0102}));
}

TEST(GlbAccessor, SparseValuesOverwriteTheBaseOrZeros) {
  GltfBuilder b;
  const std::vector<float> base = {1, 1, 2, 2, 3, 3, 4, 4};
  const int baseView = b.view(base.data(), base.size() * 4);
  // Indices as bytes, starting one byte into their view.
  const std::vector<std::uint8_t> indices = {0xEE, 3, 1};
  const int indexView = b.view(indices.data(), indices.size());
  const std::vector<float> values = {40, 41, 10, 11};
  const int valueView = b.view(values.data(), values.size() * 4);
  const ojson sparse = {
      {"count", 2},
      {"indices", {{"bufferView", indexView}, {"byteOffset", 1}, {"componentType", 5121}}},
      {"values", {{"bufferView", valueView}}}};
  b.push("accessors", {{"bufferView", baseView},
                       {"componentType", 5126},
                       {"count", 4},
                       {"type", "VEC2"},
                       {"sparse", sparse}});
  // Without a buffer view the base is all zeros, and the same sparse values are laid over it.
  b.push("accessors",
         {{"componentType", 5126}, {"count", 4}, {"type", "VEC2"}, {"sparse", sparse}});
  // With neither a view nor sparse data, the accessor is still valid and reads as 2 * 3 zeros.
  b.push("accessors", {{"componentType", 5126}, {"count", 2}, {"type", "VEC3"}});

  EXPECT_EQ(arrayOf<float>(readAccessor(b, 0)), (std::vector<float>{1, 1, 10, 11, 3, 3, 40, 41}));
  EXPECT_EQ(arrayOf<float>(readAccessor(b, 1)), (std::vector<float>{0, 0, 10, 11, 0, 0, 40, 41}));
  EXPECT_EQ(arrayOf<float>(readAccessor(b, 2)), std::vector<float>(6, 0.0f));
}

TEST(GlbAccessor, RangesOutsideTheFileFailWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(ojson&)> edit;  // applied to a document whose accessor 0 reads 4 floats
    std::string message;
  };
  // View 0 is 16 bytes and view 1 is 4, so BIN holds 20. A count of 5 or an offset of 4 ends at
  // byte 20, inside BIN but past view 0, so the view itself must be the limit. The offset near
  // 2^64 is 2^64 - 3; adding 16 would wrap to 13 and seem to fit. The count of 2^40 also overruns
  // its view, yet the element limit is what gets reported, so that check comes first.
  const std::vector<Case> cases = {
      {"count past the view", [](ojson& d) { d["accessors"][0]["count"] = 5; },
       "GLB accessor 0 reads past the end of buffer view 0"},
      {"offset past the view", [](ojson& d) { d["accessors"][0]["byteOffset"] = 4; },
       "GLB accessor 0 reads past the end of buffer view 0"},
      {"stride that overflows",
       [](ojson& d) { d["bufferViews"][0]["byteStride"] = std::uint64_t{1} << 63; },
       "GLB accessor 0 reads past the end of buffer view 0"},
      {"huge count", [](ojson& d) { d["accessors"][0]["count"] = std::uint64_t{1} << 40; },
       "GLB accessor 0 holds 1099511627776 elements, more than this file may load"},
      {"huge zero-filled accessor",
       [](ojson& d) {
         // With no view there is no byte range to exceed, so only the element limit can refuse
         // this count before memory is taken for it.
         d["accessors"][0].erase("bufferView");
         d["accessors"][0]["count"] = 4000000000u;
       },
       "GLB accessor 0 holds 4000000000 elements, more than this file may load"},
      {"negative count", [](ojson& d) { d["accessors"][0]["count"] = -1; },
       "GLB accessor 0 has a malformed count"},
      {"view past the BIN chunk", [](ojson& d) { d["bufferViews"][0]["byteLength"] = 21; },
       "GLB buffer view 0 reads past the end of the BIN chunk"},
      {"view offset near 2^64",
       [](ojson& d) { d["bufferViews"][0]["byteOffset"] = ~std::uint64_t{0} - 2; },
       "GLB buffer view 0 reads past the end of the BIN chunk"},
      {"missing view", [](ojson& d) { d["accessors"][0]["bufferView"] = 5; },
       "GLB buffer view 5 does not exist"},
      {"other buffer", [](ojson& d) { d["bufferViews"][0]["buffer"] = 1; },
       "GLB buffer view 0 uses buffer 1; only the file's own BIN chunk (buffer 0) can be read"},
      {"unknown component type", [](ojson& d) { d["accessors"][0]["componentType"] = 5124; },
       "GLB accessor 0 has unknown component type 5124"},
      {"MAT3", [](ojson& d) { d["accessors"][0]["type"] = "MAT3"; },
       "GLB accessor 0 has unsupported type MAT3"},
      {"sparse index past the count",
       [](ojson& d) {
         // The one index in view 1 is 4, the first value past elements 0 to 3.
         d["accessors"][0]["sparse"] = {{"count", 1},
                                        {"indices", {{"bufferView", 1}, {"componentType", 5125}}},
                                        {"values", {{"bufferView", 0}}}};
       },
       "GLB accessor 0 has sparse index 4 past its 4 elements"},
      {"sparse count past its indices",
       [](ojson& d) {
         // Two 32-bit indices need 8 bytes, and view 1 has 4.
         d["accessors"][0]["sparse"] = {{"count", 2},
                                        {"indices", {{"bufferView", 1}, {"componentType", 5125}}},
                                        {"values", {{"bufferView", 0}}}};
       },
       "GLB accessor 0 sparse indices read past the end of buffer view 1"},
      {"sparse count past its values",
       [](ojson& d) {
         // Five byte-sized indices fit in view 0, but five float values need 20 bytes of its 16.
         // Those index bytes come from the floats and include 128, so the values' range must be
         // checked before any index is used for this message to appear.
         d["accessors"][0]["sparse"] = {{"count", 5},
                                        {"indices", {{"bufferView", 0}, {"componentType", 5121}}},
                                        {"values", {{"bufferView", 0}}}};
       },
       "GLB accessor 0 sparse values read past the end of buffer view 0"},
      {"float sparse indices",
       [](ojson& d) {
         // A float is as wide as the 32-bit index, so the range fits and only the type is wrong.
         d["accessors"][0]["sparse"] = {{"count", 1},
                                        {"indices", {{"bufferView", 1}, {"componentType", 5126}}},
                                        {"values", {{"bufferView", 0}}}};
       },
       "GLB accessor 0 has sparse indices that are not unsigned integers"},
  };
  for (const Case& c : cases) {
    GltfBuilder b;
    // This comes before the extra view so that the floats take view 0, the number the edits and
    // messages rely on.
    b.accessor(std::vector<float>{1, 2, 3, 4}, "SCALAR");
    b.view(std::vector<std::uint32_t>{4}.data(), 4);  // view 1: one 32-bit sparse index, 4
    c.edit(b.doc);
    // This text stays if nothing is thrown, so an edit that is wrongly accepted fails the
    // comparison below.
    std::string message = "(read)";
    try {
      readAccessor(b, 0);
    } catch (const GlbError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.what;
  }
}

TEST(GlbAccessor, WithoutABinChunkABufferViewCannotBeRead) {
  GltfBuilder b;
  b.accessor(std::vector<float>{1}, "SCALAR");
  const std::optional<std::vector<std::uint8_t>> none;
  // EXPECT_THROW would check only the type, so the exception is caught here to compare its message
  // too.
  try {
    accessorReader(b.doc, none)(0);
    FAIL() << "read without a BIN chunk";
  } catch (const GlbError& e) {
    EXPECT_STREQ(e.what(), "GLB buffer view 0 needs the BIN chunk, but the file has none");
  }
  // BIN is present this time, so the missing accessor is the only reason left to throw.
  const std::optional<std::vector<std::uint8_t>> bin = b.bin;
  EXPECT_THROW(accessorReader(b.doc, bin)(1), GlbError);  // accessor 1 does not exist
}

TEST(GlbAccessor, AllReadsOfOneReaderShareItsBudget) {
  GltfBuilder b;
  b.push("accessors", {{"componentType", 5126}, {"count", 600}, {"type", "VEC3"}});
  std::optional<std::vector<std::uint8_t>> bin = b.bin;
  AccessorReader read = accessorReader(b.doc, bin);
  // Each read costs 600 * 3 = 1800 values, though it takes nothing from BIN. Two reads leave 400
  // of the 4000, so the third must throw. If elements were counted instead, three reads would cost
  // only 1800 and pass.
  read.valuesLeft = 4000;
  read(0);
  read(0);
  EXPECT_THROW(read(0), GlbError);
}

}  // namespace
}  // namespace takeforge
