// takeforge-cli: the engine from the command line.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bvh.h"
#include "character.h"
#include "clean.h"
#include "clean_feet.h"
#include "exports.h"
#include "floor.h"
#include "glb.h"
#include "glb_export.h"
#include "mannequin.h"
#include "passes.h"
#include "refresh.h"
#include "retarget.h"
#include "retarget_bind.h"
#include "slot_mapping.h"
#include "source_rig.h"
#include "unityanim.h"
#include "unitypkg.h"
#include "utf8.h"

namespace {

using nlohmann::ordered_json;
using takeforge::BvhAcceptance;

constexpr const char* kUsage =
    "usage: takeforge-cli [--rules-only] inspect FILE...\n"
    "       takeforge-cli mirror IN.bvh OUT.bvh\n"
    "       takeforge-cli loop IN.bvh OUT.bvh [BLEND]\n"
    "         BLEND: seconds blended into the start (default 0.35)\n"
    "       takeforge-cli slice IN.bvh OUT.bvh FIRST LAST\n"
    "         FIRST, LAST: 0-based frame numbers, both kept\n"
    "       takeforge-cli retarget TAKE.bvh CHARACTER [--frames a:b:step] [--ground [--floor "
    "guard|off]\n"
    "                     [--air CM]] [--map SLOT=BONE,...]\n"
    "         CHARACTER: a .glb or .vrm file, or standard, mannequin, vire\n"
    "         --map: slots given the character's bones by hand (SLOT= for none), as the\n"
    "         studio's Bone mapping rows do\n"
    "       takeforge-cli clean IN.bvh OUT.bvh [--no-fix-feet] [--smooth PCT] [--edits "
    "EDITS.json]\n"
    "       takeforge-cli contacts IN.bvh [--edits EDITS.json] [--weights]\n"
    "         EDITS.json: plant edits, {\"L\": [{\"a\": 10, \"b\": 40, \"on\": false}], \"R\": "
    "[]}\n"
    "       takeforge-cli export-bvh TAKE.bvh OUT.bvh [--range a:b]\n"
    "       takeforge-cli export-blender TAKE.bvh OUT.py [--range a:b]\n"
    "       takeforge-cli export-glb TAKE.bvh CHARACTER OUT.glb [--range a:b] [--skeleton-only]\n"
    "                     [--floor guard|off]\n"
    "       takeforge-cli export-unity TAKE.bvh CHARACTER OUT.tfanim [--range a:b] [--floor "
    "guard|off]\n"
    "       takeforge-cli unity-package OUT.unitypackage\n"
    "         exports write the take as the studio holds it once loaded (its default recipe run);\n"
    "         --range a:b: first and last frame, both kept (default: the whole take)\n"
    "       --rules-only (anywhere): slots from the naming rules alone, without the recognition\n"
    "         of known skeleton conventions and shapes, for takes and characters\n";

// Whether slots come from the naming rules alone (--rules-only).
bool rulesOnly = false;

struct CliError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError("cannot read " + path + ": " + std::strerror(errno));
  // Read by hand: copying the stream buffer hides a failed read (a folder reads as empty).
  std::string bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, in.gcount());
  if (in.bad()) throw CliError("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      !out.flush()) {
    throw CliError("cannot write " + path + ": " + std::strerror(errno));
  }
}

// The name a file is opened under: its last path part, extension included.
std::string fileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

ordered_json describe(const std::string& path, const BvhAcceptance& a) {
  ordered_json line;
  line["file"] = takeforge::utf8OrLatin1(path);  // JSON holds text; paths are any bytes
  line["accepted"] = a.data.has_value();
  if (!a.data) {
    line["message"] = a.refusal;
    return line;
  }
  const takeforge::BvhData& d = *a.data;
  line["notice"] = a.notice;
  line["frames"] = d.numFrames;
  line["frameTime"] = d.frameTime;
  line["channelCount"] = d.channelCount;
  ordered_json joints = ordered_json::array();
  for (const auto& node : d.nodes) {
    if (!node.isEnd) joints.push_back(node.name);
  }
  line["joints"] = joints;
  // The slot map names joints, not node indexes, so that it reads without the hierarchy.
  const takeforge::SourceRig rig = takeforge::makeSourceRig(d);
  const takeforge::Recognition recognition = takeforge::takeSlots(d, !rulesOnly);
  ordered_json slots = ordered_json::object();
  ordered_json recognized = ordered_json::object();
  for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
    if (rig.srcSlots[s] < 0) continue;
    const std::string slot(takeforge::SLOTS[s]);
    slots[slot] = d.nodes[rig.srcSlots[s]].name;
    if (!recognition.why[s].empty()) {
      recognized[slot] = {{"joint", d.nodes[rig.srcSlots[s]].name},
                          {"by", std::string(recognition.why[s])}};
    }
  }
  line["slots"] = slots;
  line["recognized"] = recognized;
  line["restHeight"] = rig.restHeight;
  return line;
}

