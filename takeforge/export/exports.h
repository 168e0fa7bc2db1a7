// The take's files as the export panel writes them: the trim range, the file names, the BVH text,
// the Blender import script and the messages shown. The studio and the CLI both write through
// here, so a file saved from either is the same.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bvh.h"

namespace takeforge {

// An export that cannot go ahead; what() is the message shown, and nothing is written.
class ExportRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* OUT_BEFORE_IN = "Out frame must be after In frame";
inline constexpr const char* OUT_NOT_AT_OR_AFTER_IN = "Out frame must be at or after In frame";
inline constexpr const char* RANGE_EMPTY = "Set In and Set Out first - the range is empty";

struct TrimSpan {
  long long a = 0;
  long long b = 0;
  long long count() const { return b - a + 1; }
};

// The frames IN..OUT cover in a take of `frames` frames: [max(0, IN), min(frames − 1, OUT)], or
// none when that is empty.
std::optional<TrimSpan> trimRange(long long frames, long long in, long long out);

// Every run of characters other than ASCII letters, digits, "_" and "-" becomes one "_".
std::string safeName(std::string_view name);
// safeName, then runs of "_" become one, and one leading and one trailing "_" go.
std::string tidyName(std::string_view name);

// A file to hand to the user: its name, MIME type, content and the message shown once saved.
struct ExportedFile {
  std::string fileName;
  std::string mime;
  std::string text;
  std::string message;
};

// The trimmed frames as BVH at playback speed `speed` (1 in the studio).
ExportedFile exportBvhFile(const BvhData& take, std::string_view takeName, long long in,
                           long long out, double speed = 1);
// The trimmed frames flipped left to right.
ExportedFile exportMirroredFile(const BvhData& take, std::string_view takeName, long long in,
                                long long out, double speed = 1);
// A Python script that carries the trimmed BVH and imports it when run in Blender.
ExportedFile exportBlenderFile(const BvhData& take, std::string_view takeName, long long in,
                               long long out);
// Frames a..b as the range row saves them (a and b already read by its rule).
ExportedFile exportRangeFile(const BvhData& take, std::string_view takeName, long long a,
                             long long b);

// The frames the GLB and Unity exports bake, or refused.
TrimSpan bakeSpan(long long frames, long long in, long long out);
std::string glbFileName(std::string_view takeName, std::string_view characterName);
std::string glbMessage(long long frames, std::string_view characterName);
std::string unityClipFileName(std::string_view takeName, std::string_view characterName);
std::string unityClipMessage(long long frames, std::string_view characterName, long long labels);
std::string unityPackageMessage();
inline constexpr const char* UNITY_PACKAGE_FILE_NAME = "Takeforge_Unity_Importer.unitypackage";

// Standard Base64 with "=" padding and no line breaks.
std::string base64(std::string_view bytes);

}  // namespace takeforge
