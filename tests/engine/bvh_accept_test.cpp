// Opening a file as a take: refusals, cuts at broken rows, early ends, and every real file we
// have going through parsing, acceptance and the text form.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bvh.h"
#include "test_files.h"

namespace takeforge {
namespace {

// Feeds acceptBVH file names with texts and checks the result: a take, sometimes with a notice
// about a cut, or a refusal. The small files come from take(), which joins this skeleton with a
// frames line, a frame time line and rows, each chosen freely so that a test can spoil one of
// them. Several tests, and the checks over the tables of real files, write the accepted take with
// clipToText, parse it again and compare the two with expectSameRecord. The skeleton declares nine
// channels, six on Hips and three on Leg, so a well-formed row has nine values.
const char* const kSkeleton =
    "HIERARCHY\n"
    "ROOT Hips\n"
    "{\n"
    "  OFFSET 0 0 0\n"
    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT Leg\n"
    "  {\n"
    "    OFFSET 0 -10 0\n"
    "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    End Site\n"
    "    {\n"
    "      OFFSET 0 -10 0\n"
    "    }\n"
    "  }\n"
    "}\n"
    "MOTION\n";

// Row i of a well-formed take: nine values that tell the rows apart.
std::string row(int i) { return std::to_string(i) + " 1.5 -2 0 10.25 -20 0.000001 3 4"; }

// Nothing here ties the count in framesLine to the number of rows, so callers can declare more or
// fewer rows than they pass. Each line handed in is ended with a single LF.
std::string take(const std::string& framesLine, const std::string& frameTimeLine,
                 const std::vector<std::string>& rows) {
  std::string text = kSkeleton + framesLine + "\n" + frameTimeLine + "\n";
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

// Rows are numbered from 0, so rows[i] starts with the value i and a test can tell which rows were
// kept.
std::vector<std::string> goodRows(int n) {
  std::vector<std::string> rows;
  for (int i = 0; i < n; ++i) rows.push_back(row(i));
  return rows;
}

// Every comparison is exact, floating-point values included, because a take written out and read
// back must not drift. It suits accepted and parsed records alike.
void expectSameRecord(const BvhData& a, const BvhData& b) {
  // Stops this helper when the counts differ, since the loop below indexes b.nodes with a's size.
  // It returns from the helper only; the calling test goes on.
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const BvhNode& x = a.nodes[i];
    const BvhNode& y = b.nodes[i];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.isEnd, y.isEnd);
    EXPECT_EQ(x.parent, y.parent);
    EXPECT_EQ(x.children, y.children);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x.offset[k], y.offset[k]);
    EXPECT_EQ(x.channels, y.channels);
    EXPECT_EQ(x.channelStart, y.channelStart);
    EXPECT_EQ(x.depth, y.depth);
  }
  // Compared as one truth value, so a mismatch reports a plain failure instead of asking gtest to
  // print two whole tables of values.
  EXPECT_TRUE(a.frames == b.frames);
  EXPECT_EQ(a.frameTime, b.frameTime);
  EXPECT_EQ(a.channelCount, b.channelCount);
  EXPECT_EQ(a.headerText, b.headerText);
  EXPECT_EQ(a.motionLines, b.motionLines);
  EXPECT_EQ(a.numFrames, b.numFrames);
}