// The take's slots from the naming rules alone when --rules-only asks for them.
void applySlotChoice(takeforge::BvhData& take) {
  if (rulesOnly) take.jointMap = takeforge::takeSlots(take, false).slots;
}

int inspect(const std::vector<std::string>& paths) {
  int status = 0;
  for (const std::string& path : paths) {
    try {
      std::string text = readFile(path);
      BvhAcceptance accepted = takeforge::acceptBVH(fileNameOf(path), text);
      if (accepted.data) applySlotChoice(*accepted.data);
      std::cout << describe(path, accepted).dump() << "\n";
    } catch (const std::exception& e) {
      // One file that cannot be read or described does not keep the others from being reported.
      std::cerr << "takeforge-cli: " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}

// The file opened as a take; a notice of a cut take goes to stderr.
takeforge::BvhData acceptedTake(const std::string& path) {
  BvhAcceptance a = takeforge::acceptBVH(fileNameOf(path), readFile(path));
  if (!a.data) throw CliError(a.refusal);
  if (!a.notice.empty()) std::cerr << "takeforge-cli: " << a.notice << "\n";
  applySlotChoice(*a.data);
  return std::move(*a.data);
}

int mirror(const std::string& in, const std::string& out) {
  const takeforge::BvhData take = acceptedTake(in);
  const long long last = static_cast<long long>(take.frames.rows()) - 1;
  writeFile(out, takeforge::mirrorBVH(take, 0, last, 1.0));
  return 0;
}

// The whole of text as a number of the kind `what` names, or a CliError that says which.
double parseNumber(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || !std::isfinite(v)) {
    throw CliError("bad " + what + ": " + text);
  }
  return v;
}

long long parseFrameNumber(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  long long v = -1;
  try {
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || v < 0) {
    throw CliError("bad " + what + " frame: " + text + " (a frame number from 0)");
  }
  return v;
}

// Writes the looped take and one JSON line with the blend and the seam (a fraction of the body
// height) before and after.
int loop(const std::string& in, const std::string& out,
         const std::optional<std::string>& blendText) {
  const double blend =
      blendText ? parseNumber(*blendText, "blend length") : takeforge::LOOP_BLEND_SECONDS;
  if (blend < 0) throw CliError("bad blend length: " + *blendText + " (seconds, 0 or more)");
  const takeforge::BvhData take = acceptedTake(in);
  const takeforge::LoopedTake result = takeforge::loopTake(take, blend);
  if (!result.take) throw CliError(result.error);
  const takeforge::BvhData& looped = *result.take;
  writeFile(out, takeforge::clipToText(looped));
  ordered_json line;
  line["frames"] = looped.numFrames;
  line["blend"] = result.blend;
  line["dropped"] = result.dropped;
  line["seamBefore"] = takeforge::seamMetric(take);
  line["seamAfter"] = takeforge::seamMetric(looped);
  std::cout << line.dump() << "\n";
  return 0;
}

int slice(const std::string& in, const std::string& out, const std::string& firstText,
          const std::string& lastText) {
  const long long first = parseFrameNumber(firstText, "first");
  const long long last = parseFrameNumber(lastText, "last");
  if (first > last) {
    throw CliError("bad frames: the first (" + firstText + ") is after the last (" + lastText +
                   ")");
  }
  const takeforge::BvhData take = acceptedTake(in);
  const long long count = static_cast<long long>(take.frames.rows());
  if (last >= count) {
    throw CliError("bad last frame: " + lastText + " (the take has frames 0 to " +
                   std::to_string(count - 1) + ")");
  }
  writeFile(out, takeforge::sliceClipText(take, first, last));
  return 0;
}

// Where the studio shows the character, beside the take: positions are printed as it shows them.
const takeforge::Vec3 CHARACTER_DISPLAY(0.62, 0, 0);

std::vector<std::uint8_t> readBytes(const std::string& path) {
  const std::string text = readFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool endsWithNoCase(std::string s, const std::string& suffix) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::shared_ptr<takeforge::Scene> modelFile(const std::string& path) {
  return std::make_shared<takeforge::Scene>(takeforge::loadGLB(readBytes(path)));
}

// A built-in character or a .glb or .vrm file, prepared as the studio installs it.
takeforge::Character loadCharacter(const std::string& which) {
  const std::string dir = TAKEFORGE_CHARACTERS_DIR;
  std::shared_ptr<takeforge::Scene> scene;
  std::string name;
  if (which == "standard") {
    scene = std::make_shared<takeforge::Scene>(takeforge::buildMannequin("standard"));
    name = "Standard";
  } else if (which == "mannequin") {
    scene = modelFile(dir + "/takeforge_mannequin.glb");
    name = "Mannequin";
  } else if (which == "vire") {
    scene = modelFile(dir + "/vire.glb");
    name = "Vire";
  } else if (endsWithNoCase(which, ".glb") || endsWithNoCase(which, ".vrm")) {
    scene = modelFile(which);
    name = std::filesystem::path(which).stem().string();
  } else {
    throw CliError("not a character: " + which +
                   " (a .glb or .vrm file, or standard, mannequin, vire)");
  }
  const std::vector<int> skinned = scene->skinnedMeshes;
  const std::optional<takeforge::VrmBoneNames> vrm = scene->vrmBoneNames;
  return takeforge::prepareCharacter(std::move(scene), name, skinned, vrm, std::nullopt, !rulesOnly)
      .character;
}

struct FrameRange {
  long long first = 0;
  long long last = -1;  // inclusive; -1 for the take's last frame
  long long step = 1;
};

// "a:b:step", each part optional ("10:", ":50", "::5"); b is inclusive.
FrameRange parseFrames(const std::string& text) {
  FrameRange r;
  std::vector<std::string> parts(1);
  for (char ch : text) {
    if (ch == ':') {
      parts.emplace_back();
    } else {
      parts.back() += ch;
    }
  }
  auto number = [&](const std::string& part, long long fallback) {
    if (part.empty()) return fallback;
    std::size_t used = 0;
    long long v = -1;
    try {
      v = std::stoll(part, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != part.size() || v < 0) throw CliError("bad --frames value: " + text);
    return v;
  };
  if (parts.size() > 3) throw CliError("bad --frames value: " + text);
  r.first = number(parts[0], 0);
  if (parts.size() == 1) {
    r.last = r.first;
  } else {
    r.last = number(parts[1], -1);
  }
  if (parts.size() == 3) r.step = number(parts[2], 1);
  if (r.step < 1) throw CliError("bad --frames value: " + text);
  return r;
}

struct RetargetOptions {
  FrameRange range;
  bool ground = false;  // the take's default recipe, then the viewport's floor steps
  bool floorOn = true;
  double airCm = 20;
  std::vector<std::string> maps;  // each --map value, applied in order
};

RetargetOptions retargetOptions(const std::vector<std::string>& args, std::size_t from) {
  RetargetOptions o;
  bool floorGiven = false;
  bool airGiven = false;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--frames" && hasValue) {
      o.range = parseFrames(args[++i]);
    } else if (a == "--ground") {
      o.ground = true;
    } else if (a == "--floor" && hasValue) {
      const std::string& mode = args[++i];
      if (mode != "guard" && mode != "off") throw CliError("bad --floor value: " + mode);
      o.floorOn = mode == "guard";
      floorGiven = true;
    } else if (a == "--air" && hasValue) {
      const std::string& text = args[++i];
      o.airCm = parseNumber(text, "jump threshold");
      if (o.airCm < 0) throw CliError("bad --air value: " + text);
      airGiven = true;
    } else if (a == "--map" && hasValue) {
      o.maps.push_back(args[++i]);
    } else {
      throw CliError("unknown retarget option: " + a);
    }
  }
  if ((floorGiven || airGiven) && !o.ground) throw CliError("--floor and --air need --ground");
  return o;
}

// The take as the studio holds it once loaded: the default recipe run (fix feet on).
struct LoadedTake {
  std::shared_ptr<const takeforge::BvhData> data;
  bool fixFeet = false;
  std::optional<takeforge::PassReport> fixReport;
};

LoadedTake loadedTake(takeforge::BvhData accepted) {
  takeforge::Recipe recipe;
  recipe.fixFeet = true;
  takeforge::RecipeResult result = takeforge::computeRecipe(accepted, recipe, {}, nullptr);
  const bool fixed = !(result.fixFeet && result.fixFeet->failed);
  return {std::make_shared<const takeforge::BvhData>(std::move(result.data)), fixed,
          result.fixFeet};
}

int retargetTake(const std::string& takePath, const std::string& characterName,
                 const RetargetOptions& o) {
  LoadedTake take;
  if (o.ground) {
    take = loadedTake(acceptedTake(takePath));
  } else {
    take.data = std::make_shared<const takeforge::BvhData>(acceptedTake(takePath));
  }
  takeforge::SourceRig rig = takeforge::makeSourceRig(take.data);
  takeforge::groundSource(rig);

  takeforge::Character c = loadCharacter(characterName);
  for (const std::string& map : o.maps) {
    std::vector<takeforge::SlotAssignment> assignments;
    try {
      assignments = takeforge::parseSlotAssignments(c, map);
    } catch (const std::invalid_argument& e) {
      throw CliError(std::string("bad --map value: ") + e.what());
    }
    for (const auto& a : assignments) takeforge::mapSlot(c, a.slot, a.bone, nullptr);
  }
  takeforge::bindCharacter(c, &rig);

  takeforge::FrameStage stage;
  stage.rig = &rig;
  stage.character = &c;
  if (o.ground) {
    stage.contacts = takeforge::takeContacts(*take.data, nullptr);
    stage.fixFeet = take.fixFeet;
    stage.floor.on = o.floorOn;
    stage.floor.freeAbove = o.airCm / 100;
  }
  const FrameRange& range = o.range;
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  const long long last = range.last < 0 ? frames - 1 : std::min(range.last, frames - 1);
  for (long long f = range.first; f <= last; f += range.step) {
    takeforge::refreshFrame(stage, f);
    ordered_json line;
    line["frame"] = f;
    ordered_json slots = ordered_json::object();
    for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
      const int bone = c.slotToBone[s];
      if (bone < 0) continue;
      const takeforge::Vec3 p =
          CHARACTER_DISPLAY + takeforge::Vec3(c.scene->nodes[c.bones[bone].obj].world[3]);
      slots[std::string(takeforge::SLOTS[s])] = {p.x, p.y, p.z};
    }
    line["character"] = slots;
    if (o.ground) {
      line["lowest"] = takeforge::lowestMeshY(c, std::nullopt, false);
      const auto planted = takeforge::plantedFlagsAt(stage.contacts.get(), f);
      line["planted"] = {{"L", planted && (*planted)[takeforge::LEFT]},
                         {"R", planted && (*planted)[takeforge::RIGHT]}};
    }
    std::cout << line.dump() << "\n";
    if (range.step > last - f) break;  // the next frame is past the last, and may not fit
  }
  return 0;
}

