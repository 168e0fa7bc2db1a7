// Turning frame tables back into text, cutting and rebuilding takes, channel lookups, and the
// number reading and printing they rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bvh.h"
#include "numbers.h"
#include "test_files.h"

namespace takeforge {
namespace {

// Checks the text side of the BVH code with exact string comparisons: a small take is built as
// text, parsed, then cut, refilled or sped up, and the result is compared with the text it should
// print. Edited takes must agree with what parsing their own text gives, so rounding happens at
// printing and the rebuilt numbers are read from that print. The later tests pin the number
// printing and reading on their own, with tables of values chosen at rounding halves, size limits
// and malformed input. The tests share constants and text builders but no mutable state, so they
// can run in any order.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Rows may differ in length and may be empty; each is appended with its own size, so a ragged
// table stays ragged.
FrameTable table(const std::vector<std::vector<double>>& rows) {
  FrameTable t;
  for (const auto& r : rows) t.appendRow(r.data(), r.size());
  return t;
}

// Stops right after MOTION so that each test can add its own spelling of the two lines that
// follow. The three channels match the three numbers in each row text.
const char* const kHeader =
    "HIERARCHY\n"
    "ROOT Hips\n"
    "{\n"
    "  OFFSET 0 0 0\n"
    "  CHANNELS 3 Xposition Zrotation Yrotation\n"
    "}\n"
    "MOTION\n";

// Row texts keep odd spacing and trailing zeros, so that copies that reformat them show.
std::string rowText(int i) { return std::to_string(i) + ".50\t-0.000  7e0"; }

// The count is appended straight to framesLine, so that argument must bring its own colon and
// spacing. Odd spellings passed here show whether an edit rewrites the line or copies it.
std::string takeText(int n, const std::string& framesLine = "Frames: ",
                     const std::string& frameTimeLine = "Frame Time: 0.04") {
  std::string text = kHeader + framesLine + std::to_string(n) + "\n" + frameTimeLine + "\n";
  for (int i = 0; i < n; ++i) text += rowText(i) + "\n";
  return text;
}

// Rounding adds half a millionth and goes down: -0.0000025 is -2.5 millionths and becomes -2,
// while 0.0000025 becomes 3. A result of zero prints without a minus sign.
TEST(BvhText, FmtChRoundsToSixDecimalsAndPrintsShortest) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {12.3456789, "12.345679"},
      {2.0, "2"},
      {-0.0000004, "0"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e-7, "0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {-179.999999, "-179.999999"},
      {1234567.25, "1234567.25"},
      {999999999.999999, "999999999.999999"},
      {-4294967296.5, "-4294967296.5"},
      {0.000100, "0.0001"},
      {-10.000010, "-10.00001"},
      // Halves go up, also below zero.
      {0.0000005, "0.000001"},
      {-0.0000005, "0"},
      {0.0000025, "0.000003"},
      {-0.0000025, "-0.000002"},
      {0.2500005, "0.250001"},
      {-0.0000015, "-0.000001"},
      // Beyond 2^53 millionths the rounded value is still printed in its shortest form.
      {10000000000.3, "10000000000.3"},
      {kNaN, "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmtCh(c.v), c.text) << "value " << c.v;
}

// Whatever its size, a value's text reads back as the value rounded to millionths, in the
// fewest characters: no trailing zero in the fraction, no point without one.
TEST(BvhText, FmtChReadsBackAsTheMillionths) {
  // The fixed seed repeats the same values on each run of a build, so a failure can be reproduced.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 200000; ++i) {
    // The exponent runs from -3 to 9, which covers values that nearly vanish in rounding as well
    // as ones close to a thousand million.
    const double v = unit(random) * std::pow(10.0, i % 13 - 3);
    const std::string text = fmtCh(v);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), millionths(v)) << text;
    const std::size_t point = text.find('.');
    if (point != std::string::npos) {
      ASSERT_NE(text.back(), '0') << text;
    }
    // The point and at most six decimals make seven characters; a text without a point counts as
    // zero.
    ASSERT_LE(text.size() - (point == std::string::npos ? text.size() : point), 7u) << text;
  }
}

