// Real takes on the floor, on the built-in characters and two real ones, posed exactly as the
// viewport poses them with the floor on (the default recipe, the ground curve, the foot plant,
// the guard and the sole pin): nothing sinks, planted bodies do not float, planted feet hold
// still, jumps leave the floor and the ground offset has no pops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bvh.h"
#include "character.h"
#include "footplant.h"
#include "glb.h"
#include "ground.h"
#include "passes.h"
#include "refresh.h"
#include "retarget_bind.h"
#include "test_files.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

// Bounds for every take and character below. Nothing sinks: the deepest point measured is
// 1.9 mm (the sphere; 0.1 mm on the built-in characters). The ground offset, and the whole offset
// the body is moved by on screen, change by at most 2.3 cm between frames (the sphere on the
// jumps; 1.9 cm on the built-in characters). Jumps clear the 20 cm threshold (24 cm and more at the
// apex).
constexpr double MAX_SINK = 0.005;
constexpr double MAX_STEP = 0.025;
constexpr double JUMP_APEX = 0.22;

// Per character, how high the body may stay while a foot is fully planted and how far the held
// point of a fully planted foot may drift. A character with feet stands within 1 cm of the floor
// (0.65 cm at worst) and holds its planted feet within 1 cm (0.35 cm at worst). Example_VRM1 has
// no foot mesh, only balls round its shins, which the sole pin cannot place: its lowest point
// swings with the legs. The sphere is a ball rigged as a person: its lowest point is the ball, so
// only what holds for any mesh is checked on it, and its ground offset follows the whole body's
// crouch (2.8 and 3.1 cm between frames on the zombie walk at 24 fps and on mocapbank's deep
// crouches at 30 fps).
struct Expected {
  const char* who;
  std::optional<double> maxFloatPlanted;
  std::optional<double> maxHeldDrift;
  double maxStep = MAX_STEP;
};
const Expected CHARACTERS[] = {
    {"Mannequin", 0.01, 0.01},
    {"Vire", 0.01, 0.01},
    {"Example_VRM1_rigid_parts_fingers.vrm", 0.085, 0.01},
    {"sphere_VRM0_humanoid_cc0.vrm", std::nullopt, std::nullopt, 0.032},
};

struct Figures {
  double sink = 0;          // deepest point below the floor, positive down
  double floatPlanted = 0;  // highest lowest point while a foot is fully planted
  double drift = 0;         // largest horizontal drift of the point a fully planted foot is held at
  double footDrift = 0;     // the same for the foot bone, which turns about a held toe
  double curveStep = 0;     // largest frame-to-frame change of the ground offset
  double bodyStep = 0;      // the same for the whole offset the body is moved by on screen
  double apex = 0;          // highest lowest point
};

std::shared_ptr<Scene> sceneOf(const std::string& which) {
  const fs::path file = which == "Mannequin"
                            ? fs::path(TAKEFORGE_CHARACTERS) / "takeforge_mannequin.glb"
                        : which == "Vire" ? fs::path(TAKEFORGE_CHARACTERS) / "vire.glb"
                                          : fs::path(TAKEFORGE_SHARED_DATA) / "characters" / which;
  return std::make_shared<Scene>(loadGLB(testfiles::readBytes(file)));
}

Vec3 bonePos(const Character& c, int slot) {
  return Vec3(c.scene->nodes[c.bones[c.slotToBone[slot]].obj].world[3]);
}

// Whether the character holds the plant at f by its toe (the point that moved least).
bool toePivot(const Character& c, const ContactsRecord& det, Side side, int f) {
  for (const FrameSpan& span : det.spans[side]) {
    if (f < span[0] || f > span[1]) continue;
    auto it = c.ground.plants.plants.find(SIDE_KEYS[side] + std::to_string(span[0]));
    return it != c.ground.plants.plants.end() && it->second.toePivot;
  }
  return false;
}

bool mapsBothLegs(const SourceRig& rig) {
  for (int s : {LEFT_UP_LEG, LEFT_LEG, LEFT_FOOT, RIGHT_UP_LEG, RIGHT_LEG, RIGHT_FOOT}) {
    if (rig.srcSlots[s] < 0) return false;
  }
  return true;
}