// Plant edits as a take stores them: {"L": [{"a", "b", "on"}], "R": [...]}.
takeforge::PlantEdits readEdits(const std::string& path) {
  const std::string text = readFile(path);
  const ordered_json doc = ordered_json::parse(text, nullptr, false);
  auto bad = [&](const std::string& why) {
    return CliError("bad edits file " + path + ": " + why);
  };
  if (!doc.is_object()) throw bad("not a JSON object");
  takeforge::PlantEdits edits;
  for (int side : {takeforge::LEFT, takeforge::RIGHT}) {
    const std::string key(1, takeforge::SIDE_KEYS[side]);
    if (!doc.contains(key)) continue;
    if (!doc[key].is_array()) throw bad(key + " is not a list");
    for (const auto& e : doc[key]) {
      if (!e.is_object() || !e.contains("a") || !e.contains("b") || !e.contains("on") ||
          !e["a"].is_number_integer() || !e["b"].is_number_integer() || !e["on"].is_boolean()) {
        throw bad("each edit is {\"a\": frame, \"b\": frame, \"on\": true or false}");
      }
      edits[side].push_back(
          {e["a"].get<long long>(), e["b"].get<long long>(), e["on"].get<bool>()});
    }
  }
  return edits;
}

ordered_json spansJson(const takeforge::PerSide<takeforge::Spans>& spans) {
  ordered_json out = ordered_json::object();
  for (int side : {takeforge::LEFT, takeforge::RIGHT}) {
    ordered_json list = ordered_json::array();
    for (const auto& s : spans[side]) list.push_back({s[0], s[1]});
    out[std::string(1, takeforge::SIDE_KEYS[side])] = list;
  }
  return out;
}

