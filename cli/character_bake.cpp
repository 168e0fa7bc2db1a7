/*
 * Loads a take and a character, binds them and fills the stage a bake runs on, then describes that
 * bake for a Unity clip. The rig is made from the loaded take's data, so the take has to be built
 * before it. The stage points at the rig and the character held beside it and is filled once both
 * are bound.
 */
#include "character_bake.h"

#include <utility>

#include "files.h"
#include "passes.h"
#include "retarget_bind.h"
#include "utf8.h"

namespace cli {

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
      // Plants go in as whole-take frames, neither cut to the span nor shifted to its start: with
      // span.a at 100, a plant from 120 to 140 stays 120 to 140.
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
  source.floor = floorOn ? "guard" : "off";
  source.stopFeetSliding = bake.take.fixFeet;
  source.recipe = takeforge::Recipe{bake.take.fixFeet, false, takeforge::SMOOTH_DEFAULT_PCT};
  // The log is created even when there is no fix report, so such a take carries an empty list and
  // not a missing one.
  source.cleanLog.emplace();
  if (bake.take.fixReport) source.cleanLog->emplace_back("fixFeet", *bake.take.fixReport);
  options.source = std::move(source);
  return options;
}

}  // namespace cli
