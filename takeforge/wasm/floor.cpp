// The footprints of a take's plants for the clean panel's floor display.
#include <emscripten/bind.h>

#include <string>

#include "characters.h"
#include "footprints.h"
#include "takes.h"

namespace takeforge::wasm {
namespace {

using emscripten::val;

// footprints(rig, character, plants: [{side: "L" | "R", a, b}], inPlace) → for each plant
// {x, z, yaw, length} in the character's space, or null when the character has no such foot.
// The source and character are left posed at the last plant's middle frame: the caller shows its
// frame again.
val footprintsJs(SourceRigHandle& rig, CharacterModel& model, const val& plants, bool inPlace) {
  val out = val::array();
  Character* character = model.engineCharacter();
  const int count = plants["length"].as<int>();
  for (int i = 0; i < count; ++i) {
    const val plant = plants[i];
    const Side side = plant["side"].as<std::string>() == "R" ? RIGHT : LEFT;
    const std::optional<FootprintPlace> place =
        character ? placeFootprint(rig.engineRig(), *character, side,
                                   static_cast<long long>(plant["a"].as<double>()),
                                   static_cast<long long>(plant["b"].as<double>()), inPlace)
                  : std::nullopt;
    if (!place) {
      out.call<void>("push", val::null());
      continue;
    }
    val entry = val::object();
    entry.set("x", place->x);
    entry.set("z", place->z);
    entry.set("yaw", place->yaw);
    entry.set("length", place->length);
    out.call<void>("push", entry);
  }
  return out;
}

}  // namespace
}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_footprints) {
  emscripten::function("footprints", &takeforge::wasm::footprintsJs);
}
