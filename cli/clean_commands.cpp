/*
 * Two commands that load a take, run the engine on it and print what was found as a single line of
 * JSON: one cleans the take and writes the result to a file, the other only detects foot contacts.
 * Both read their options and the plant edits before loading the take, so a bad option or edits
 * file is refused first. The positional arguments must already be there, as they are indexed
 * directly. The JSON type keeps insertion order, so the order of assignments is the order of the
 * printed keys.
 */
#include "clean_commands.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "clean_feet.h"
#include "cli_error.h"
#include "files.h"
#include "inputs.h"
#include "passes.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

// Plant edits as a take stores them: {"L": [{"a", "b", "on"}], "R": [...]}.
takeforge::PlantEdits readEdits(const std::string& path) {
  const std::string text = readFile(path);
  // With exceptions turned off, malformed text parses to a discarded value, which is no object, so
  // broken JSON and a top-level list get the same refusal below.
  const ordered_json doc = ordered_json::parse(text, nullptr, false);
  auto bad = [&](const std::string& why) {
    return CliError("bad edits file " + path + ": " + why);
  };
  if (!doc.is_object()) throw bad("not a JSON object");
  takeforge::PlantEdits edits;
  for (int side : {takeforge::LEFT, takeforge::RIGHT}) {
    const std::string key(1, takeforge::SIDE_KEYS[side]);
    // A side left out of the file simply has no edits.
    if (!doc.contains(key)) continue;
    if (!doc[key].is_array()) throw bad(key + " is not a list");
    for (const auto& e : doc[key]) {
      // The order of the tests matters: the keys must be known to exist before they are indexed,
      // because looking up a missing key in a const object is undefined. A frame written as 12.0
      // is refused, since it isn't stored as an integer. Whether a comes before b, or lies inside
      // the take, isn't checked here.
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

takeforge::PlantEdits editsOf(const std::optional<std::string>& path) {
  return path ? readEdits(*path) : takeforge::PlantEdits{};
}

// Both sides are written even when empty: one left span from 12 to 40 and none on the right gives
// {"L": [[12, 40]], "R": []}.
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

constexpr const char* UNKNOWN_OPTION = "unknown or incomplete option: ";

}  // namespace

// Runs the take's recipe (fix feet on and smoothing off unless told otherwise), writes the take
// as the recipe leaves it and prints both passes' reports.
int clean(const Args& args) {
  bool fixFeet = true;
  double smoothPct = -1;  // below 0: smoothing off
  std::optional<std::string> editsPath;
  readOptions(args, 2,
              {{"--no-fix-feet", [&] { fixFeet = false; }},
               {"--smooth",
                [&](const std::string& v) {
                  smoothPct = number(v, "smoothing strength");
                  if (smoothPct < 0 || smoothPct > 100) {
                    throw CliError("bad smoothing strength: " + v + " (a percentage, 0 to 100)");
                  }
                }},
               {"--edits", [&](const std::string& v) { editsPath = v; }}},
              UNKNOWN_OPTION);

  const takeforge::PlantEdits edits = editsOf(editsPath);
  const takeforge::BvhData take = acceptedTake(args[0]);
  takeforge::Recipe recipe;
  recipe.fixFeet = fixFeet;
  // Zero counts as on: "--smooth 0" asks for smoothing at strength 0, and only the untouched -1
  // leaves it off.
  recipe.smooth = smoothPct >= 0;
  if (recipe.smooth) recipe.smoothStrength = smoothPct;
  const takeforge::RecipeResult result = takeforge::computeRecipe(take, recipe, {}, &edits);
  // The file is written before anything is printed, so a write that throws leaves no report line
  // behind.
  writeFile(args[1], takeforge::clipToText(result.data));

  ordered_json line;
  line["frames"] = result.data.numFrames;
  // Set to null first so that the key is printed even when the pass gave no report; smooth below
  // works the same way.
  line["fixFeet"] = nullptr;
  if (result.fixFeet) {
    ordered_json fix = reportJson(*result.fixFeet);
    const takeforge::FixResult& r = *result.fix;
    // A fix that ended in an error prints just its kind and text, without the measurements.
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
int contacts(const Args& args) {
  std::optional<std::string> editsPath;
  bool weights = false;
  readOptions(args, 1,
              {{"--edits", [&](const std::string& v) { editsPath = v; }},
               {"--weights", [&] { weights = true; }}},
              UNKNOWN_OPTION);

  const takeforge::PlantEdits edits = editsOf(editsPath);
  const takeforge::BvhData take = acceptedTake(args[0]);
  const std::optional<takeforge::ContactsRecord> rec = takeforge::detectContacts(take, &edits);
  ordered_json line;
  // A take without feet is an answer and not a failure: the line holds only the error, and the
  // command still returns 0.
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
  // Counts the entries equal to 1, so flags 0, 1, 1, 0 print as 2.
  line["airborneFrames"] = std::count(rec->airborne.begin(), rec->airborne.end(), 1);
  if (weights) {
    ordered_json perSide = ordered_json::object();
    for (int side : {takeforge::LEFT, takeforge::RIGHT}) {
      perSide[std::string(1, takeforge::SIDE_KEYS[side])] = rec->weights[side];
    }
    line["weights"] = perSide;
  }
  std::cout << line.dump() << "\n";
  return 0;
}

}  // namespace cli