// The result lies from -180 up to but not including 180, so both 180 and 540 give -180. An angle
// several turns out comes back too: 725 less two turns is 5.
TEST(BvhText, Wrap180) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {0, 0},      {180, -180},  {-180, -180}, {179.5, 179.5}, {-179.5, -179.5},
      {190, -170}, {-190, 170},  {359, -1},    {360, 0},       {-360, 0},
      {540, -180}, {-540, -180}, {725, 5},     {-725, -5},     {90, 90},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap180(c.in), c.out) << "angle " << c.in;
}

// An empty row still yields a line, an empty one, so line numbers and frame numbers stay in step.
// The write to the copy proves that the two tables share no storage.
TEST(BvhText, FramesToLinesAndCloneFrames) {
  const FrameTable t = table({{1.5, -0.0000004, 2}, {12.3456789}, {}});
  EXPECT_EQ(framesToLines(t), (std::vector<std::string>{"1.5 0 2", "12.345679", ""}));

  FrameTable copy = cloneFrames(t);
  ASSERT_TRUE(copy == t);
  copy.row(0)[0] = 99;
  EXPECT_EQ(t.at(0, 0), 1.5);
  EXPECT_FALSE(copy == t);
}

// Both bounds are inclusive: 10 to 19 is ten rows. An end past the last frame is cut back, so 95
// to 120 gives five rows, and a range wholly past the end gives a take with no rows. The frame
// count line is written afresh with one space, although the source had two.
TEST(BvhText, SliceCarriesRowTextsUnchanged) {
  const BvhData d = parseBVH(takeText(100, "Frames:  ", "Frame Time: 0.04"));
  std::string expected = std::string(kHeader) + "Frames: 10\nFrame Time: 0.04\n";
  for (int i = 10; i <= 19; ++i) expected += rowText(i) + "\n";
  EXPECT_EQ(sliceClipText(d, 10, 19), expected);

  std::string tail = std::string(kHeader) + "Frames: 5\nFrame Time: 0.04\n";
  for (int i = 95; i <= 99; ++i) tail += rowText(i) + "\n";
  EXPECT_EQ(sliceClipText(d, 95, 120), tail);

  EXPECT_EQ(sliceClipText(d, 0, 0),
            std::string(kHeader) + "Frames: 1\nFrame Time: 0.04\n" + rowText(0) + "\n");
  EXPECT_EQ(parseBVH(sliceClipText(d, 100, 120)).frames.rows(), 0u);

  // The sliced take is that text opened again: its rows, its count, its text.
  const BvhData slice = sliceClip(d, 10, 19);
  EXPECT_EQ(slice.numFrames, 10);
  // Frames are numbered from zero again in the slice, so its first row is row 10 of the source.
  EXPECT_EQ(slice.frames.at(0, 0), d.frames.at(10, 0));
  EXPECT_EQ(clipToText(slice), expected);
}

// The clip is changed in place, and its table and text may differ: the table keeps 12.3456789 as
// given, while the row text holds the rounded 12.345679.
TEST(BvhText, SetClipFramesRewritesRowsAndCount) {
  BvhData d = parseBVH(takeText(3, "frames:\t"));
  setClipFrames(d, table({{1.5, -0.0000004, 2}, {12.3456789, 0, -1}}));
  EXPECT_EQ(d.frames.rows(), 2u);
  EXPECT_EQ(d.frames.at(1, 0), 12.3456789);
  EXPECT_EQ(d.motionLines, (std::vector<std::string>{"1.5 0 2", "12.345679 0 -1"}));
  EXPECT_EQ(d.numFrames, 2);
  EXPECT_EQ(d.headerText, std::string(kHeader) + "Frames: 2\nFrame Time: 0.04");
}