TEST(BvhAccept, RefusalsCarryExactMessages) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // The file name is quoted as given, upper-case extension and space included.
  const std::string bad = "Could not open walk 01.BVH: ";
  // Several cases have more than one fault and pin which one is reported, so reordering the checks
  // in acceptBVH changes these messages. The numeric texts matter too: -0 is reported as 0, a word
  // as NaN and 1e999 as Infinity. A broken first row is refused rather than cut, because no rows
  // before it are left to keep.
  const Case cases[] = {
      {"HIERARCHY\nROOT Hips\n{\n}\n", bad + "missing MOTION"},
      {"", bad + "missing HIERARCHY"},
      {"HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  End Site\n  {\n  }\n}\nMOTION\nFrames: 1\n"
       "Frame Time: 0.04\n1 2 3\n",
       bad + "no skeleton in the file"},
      // A skeleton without channels is reported before a bad frame time.
      {"HIERARCHY\nROOT Hips\n{\n  CHANNELS 0\n}\nMOTION\nFrames: 1\nFrame Time: 0\n\n",
       bad + "no skeleton in the file"},
      {take("Frames: 0", "Frame Time: 0.04", goodRows(3)), bad + "no motion frames in the file"},
      {take("Frames: 5", "Frame Time: 0.04", {}), bad + "no motion frames in the file"},
      {take("Frames:", "Frame Time: 0.04", goodRows(3)), bad + "no motion frames in the file"},
      {take("Frames: 1", "Frame Time: 0", goodRows(1)), bad + "the frame time is 0"},
      {take("Frames: 1", "Frame Time: -0", goodRows(1)), bad + "the frame time is 0"},
      {take("Frames: 1", "Frame Time: -0.01", goodRows(1)), bad + "the frame time is -0.01"},
      {take("Frames: 1", "Frame Time: fast", goodRows(1)), bad + "the frame time is NaN"},
      {take("Frames: 1", "Frame Time: 1e999", goodRows(1)), bad + "the frame time is Infinity"},
      // A bad frame time is reported before a broken row.
      {take("Frames: 1", "Frame Time: 0", {"1 2"}), bad + "the frame time is 0"},
      {take("Frames: 2", "Frame Time: 0.04", {"0 1 2 3 4 5 6 7", row(1)}),
       bad + "the first motion row is broken"},
      {take("Frames: 2", "Frame Time: 0.04", {row(0) + " 9", row(1)}),
       bad + "the first motion row is broken"},
      {take("Frames: 2", "Frame Time: 0.04", {"0 1 2 3 x 5 6 7 8", row(1)}),
       bad + "the first motion row is broken"},
      {take("Frames: 2", "Frame Time: 0.04", {"0 1 2 3 4 5 6 7 1e400", row(1)}),
       bad + "the first motion row is broken"},
  };
  for (const Case& c : cases) {
    const BvhAcceptance a = acceptBVH("walk 01.BVH", c.text);
    // A refusal leaves both the data and the notice empty, so a caller can tell the outcomes apart
    // by looking at either data or refusal.
    EXPECT_EQ(a.refusal, c.refusal) << c.text;
    EXPECT_FALSE(a.data.has_value()) << c.text;
    EXPECT_EQ(a.notice, "") << c.text;
  }
}

TEST(BvhAccept, ChannelWithoutAxisLetterIsRefused) {
  std::string text = take("Frames: 1", "Frame Time: 0.04", goodRows(1));
  // The search text runs on into the End Site line so that it finds Leg's channels; Hips has the
  // same three rotation names, but JOINT follows them. Nine characters cover just the first name,
  // Zrotation, and leave the others valid.
  text.replace(text.find("Zrotation Xrotation Yrotation\n    End"), 9, "Wrotation");
  const BvhAcceptance a = acceptBVH("t.bvh", text);
  EXPECT_EQ(a.refusal,
            "Could not open t.bvh: the channel Wrotation of Leg names no X, Y or Z axis");
  EXPECT_FALSE(a.data.has_value());

  // Lower-case axis letters name an axis.
  std::string lower = take("Frames: 1", "Frame Time: 0.04", goodRows(1));
  // 29 characters are the three nine-letter names and the two spaces between them, so the line
  // break and End Site after them stay.
  lower.replace(lower.find("Zrotation Xrotation Yrotation\n    End"), 29,
                "zrotation xrotation yrotation");
  EXPECT_EQ(acceptBVH("t.bvh", lower).refusal, "");
}

