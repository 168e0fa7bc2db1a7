/*
 * Builds what is saved from a take: the file name, MIME type, content and the message shown. Each
 * take export settles its frames first, through trimRange or, for the range row, a plain order
 * check, and throws ExportRefused before any text is made. The BVH text comes from the slicing and
 * mirroring helpers, and the Blender script wraps that text in Base64. Nothing here touches the
 * disk or keeps state between calls.
 */
#include "exports.h"

#include <algorithm>

#include "numbers.h"
#include "unitypkg.h"

namespace takeforge {

namespace {

bool safeChar(char ch) {
  // The ranges are ASCII, so the locale has no say and every byte of a multi-byte UTF-8 character
  // fails the test.
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-';
}

TrimSpan spanOrRefuse(long long frames, long long in, long long out, const char* refusal) {
  const std::optional<TrimSpan> span = trimRange(frames, in, out);
  if (!span) throw ExportRefused(refusal);
  return *span;
}

std::string speedSuffix(double speed) {
  return speed == 1 ? std::string() : "_" + shortestNumber(speed) + "x";
}

// The name as a comment line of the script shows it: a line break in a name would end the
// comment and let the rest of the name run as Python, so every control character becomes "_".
std::string commentText(std::string_view name) {
  std::string out(name);
  // The test is on the unsigned byte: a signed char above 0x7f would be negative and pass for a
  // control character. UTF-8 letters therefore come through whole.
  for (char& ch : out) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) ch = '_';
  }
  return out;
}

}  // namespace

std::optional<TrimSpan> trimRange(long long frames, long long in, long long out) {
  // Clamping can cross the ends, which is how an empty result shows. Of 100 frames, -5..200
  // becomes 0..99, while 120..150 becomes 120..99 and gives none, as does any range on a take
  // without frames.
  const TrimSpan span{std::max(0LL, in), std::min(frames - 1, out)};
  if (span.b < span.a) return std::nullopt;
  return span;
}

std::string safeName(std::string_view name) {
  std::string out;
  bool inRun = false;
  for (char ch : name) {
    if (safeChar(ch)) {
      out += ch;
      // An underscore of the name's own is a safe character and ends the run, so "a _b" becomes
      // "a__b"; tidyName merges such pairs.
      inRun = false;
    } else if (!inRun) {
      out += '_';
      inRun = true;
    }
  }
  return out;
}

