/*
 * Plays a take on a character and prints one JSON line per chosen frame with the positions of its
 * mapped bones. The setup order matters: the take becomes a source rig, the character gets its
 * hand mapping and is bound to that rig, and a stage then ties the two together. In the loop,
 * refreshFrame updates the stage for a frame before the bone positions are read from the
 * character's scene nodes.
 */
#include "retarget_command.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli_error.h"
#include "floor.h"
#include "inputs.h"
#include "refresh.h"
#include "retarget_bind.h"
#include "slot_mapping.h"
#include "source_rig.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

// Where the studio shows the character, beside the take: positions are printed as it shows them.
const takeforge::Vec3 CHARACTER_DISPLAY(0.62, 0, 0);

struct RetargetOptions {
  FrameSteps range;
  bool ground = false;  // the take's default recipe, then the viewport's floor steps
  bool floorOn = true;
  double airCm = 20;
  std::vector<std::string> maps;  // each --map value, applied in order
};

RetargetOptions retargetOptions(const Args& args) {
  RetargetOptions o;
  // A value equal to the default, such as --floor guard, cannot be told from an absent option by
  // looking at o, so its presence is recorded apart.
  bool floorGiven = false;
  bool airGiven = false;
  readOptions(args, 2,
              {{"--frames", [&](const std::string& v) { o.range = frameSteps(v, "--frames"); }},
               {"--ground", [&] { o.ground = true; }},
               {"--floor",
                [&](const std::string& v) {
                  o.floorOn = choice(v, "--floor", {"guard", "off"}) == "guard";
                  floorGiven = true;
                }},
               {"--air",
                [&](const std::string& v) {
                  o.airCm = number(v, "jump threshold");
                  if (o.airCm < 0) throw CliError("bad --air value: " + v);
                  airGiven = true;
                }},
               {"--map", [&](const std::string& v) { o.maps.push_back(v); }}},
              "unknown retarget option: ");
  // Tested once the whole list is read, so --ground may come before or after the options that need
  // it.
  if ((floorGiven || airGiven) && !o.ground) throw CliError("--floor and --air need --ground");
  return o;
}

// The character with each --map value's slots given their bones, in order.
void applyMaps(takeforge::Character& c, const std::vector<std::string>& maps) {
  for (const std::string& map : maps) {
    std::vector<takeforge::SlotAssignment> assignments;
    try {
      // A value is parsed in full before its first slot is changed, against the character as the
      // earlier --map values left it.
      assignments = takeforge::parseSlotAssignments(c, map);
    } catch (const std::invalid_argument& e) {
      throw CliError(std::string("bad --map value: ") + e.what());
    }
    for (const auto& a : assignments) takeforge::mapSlot(c, a.slot, a.bone, nullptr);
  }
}

}  // namespace

int retarget(const Args& args) {
  const RetargetOptions o = retargetOptions(args);
  LoadedTake take;
  // Without --ground no recipe is run: the take is used as accepted, and take.fixFeet keeps its
  // default of false.
  if (o.ground) {
    take = loadedTake(acceptedTake(args[0]));
  } else {
    take.data = std::make_shared<const takeforge::BvhData>(acceptedTake(args[0]));
  }
  takeforge::SourceRig rig = takeforge::makeSourceRig(take.data);
  takeforge::groundSource(rig);

  takeforge::Character c = loadCharacter(args[1]);
  // Must come before bindCharacter, so that the binding is made with the slots' final bones.
  applyMaps(c, o.maps);
  takeforge::bindCharacter(c, &rig);

  takeforge::FrameStage stage;
  // The stage holds plain pointers, so rig and c have to stay alive and in place until the loop
  // ends.
  stage.rig = &rig;
  stage.character = &c;
  if (o.ground) {
    stage.contacts = takeforge::takeContacts(*take.data, nullptr);
    stage.fixFeet = take.fixFeet;
    stage.floor.on = o.floorOn;
    // Centimetres to metres: the default 20 becomes 0.2.
    stage.floor.freeAbove = o.airCm / 100;
  }
  const FrameSteps& range = o.range;
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  // A negative last stands for the take's end, and one too large is cut back to it: in a 100-frame
  // take, 500 becomes 99. A first beyond that prints no lines and still returns 0.
  const long long last = range.last < 0 ? frames - 1 : std::min(range.last, frames - 1);
  for (long long f = range.first; f <= last; f += range.step) {
    takeforge::refreshFrame(stage, f);
    ordered_json line;
    line["frame"] = f;
    ordered_json slots = ordered_json::object();
    for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
      const int bone = c.slotToBone[s];
      // A slot without a bone is left out of the line, not printed as null.
      if (bone < 0) continue;
      const takeforge::Vec3 p =
          CHARACTER_DISPLAY + takeforge::Vec3(c.scene->nodes[c.bones[bone].obj].world[3]);
      slots[std::string(takeforge::SLOTS[s])] = {p.x, p.y, p.z};
    }
    line["character"] = slots;
    if (o.ground) {
      line["lowest"] = takeforge::lowestMeshY(c, std::nullopt, false);
      const auto planted = takeforge::plantedFlagsAt(stage.contacts.get(), f);
      // When there are no flags for the frame, both feet are printed as false.
      line["planted"] = {{"L", planted && (*planted)[takeforge::LEFT]},
                         {"R", planted && (*planted)[takeforge::RIGHT]}};
    }
    std::cout << line.dump() << "\n";
    // With last 10 and step 4 the loop leaves after frame 8, since 4 is more than the 2 frames
    // left.
    if (range.step > last - f) break;  // the next frame is past the last, and may not fit
  }
  return 0;
}

}  // namespace cli