// Unlike setting frames in place, this returns a new take whose numbers are those of the printed
// rows, so 12.3456789 comes back as 12.345679. The source take must print as it did before.
TEST(BvhText, RebuildWithFramesParsesTheFormattedRows) {
  const BvhData d = parseBVH(takeText(3, "FRAMES:   "));
  const std::string before = clipToText(d);
  const BvhData r = rebuildWithFrames(d, table({{1.5, -0.0000004, 2}, {12.3456789, 0, -1}}));
  EXPECT_EQ(clipToText(r),
            std::string(kHeader) + "Frames: 2\nFrame Time: 0.04\n1.5 0 2\n12.345679 0 -1\n");
  EXPECT_EQ(r.numFrames, 2);
  EXPECT_EQ(r.frames.at(1, 0), 12.345679);
  EXPECT_EQ(r.frameTime, 0.04);
  EXPECT_EQ(clipToText(d), before);
}

// The rebuilt record must be the record its own text reads back as, whichever way it was made.
TEST(BvhText, RebuildWithFramesEqualsReadingItsText) {
  for (const auto& path : testfiles::allTakes()) {
    SCOPED_TRACE(path.filename().string());
    const BvhAcceptance a = acceptBVH(path.filename().string(), testfiles::readFile(path));
    // Takes that are refused or hold no frames have no rows to alter and are passed over.
    if (!a.data || a.data->frames.rows() == 0) continue;
    const BvhData& d = *a.data;
    // Variant 0 keeps the values as read, 1 moves them off the millionths grid, and 2 plants huge
    // values of both signs in scattered cells. In column 0 the planted value rounds up to
    // 1000000000, which gains a digit.
    for (int variant = 0; variant < 3; ++variant) {
      FrameTable rows = cloneFrames(d.frames);
      for (std::size_t r = 0; r < rows.rows(); ++r) {
        for (std::size_t c = 0; c < rows.rowSize(r); ++c) {
          double& v = rows.row(r)[c];
          if (variant == 1) v = v * 1.0000003 + 1e-7 * static_cast<double>((r * 31 + c) % 11);
          if (variant == 2 && (r + c) % 17 == 0) v = (c % 2 ? -1 : 1) * (999999999.9999996 + c);
        }
      }
      const BvhData rebuilt = rebuildWithFrames(d, rows);
      const BvhData read = parseBVH(clipToText(rebuilt));
      EXPECT_EQ(rebuilt.frames, read.frames) << variant;
      EXPECT_EQ(rebuilt.motionLines, read.motionLines);
      EXPECT_EQ(rebuilt.headerText, read.headerText);
      EXPECT_EQ(rebuilt.frameTime, read.frameTime);
      EXPECT_EQ(rebuilt.numFrames, read.numFrames);
      EXPECT_EQ(rebuilt.channelCount, read.channelCount);
      // The sizes must match before the loop indexes both lists, hence an assertion that ends the
      // test.
      ASSERT_EQ(rebuilt.nodes.size(), read.nodes.size());
      for (std::size_t i = 0; i < read.nodes.size(); ++i) {
        EXPECT_EQ(rebuilt.nodes[i].name, read.nodes[i].name);
        EXPECT_EQ(rebuilt.nodes[i].channels, read.nodes[i].channels);
        EXPECT_EQ(rebuilt.nodes[i].channelStart, read.nodes[i].channelStart);
      }
    }
  }
}