std::string tidyName(std::string_view name) {
  std::string out;
  for (char ch : safeName(name)) {
    if (ch == '_' && !out.empty() && out.back() == '_') continue;
    out += ch;
  }
  // At most one "_" is left at each end by now, so removing one is enough: "walk (1)" arrives as
  // "walk_1_" and leaves as "walk_1". The second empty check covers a name that was a lone "_".
  if (!out.empty() && out.front() == '_') out.erase(0, 1);
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

ExportedFile exportBvhFile(const BvhData& take, std::string_view takeName, long long in,
                           long long out, double speed) {
  const TrimSpan s = spanOrRefuse(take.numFrames, in, out, OUT_BEFORE_IN);
  ExportedFile file;
  // The name carries the clamped frames, not the ones asked for: "walk" with -5..200 of 100 frames
  // at speed 1 is saved as walk_trim_0-99.bvh.
  file.fileName = std::string(takeName) + "_trim_" + std::to_string(s.a) + "-" +
                  std::to_string(s.b) + speedSuffix(speed) + ".bvh";
  file.mime = "text/plain";
  file.text = speedSliceText(take, s.a, s.b, speed);
  file.message = "Exported " + std::to_string(s.count()) + " frames";
  if (speed != 1) file.message += " at " + shortestNumber(speed) + "\u00d7";
  return file;
}

ExportedFile exportMirroredFile(const BvhData& take, std::string_view takeName, long long in,
                                long long out, double speed) {
  const TrimSpan s = spanOrRefuse(take.numFrames, in, out, OUT_BEFORE_IN);
  return {std::string(takeName) + "_mirrored" + speedSuffix(speed) + ".bvh", "text/plain",
          mirrorBVH(take, s.a, s.b, speed), "Mirrored copy exported"};
}

ExportedFile exportBlenderFile(const BvhData& take, std::string_view takeName, long long in,
                               long long out) {
  const TrimSpan s = spanOrRefuse(take.numFrames, in, out, OUT_NOT_AT_OR_AFTER_IN);
  const std::string safe = safeName(takeName);
  std::string script;
  script +=
      "# Takeforge Studio export \u2014 open in Blender: Scripting tab -> Open -> Run Script\n";
  script += "# Imports \"" + commentText(takeName) + "\" (" + std::to_string(s.count()) +
            " frames) as an armature action.\n";
  script += "import bpy, base64, tempfile, os\n";
  // Base64 holds no quote, backslash or line break, so the BVH text cannot end the Python string
  // early, and the script writes the decoded bytes in binary mode, which leaves line endings
  // alone.
  script += "data = base64.b64decode(\"" + base64(sliceClipText(take, s.a, s.b)) + "\")\n";
  // The safe name goes inside Python string literals here and in the print line; it can hold
  // neither a quote nor a backslash.
  script += "path = os.path.join(tempfile.gettempdir(), \"" + safe + ".bvh\")\n";
  script += "with open(path, \"wb\") as f:\n";
  script += "    f.write(data)\n";
  script += "bpy.ops.import_anim.bvh(filepath=path, rotate_mode='NATIVE', global_scale=1.0,\n";
  script += std::string(24, ' ') + "frame_start=1, use_fps_scale=True, update_scene_fps=False)\n";
  script += "print(\"Takeforge Studio: imported " + safe + "\")\n";
  return {safe + "_blender.py", "text/x-python", std::move(script),
          "Blender script saved \u2014 open it in Blender\u2019s Scripting tab and press Run"};
}

ExportedFile exportRangeFile(const BvhData& take, std::string_view takeName, long long a,
                             long long b) {
  // A single frame, a equal to b, is refused as well, unlike in trimRange. The ends are not
  // clamped to the take here.
  if (b <= a) throw ExportRefused(RANGE_EMPTY);
  const std::string name = (takeName.empty() ? std::string("clip") : std::string(takeName)) + "_f" +
                           std::to_string(a) + "-" + std::to_string(b) + ".bvh";
  return {name, "text/plain", sliceClipText(take, a, b),
          "Exported " + name + "  (" + std::to_string(b - a + 1) + " frames)"};
}

TrimSpan bakeSpan(long long frames, long long in, long long out) {
  return spanOrRefuse(frames, in, out, OUT_NOT_AT_OR_AFTER_IN);
}

std::string glbFileName(std::string_view takeName, std::string_view characterName) {
  return std::string(takeName) + "_on_" + safeName(characterName) + ".glb";
}

std::string glbMessage(long long frames, std::string_view characterName) {
  return "Baked " + std::to_string(frames) + " frames onto " + std::string(characterName);
}

std::string unityClipFileName(std::string_view takeName, std::string_view characterName) {
  return tidyName(takeName) + "_on_" + tidyName(characterName) + ".tfanim";
}

std::string unityClipMessage(long long frames, std::string_view characterName, long long labels) {
  return "Unity clip: " + std::to_string(frames) + " frames on " + std::string(characterName) +
         ", " + std::to_string(labels) +
         " label(s). Drop it under Assets (needs the Unity importer, below)";
}

std::string unityPackageMessage() {
  return std::string("Unity importer ") + UNITY_PACKAGE_VERSION +
         " saved. In Unity: Assets > Import Package > Custom Package (or drag it into the Project "
         "window)";
}

std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) {
    // Without the unsigned step, a byte above 0x7f could sign-extend and spoil the bits of its
    // neighbours.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += ALPHABET[v >> 6 & 63];
    out += ALPHABET[v & 63];
  }
  const std::size_t left = bytes.size() - i;
  // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==" and
  // "Ma" becomes "TWE=".
  if (left) {
    const unsigned v = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += left == 2 ? ALPHABET[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace takeforge
