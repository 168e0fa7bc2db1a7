#include "character_bake.h"

#include "files.h"
#include "passes.h"
#include "retarget_bind.h"
#include "utf8.h"

namespace cli {

using nlohmann::ordered_json;

CharacterBake::CharacterBake(const std::string& in, const std::string& characterName, bool floorOn)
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

takeforge::TrimSpan CharacterBake::span(const FramePair& inOut) const {
  return takeforge::bakeSpan(take.data->numFrames, inOut.first, inOut.last);
}

takeforge::UnityBakeOptions unityBakeOptions(const CharacterBake& bake, const std::string& in,
                                             const std::string& name,
                                             const takeforge::TrimSpan& span, bool floorOn) {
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
  ordered_json cleanLog = ordered_json::object();
  if (bake.take.fixReport) {
    cleanLog["fixFeet"] = {{"kind", bake.take.fixReport->kind},
                           {"text", bake.take.fixReport->text}};
  }
  const takeforge::Recipe recipe{bake.take.fixFeet, false, takeforge::SMOOTH_DEFAULT_PCT};
  options.source = {{"clip", name},
                    {"file", takeforge::utf8OrLatin1(fileNameOf(in))},
                    {"frames", {span.a, span.b}},
                    {"character", bake.character.name},
                    {"floor", floorOn ? "guard" : "off"},
                    {"stopFeetSliding", bake.take.fixFeet},
                    {"inPlace", false},
                    {"recipe",
                     {{"fixFeet", recipe.fixFeet},
                      {"smooth", recipe.smooth},
                      {"smoothStrength", recipe.smoothStrength}}},
                    {"cleanLog", cleanLog},
                    {"loop", false}};
  return options;
}

}  // namespace cli