TEST(BvhAccept, CleanTakeLoadsUnchanged) {
  // Declares three frames but supplies five rows, with extra spaces before the count.
  const std::string text = take("Frames:    3", "Frame Time: 0.04", goodRows(5));
  const BvhAcceptance a = acceptBVH("t.bvh", text);
  ASSERT_TRUE(a.data.has_value()) << a.refusal;
  EXPECT_EQ(a.refusal, "");
  EXPECT_EQ(a.notice, "");
  // Rows past the declared count are not part of the take, and a matching count keeps the
  // header exactly as written.
  EXPECT_EQ(a.data->numFrames, 3);
  EXPECT_EQ(a.data->frames.rows(), 3u);
  // The spaces before the 3 must survive: the header is rewritten only when the number of rows
  // kept differs from the declared count.
  EXPECT_NE(a.data->headerText.find("\nFrames:    3\n"), std::string::npos);
  // With nothing to cut, acceptance must give the same record as the bare parser, which also stops
  // at the declared count.
  expectSameRecord(*a.data, parseBVH(text));
}

TEST(BvhAccept, BrokenRowCutsTheTake) {
  struct Case {
    std::string brokenRow;
    const char* why;
  };
  const Case cases[] = {
      {"50 1 2 3 4 5 6 7", "one value too few"},
      {row(50) + " 0", "one value too many"},
      {"50 1 2 3 4 5 6 7 nan", "a token that is no number"},
      {"50 1 2 3 4 5 6 7 -1e999", "an infinite value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> rows = goodRows(60);
    // Index 50 is the 51st row. Messages count rows from 1, so the notice names row 51 while the
    // 50 rows at indexes 0 to 49 are kept.
    rows[50] = c.brokenRow;
    const BvhAcceptance a = acceptBVH("take.bvh", take("Frames: 60", "Frame Time: 0.04", rows));
    ASSERT_TRUE(a.data.has_value()) << a.refusal;
    EXPECT_EQ(a.notice, "take.bvh: motion row 51 is broken; using the first 50 of 60 frames");
    const BvhData& d = *a.data;
    EXPECT_EQ(d.frames.rows(), 50u);
    EXPECT_EQ(d.motionLines.size(), 50u);
    EXPECT_EQ(d.motionLines.back(), row(49));
    EXPECT_EQ(d.numFrames, 50);
    // The declared count has to follow the cut. With 60 left in the header, the text form would
    // promise ten more rows than it holds.
    EXPECT_NE(d.headerText.find("\nFrames: 50\n"), std::string::npos) << d.headerText;
    // Neither the skeleton nor the frame time contains 60, so finding it anywhere would mean that
    // the old count was left behind.
    EXPECT_EQ(d.headerText.find("60"), std::string::npos);
    // Parses the cut take's text with parseBVH, which applies no cut of its own here, so the
    // header, rows and counts must already agree.
    expectSameRecord(parseBVH(clipToText(d)), d);
  }
}

TEST(BvhAccept, EarlyStopLoadsTheRowsThereAre) {
  struct Case {
    const char* framesLine;
    int rows;
    const char* notice;
  };
  // Each case declares more rows than it supplies, and all the supplied rows are good, so only the
  // count is wrong. In the last case the notice drops the two leading zeros but keeps every other
  // digit.
  const Case cases[] = {
      {"FRAMES:\t100", 80, "take.bvh: the file stops early (80 of 100 frames)"},
      {"Frames: 3", 2, "take.bvh: the file stops early (2 of 3 frames)"},
      // The count is the line's last word, whatever its label says: the text form must
      // declare the rows kept on that same line, or it would not open as the same take.
      {"emFras: 3", 2, "take.bvh: the file stops early (2 of 3 frames)"},
      {"Frames: 1 3", 2, "take.bvh: the file stops early (2 of 3 frames)"},
      // A count beyond 64 bits is shown as written, not as the number the reader stopped at.
      {"Frames: 0099999999999999999999999", 2,
       "take.bvh: the file stops early (2 of 99999999999999999999999 frames)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framesLine);
    const BvhAcceptance a =
        acceptBVH("take.bvh", take(c.framesLine, "Frame Time: 0.04", goodRows(c.rows)));
    ASSERT_TRUE(a.data.has_value()) << a.refusal;
    EXPECT_EQ(a.notice, c.notice);
    EXPECT_EQ(a.data->frames.rows(), static_cast<std::size_t>(c.rows));
    EXPECT_EQ(a.data->numFrames, c.rows);
    // The whole frames line is replaced, label and spacing too: "FRAMES:\t100" with 80 rows
    // becomes "Frames: 80", and "Frames: 1 3" with two rows becomes "Frames: 2". The skeleton and
    // the frame time line stay as they were.
    EXPECT_EQ(a.data->headerText,
              std::string(kSkeleton) + "Frames: " + std::to_string(c.rows) + "\nFrame Time: 0.04");
    expectSameRecord(parseBVH(clipToText(*a.data)), *a.data);
  }
}

TEST(BvhAccept, MessagesCarryNoControlCharacters) {
  struct Case {
    const char* fileName;
    std::string text;
    const char* message;
  };
  // Control characters can arrive through the file name or through a line quoted from the file.
  // Each one that reaches a message here shows as a space: "walk\n.bvh" becomes "walk .bvh", and
  // the carriage return after Hips becomes the gap in "ROOT Hips X".
  const Case cases[] = {
      {"walk\n.bvh", "", "Could not open walk .bvh: missing HIERARCHY"},
      {"walk.bvh", "HIERARCHY\nROOT Hips\rX\n\x1b[2J\n",
       "Could not open walk.bvh: expected { near \"ROOT Hips X\""},
  };
  for (const Case& c : cases) {
    const BvhAcceptance a = acceptBVH(c.fileName, c.text);
    EXPECT_EQ(a.refusal, c.message);
  }
  std::string text = take("Frames: 3", "Frame Time: 0.04", goodRows(2));
  // Notices quote the file name as well, so they need the same replacement as refusals.
  const BvhAcceptance early = acceptBVH("take\r.bvh", text);
  EXPECT_EQ(early.notice, "take .bvh: the file stops early (2 of 3 frames)");
}

TEST(BvhAccept, RetimedAndMirroredTextsOpenAgainWithTheirFrameTime) {
  // Frame times too small for seven decimals, as read and as a retime makes them.
  const struct {
    const char* frameTimeLine;
    double speed;
    double frameTime;
  } cases[] = {
      {"Frame Time: 1e-320", 1, 1e-320},
      {"Frame Time: 0.00000004", 1, 0.00000004},
      {"Frame Time: 0.0000001", 4, 0.0000001 / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameTimeLine);
    const BvhAcceptance a = acceptBVH("t.bvh", take("Frames: 2", c.frameTimeLine, goodRows(2)));
    ASSERT_TRUE(a.data.has_value()) << a.refusal;
    const BvhAcceptance retimed =
        acceptBVH("t.bvh", clipToText(rebuildWithSpeed(*a.data, c.speed)));
    ASSERT_TRUE(retimed.data.has_value()) << retimed.refusal;
    EXPECT_EQ(retimed.data->frameTime, c.frameTime);
    // mirrorBVH returns text directly, while the retime returns a record that goes through
    // clipToText, so both ways of writing a frame time are covered. Frames 0 to 1 are the whole
    // two-row take.
    const BvhAcceptance mirrored = acceptBVH("m.bvh", mirrorBVH(*a.data, 0, 1, c.speed));
    ASSERT_TRUE(mirrored.data.has_value()) << mirrored.refusal;
    EXPECT_EQ(mirrored.data->frameTime, c.frameTime);
  }
}

TEST(BvhAccept, TextFormIsHeaderRowsAndFinalLf) {
  // The first row is padded with spaces on both sides, and the expected text has it without them.
  // Inside the row the numbers keep their spelling, such as 0.000001.
  const std::string text = take("Frames: 2", "Frame Time: 0.04", {"  " + row(0) + " ", row(1)});
  const BvhAcceptance a = acceptBVH("t.bvh", text);
  ASSERT_TRUE(a.data.has_value());
  EXPECT_EQ(clipToText(*a.data), std::string(kSkeleton) + "Frames: 2\nFrame Time: 0.04\n" + row(0) +
                                     "\n" + row(1) + "\n");
}

// Real files: the counts they declare, and the text form parsing back to the same record.
struct RealFile {
  const char* name;
  long long frames;
  int channels;
  // Counts the End Site nodes along with the joints, as BvhData::nodes holds both.
  std::size_t nodes;
  // The value as the file spells it, rounded digits included, so 0.033333 rather than 1/30.
  double frameTime;
};

const RealFile kCommitted[] = {
    {"beeveeh_rotate_hip_0.55fps_handmade.bvh", 15, 78, 30, 1.8333},
    {"biovision_spec_example_2frames.bvh", 2, 57, 23, 0.033333},
    {"cmu131_01_3dsmax_walk_startstop.bvh", 994, 96, 38, 0.0083333},
    {"cmu131_01_3dsmax_walk_startstop_METRES.bvh", 995, 96, 38, 0.008333},
    {"dme_cmu_skeleton_walk_120fps.bvh", 278, 96, 38, 0.0083333},
    {"dme_footcontact_FIXED_30fps.bvh", 48, 96, 38, 0.033333},
    {"dme_footcontact_RAW_30fps.bvh", 48, 96, 38, 0.033333},
    {"dme_rest_pose_1frame_24fps.bvh", 1, 96, 38, 0.041667},
    {"makehuman_dance1_pose_ZYX_1frame.bvh", 1, 228, 91, 0.041667},
    {"makehuman_face_poseunits_163joints.bvh", 60, 492, 212, 0.041667},
    {"makehuman_tpose_6ch_every_joint.bvh", 1, 951, 222, 0.041667},
    {"makehuman_walk1_loop_Zup_24fps.bvh", 14, 228, 91, 0.041667},
    {"makehuman_zombieWalk1_loop_Zup_24fps.bvh", 31, 228, 91, 0.041667},
};

// Holds every entry of kCommitted again with the same numbers, plus further files. A changed
// expectation for a file in both tables has to be made in both.
const RealFile kShared[] = {
    {"beeveeh_rotate_hip_0.55fps_handmade.bvh", 15, 78, 30, 1.8333},
    {"biovision_spec_example_2frames.bvh", 2, 57, 23, 0.033333},
    {"bml_AV_8Walk_XYZorder_120fps.bvh", 1064, 72, 30, 0.008333},
    {"cmu01_01_mb_forward_jumps.bvh", 2752, 96, 38, 0.0083333},
    {"cmu01_03_mb_climb_LONG.bvh", 4511, 96, 38, 0.0083333},
    {"cmu131_01_3dsmax_walk_startstop.bvh", 994, 96, 38, 0.0083333},
    {"cmu131_01_3dsmax_walk_startstop_METRES.bvh", 995, 96, 38, 0.008333},
    {"dme_cmu_skeleton_walk_120fps.bvh", 278, 96, 38, 0.0083333},
    {"dme_footcontact_FIXED_30fps.bvh", 48, 96, 38, 0.033333},
    {"dme_footcontact_RAW_30fps.bvh", 48, 96, 38, 0.033333},
    {"dme_rest_pose_1frame_24fps.bvh", 1, 96, 38, 0.041667},
    {"freebvh_mixamorig_fingers_30fps.bvh", 69, 168, 70, 0.0333333},
    {"makehuman_dance1_pose_ZYX_1frame.bvh", 1, 228, 91, 0.041667},
    {"makehuman_face_poseunits_163joints.bvh", 60, 492, 212, 0.041667},
    {"makehuman_tpose_6ch_every_joint.bvh", 1, 951, 222, 0.041667},
    {"makehuman_walk1_loop_Zup_24fps.bvh", 14, 228, 91, 0.041667},
    {"makehuman_zombieWalk1_loop_Zup_24fps.bvh", 31, 228, 91, 0.041667},
    {"mocapbank_ZXY_30fps.bvh", 455, 60, 24, 0.033333},
    {"sfu_0005_2FeetJump001_jumps.bvh", 2575, 78, 30, 0.008333},
    {"sfu_0005_Jogging001_run.bvh", 1377, 78, 30, 0.008333},
    {"xia_neutral_walk_120fps.bvh", 327, 96, 38, 0.008333},
};

// A listed file that is absent fails here. The ASSERT checks end this helper early, so a refused
// file is reported once and its empty data is never read.
void checkRealFile(const std::filesystem::path& dir, const RealFile& f) {
  const std::filesystem::path path = dir / f.name;
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const std::string text = testfiles::readFile(path);
  const BvhAcceptance a = acceptBVH(f.name, text);
  ASSERT_TRUE(a.data.has_value()) << a.refusal;
  // An empty notice means that the file was taken whole, with no cut and no early end.
  EXPECT_EQ(a.notice, "");
  const BvhData& d = *a.data;
  EXPECT_EQ(d.numFrames, f.frames);
  EXPECT_EQ(d.frames.rows(), static_cast<std::size_t>(f.frames));
  EXPECT_EQ(d.motionLines.size(), static_cast<std::size_t>(f.frames));
  EXPECT_EQ(d.channelCount, f.channels);
  EXPECT_EQ(d.nodes.size(), f.nodes);
  EXPECT_DOUBLE_EQ(d.frameTime, f.frameTime);
  EXPECT_EQ(d.headerText.find('\r'), std::string::npos);
  // Channels are laid out node after node with no gaps.
  int next = 0;
  for (const BvhNode& n : d.nodes) {
    // Nodes without channels take no columns in a row, so their channelStart is left out of the
    // check.
    if (n.channels.empty()) continue;
    // For a root with six channels followed by a joint with three, the starts must be 0 and 6, and
    // the sum 9 must equal channelCount.
    EXPECT_EQ(n.channelStart, next) << n.name;
    next += static_cast<int>(n.channels.size());
  }
  EXPECT_EQ(next, f.channels);
  expectSameRecord(parseBVH(clipToText(d)), d);
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RealFile.
// Without it, gtest would print the struct's raw bytes, which include a pointer.
void PrintTo(const RealFile& f, std::ostream* os) { *os << f.name; }

// gtest accepts only letters, digits and underscores in parameter names, and they must be unique
// within a suite. Cutting at the last dot removes just the extension:
// beeveeh_rotate_hip_0.55fps_handmade.bvh becomes beeveeh_rotate_hip_0_55fps_handmade.
std::string testName(const testing::TestParamInfo<RealFile>& info) {
  std::string name = info.param.name;
  name = name.substr(0, name.rfind('.'));
  for (char& c : name) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class CommittedFile : public testing::TestWithParam<RealFile> {};

TEST_P(CommittedFile, ParsesAcceptsAndRoundTrips) {
  checkRealFile(TAKEFORGE_TEST_DATA, GetParam());
}

INSTANTIATE_TEST_SUITE_P(BvhAccept, CommittedFile, testing::ValuesIn(kCommitted), testName);

// A separate fixture class lets this suite share the BvhAccept prefix with CommittedFile without
// their test names colliding.
class SharedFile : public testing::TestWithParam<RealFile> {};

TEST_P(SharedFile, ParsesAcceptsAndRoundTrips) {
  const std::filesystem::path dir = std::filesystem::path(TAKEFORGE_SHARED_DATA) / "bvh";
  // Only a missing folder skips the test. Once the folder exists, a listed file missing from it is
  // a failure.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no shared data at " << dir;
  checkRealFile(dir, GetParam());
}

INSTANTIATE_TEST_SUITE_P(BvhAccept, SharedFile, testing::ValuesIn(kShared), testName);

}  // namespace
}  // namespace takeforge
