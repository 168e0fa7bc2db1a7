/*
 * Turns command-line words into loaded takes and characters, and throws when a take is refused or
 * a character is not recognised. A take passes through acceptedTake, then through loadedTake when
 * a command needs the default recipe's result. Both take and character loading read rulesOnly, so
 * it must be set before either.
 */
#include "inputs.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <vector>

#include "cli_error.h"
#include "files.h"
#include "glb.h"
#include "mannequin.h"
#include "source_rig.h"

namespace cli {

bool rulesOnly = false;

namespace {

// Only s is lowered, so suffix must already be lower case: "Hero.GLB" matches ".glb".
bool endsWithNoCase(std::string s, const std::string& suffix) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::shared_ptr<takeforge::Scene> modelFile(const std::string& path) {
  return std::make_shared<takeforge::Scene>(takeforge::loadGLB(readBytes(path)));
}

}  // namespace

void applySlotChoice(takeforge::BvhData& take) {
  if (rulesOnly) take.jointMap = takeforge::takeSlots(take, false).slots;
}

takeforge::BvhData acceptedTake(const std::string& path) {
  takeforge::BvhAcceptance a = takeforge::acceptBVH(fileNameOf(path), readFile(path));
  if (!a.data) throw CliError(a.refusal);
  if (!a.notice.empty()) std::cerr << "takeforge-cli: " << a.notice << "\n";
  applySlotChoice(*a.data);
  // The move is spelled out because *a.data is part of a local, not a local itself, and would
  // otherwise be copied.
  return std::move(*a.data);
}

LoadedTake loadedTake(takeforge::BvhData accepted) {
  takeforge::Recipe recipe;
  recipe.fixFeet = true;
  takeforge::RecipeResult result = takeforge::computeRecipe(accepted, recipe, {}, nullptr);
  // A missing report counts as fixed; only a report marked failed clears the flag.
  const bool fixed = !(result.fixFeet && result.fixFeet->failed);
  return {std::make_shared<const takeforge::BvhData>(std::move(result.data)), fixed,
          result.fixFeet};
}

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
    // A built-in name in another case, such as "Vire", ends here too, since those names are
    // compared exactly.
    throw CliError("not a character: " + which +
                   " (a .glb or .vrm file, or standard, mannequin, vire)");
  }
  // Copied out first, because moving scene into the call below may empty the pointer before the
  // other arguments are evaluated.
  const std::vector<int> skinned = scene->skinnedMeshes;
  const std::optional<takeforge::VrmBoneNames> vrm = scene->vrmBoneNames;
  return takeforge::prepareCharacter(std::move(scene), name, skinned, vrm, std::nullopt, !rulesOnly)
      .character;
}

}  // namespace cli
