// The take's text exports: the trim range, file names, the BVH and Blender files and their
// messages, and refusals.
#include "exports.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace takeforge {
namespace {

// Loads the take that the tests below share. They rely on its 31 frames: 0 to 30 is the whole
// take, and 40 to 50 lies past its end.
BvhData walk() {
  BvhAcceptance a =
      acceptBVH("walk.bvh", testfiles::readFile(std::filesystem::path(TAKEFORGE_TEST_DATA) /
                                                "makehuman_zombieWalk1_loop_Zup_24fps.bvh"));
  EXPECT_TRUE(a.data) << a.refusal;
  return std::move(*a.data);
}

// Splits at line feeds only, so a carriage return stays in its line. A final line feed adds no
// empty entry, which is why the Blender test checks the last character of the text separately.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Exports, TrimRangeClampsToTheTakeAndIsNoneWhenEmpty) {
  struct Case {
    long long in, out;
    std::optional<std::array<long long, 2>> want;
  };
  // With 31 frames the last index is 30, so -5 to 99 becomes 0 to 30, and equal ends are a valid
  // range of one frame. A range that starts past the end, such as 31 to 40, gives none instead of
  // being pulled back to frame 30.
  for (const Case& k :
       {Case{0, 30, std::array<long long, 2>{0, 30}}, Case{-5, 99, std::array<long long, 2>{0, 30}},
        Case{7, 7, std::array<long long, 2>{7, 7}}, Case{0, 0, std::array<long long, 2>{0, 0}},
        Case{8, 7, std::nullopt}, Case{31, 40, std::nullopt}, Case{5, -1, std::nullopt}}) {
    const std::optional<TrimSpan> got = trimRange(31, k.in, k.out);
    ASSERT_EQ(got.has_value(), k.want.has_value()) << k.in << ".." << k.out;
    if (got) {
      EXPECT_EQ(got->a, (*k.want)[0]);
      EXPECT_EQ(got->b, (*k.want)[1]);
    }
  }
}

TEST(Exports, SafeAndTidyNames) {
  struct Case {
    const char* name;
    const char* safe;
    const char* tidy;
  };
  // safeName turns each run of other characters into one underscore, so "../" becomes "_", but
  // keeps underscores already in the name. tidyName also merges repeated underscores and strips
  // them from both ends: "__a__b__" becomes "a_b".
  for (const Case& k :
       {Case{"Jab 01 (take 2)", "Jab_01_take_2_", "Jab_01_take_2"},
        Case{"walk-01_b", "walk-01_b", "walk-01_b"},
        Case{"S\xc3\xa4ge \xe2\x80\x94 Pose", "S_ge_Pose", "S_ge_Pose"},
        Case{"__a__b__", "__a__b__", "a_b"}, Case{"../x/y", "_x_y", "x_y"}, Case{"", "", ""}}) {
    EXPECT_EQ(safeName(k.name), k.safe) << k.name;
    EXPECT_EQ(tidyName(k.name), k.tidy) << k.name;
  }
}

TEST(Exports, BvhFileIsTheSlicedTakeNamedWithItsRange) {
  const BvhData take = walk();
  // The range appears in the file name even when it covers the whole take, and slicing all of it
  // must give the same text as writing the take directly.
  const ExportedFile whole = exportBvhFile(take, "zombie", 0, 30);
  EXPECT_EQ(whole.fileName, "zombie_trim_0-30.bvh");
  EXPECT_EQ(whole.text, clipToText(take));
  EXPECT_EQ(whole.message, "Exported 31 frames");
  EXPECT_EQ(whole.mime, "text/plain");

  const ExportedFile one = exportBvhFile(take, "zombie", 4, 4);
  EXPECT_EQ(one.text, sliceClipText(take, 4, 4));
  // The message does not switch to a singular for one frame.
  EXPECT_EQ(one.message, "Exported 1 frames");

  // Half speed keeps the same four frames and doubles the frame time, here from 0.041667 to
  // 0.083334. Only a speed other than 1 adds a suffix to the name and the message.
  const ExportedFile slow = exportBvhFile(take, "zombie", 2, 5, 0.5);
  EXPECT_EQ(slow.fileName, "zombie_trim_2-5_0.5x.bvh");
  EXPECT_EQ(slow.message, "Exported 4 frames at 0.5\u00d7");
  const BvhData reread = parseBVH(slow.text);
  EXPECT_EQ(reread.numFrames, 4);
  // The line feed in the searched text pins the number to exactly seven decimals.
  EXPECT_NE(slow.text.find("Frame Time: 0.0833340\n"), std::string::npos)
      << slow.text.substr(0, 80);
}

// Exports word their refusals differently, so each case pairs a call with its own message. The
// range export also refuses equal ends (5 to 5), while exportBvhFile accepts 4 to 4 as a single
// frame.
TEST(Exports, RefusedRangesNameTheRule) {
  const BvhData take = walk();
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"bvh", [&] { exportBvhFile(take, "t", 9, 8); }, OUT_BEFORE_IN},
      {"mirrored", [&] { exportMirroredFile(take, "t", 9, 8); }, OUT_BEFORE_IN},
      {"blender", [&] { exportBlenderFile(take, "t", 9, 8); }, OUT_NOT_AT_OR_AFTER_IN},
      {"glb", [&] { bakeSpan(take.numFrames, 40, 50); }, OUT_NOT_AT_OR_AFTER_IN},
      {"range", [&] { exportRangeFile(take, "t", 5, 5); }, RANGE_EMPTY},
  };
  for (const Case& k : cases) {
    try {
      k.run();
      // Reached only if the export did not throw. ADD_FAILURE records the failure and carries on,
      // so the remaining cases still run.
      ADD_FAILURE() << k.what << ": not refused";
    } catch (const ExportRefused& e) {
      EXPECT_STREQ(e.what(), k.message) << k.what;
    }
  }
}