ordered_json reportJson(const takeforge::PassReport& report) {
  return {{"kind", report.kind}, {"text", report.text}};
}

struct CleanOptions {
  bool fixFeet = true;
  double smoothPct = -1;  // below 0: smoothing off
  std::optional<std::string> edits;
  bool weights = false;
};

CleanOptions cleanOptions(const std::vector<std::string>& args, std::size_t from, bool forClean) {
  CleanOptions o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (forClean && a == "--no-fix-feet") {
      o.fixFeet = false;
    } else if (forClean && a == "--smooth" && hasValue) {
      o.smoothPct = parseNumber(args[++i], "smoothing strength");
      if (o.smoothPct < 0 || o.smoothPct > 100) {
        throw CliError("bad smoothing strength: " + args[i] + " (a percentage, 0 to 100)");
      }
    } else if (a == "--edits" && hasValue) {
      o.edits = args[++i];
    } else if (!forClean && a == "--weights") {
      o.weights = true;
    } else {
      throw CliError("unknown or incomplete option: " + a);
    }
  }
  return o;
}

// Runs the take's recipe (fix feet on and smoothing off unless told otherwise), writes the take
// as the recipe leaves it and prints both passes' reports.
int clean(const std::string& in, const std::string& out, const CleanOptions& o) {
  const takeforge::PlantEdits edits = o.edits ? readEdits(*o.edits) : takeforge::PlantEdits{};
  const takeforge::BvhData take = acceptedTake(in);
  takeforge::Recipe recipe;
  recipe.fixFeet = o.fixFeet;
  recipe.smooth = o.smoothPct >= 0;
  if (recipe.smooth) recipe.smoothStrength = o.smoothPct;
  const takeforge::RecipeResult result = takeforge::computeRecipe(take, recipe, {}, &edits);
  writeFile(out, takeforge::clipToText(result.data));

  ordered_json line;
  line["frames"] = result.data.numFrames;
  line["fixFeet"] = nullptr;
  if (result.fixFeet) {
    ordered_json fix = reportJson(*result.fixFeet);
    const takeforge::FixResult& r = *result.fix;
    if (r.error.empty()) {
      fix["plants"] = spansJson(r.contacts);
      fix["before"] = r.before;
      fix["after"] = r.after;
      fix["limited"] = r.limited;
      fix["maxPelvisDrop"] = r.maxPelvisDrop;
      ordered_json legs = ordered_json::array();
      for (takeforge::Side side : r.supportedLegs)
        legs.push_back(std::string(1, takeforge::SIDE_KEYS[side]));
      fix["supportedLegs"] = legs;
    }
    line["fixFeet"] = fix;
  }
  line["smooth"] = nullptr;
  if (result.smooth) {
    ordered_json smooth = reportJson(*result.smooth);
    smooth["sigma"] = result.smoothed->sigma;
    smooth["minPct"] = result.smoothed->minPct;
    smooth["protectedFrames"] = result.smoothed->protectedFrames;
    line["smooth"] = smooth;
  }
  std::cout << line.dump() << "\n";
  return 0;
}