// None when the take does not map both legs.
std::optional<Figures> measure(const fs::path& path, const std::string& characterName) {
  BvhAcceptance a = acceptBVH(path.filename().string(), testfiles::readFile(path));
  if (!a.data) return std::nullopt;
  Recipe recipe;
  recipe.fixFeet = true;
  RecipeResult loaded = computeRecipe(*a.data, recipe, {}, nullptr);
  auto data = std::make_shared<const BvhData>(std::move(loaded.data));
  SourceRig rig = makeSourceRig(data);
  if (!mapsBothLegs(rig)) return std::nullopt;
  groundSource(rig);
  auto scene = sceneOf(characterName);
  Character c =
      prepareCharacter(scene, characterName, scene->skinnedMeshes, scene->vrmBoneNames).character;
  bindCharacter(c, &rig);

  FrameStage stage;
  stage.rig = &rig;
  stage.character = &c;
  stage.contacts = takeContacts(*data, nullptr);
  stage.fixFeet = !(loaded.fixFeet && loaded.fixFeet->failed);
  stage.floor.on = true;

  Figures fig;
  const int F = static_cast<int>(data->frames.rows());
  // The foot bone and the held point over the current fully weighted stretch.
  PerSide<std::vector<std::array<Vec3, 2>>> held;
  std::optional<double> lastOffset;
  for (int f = 0; f < F; ++f) {
    refreshFrame(stage, f);
    if (stage.lastGround) {
      const double offset = stage.lastGround->lift - stage.lastGround->pull;
      if (lastOffset) fig.bodyStep = std::max(fig.bodyStep, std::abs(offset - *lastOffset));
      lastOffset = offset;
    }
    const double low = lowestMeshY(c, std::nullopt, false);
    fig.sink = std::max(fig.sink, -low);
    fig.apex = std::max(fig.apex, low);
    bool full = false;
    for (Side side : {LEFT, RIGHT}) {
      const bool weighted = stage.contacts && footPlantWeight(*stage.contacts, side, f,
                                                              data->frameTime) >= FULL_PLANT;
      full = full || weighted;
      if (!weighted) {
        held[side].clear();
        continue;
      }
      const Vec3 foot = bonePos(c, side == LEFT ? LEFT_FOOT : RIGHT_FOOT);
      const Vec3 pivot = toePivot(c, *stage.contacts, side, f)
                             ? bonePos(c, side == LEFT ? LEFT_TOE : RIGHT_TOE)
                             : foot;
      held[side].push_back({foot, pivot});
      const Vec3 df = foot - held[side].front()[0];
      const Vec3 dp = pivot - held[side].front()[1];
      fig.footDrift = std::max(fig.footDrift, std::hypot(df.x, df.z));
      fig.drift = std::max(fig.drift, std::hypot(dp.x, dp.z));
    }
    if (full) fig.floatPlanted = std::max(fig.floatPlanted, low);
  }
  const std::optional<std::vector<float>>& curve = c.ground.curve.curve;
  EXPECT_TRUE(curve) << "no ground curve was built";
  if (curve) {
    for (std::size_t k = 1; k < curve->size(); ++k)
      fig.curveStep = std::max(fig.curveStep, double(std::abs((*curve)[k] - (*curve)[k - 1])));
  }
  return fig;
}

bool builtIn(const std::string& who) { return who == "Mannequin" || who == "Vire"; }

// The built-in characters on every take there is (the committed ones at least), the real
// characters when the shared data set is beside the project.
TEST(GroundFiles, CharactersStandOnTheFloorAndHoldTheirPlantedFeet) {
  const bool shared = fs::is_directory(fs::path(TAKEFORGE_SHARED_DATA) / "characters");
  Figures worst;
  int measured = 0;
  for (const Expected& expected : CHARACTERS) {
    const char* who = expected.who;
    if (!shared && !builtIn(who)) continue;
    for (const fs::path& take : testfiles::allTakes()) {
      const std::string name = take.filename().string();
      SCOPED_TRACE(name + " on " + who);
      const std::optional<Figures> fig = measure(take, who);
      if (!fig) continue;
      ++measured;
      std::cout << who << " " << name << ": sink " << fig->sink * 1000 << " mm, planted float "
                << fig->floatPlanted * 100 << " cm, held point drift " << fig->drift * 100
                << " cm, foot bone drift " << fig->footDrift * 100 << " cm, curve step "
                << fig->curveStep * 100 << " cm, body step " << fig->bodyStep * 100 << " cm, apex "
                << fig->apex * 100 << " cm\n";
      worst.sink = std::max(worst.sink, fig->sink);
      worst.floatPlanted = std::max(worst.floatPlanted, fig->floatPlanted);
      worst.drift = std::max(worst.drift, fig->drift);
      worst.footDrift = std::max(worst.footDrift, fig->footDrift);
      worst.curveStep = std::max(worst.curveStep, fig->curveStep);
      worst.bodyStep = std::max(worst.bodyStep, fig->bodyStep);
      EXPECT_LE(fig->sink, MAX_SINK);
      EXPECT_LE(fig->curveStep, expected.maxStep);
      EXPECT_LE(fig->bodyStep, expected.maxStep);
      if (!expected.maxFloatPlanted) continue;
      EXPECT_LE(fig->floatPlanted, *expected.maxFloatPlanted);
      EXPECT_LE(fig->drift, *expected.maxHeldDrift);
      if (name == "sfu_0005_2FeetJump001_jumps.bvh") {
        EXPECT_GE(fig->apex, JUMP_APEX);
      }
    }
  }
  EXPECT_GT(measured, 0);
  std::cout << "worst: sink " << worst.sink * 1000 << " mm, planted float "
            << worst.floatPlanted * 100 << " cm, held point drift " << worst.drift * 100
            << " cm, foot bone drift " << worst.footDrift * 100 << " cm, curve step "
            << worst.curveStep * 100 << " cm/frame, body step " << worst.bodyStep * 100
            << " cm/frame\n";
}

}  // namespace
}  // namespace takeforge
