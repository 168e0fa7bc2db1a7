/*
 * Writes takes, and the Unity importer package, to files for other programs and reports each as
 * one JSON line on stdout. The take exports parse their options before any file is read, then load
 * the take, settle the frame range, build the output in memory and write it whole. BVH and Blender
 * share one path that needs the take alone, while GLB and Unity go through a CharacterBake that
 * supplies take, character and stage. A failure leaves as an exception, so the JSON line is
 * printed after a successful write and not otherwise.
 */
#include "export_commands.h"

#include <zlib.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "character_bake.h"
#include "cli_error.h"
#include "exports.h"
#include "files.h"
#include "glb_export.h"
#include "inputs.h"
#include "unityanim.h"
#include "unitypkg.h"
#include "utf8.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

struct ExportOptions {
  // Stays empty instead of holding a default pair, because the take's frame count is not known
  // while options are parsed.
  std::optional<FramePair> range;  // IN and OUT; none: the whole take
  bool skeletonOnly = false;
  bool floorOn = true;
};

// Decides which options exportOptions offers: Text has --range alone, Unity adds --floor, and Glb
// adds both --floor and --skeleton-only.
enum class ExportKind { Text, Glb, Unity };

// The handlers write into the local o by reference, so the option list must not outlive this call.
// from is the index of the first argument after the positional ones: 2 after TAKE OUT, 3 after
// TAKE CHARACTER OUT.
ExportOptions exportOptions(const Args& args, std::size_t from, ExportKind kind) {
  ExportOptions o;
  std::vector<Option> options = {
      {"--range", [&](const std::string& v) { o.range = framePair(v, "--range"); }}};
  if (kind == ExportKind::Glb) {
    options.push_back({"--skeleton-only", [&] { o.skeletonOnly = true; }});
  }
  if (kind != ExportKind::Text) {
    options.push_back({"--floor", [&](const std::string& v) {
                         o.floorOn = choice(v, "--floor", {"guard", "off"}) == "guard";
                       }});
  }
  readOptions(args, from, options, "unknown export option: ");
  return o;
}

// Drops the folder and the last extension, so "moves/walk.v2.bvh" gives "walk.v2".
std::string takeNameOf(const std::string& path) {
  return takeforge::utf8OrLatin1(std::filesystem::path(path).stem().string());
}

// Both ends are kept, so a 120-frame take without --range gives 0 and 119.
FramePair inOut(const ExportOptions& o, const takeforge::BvhData& take) {
  return o.range.value_or(FramePair{0, take.numFrames - 1});
}

int printExported(const std::string& out, const std::string& name, long long frames,
                  const std::string& message) {
  ordered_json line;
  // JSON strings must be UTF-8 and dump throws on other bytes, while a path may hold any.
  line["file"] = takeforge::utf8OrLatin1(out);
  line["name"] = name;
  line["frames"] = frames;
  line["message"] = message;
  std::cout << line.dump() << "\n";
  return 0;
}

// The BVH card's file, or the Blender card's script, for the take as loaded in the studio.
int exportText(const Args& args, bool blender) {
  const ExportOptions o = exportOptions(args, 2, ExportKind::Text);
  const std::string& in = args[0];
  const std::string& out = args[1];
  const LoadedTake take = loadedTake(acceptedTake(in));
  const auto [first, last] = inOut(o, *take.data);
  const std::string name = takeNameOf(in);
  const takeforge::ExportedFile file =
      blender ? takeforge::exportBlenderFile(*take.data, name, first, last)
              : takeforge::exportBvhFile(*take.data, name, first, last);
  writeFile(out, file.text);
  const auto span = takeforge::trimRange(take.data->numFrames, first, last);
  return printExported(out, file.fileName, span->count(), file.message);
}

}  // namespace

int exportBvh(const Args& args) { return exportText(args, false); }

int exportBlender(const Args& args) { return exportText(args, true); }

// The GLB card's file: the take as loaded, baked onto the character with the viewport's steps.
int exportGlb(const Args& args) {
  const ExportOptions o = exportOptions(args, 3, ExportKind::Glb);
  const std::string& in = args[0];
  const std::string& out = args[2];
  CharacterBake bake(in, args[1], o.floorOn);
  const takeforge::TrimSpan span = bake.span(inOut(o, *bake.take.data));
  const std::string name = takeNameOf(in);
  takeforge::GlbExportOptions options;
  // The bounds come from the bake's span and not from o.range, so the file and the frame count
  // reported below agree.
  options.f0 = span.a;
  options.f1 = span.b;
  options.frameTime = bake.take.data->frameTime;
  options.skeletonOnly = o.skeletonOnly;
  options.name = name;
  const std::vector<std::uint8_t> bytes = takeforge::exportGLB(bake.stage, options);
  writeFile(out, std::string(bytes.begin(), bytes.end()));
  const std::string& shown = bake.character.name;
  return printExported(out, takeforge::glbFileName(name, shown), span.count(),
                       takeforge::glbMessage(span.count(), shown));
}

// The Unity card's clip: as the GLB, in Unity's frame, with the take's plants as contacts and the
// source record the studio writes.
int exportUnity(const Args& args) {
  const ExportOptions o = exportOptions(args, 3, ExportKind::Unity);
  const std::string& in = args[0];
  const std::string& out = args[2];
  CharacterBake bake(in, args[1], o.floorOn);
  const takeforge::TrimSpan span = bake.span(inOut(o, *bake.take.data));
  const std::string name = takeNameOf(in);
  const takeforge::UnityBakeOptions options = unityBakeOptions(bake, in, name, span, o.floorOn);
  const ordered_json clip = takeforge::bakeUnityAnim(bake.stage, span.a, span.b, options);
  writeFile(out, takeforge::jsonText(clip));
  const std::string& shown = bake.character.name;
  return printExported(out, takeforge::unityClipFileName(name, shown), span.count(),
                       takeforge::unityClipMessage(span.count(), shown, 0));
}

// The importer package, compressed as one gzip stream.
int unityPackage(const Args& args) {
  const std::string& out = args[0];
  const std::vector<std::uint8_t> tar = takeforge::buildUnityPackageTar();
  // Zeroing the struct leaves the allocator fields null, which makes zlib use its own.
  z_stream z{};
  // 15 + 16: the largest window, written with a gzip header and trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw CliError("cannot start gzip");
  }
  // Sized for the worst case, so that a single deflate call can finish. deflateBound has to follow
  // deflateInit2, because its answer depends on the stream's settings.
  std::string gz(deflateBound(&z, static_cast<uLong>(tar.size())) + 32, '\0');
  z.next_in = const_cast<Bytef*>(tar.data());
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  const int status = deflate(&z, Z_FINISH);
  // Ends the stream before the status is tested, so the throw below leaks nothing. total_out can
  // still be read, since it lives in z itself.
  deflateEnd(&z);
  // With Z_FINISH, Z_STREAM_END means that the input is used up and the trailer written; Z_OK
  // would mean that the output buffer ran out first.
  if (status != Z_STREAM_END) throw CliError("gzip failed");
  gz.resize(z.total_out);
  writeFile(out, gz);
  ordered_json line;
  line["file"] = takeforge::utf8OrLatin1(out);
  line["name"] = takeforge::UNITY_PACKAGE_FILE_NAME;
  line["version"] = takeforge::UNITY_PACKAGE_VERSION;
  line["message"] = takeforge::unityPackageMessage();
  std::cout << line.dump() << "\n";
  return 0;
}

}  // namespace cli