// Prints the take's contacts record as one line; a take without feet prints the fix error.
int contacts(const std::string& in, const CleanOptions& o) {
  const takeforge::PlantEdits edits = o.edits ? readEdits(*o.edits) : takeforge::PlantEdits{};
  const takeforge::BvhData take = acceptedTake(in);
  const std::optional<takeforge::ContactsRecord> rec = takeforge::detectContacts(take, &edits);
  ordered_json line;
  if (!rec) {
    line["error"] = takeforge::NO_FEET;
    std::cout << line.dump() << "\n";
    return 0;
  }
  line["height"] = rec->height;
  line["F"] = rec->F;
  line["floor"] = rec->floor;
  line["spans"] = spansJson(rec->spans);
  line["motionReleases"] = spansJson(rec->motionReleases);
  line["airborneFrames"] = std::count(rec->airborne.begin(), rec->airborne.end(), 1);
  if (o.weights) {
    ordered_json weights = ordered_json::object();
    for (int side : {takeforge::LEFT, takeforge::RIGHT}) {
      weights[std::string(1, takeforge::SIDE_KEYS[side])] = rec->weights[side];
    }
    line["weights"] = weights;
  }
  std::cout << line.dump() << "\n";
  return 0;
}

struct ExportOptions {
  std::optional<std::pair<long long, long long>> range;  // IN and OUT; none: the whole take
  bool skeletonOnly = false;
  bool floorOn = true;
};