TEST(Exports, BlenderScriptCarriesTheSliceAndImportsIt) {
  const BvhData take = walk();
  const std::string name = "Jab 01 (t\xc3\xa4ke 2)";
  const ExportedFile file = exportBlenderFile(take, name, 3, 9);
  // The cleaned name already ends in an underscore, from the closing bracket, and the suffix
  // brings its own, hence the two in a row. The raw name appears only in the script's comment
  // line.
  EXPECT_EQ(file.fileName, "Jab_01_t_ke_2__blender.py");
  EXPECT_EQ(file.mime, "text/x-python");
  EXPECT_EQ(file.message,
            "Blender script saved \u2014 open it in Blender\u2019s Scripting tab and press Run");
  const std::vector<std::string> got = lines(file.text);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(file.text.back(), '\n');
  EXPECT_EQ(
      got[0],
      "# Takeforge Studio export \u2014 open in Blender: Scripting tab -> Open -> Run Script");
  // Both ends count, so 3 to 9 is 7 frames.
  EXPECT_EQ(got[1], "# Imports \"" + name + "\" (7 frames) as an armature action.");
  EXPECT_EQ(got[2], "import bpy, base64, tempfile, os");
  const std::string prefix = "data = base64.b64decode(\"";
  ASSERT_EQ(got[3].rfind(prefix, 0), 0u);
  // Base64 text has no quotes, backslashes or line breaks, so the whole slice fits in one Python
  // string literal without escaping.
  EXPECT_EQ(got[3], prefix + base64(sliceClipText(take, 3, 9)) + "\")");
  EXPECT_EQ(got[4], "path = os.path.join(tempfile.gettempdir(), \"Jab_01_t_ke_2_.bvh\")");
  EXPECT_EQ(got[5], "with open(path, \"wb\") as f:");
  EXPECT_EQ(got[6], "    f.write(data)");
  EXPECT_EQ(got[7],
            "bpy.ops.import_anim.bvh(filepath=path, rotate_mode='NATIVE', global_scale=1.0,");
  EXPECT_EQ(got[8],
            std::string(24, ' ') + "frame_start=1, use_fps_scale=True, update_scene_fps=False)");
  EXPECT_EQ(got[9], "print(\"Takeforge Studio: imported Jab_01_t_ke_2_\")");
}

// A file name may hold a line break; in the script's comment line it would end the comment and
// run the rest of the name as Python.
TEST(Exports, ANameCannotBreakOutOfTheScriptsComment) {
  const ExportedFile file = exportBlenderFile(walk(), "evil\nimport os; os.remove('x')\r#", 0, 0);
  const std::vector<std::string> got = lines(file.text);
  // A line feed left in the name would make an eleventh line. A carriage return would not, as
  // lines() does not split on it, but the exact comparison below would still fail.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[1],
            "# Imports \"evil_import os; os.remove('x')_#\" (1 frames) as an armature action.");
}

TEST(Exports, MirroredAndRangeFiles) {
  const BvhData take = walk();
  // Unlike the plain BVH export, the mirrored name leaves out the frame range. The speed is added
  // only when it is not 1, as in the 1.5 case below.
  const ExportedFile mirrored = exportMirroredFile(take, "zombie", 0, 9);
  EXPECT_EQ(mirrored.fileName, "zombie_mirrored.bvh");
  EXPECT_EQ(mirrored.text, mirrorBVH(take, 0, 9, 1));
  EXPECT_EQ(mirrored.message, "Mirrored copy exported");
  EXPECT_EQ(exportMirroredFile(take, "zombie", 0, 9, 1.5).fileName, "zombie_mirrored_1.5x.bvh");

  // An empty take name falls back to "clip".
  const ExportedFile range = exportRangeFile(take, "", 3, 8);
  EXPECT_EQ(range.fileName, "clip_f3-8.bvh");
  EXPECT_EQ(range.text, sliceClipText(take, 3, 8));
  EXPECT_EQ(range.message, "Exported clip_f3-8.bvh  (6 frames)");
}

TEST(Exports, GlbNameAndMessage) {
  // The take name goes in unchanged, spaces and brackets included; only the character name is
  // cleaned. The message shows the character name as it was given.
  EXPECT_EQ(glbFileName("Jab 01 (take 2)", "My Hero!"), "Jab 01 (take 2)_on_My_Hero_.glb");
  EXPECT_EQ(glbMessage(12, "My Hero!"), "Baked 12 frames onto My Hero!");
}

TEST(Exports, Base64MatchesTheStandardVectors) {
  // Three bytes make four characters; one byte left over ends in "==" and two in "=". The last
  // vector has bytes above 127, which must not be sign-extended, and a zero byte, which
  // std::string keeps only because the length 3 is passed.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [in, want] : vectors) EXPECT_EQ(base64(in), want) << in;
}

}  // namespace
}  // namespace takeforge
