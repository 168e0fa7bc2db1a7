// The GLB container: walking chunks, the refusals, and the writer's padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glb.h"
#include "glb_builder.h"

namespace takeforge {
namespace {

using testing::GltfBuilder;
using testing::ojson;
using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the host's byte order, so 0x01020304 goes out as 04 03 02 01.
void putU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The inverse of putU32, with no bounds check: at + 3 must lie inside b. The top byte is widened
// to unsigned before its shift because a plain byte promotes to int, where a shift by 24 can reach
// the sign bit.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

struct RawChunk {
  std::uint32_t type;
  std::string data;
  int pad = 0;  // bytes written after the data, not counted by the length field
};

// A GLB laid out by hand, so that lengths and padding can be wrong on purpose.
Bytes rawGlb(const std::vector<RawChunk>& chunks, std::uint32_t magic = GLB_MAGIC,
             std::uint32_t version = 2) {
  Bytes out;
  putU32(out, magic);
  putU32(out, version);
  // Holds the place of the total length, which is known once the chunks are laid out and is then
  // written over these four bytes.
  putU32(out, 0);
  for (const RawChunk& c : chunks) {
    putU32(out, static_cast<std::uint32_t>(c.data.size()));
    putU32(out, c.type);
    out.insert(out.end(), c.data.begin(), c.data.end());
    // The pad goes in after the length was written, so 9 bytes of data with a pad of 3 take 12
    // bytes in the file while the field still says 9.
    out.insert(out.end(), c.pad, 0);
  }
  const auto total = static_cast<std::uint32_t>(out.size());
  // The total sits at offset 8, after magic and version, and counts the pads too.
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(total >> (8 * i));
  return out;
}

// Turns the outcome into text so that a table of cases can compare it. A file that loads gives
// "(loaded)", which matches none of the expected messages and so fails its case.
std::string failureOf(const Bytes& bytes) {
  try {
    loadGLB(bytes);
  } catch (const GlbError& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(GlbChunks, ChunkWhoseLengthIsNotAMultipleOfFourIsFollowedToTheNextBoundary) {
  // 9 bytes of JSON and 3 pad bytes the length does not count, then a BIN chunk.
  const std::string json = R"({"x":123})";
  ASSERT_EQ(json.size(), 9u);
  // The JSON starts at byte 20 and its 9 bytes end at 29, so the reader has to round up to 32 to
  // find the BIN header. Going on from 29 would read pad bytes as a length.
  GlbChunks c = parseGLBChunks(
      rawGlb({{CHUNK_JSON, json, 3}, {CHUNK_BIN, std::string("\x01\x02\x03\x04\x05", 5), 3}}));
  EXPECT_EQ(c.json["x"], 123);
  // The BIN chunk is taken exactly as long as its length field says.
  ASSERT_TRUE(c.bin.has_value());
  EXPECT_EQ(*c.bin, (Bytes{1, 2, 3, 4, 5}));
}

TEST(GlbChunks, PadBytesCountedByTheLengthStayInTheBinChunk) {
  // The explicit length 4 is needed: built from the bare literal, the string would end at the
  // first zero byte and lose the padding under test.
  GlbChunks c = parseGLBChunks(
      rawGlb({{CHUNK_JSON, "{}  "}, {CHUNK_BIN, std::string("\x07\x08\x00\x00", 4)}}));
  EXPECT_EQ(*c.bin, (Bytes{7, 8, 0, 0}));
}

TEST(GlbChunks, UnknownChunksAreSkippedAndALaterChunkReplacesAnEarlierOne) {
  GlbChunks c = parseGLBChunks(rawGlb({{0x54534554, "skip me", 1},
                                       {CHUNK_JSON, R"({"a":1})", 1},
                                       {CHUNK_BIN, "old!"},
                                       {CHUNK_JSON, R"({"b":2} )"},
                                       {CHUNK_BIN, "new!"},
                                       {0x12345678, "x", 3}}));
  // Equality with {"b":2} alone shows that the later JSON chunk replaces the first one and is not
  // merged into it.
  EXPECT_EQ(c.json, ojson({{"b", 2}}));
  EXPECT_EQ(std::string(c.bin->begin(), c.bin->end()), "new!");
}

TEST(GlbChunks, WithoutABinChunkThereIsNoBuffer) {
  GlbChunks c = parseGLBChunks(rawGlb({{CHUNK_JSON, "{}  "}}));
  EXPECT_FALSE(c.bin.has_value());
}

TEST(GlbChunks, LeadingByteOrderMarkIsSkipped) {
  // The mark and the 9 characters of JSON make 12 bytes, so the chunk needs no pad.
  GlbChunks c = parseGLBChunks(rawGlb({{CHUNK_JSON, "\xEF\xBB\xBF{\"k\":\"v\"}"}}));
  EXPECT_EQ(c.json["k"], "v");
}

TEST(GlbChunks, BracketsInsideStringsDoNotCountAsNesting) {
  // 127 arrays inside the outer object make 128 levels, the deepest nesting that still loads. The
  // refusal table below has 128 arrays, one level more.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  // The string opens with an escaped quote. A scan that took it for the end of the string would
  // count the 300 brackets after it as nesting. Read properly, the value is that quote and the
  // brackets, 301 characters.
  const std::string text = "{\"s\":\"\\\"" + std::string(300, '[') + "\",\"a\":" + deep + "}";
  GlbChunks c = parseGLBChunks(rawGlb({{CHUNK_JSON, text}}));
  EXPECT_EQ(c.json["s"].get<std::string>().size(), 301u);
}

TEST(GlbChunks, AThirdChunkOfUnknownTypeAfterJsonAndBinLoadsNormally) {
  GltfBuilder b;
  // The calls nest because each one returns the index that the next one out refers to: accessor,
  // mesh, node, scene.
  b.scene({b.node({{"mesh", b.mesh({{"POSITION", b.accessor(testing::triangle(), "VEC3")}})}})});
  Bytes file = b.glb();
  // The length 6 covers "extras" and leaves out the two zeros that fill the chunk to 8 bytes. The
  // header can be appended directly because the writer has padded its own chunks to a multiple of
  // four.
  putU32(file, 6);
  putU32(file, 0x4B4E554A);
  file.insert(file.end(), {'e', 'x', 't', 'r', 'a', 's', 0, 0});
  const auto total = static_cast<std::uint32_t>(file.size());
  // The total in the header must grow by the 16 bytes just added.
  for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<std::uint8_t>(total >> (8 * i));
  Scene s = loadGLB(file);
  EXPECT_EQ(s.meshes.size(), 1u);
}

TEST(GlbChunks, RefusalsAndMalformedContainersFailWithAMessage) {
  const Bytes gltfText = {'{', '"', 'a', 's', 's', 'e', 't', '"', ':', '{', '}', '}'};
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  // Messages are compared whole, byte offsets included, so rewording one in the loader means
  // changing it here.
  const std::vector<Case> cases = {
      {"empty file", {}, "Not a GLB file"},
      {"three bytes of the magic", {'g', 'l', 'T'}, "Not a GLB file"},
      {"glTF text", gltfText, "Not a GLB file"},
      {"version 1", rawGlb({{CHUNK_JSON, "{}  "}}, GLB_MAGIC, 1), "Only glTF 2.0 supported"},
      {"magic without a version", {'g', 'l', 'T', 'F', 2, 0}, "GLB header is truncated"},
      {"header only", rawGlb({}), "GLB missing JSON chunk"},
      {"BIN only", rawGlb({{CHUNK_BIN, "abcd"}}), "GLB missing JSON chunk"},
      {"JSON chunk longer than the file",
       [] {
         Bytes b = rawGlb({{CHUNK_JSON, "{}  "}});
         // Byte 12 is the low byte of the first chunk's length, right after the 12-byte file
         // header. The true length is 4, which is what the message reports as following.
         b[12] = 200;
         return b;
       }(),
       "GLB chunk at byte 12 claims 200 bytes, but only 4 follow"},
      {"length field near 4 GiB",
       [] {
         Bytes b = rawGlb({{CHUNK_JSON, "{}  "}});
         // With a length this large, adding the offset or rounding up to four would wrap in 32
         // bits and could make the chunk seem to fit.
         b[12] = b[13] = b[14] = b[15] = 0xFF;
         return b;
       }(),
       "GLB chunk at byte 12 claims 4294967295 bytes, but only 4 follow"},
      {"chunk header cut short",
       [] {
         Bytes b = rawGlb({{CHUNK_JSON, "{}  "}});
         // The first chunk ends at 12 + 8 + 4 = 24, and three more bytes cannot hold an 8-byte
         // chunk header.
         b.insert(b.end(), {1, 0, 0});
         return b;
       }(),
       "GLB chunk at byte 24 is truncated"},
      {"malformed JSON", rawGlb({{CHUNK_JSON, "{\"a\":[1,}"}}), "GLB JSON chunk is not valid JSON"},
      {"JSON nested too deep",
       rawGlb({{CHUNK_JSON, "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}"}}),
       "GLB JSON chunk nests deeper than 128 levels"},
      {"JSON that is no object", rawGlb({{CHUNK_JSON, "[1] "}}),
       "GLB JSON document is not an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.bytes), c.message) << c.what;
}

TEST(GlbWriter, PadsJsonWithSpacesAndBinWithZerosAndCountsThePadding) {
  const ojson doc = {{"ab", 123}};
  // Ten bytes of JSON and six of BIN each need two bytes of padding, so both kinds of filler show
  // up.
  ASSERT_EQ(doc.dump().size(), 10u);
  const Bytes bin = {1, 2, 3, 4, 5, 6};
  const Bytes file = packGLB(doc, bin);

  EXPECT_EQ(u32At(file, 0), GLB_MAGIC);
  EXPECT_EQ(u32At(file, 4), 2u);
  EXPECT_EQ(u32At(file, 8), file.size());
  // The length is 12 for 10 bytes of text because the writer counts its padding, unlike the pad of
  // rawGlb. The BIN header therefore starts at 20 + 12 = 32.
  EXPECT_EQ(u32At(file, 12), 12u);
  EXPECT_EQ(u32At(file, 16), CHUNK_JSON);
  EXPECT_EQ(std::string(file.begin() + 20, file.begin() + 32), R"({"ab":123}  )");
  EXPECT_EQ(u32At(file, 32), 8u);
  EXPECT_EQ(u32At(file, 36), CHUNK_BIN);
  EXPECT_EQ(Bytes(file.begin() + 40, file.end()), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(file.size(), 12u + 8 + 12 + 8 + 8);
}

TEST(GlbWriter, RoundTripKeepsDocumentMemberOrderAndBuffer) {
  ojson doc;
  doc["asset"] = {{"version", "2.0"}, {"generator", "Takeforge \u00e9\u00e8"}};
  doc["zeta"] = 1.25;
  doc["alpha"] = {3, 2, 1};
  doc["buffers"] = ojson::array({{{"byteLength", 8}}});
  // Eight bytes need no padding. A buffer of six would come back as eight, since counted pad bytes
  // stay in the chunk.
  const Bytes bin = {9, 8, 7, 6, 5, 4, 3, 2};
  GlbChunks back = parseGLBChunks(packGLB(doc, bin));
  EXPECT_EQ(back.json, doc);
  EXPECT_EQ(back.json.dump(), doc.dump());  // member order kept, not sorted
  EXPECT_EQ(*back.bin, bin);
}

TEST(GlbWriter, CompactJsonHasNoWhiteSpace) {
  const Bytes file = packGLB(ojson{{"a", {1, 2}}, {"b", {{"c", "d e"}}}}, {});
  // The slice runs for the stored length, so it includes the one space that pads 27 characters to
  // 28. The space inside "d e" belongs to the value and must survive.
  const std::string json(file.begin() + 20, file.begin() + 20 + u32At(file, 12));
  EXPECT_EQ(json, R"({"a":[1,2],"b":{"c":"d e"}} )");
}

}  // namespace
}  // namespace takeforge
