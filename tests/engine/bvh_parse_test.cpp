// Reading BVH text into BvhData: the hierarchy, the header, the motion rows and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bvh.h"

namespace takeforge {
namespace {

// Tabs, blank lines, a three-word joint name, a CHANNELS line whose count disagrees with its
// names, a leading-decimal and a signed OFFSET, and an OFFSET with a fourth token.
const char* const kTake =
    "HIERARCHY\n"
    "ROOT Hips\n"
    "{\n"
    "\tOFFSET 0.00 0.00 0.00\n"
    "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "\n"
    "\tJOINT Left Up Leg\n"
    "\t{\n"
    "\t\tOFFSET .5 -3.25 +1e1\n"
    "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
    "\t\tEnd Site\n"
    "\t\t{\n"
    "\t\t\tOFFSET 0 -40 0\n"
    "\t\t}\n"
    "\t}\n"
    "\tJOINT Spine\n"
    "\t{\n"
    "\t\tOFFSET 0 10 0\n"
    "\t\tCHANNELS 6 Zrotation Xrotation Yrotation\n"
    "\t\tJOINT LeftHand\n"
    "\t\t{\n"
    "\t\t\tOFFSET 1 2 3 4\n"
    "\t\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
    "\t\t\tEnd Site\n"
    "\t\t\t{\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "MOTION\n"
    "Frames: 2\n"
    "Frame Time: .0083333\n"
    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
    "-1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12 -13 -14 -15\n";

// The search resumes after the inserted text. When "\n" becomes "\r\n", the new line feed would
// otherwise be found again and the loop would never end. The text searched for must not be empty,
// since an empty string matches at every position.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Gives the BvhError message, or "(parsed)" when the text was accepted, so a case that wrongly
// parses shows up as a plain text mismatch. Other exception types are not caught here.
std::string parseError(const std::string& text) {
  try {
    parseBVH(text);
  } catch (const BvhError& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(BvhParse, ReadsNodesInFileOrder) {
  const BvhData d = parseBVH(kTake);
  struct Expected {
    const char* name;
    bool isEnd;
    int parent;
    int depth;
    int channelStart;
    std::size_t channels;
    double offset[3];
    std::vector<int> children;
  };
  // Nodes stand in the order their blocks open, so a parent comes before its children.
  // channelStart is the running sum of the channels before a node: 0, then 6, 9 and 12, up to 15
  // in total. End Sites own no columns and hold -1. Their names are the parent's name with _end
  // added, spaces inside a joint name become underscores, and a block without an OFFSET line has a
  // zero offset.
  const Expected expected[] = {
      {"Hips", false, -1, 0, 0, 6, {0, 0, 0}, {1, 3}},
      {"Left_Up_Leg", false, 0, 1, 6, 3, {0.5, -3.25, 10}, {2}},
      {"Left_Up_Leg_end", true, 1, 2, -1, 0, {0, -40, 0}, {}},
      {"Spine", false, 0, 1, 9, 3, {0, 10, 0}, {4}},
      {"LeftHand", false, 3, 2, 12, 3, {1, 2, 3}, {5}},
      {"LeftHand_end", true, 4, 3, -1, 0, {0, 0, 0}, {}},
  };
  ASSERT_EQ(d.nodes.size(), std::size(expected));
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    const BvhNode& n = d.nodes[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(n.name, e.name);
    EXPECT_EQ(n.isEnd, e.isEnd);
    EXPECT_EQ(n.parent, e.parent);
    EXPECT_EQ(n.depth, e.depth);
    EXPECT_EQ(n.channelStart, e.channelStart);
    EXPECT_EQ(n.channels.size(), e.channels);
    EXPECT_EQ(n.children, e.children);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(n.offset[a], e.offset[a]) << "axis " << a;
  }
  EXPECT_EQ(d.root().name, "Hips");
  EXPECT_EQ(d.nodes[0].channels, (std::vector<std::string>{"Xposition", "Yposition", "Zposition",
                                                           "Zrotation", "Xrotation", "Yrotation"}));
  // Spine declares 6 channels but lists three: the names win.
  EXPECT_EQ(d.channelCount, 15);
  EXPECT_EQ(d.numFrames, 2);
  EXPECT_DOUBLE_EQ(d.frameTime, 0.0083333);
  ASSERT_EQ(d.frames.rows(), 2u);
  ASSERT_EQ(d.frames.rowSize(1), 15u);
  EXPECT_EQ(d.frames.at(0, 14), 15);
  // Column 6 is the first one after the root's six channels, so this is Left_Up_Leg's Z rotation
  // in the second row.
  EXPECT_EQ(d.frames.at(1, 6), -7);
}

TEST(BvhParse, KeywordsInAnyCaseAndUnknownLinesIgnored) {
  const BvhData d = parseBVH(
      "hierarchy of a take\n"
      "root Hips\n"
      "{\n"
      "  offset 1 2 3\n"
      "  channels 3 zrotation Xrotation YROTATION\n"
      "  Comment: captured on stage 2\n"
      "  CHANNELSX 1 Xposition\n"
      "  JOINTED Arm\n"
      "  EndSite\n"
      "  joint Leg\n"
      "  {\n"
      "    OFFSET 0 -1 0\n"
      "    END SITE\n"
      "    {\n"
      "      Offset 0 -2 0\n"
      "    }\n"
      "  }\n"
      "  end effector\n"
      "  {\n"
      "  }\n"
      "}\n"
      "motion\n"
      "frames: 1\n"
      "frame time: 0.5\n"
      "1 2 3\n");
  // The four nodes are Hips, Leg and one End Site for each. JOINTED and EndSite open nothing,
  // because a keyword must be a whole word, while "end effector" does open an End Site, since its
  // first word is enough.
  ASSERT_EQ(d.nodes.size(), 4u);
  EXPECT_EQ(d.nodes[1].name, "Leg");
  EXPECT_EQ(d.nodes[2].name, "Leg_end");
  EXPECT_TRUE(d.nodes[2].isEnd);
  EXPECT_EQ(d.nodes[2].offset[1], -2);
  EXPECT_EQ(d.nodes[3].name, "Hips_end");
  EXPECT_TRUE(d.nodes[3].isEnd);
  // The children are Leg and the root's own End Site. Node 2 lies between them in the list but
  // belongs to Leg.
  EXPECT_EQ(d.nodes[0].children, (std::vector<int>{1, 3}));
  // Letter case is ignored when a line is recognised, yet channel names are kept as written, so
  // code that reads them has to accept either case.
  EXPECT_EQ(d.nodes[0].channels, (std::vector<std::string>{"zrotation", "Xrotation", "YROTATION"}));
  // CHANNELSX adds no channel and Leg has no CHANNELS line, so the root's three are the total.
  EXPECT_EQ(d.channelCount, 3);
  EXPECT_EQ(d.frames.rows(), 1u);
}

TEST(BvhParse, FailuresCarryExactMessages) {
  const std::string tail = "MOTION\nFrames: 1\nFrame Time: 0.04\n0 0 0\n";
  // Leaves the root block open on purpose, so that a case can add its own lines and its own
  // closing brace, or omit the brace to run into the end of the text.
  const std::string root = "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n";
  struct Case {
    std::string text;
    std::string message;
  };
  // A quoted line is trimmed at its ends but keeps its inner spacing, as in "ROOT  Hips". An
  // offset error quotes the line that opened the block, which tells the reader which joint is
  // meant. An offset of 1e999 is refused because it overflows. Text after the root's closing brace
  // must go on with MOTION, so a second ROOT is reported as missing MOTION.
  const Case cases[] = {
      {"", "missing HIERARCHY"},
      {"\n  \r\n\t\n", "missing HIERARCHY"},
      {"HIERARCH\nROOT Hips\n{\n}\n" + tail, "missing HIERARCHY"},
      {"ROOT Hips\n{\n}\n" + tail, "missing HIERARCHY"},
      {"HIERARCHY\n", "missing ROOT"},
      {"HIERARCHY\nJOINT Hips\n{\n}\n" + tail, "missing ROOT"},
      {"HIERARCHY\nROOT Hips {\n  OFFSET 0 0 0\n}\n" + tail, "expected { near \"ROOT Hips {\""},
      {"HIERARCHY\n  ROOT  Hips  \n  OFFSET 0 0 0\n}\n" + tail, "expected { near \"ROOT  Hips\""},
      // A lone CR does not end a line, so the brace is part of the ROOT line; the message shows
      // the CR as a space, as it does every control character.
      {"HIERARCHY\nROOT Hips\r{\n}\n" + tail, "expected { near \"ROOT Hips {\""},
      {root + "  JOINT Leg {\n  }\n}\n" + tail, "expected { near \"JOINT Leg {\""},
      {root + "  JOINT Leg\n  { OFFSET 0 0 0\n  }\n}\n" + tail, "expected { near \"JOINT Leg\""},
      {root + "  End Site\n    OFFSET 0 0 0\n  }\n}\n" + tail, "expected { near \"End Site\""},
      {"HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0\n}\n" + tail, "invalid OFFSET near \"ROOT Hips\""},
      {"HIERARCHY\nROOT Hips\n{\n  OFFSET\n}\n" + tail, "invalid OFFSET near \"ROOT Hips\""},
      {root + "  JOINT Left Leg\n  {\n    OFFSET 0 x 0\n  }\n}\n" + tail,
       "invalid OFFSET near \"JOINT Left Leg\""},
      {root + "  JOINT Leg\n  {\n    OFFSET 0 1e999 0\n  }\n}\n" + tail,
       "invalid OFFSET near \"JOINT Leg\""},
      {root + "  End Site\n  {\n    OFFSET .\n  }\n}\n" + tail, "invalid OFFSET near \"End Site\""},
      {"HIERARCHY\nROOT Hips\n", "unexpected end of hierarchy"},
      {root, "unexpected end of hierarchy"},
      {root + "  JOINT Leg\n  {\n  }\n", "unexpected end of hierarchy"},
      {"HIERARCHY\nROOT Hips\n{\n}\n", "missing MOTION"},
      {"HIERARCHY\nROOT Hips\n{\n}\nFrames: 1\nFrame Time: 0.04\n", "missing MOTION"},
      {"HIERARCHY\nROOT Hips\n{\n}\nROOT Other\n{\n}\n" + tail, "missing MOTION"},
      // EndSite as one word is no block: its "}" closes Leg and the root's "}" is left over.
      {root + "  JOINT Leg\n  {\n    EndSite\n    {\n      OFFSET 0 1 0\n    }\n  }\n}\n" + tail,
       "missing MOTION"},
      {"HIERARCHY\nROOT Hips\n{\n}\nMOTION\n", "missing Frames"},
      {"HIERARCHY\nROOT Hips\n{\n}\nMOTION\n \n\t\n", "missing Frames"},
      {"HIERARCHY\nROOT Hips\n{\n}\nMOTION\nFrames: 1\n", "missing Frame Time"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseError(c.text), c.message) << c.text;
  }
}

TEST(BvhParse, CrlfParsesLikeLf) {
  const BvhData lf = parseBVH(kTake);
  const BvhData crlf = parseBVH(replaceAll(kTake, "\n", "\r\n"));
  EXPECT_EQ(crlf.headerText, lf.headerText);
  EXPECT_EQ(crlf.headerText.find('\r'), std::string::npos);
  EXPECT_EQ(crlf.motionLines, lf.motionLines);
  EXPECT_TRUE(crlf.frames == lf.frames);
  EXPECT_EQ(crlf.nodes.size(), lf.nodes.size());
  // The loop is bounded by both sizes because EXPECT_EQ on the counts does not stop the test, and
  // a shorter list must not be read past its end.
  for (std::size_t i = 0; i < lf.nodes.size() && i < crlf.nodes.size(); ++i) {
    EXPECT_EQ(crlf.nodes[i].name, lf.nodes[i].name);
    EXPECT_EQ(crlf.nodes[i].channels, lf.nodes[i].channels);
  }
  EXPECT_EQ(crlf.frameTime, lf.frameTime);
  EXPECT_EQ(crlf.numFrames, lf.numFrames);
}

TEST(BvhParse, HeaderTextIsTheDocumentThroughFrameTimeAsWritten) {
  const std::string header =
      "\n"
      "HIERARCHY  \n"
      "ROOT Hips\n"
      "{\n"
      "\tOFFSET 0 0 0 \t\n"
      "\n"
      "\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
      "}\n"
      "   \n"
      "MOTION\n"
      "Frames:\t2\n"
      "Frame Time: 0.04   ";
  const std::string rows = "\n\n 1 2 3\n4 5 6 \n7 8 9\n";
  // The kept text begins at the first byte, blank line included, and ends with the Frame Time line
  // and its trailing spaces, without a line end after it. The blank lines before the first row
  // belong to neither the header nor the rows.
  EXPECT_EQ(parseBVH(header + rows).headerText, header);
  EXPECT_EQ(parseBVH(replaceAll(header + rows, "\n", "\r\n")).headerText, header);
  // A CR that ends no line is part of the line it stands in.
  const std::string loneCr = replaceAll(header, "OFFSET 0 0 0", "OFFSET 0\r0 0");
  EXPECT_EQ(parseBVH(loneCr + rows).headerText, loneCr);
}

TEST(BvhParse, CarriageReturnsThatEndHeaderLinesAreNotKept) {
  // Each CR that ends a line must go: one left behind would end up beside an LF in the text
  // form and be dropped when that is read, so the saved take would differ from the accepted one.
  const std::string cases[] = {
      replaceAll(kTake, "\n", "\r\r\n"),
      replaceAll(kTake, "Frames: 2\n", "Frames: 2\r\r\r\n"),
      replaceAll(kTake, "Frame Time: .0083333\n", "Frame Time: .0083333\r\r\n"),
      "HIERARCHY\nROOT Hips\n{\n  CHANNELS 1 Xrotation\n}\nMOTION\nFrames: 1\nFrame Time: 1\r",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The cases cover two and three carriage returns before a line feed, and one at the very end
    // of the text with no line feed after it.
    const BvhData d = parseBVH(text);
    EXPECT_EQ(d.headerText.find('\r'), std::string::npos);
    // Reading the text form again must reproduce the same header, and writing it once more must
    // give the same text, so saving a take repeatedly does not change it.
    const BvhData back = parseBVH(clipToText(d));
    EXPECT_EQ(back.headerText, d.headerText);
    EXPECT_EQ(clipToText(back), clipToText(d));
  }
}

// With three channels, reading stops at the fourth value. That one extra value is enough to tell a
// row that is too long from a correct one, and the other 9996 are never converted. The rows around
// it are not affected.
TEST(BvhParse, AnOverlongRowIsReadOnlyToOneValueTooMany) {
  std::string row;
  for (int i = 0; i < 10000; ++i) row += "1.5 ";
  const BvhData d = parseBVH(
      "HIERARCHY\nROOT Hips\n{\n  CHANNELS 3 Zrotation Xrotation Yrotation\n}\nMOTION\n"
      "Frames: 3\nFrame Time: 0.04\n1 2 3\n" +
      row + "\n4 5 6\n");
  ASSERT_EQ(d.frames.rows(), 3u);
  EXPECT_EQ(d.frames.rowSize(0), 3u);
  EXPECT_EQ(d.frames.rowSize(1), 4u) << "the row is broken once it has one value too many";
  EXPECT_EQ(d.frames.rowSize(2), 3u);
  // The built row ends in a space, which trimming removes, hence one character less.
  EXPECT_EQ(d.motionLines[1], row.substr(0, row.size() - 1)) << "the row text is kept as written";
}

TEST(BvhParse, MotionLinesAreTrimmedAndStopAtTheDeclaredCount) {
  const BvhData d = parseBVH(
      "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n}\n"
      "MOTION\nFrames: 3\nFrame Time: 0.04\n"
      "\t1 2 3  \n"
      "\n"
      "   \n"
      "  4\t5  6\r\n"
      "7 8\n"
      "10 11 12\n"
      "13 14 15\n");
  // Blank lines are skipped and do not use up the declared count of 3, so "7 8" is the third row
  // and the two after it are ignored. Only the ends of a row are trimmed; the tab and the double
  // space inside the second row stay.
  EXPECT_EQ(d.motionLines, (std::vector<std::string>{"1 2 3", "4\t5  6", "7 8"}));
  ASSERT_EQ(d.frames.rows(), 3u);
  EXPECT_EQ(d.frames.rowSize(1), 3u);
  EXPECT_EQ(d.frames.at(1, 2), 6);
  // Rows are not checked against the channel count while parsing.
  EXPECT_EQ(d.frames.rowSize(2), 2u);
}

TEST(BvhParse, DeclaredCountComesFromTheLastToken) {
  struct Case {
    const char* line;
    std::size_t rows;
    long long numFrames;
  };
  // Only the last token is read, and only its leading integer: 2abc and 2.9 give 2, while "2
  // frames" ends in a word and gives 0. "Frames:2" is a single token that does not start with a
  // number, so it gives 0 too. The declared number is kept apart from the rows found: 10 declared
  // with four rows present keeps both figures, and -3 reads no rows yet stays -3.
  const Case cases[] = {
      {"Frames: 2", 2, 2},        {"Frames:\t3", 3, 3},   {"Frames: 10", 4, 10},
      {"Frame count 2", 2, 2},    {"Frames: 2abc", 2, 2}, {"Frames: +2", 2, 2},
      {"Frames: 2.9", 2, 2},      {"Frames: 0", 0, 0},    {"Frames: -3", 0, -3},
      {"Frames: 2 frames", 0, 0}, {"Frames:2", 0, 0},     {"Frames:", 0, 0},
  };
  for (const Case& c : cases) {
    const BvhData d =
        parseBVH(std::string("HIERARCHY\nROOT Hips\n{\n  CHANNELS 1 Xrotation\n}\nMOTION\n") +
                 c.line + "\nFrame Time: 0.04\n1\n2\n3\n4\n");
    EXPECT_EQ(d.frames.rows(), c.rows) << c.line;
    EXPECT_EQ(d.motionLines.size(), c.rows) << c.line;
    EXPECT_EQ(d.numFrames, c.numFrames) << c.line;
  }
}

TEST(BvhParse, FrameTimeIsTheLeadingNumberOfTheLastToken) {
  struct Case {
    const char* line;
    double frameTime;  // NaN when the token does not start with a number
  };
  const double nan = std::nan("");
  // The last token wins, so 0.1 0.2 gives 0.2, and text after its leading number is ignored, as in
  // 0.04s. Without a space after the colon the last token is Time:0.04, which starts with no
  // number. Such a line does not fail the parse; it gives NaN, which whoever uses frameTime has to
  // handle.
  const Case cases[] = {
      {"Frame Time: .0083333", 0.0083333},
      {"Frame Time:\t1.8333", 1.8333},
      {"Frame Time: 4e-2", 0.04},
      {"Frame Time: 0.04s", 0.04},
      {"Frame Time: -.5", -0.5},
      {"Frame Time: +.25", 0.25},
      {"Frame Time: 0.1 0.2", 0.2},
      {"Frame Time 0.5", 0.5},
      {"Frame Time: abc", nan},
      {"Frame Time:0.04", nan},
  };
  for (const Case& c : cases) {
    const BvhData d = parseBVH(
        std::string("HIERARCHY\nROOT Hips\n{\n  CHANNELS 1 Xrotation\n}\nMOTION\nFrames: 1\n") +
        c.line + "\n1\n");
    // NaN is unequal to itself, so it needs its own check instead of an equality test.
    if (std::isnan(c.frameTime)) {
      EXPECT_TRUE(std::isnan(d.frameTime)) << c.line << " gave " << d.frameTime;
    } else {
      EXPECT_DOUBLE_EQ(d.frameTime, c.frameTime) << c.line;
    }
    // The header ends with this line exactly as written, even when its number could not be read.
    EXPECT_EQ(d.headerText.substr(d.headerText.rfind('\n') + 1), c.line);
  }
}

TEST(BvhParse, RowTokensConvertOnlyWhenWhollyNumbers) {
  std::string channels;
  // One channel for each of the 17 tokens below, because a row is read only to one value past the
  // channel count and the later tokens would be cut off.
  for (int i = 0; i < 17; ++i) channels += " Xrotation";
  const BvhData d =
      parseBVH("HIERARCHY\nROOT Hips\n{\n  CHANNELS 17" + channels +
               "\n}\nMOTION\nFrames: 1\nFrame Time: 1\n"
               "1 abc 2x 1e5 -.5 +2 1. 0x10 Infinity 1e --1 1,5 NaN -0 2.5E-1 . 1e999\n");
  const double nan = std::nan("");
  // Unlike the Frame Time token, a row token must be a number from end to end, so 2x and 1,5
  // become NaN instead of 2 and 1. Hexadecimal and the word Infinity are refused as well, though
  // C's strtod would take them. Overflow is not refused here: 1e999 gives infinity.
  const double expected[] = {1,   nan, nan, 1e5, -0.5, 2,    1,   nan,     nan,
                             nan, nan, nan, nan, 0,    0.25, nan, HUGE_VAL};
  ASSERT_EQ(d.frames.rowSize(0), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const double v = d.frames.at(0, i);
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(v)) << "token " << i << " gave " << v;
    } else {
      EXPECT_EQ(v, expected[i]) << "token " << i;
    }
  }
  // The comparison above treats -0 and 0 as equal, so the kept sign has to be tested separately.
  EXPECT_TRUE(std::signbit(d.frames.at(0, 13)));
}

}  // namespace
}  // namespace takeforge

