// Joint names as text: names written in Latin-1 by older exporters are read as Latin-1 and held
// as UTF-8 from the parse on, wherever they come out (nodes, refusals, the text form, mirror);
// UTF-8 names stay as they are and motion rows stay byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bvh.h"
#include "utf8.h"

namespace takeforge {
namespace {

// "Hüfte" and "Oberschenkel Links ü" in Latin-1 (0xFC) above a UTF-8 "Knie_ü" (C3 BC), with
// CRLF line ends.
const std::string kLatin1Take =
    "HIERARCHY\r\n"
    "ROOT H\xFC\x66te\r\n"
    "{\r\n"
    "  OFFSET 0 0 0\r\n"
    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\r\n"
    "  JOINT Oberschenkel Links \xFC\r\n"
    "  {\r\n"
    "    OFFSET 10 -5 0\r\n"
    "    CHANNELS 3 Zrotation Xrotation Yrotation\r\n"
    "    JOINT Knie_ü\r\n"
    "    {\r\n"
    "      OFFSET 0 -40 0\r\n"
    "      CHANNELS 3 Zrotation Xrotation Yrotation\r\n"
    "      End Site\r\n"
    "      {\r\n"
    "        OFFSET 0 -40 0\r\n"
    "      }\r\n"
    "    }\r\n"
    "  }\r\n"
    "}\r\n"
    "MOTION\r\n"
    "Frames: 2\r\n"
    "Frame Time: 0.0333333\r\n"
    "0 90 0 0 0 0 1 2 3 4 5 6\r\n"
    "1 91 0 0 0 0 -1 -2 -3 -4.50 -5 -6\r\n";

std::vector<std::string> names(const BvhData& d) {
  std::vector<std::string> out;
  for (const BvhNode& n : d.nodes) out.push_back(n.name);
  return out;
}

const std::vector<std::string> kNames = {"Hüfte", "Oberschenkel_Links_ü", "Knie_ü", "Knie_ü_end"};

TEST(BvhNames, Latin1NamesAreReadAsLatin1AndUtf8NamesAsTheyAre) {
  const BvhAcceptance a = acceptBVH("take.bvh", kLatin1Take);
  ASSERT_TRUE(a.data) << a.refusal;
  EXPECT_EQ(names(*a.data), kNames);
  // The header text carries the same names; the rows are the file's bytes.
  EXPECT_NE(a.data->headerText.find("ROOT Hüfte\n"), std::string::npos);
  EXPECT_NE(a.data->headerText.find("JOINT Knie_ü\n"), std::string::npos);
  EXPECT_TRUE(isUtf8(a.data->headerText));
  EXPECT_EQ(a.data->motionLines, (std::vector<std::string>{"0 90 0 0 0 0 1 2 3 4 5 6",
                                                           "1 91 0 0 0 0 -1 -2 -3 -4.50 -5 -6"}));
}

TEST(BvhNames, TextFormIsUtf8AndOpensAsTheSameTake) {
  const BvhAcceptance a = acceptBVH("take.bvh", kLatin1Take);
  ASSERT_TRUE(a.data) << a.refusal;
  const std::string text = clipToText(*a.data);
  EXPECT_TRUE(isUtf8(text));
  const BvhAcceptance again = acceptBVH("take.bvh", text);
  ASSERT_TRUE(again.data) << again.refusal;
  EXPECT_EQ(names(*again.data), kNames);
  EXPECT_EQ(again.data->headerText, a.data->headerText);
  EXPECT_EQ(again.data->motionLines, a.data->motionLines);
  EXPECT_TRUE(again.data->frames == a.data->frames);

  const std::string mirrored = mirrorBVH(*a.data, 0, 1, 1.0);
  EXPECT_TRUE(isUtf8(mirrored));
  EXPECT_EQ(names(parseBVH(mirrored)), kNames);
}

TEST(BvhNames, StepwiseReadingGivesTheSameNames) {
  BvhReader reader(kLatin1Take);
  while (!reader.step(7)) {
  }
  EXPECT_EQ(names(reader.take()), kNames);
}

TEST(BvhNames, RefusalsQuotingALatin1LineOrFileNameAreUtf8) {
  std::string broken = kLatin1Take;
  broken.replace(broken.find("  {\r\n    OFFSET 10"), 5, "  (\r\n");
  const BvhAcceptance a = acceptBVH("Bewegung_\xE4.bvh", broken);
  EXPECT_EQ(a.refusal,
            "Could not open Bewegung_ä.bvh: expected { near \"JOINT Oberschenkel Links ü\"");
}

}  // namespace
}  // namespace takeforge