TEST(BvhText, RebuildWithSpeedPrintsSevenDecimals) {
  struct Case {
    const char* line;
    double k;
    const char* newLine;
    double frameTime;
  };
  const Case cases[] = {
      {"Frame Time: 0.04", 2, "Frame Time: 0.0200000", 0.02},
      {"Frame Time: .0083333", 0.5, "Frame Time: 0.0166666", 0.0166666},
      {"frame time:\t0.033333", 3, "Frame Time: 0.0111110", 0.011111},
      {"Frame Time: 1e-1", 3, "Frame Time: 0.0333333", 0.0333333},
      {"FRAME TIME: 1.8333", 1, "Frame Time: 1.8333000", 1.8333},
      {"Frame Time: 0.0000005", 2, "Frame Time: 0.0000003", 0.0000003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const BvhData d = parseBVH(takeText(4, "Frames: ", c.line));
    const BvhData r = rebuildWithSpeed(d, c.k);
    EXPECT_EQ(r.headerText, std::string(kHeader) + "Frames: 4\n" + c.newLine);
    EXPECT_EQ(r.frameTime, c.frameTime);
    EXPECT_EQ(r.motionLines, d.motionLines);
    EXPECT_TRUE(r.frames == d.frames);
    EXPECT_EQ(r.numFrames, 4);
  }
}

// A channel counts as a position when its name contains "position" anywhere, in any case:
// X_position and positionY do, Zpos does not. The result is one flat list, the root's six channels
// first and then the joint's six.
TEST(BvhText, ChannelTypesByName) {
  const BvhData d = parseBVH(
      "HIERARCHY\nROOT Hips\n{\n"
      "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
      "  JOINT Arm\n  {\n    CHANNELS 6 XPOSITION yrotation Zpos zPoSiTiOnal X_position positionY\n"
      "    End Site\n    {\n    }\n  }\n}\n"
      "MOTION\nFrames: 0\nFrame Time: 1\n");
  const bool expected[] = {true, true,  true,  false, false, false,
                           true, false, false, true,  true,  true};
  const std::vector<ChannelType> types = channelTypes(d);
  ASSERT_EQ(types.size(), std::size(expected));
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(types[i].pos, expected[i]) << i;
}

// Here the whole name must match, ignoring case, so Xpositions is no match. Only the root's own
// channels count: the joint's Zposition leaves z at -1, as does a root that declares no channels.
TEST(BvhText, RootPosIdxFindsTheRootsExactPositionChannels) {
  const BvhData d = parseBVH(
      "HIERARCHY\nROOT Hips\n{\n"
      "  CHANNELS 5 Zrotation xposition Yrotation YPOSITION Xpositions\n"
      "  JOINT Arm\n  {\n    CHANNELS 1 Zposition\n  }\n}\n"
      "MOTION\nFrames: 0\nFrame Time: 1\n");
  const RootPosIdx idx = rootPosIdx(d);
  EXPECT_EQ(idx.x, 1);
  EXPECT_EQ(idx.y, 3);
  EXPECT_EQ(idx.z, -1);

  const BvhData bare = parseBVH(
      "HIERARCHY\nROOT Hips\n{\n  JOINT Arm\n  {\n    CHANNELS 1 Xposition\n  }\n}\n"
      "MOTION\nFrames: 0\nFrame Time: 1\n");
  const RootPosIdx none = rootPosIdx(bare);
  EXPECT_EQ(none.x, -1);
  EXPECT_EQ(none.y, -1);
  EXPECT_EQ(none.z, -1);
}

// Plain digits serve from 0.000001 to below 1e21, an exponent outside that. 9007199254740993 has
// no double of its own and is already 9007199254740992 when passed in.
TEST(Numbers, ShortestNumber) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-0.01, "-0.01"},
      {100, "100"},
      {1.0 / 3, "0.3333333333333333"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {9007199254740993.0, "9007199254740992"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortestNumber(c.v), c.text) << c.text;
}