namespace takeforge {
namespace {

TEST(BvhReaderSteps, SmallStepsReadTheSameRecordAsOneParse) {
  std::string text = kTake;
  for (int i = 0; i < 200; ++i) text += "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n";
  // The take has two rows and 200 were added. Without the new count, reading would stop after the
  // second row and leave little to spread over steps.
  text.replace(text.find("Frames: 2"), 9, "Frames: 202");
  const BvhData whole = parseBVH(text);
  ASSERT_EQ(whole.frames.rows(), 202u);

  BvhReader reader(text);
  double last = reader.progress();
  int steps = 0;
  // step returns true once the reading is finished, and only then is the record taken. Until that
  // point progress may stand still but must not go back, and it must end at exactly 1.
  while (!reader.step(100)) {
    ++steps;
    EXPECT_GE(reader.progress(), last);
    last = reader.progress();
  }
  EXPECT_GT(steps, 20) << "a small budget must leave work for later steps";
  EXPECT_EQ(reader.progress(), 1.0);
  const BvhData stepped = reader.take();
  EXPECT_EQ(stepped.frames, whole.frames);
  EXPECT_EQ(stepped.motionLines, whole.motionLines);
  EXPECT_EQ(stepped.headerText, whole.headerText);
}

// UTF-8 text with code points below U+10000 as UTF-16 bytes.
std::string utf16(const std::string& utf8, bool littleEndian, bool mark) {
  std::string out;
  // Writes one 16-bit unit as two bytes in the chosen order. The byte order mark goes through the
  // same function, so it comes out as FF FE or FE FF to match the text.
  auto put = [&](unsigned unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += littleEndian ? lo : hi;
    out += littleEndian ? hi : lo;
  };
  if (mark) put(0xFEFF);
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many continuation bytes follow, up to two, which covers code points
    // below U+10000. For ü, C3 BC, the lead leaves 3 and one byte follows: 3 * 64 + 0x3C = 0xFC,
    // written as FC 00 in little-endian order.
    const int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : 2;
    unsigned cp = more == 0 ? b : more == 1 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k <= more; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    put(cp);
    i += static_cast<std::size_t>(more) + 1;
  }
  return out;
}

TEST(BvhReaderSteps, Utf16TextReadsAsItsUtf8) {
  // The changed joint name puts a character outside ASCII into the text, so decoding is tested
  // beyond dropping zero bytes, and the CRLF ends check that lines are split after decoding.
  const std::string text = replaceAll(replaceAll(kTake, "Spine", "Rücken"), "\n", "\r\n");
  const BvhData plain = parseBVH(text);
  for (bool littleEndian : {true, false}) {
    for (bool mark : {true, false}) {
      SCOPED_TRACE(std::string(littleEndian ? "little" : "big") + "-endian" +
                   (mark ? " with mark" : ""));
      // Without a mark the byte order has to be found from the text itself, and the result must be
      // the same record as with one.
      const BvhData wide = parseBVH(utf16(text, littleEndian, mark));
      EXPECT_EQ(wide.headerText, plain.headerText);
      EXPECT_EQ(wide.motionLines, plain.motionLines);
      EXPECT_EQ(wide.frames, plain.frames);
      ASSERT_EQ(wide.nodes.size(), plain.nodes.size());
      EXPECT_EQ(wide.nodes[3].name, "Rücken");
    }
  }
}

TEST(BvhReaderSteps, ByteOrderMarkIsNotPartOfTheText) {
  const BvhData plain = parseBVH(kTake);
  // If the three mark bytes stayed in the text, the first line would not begin with HIERARCHY, and
  // the header would differ from the unmarked one.
  const BvhData marked = parseBVH(std::string("\xEF\xBB\xBF") + kTake);
  EXPECT_EQ(marked.headerText, plain.headerText);
  EXPECT_EQ(marked.frames, plain.frames);
}

}  // namespace
}  // namespace takeforge
