// A take as loaded on a character, on the viewport's stage for the engine's bakes, and the source
// record a Unity clip of it carries.
#pragma once

#include <string>

#include "args.h"
#include "character.h"
#include "exports.h"
#include "inputs.h"
#include "refresh.h"
#include "source_rig.h"
#include "unityanim.h"

namespace cli {

// A take as loaded, on a character, with the stage the viewport would show it on: what the
// character exports bake. It holds what its stage points to, so it stays where it is made.
struct CharacterBake {
  LoadedTake take;
  takeforge::SourceRig rig;
  takeforge::Character character;
  takeforge::FrameStage stage;

  CharacterBake(const std::string& in, const std::string& characterName, bool floorOn);
  CharacterBake(const CharacterBake&) = delete;
  CharacterBake& operator=(const CharacterBake&) = delete;

  // The frames baked for the IN and OUT frames asked for.
  takeforge::TrimSpan span(const FramePair& inOut) const;
};

// The Unity bake's options for `span` of the take read from `in`: the clip's name and frame
// time, the take's plants as contacts, and the source record the studio writes (a file on the
// command line has no regions).
takeforge::UnityBakeOptions unityBakeOptions(const CharacterBake& bake, const std::string& in,
                                             const std::string& name,
                                             const takeforge::TrimSpan& span, bool floorOn);

}  // namespace cli