// Whole numbers of millionths take a short cut; it must give what the general search gives: the
// fewest significant digits that read back to the same value.
TEST(ShortestNumber, MillionthsAreTheirShortestForm) {
  std::mt19937_64 random(7);
  // The bound stays below 2^53, so each count converts to a double exactly before the division.
  std::uniform_int_distribution<long long> millionths(-999'999'999'999'999, 999'999'999'999'999);
  for (int i = 0; i < 20000; ++i) {
    // The first half divides random counts by growing powers of two to vary their length; the
    // second walks through -5000 to 4999, small values with many leading zeros.
    const long long n = i < 10000 ? millionths(random) / (1LL << (i % 40)) : i - 15000;
    const double v = static_cast<double>(n) / 1e6;
    const std::string text = shortestNumber(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    // Seventeen significant digits are enough to identify a double, so the search below may stop
    // there.
    int digits = 17;
    for (int p = 1; p <= 17; ++p) {
      char buf[40];
      // The precision counts digits after the point, so p - 1 prints p significant digits.
      std::snprintf(buf, sizeof buf, "%.*e", p - 1, v);
      if (std::strtod(buf, nullptr) == v) {
        digits = p;
        break;
      }
    }
    std::string significant;
    for (char ch : text) {
      if (ch >= '0' && ch <= '9') significant += ch;
    }
    // Leading zeros only place the point: 0.00012 leaves "12". When nothing but zeros is found the
    // search returns npos, which the minimum turns into erasing the whole string.
    significant.erase(0, std::min(significant.size(), significant.find_first_not_of('0')));
    if (n == 0) continue;  // "0"
    EXPECT_EQ(static_cast<int>(significant.size()), digits) << text;
  }
}

// Halves go towards positive infinity: 0.125 at two decimals is 12.5 hundredths and gives 0.13,
// while -0.125 gives -0.12. Large values are written out without an exponent, and NaN gets no
// decimals.
TEST(Numbers, FixedDecimalsRoundsHalfUp) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {-12.5, 5, "-12.50000"},
      {0, 5, "0.00000"},
      {-0.000004, 5, "0.00000"},
      {0.5, 0, "1"},
      {-0.5, 0, "0"},
      {1.5, 0, "2"},
      {-1.5, 0, "-1"},
      {2.5, 0, "3"},
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.12"},
      {1.0 / 60, 7, "0.0166667"},
      {123.456, 0, "123"},
      {0.00000025, 7, "0.0000003"},
      {1e20, 2, "100000000000000000000.00"},
      {kNaN, 5, "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixedDecimals(c.v, c.decimals), c.text) << c.text;
}

// Reads the longest number at the start and ignores the rest: "1e+" is 1 because an exponent
// without digits is left out, and "0x1A" stops at the x. Without a digit there is no value; an
// overflow gives infinity.
TEST(Numbers, LeadingDecimal) {
  struct Case {
    const char* s;
    std::optional<double> v;
  };
  const Case cases[] = {
      {"1.5abc", 1.5},  {".5", 0.5},  {"-.5", -0.5}, {"+3", 3},        {"1e3x", 1000},
      {"1e", 1},        {"1e+", 1},   {"5.", 5},     {"2.5E-1", 0.25}, {"0x1A", 0},
      {"1e999", kInf},  {"abc", {}},  {".", {}},     {"-", {}},        {"", {}},
      {"Infinity", {}}, {"+.e1", {}}, {"-0", -0.0},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = leadingDecimal(c.s);
    ASSERT_EQ(got.has_value(), c.v.has_value()) << '"' << c.s << '"';
    if (got) {
      EXPECT_EQ(*got, *c.v) << c.s;
    }
  }
  // Negative and positive zero compare equal, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(*leadingDecimal("-0")));
}

// The whole string must be a number, so trailing text, a leading space or an unfinished exponent
// gives NaN. Values out of range are still numbers: "1e-400" gives 0 and "1e400" infinity.
TEST(Numbers, WholeDecimal) {
  struct Case {
    const char* s;
    double v;  // NaN when s is not wholly a number
  };
  const Case cases[] = {
      {"1.5", 1.5},     {"-.5", -0.5},   {"+2", 2},          {"1.", 1},        {"1e5", 1e5},
      {"2.5E-1", 0.25}, {"1e-400", 0},   {"1e400", kInf},    {"1.5abc", kNaN}, {"", kNaN},
      {"1e", kNaN},     {"0x10", kNaN},  {"Infinity", kNaN}, {".", kNaN},      {"--1", kNaN},
      {"1,5", kNaN},    {"1.5.3", kNaN}, {" 1", kNaN},
  };
  for (const Case& c : cases) {
    const double got = wholeDecimal(c.s);
    // NaN is unequal even to itself, so an equality check could not confirm it.
    if (std::isnan(c.v)) {
      EXPECT_TRUE(std::isnan(got)) << '"' << c.s << "\" gave " << got;
    } else {
      EXPECT_EQ(got, c.v) << c.s;
    }
  }
}

}  // namespace
}  // namespace takeforge
