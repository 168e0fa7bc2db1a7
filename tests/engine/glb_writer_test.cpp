// The engine's GLB writer: aligned buffer views, accessors that read back as written, bounds,
// the document's layout and the packed file.
#include "glb_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "glb.h"

namespace takeforge {
namespace {

using ojson = nlohmann::ordered_json;

// Writes small assets in memory and checks them twice: as JSON in the writer's document, and again
// after packing and parsing the bytes. The typed round trip shares one template, which stores
// values behind a three-byte view, packs the file and reads the accessor back by index. The other
// tests each fill their own writer, so no state passes between them. Accessor data has to be added
// before the document is taken or the file packed, because both describe the binary gathered so
// far.
template <class T>
void expectReadBack(const std::vector<T>& values, const char* type, int code) {
  GlbWriter w;
  // An odd number of bytes first, so that the accessor's view has to be aligned.
  w.bufferView("abc", 3);
  const int index = w.accessor(values, type);
  const ojson& view = w.doc["bufferViews"][1];
  EXPECT_EQ(view["byteOffset"].get<std::size_t>(), 4u);
  // The length counts the values alone, without alignment padding: three int8 scalars give 3, not
  // 4.
  EXPECT_EQ(view["byteLength"].get<std::size_t>(), values.size() * sizeof(T));

  const GlbChunks file = parseGLBChunks(w.glb());
  const AccessorData data = accessorReader(file.json, file.bin)(index);
  EXPECT_EQ(data.componentType, code);
  EXPECT_EQ(data.itemSize, componentCount(type));
  // std::get throws if the reader chose another element type, so this checks the decoded type as
  // well as the values.
  EXPECT_EQ(std::get<std::vector<T>>(data.array), values);
}

TEST(GlbWriter, AccessorsOfEveryComponentTypeReadBackAsWritten) {
  // The writer is given no component code, so it has to derive it from T. The values reach the
  // limits of the integer types or, for uint32, pass the signed range.
  expectReadBack<std::int8_t>({-128, 0, 127}, "SCALAR", 5120);
  expectReadBack<std::uint8_t>({0, 1, 2, 3, 255, 254, 253, 252}, "VEC4", 5121);
  expectReadBack<std::int16_t>({-32768, 7, 32767, 1}, "VEC2", 5122);
  expectReadBack<std::uint16_t>({0, 1, 65535}, "VEC3", 5123);
  expectReadBack<std::uint32_t>({0, 4000000000u}, "SCALAR", 5125);
  expectReadBack<float>(std::vector<float>(16, 0.5f), "MAT4", 5126);
}

TEST(GlbWriter, BoundsAreTheLeastAndGreatestOfEachComponent) {
  GlbWriter w;
  // Two elements, (1.5, -2, 3) and (-4, 5, 0.25), are compared column by column, so a minimum can
  // mix elements: -4 comes from the second and -2 from the first.
  w.accessor(std::vector<float>{1.5f, -2, 3, -4, 5, 0.25f}, "VEC3", {.bounds = true});
  w.accessor(std::vector<std::uint16_t>{9, 2, 7}, "SCALAR", {.normalized = true, .bounds = true});
  w.accessor(std::vector<float>{}, "VEC3", {.bounds = true});
  const ojson& a = w.doc["accessors"];
  EXPECT_EQ(a[0].dump(), R"({"bufferView":0,"componentType":5126,"count":2,"type":"VEC3",)"
                         R"("min":[-4.0,-2.0,0.25],"max":[1.5,5.0,3.0]})");
  // Integer components keep integer bounds.
  EXPECT_EQ(a[1].dump(), R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR",)"
                         R"("normalized":true,"min":[2],"max":[9]})");
  // Nothing to bound: no bounds rather than made-up ones.
  EXPECT_FALSE(a[2].contains("min"));
}

TEST(GlbWriter, TheDocumentEndsWithTheBinaryListsAndDescribesTheBuffer) {
  GlbWriter w;
  // This call creates the accessor and view lists before meshes, nodes and scenes exist, so the
  // key order expected below shows that document() moves them to the end. Nine floats of 4 bytes
  // make the 36-byte buffer.
  const int positions = w.accessor(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
  w.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", positions}}}}}}});
  w.push("nodes", {{"name", "Triangle"}, {"mesh", 0}});
  w.doc["scenes"] = {{{"nodes", {0}}}};
  w.doc["buffers"] = {{{"uri", "elsewhere.bin"}}};  // the writer's own entry replaces it
  const ojson doc = w.document();
  std::vector<std::string> keys;
  for (const auto& member : doc.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"asset", "meshes", "nodes", "scenes", "accessors",
                                            "bufferViews", "buffers"}));
  EXPECT_EQ(doc["buffers"].dump(), R"([{"byteLength":36}])");

  const std::vector<std::uint8_t> file = w.glb();
  EXPECT_EQ(file.size() % 4, 0u);
  const GlbChunks chunks = parseGLBChunks(file);
  // The packed JSON must equal the earlier document() result, so taking the document first must
  // not change what glb() writes.
  EXPECT_EQ(chunks.json, doc);
  EXPECT_EQ(*chunks.bin, w.bin);
  const Scene scene = loadGLB(file);
  ASSERT_EQ(scene.meshes.size(), 1u);
  EXPECT_EQ(scene.meshes[0].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST(GlbWriter, AFileWithoutBinaryDataHasNoBuffer) {
  GlbWriter w;
  w.push("nodes", {{"name", "Empty"}});
  // The scene lists node 0 as its root, so the loader has a node to reach although there are no
  // meshes.
  w.doc["scenes"] = {{{"nodes", {0}}}};
  const ojson doc = w.document();
  EXPECT_FALSE(doc.contains("buffers"));
  EXPECT_EQ(loadGLB(w.glb()).nodes.at(0).name, "Empty");
}

TEST(GlbWriter, ValuesThatAreNoWholeElementsOrOfAnUnknownTypeAreRefused) {
  GlbWriter w;
  EXPECT_THROW(w.accessor(std::vector<float>{1, 2}, "VEC3"), std::invalid_argument);
  EXPECT_THROW(w.accessor(std::vector<float>{1, 2, 3}, "VEC5"), std::invalid_argument);
  // Neither refused call may leave a partial accessor entry behind in the document.
  EXPECT_FALSE(w.doc.contains("accessors"));
}

}  // namespace
}  // namespace takeforge