// "a:b", two whole numbers (either may be negative: the range is clamped to the take).
std::pair<long long, long long> parseRange(const std::string& text) {
  const std::size_t colon = text.find(':');
  auto number = [&](const std::string& part) {
    std::size_t used = 0;
    long long v = 0;
    try {
      v = std::stoll(part, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (part.empty() || used != part.size()) throw CliError("bad --range value: " + text);
    return v;
  };
  if (colon == std::string::npos) throw CliError("bad --range value: " + text);
  return {number(text.substr(0, colon)), number(text.substr(colon + 1))};
}

enum class ExportKind { Text, Glb, Unity };

ExportOptions exportOptions(const std::vector<std::string>& args, std::size_t from,
                            ExportKind kind) {
  ExportOptions o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--range" && hasValue) {
      o.range = parseRange(args[++i]);
    } else if (kind == ExportKind::Glb && a == "--skeleton-only") {
      o.skeletonOnly = true;
    } else if (kind != ExportKind::Text && a == "--floor" && hasValue) {
      const std::string& mode = args[++i];
      if (mode != "guard" && mode != "off") throw CliError("bad --floor value: " + mode);
      o.floorOn = mode == "guard";
    } else {
      throw CliError("unknown export option: " + a);
    }
  }
  return o;
}

std::string takeNameOf(const std::string& path) {
  return takeforge::utf8OrLatin1(std::filesystem::path(path).stem().string());
}

std::pair<long long, long long> inOut(const ExportOptions& o, const takeforge::BvhData& take) {
  return o.range.value_or(std::pair<long long, long long>{0, take.numFrames - 1});
}

int printExported(const std::string& out, const std::string& name, long long frames,
                  const std::string& message) {
  ordered_json line;
  line["file"] = takeforge::utf8OrLatin1(out);
  line["name"] = name;
  line["frames"] = frames;
  line["message"] = message;
  std::cout << line.dump() << "\n";
  return 0;
}

// The BVH card's file, or the Blender card's script, for the take as loaded in the studio.
int exportText(const std::string& in, const std::string& out, const ExportOptions& o,
               bool blender) {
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

// A take as loaded, on a character, posed frame by frame with the viewport's steps: what the
// character exports bake. It holds what its stage points to, so it stays where it is made.
struct CharacterBake {
  LoadedTake take;
  takeforge::SourceRig rig;
  takeforge::Character character;
  takeforge::FrameStage stage;

  CharacterBake(const std::string& in, const std::string& characterName, bool floorOn)
      : take(loadedTake(acceptedTake(in))),
        rig(takeforge::makeSourceRig(take.data)),
        character(loadCharacter(characterName)) {
    takeforge::groundSource(rig);
    takeforge::bindCharacter(character, &rig);
    stage.rig = &rig;
    stage.character = &character;
    stage.contacts = takeforge::takeContacts(*take.data, nullptr);
    stage.fixFeet = take.fixFeet;
    stage.floor.on = floorOn;
  }
  CharacterBake(const CharacterBake&) = delete;
  CharacterBake& operator=(const CharacterBake&) = delete;

  takeforge::TrimSpan span(const ExportOptions& o) const {
    const auto [first, last] = inOut(o, *take.data);
    return takeforge::bakeSpan(take.data->numFrames, first, last);
  }
};

// The GLB card's file: the take as loaded, baked onto the character with the viewport's steps.
int exportGlb(const std::string& in, const std::string& characterName, const std::string& out,
              const ExportOptions& o) {
  CharacterBake bake(in, characterName, o.floorOn);
  const takeforge::TrimSpan span = bake.span(o);
  const std::string name = takeNameOf(in);
  takeforge::GlbExportOptions options;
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
// source record the studio writes (a file on the command line has no regions).
int exportUnity(const std::string& in, const std::string& characterName, const std::string& out,
                const ExportOptions& o) {
  CharacterBake bake(in, characterName, o.floorOn);
  const takeforge::TrimSpan span = bake.span(o);
  const std::string name = takeNameOf(in);
  takeforge::UnityBakeOptions options;
  options.frameTime = bake.take.data->frameTime;
  options.name = name;
  if (bake.stage.contacts) {
    for (int side : {takeforge::LEFT, takeforge::RIGHT}) {
      for (const auto& s : bake.stage.contacts->spans[side]) {
        options.contacts.push_back({std::string(1, takeforge::SIDE_KEYS[side]), s[0], s[1]});
      }
    }
  }
  takeforge::UnitySource source;
  source.clip = name;
  source.file = takeforge::utf8OrLatin1(fileNameOf(in));
  source.f0 = span.a;
  source.f1 = span.b;
  source.character = bake.character.name;
  source.floor = o.floorOn ? "guard" : "off";
  source.stopFeetSliding = bake.take.fixFeet;
  source.recipe = takeforge::Recipe{bake.take.fixFeet, false, takeforge::SMOOTH_DEFAULT_PCT};
  source.cleanLog.emplace();
  if (bake.take.fixReport) source.cleanLog->emplace_back("fixFeet", *bake.take.fixReport);
  options.source = std::move(source);
  const ordered_json clip = takeforge::bakeUnityAnim(bake.stage, span.a, span.b, options);
  writeFile(out, takeforge::jsonText(clip));
  const std::string& shown = bake.character.name;
  return printExported(out, takeforge::unityClipFileName(name, shown), span.count(),
                       takeforge::unityClipMessage(span.count(), shown, 0));
}

// The importer package, compressed as one gzip stream.
int unityPackage(const std::string& out) {
  const std::vector<std::uint8_t> tar = takeforge::buildUnityPackageTar();
  z_stream z{};
  // 15 + 16: the largest window, written with a gzip header and trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw CliError("cannot start gzip");
  }
  std::string gz(deflateBound(&z, static_cast<uLong>(tar.size())) + 32, '\0');
  z.next_in = const_cast<Bytef*>(tar.data());
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  const int status = deflate(&z, Z_FINISH);
  deflateEnd(&z);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto rulesFlag = std::remove(args.begin(), args.end(), std::string("--rules-only"));
  rulesOnly = rulesFlag != args.end();
  args.erase(rulesFlag, args.end());
  try {
    if (args.size() >= 2 && args[0] == "inspect") {
      return inspect(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (args.size() == 3 && args[0] == "mirror") return mirror(args[1], args[2]);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "loop") {
      return loop(args[1], args[2],
                  args.size() == 4 ? std::optional<std::string>(args[3]) : std::nullopt);
    }
    if (args.size() == 5 && args[0] == "slice") return slice(args[1], args[2], args[3], args[4]);
    if (args.size() >= 3 && args[0] == "retarget") {
      return retargetTake(args[1], args[2], retargetOptions(args, 3));
    }
    if (args.size() >= 3 && args[0] == "clean") {
      return clean(args[1], args[2], cleanOptions(args, 3, true));
    }
    if (args.size() >= 2 && args[0] == "contacts") {
      return contacts(args[1], cleanOptions(args, 2, false));
    }
    if (args.size() >= 3 && (args[0] == "export-bvh" || args[0] == "export-blender")) {
      return exportText(args[1], args[2], exportOptions(args, 3, ExportKind::Text),
                        args[0] == "export-blender");
    }
    if (args.size() >= 4 && args[0] == "export-glb") {
      return exportGlb(args[1], args[2], args[3], exportOptions(args, 4, ExportKind::Glb));
    }
    if (args.size() >= 4 && args[0] == "export-unity") {
      return exportUnity(args[1], args[2], args[3], exportOptions(args, 4, ExportKind::Unity));
    }
    if (args.size() == 2 && args[0] == "unity-package") return unityPackage(args[1]);
  } catch (const std::exception& e) {
    std::cerr << "takeforge-cli: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
