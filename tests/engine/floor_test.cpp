// The floor guard on a figure whose mesh is one vertex at every joint, so the lowest point is a
// known joint: lifting, pulling and leaving jumps alone, planted feet left out of the measure,
// the steady mode, the steadied curve, and the measure against the drawn vertices of a skinned
// character.
#include "floor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "character_fixture.h"
#include "glb.h"
#include "test_files.h"

namespace takeforge {
namespace {

Character figure() { return fixture::characterOf(fixture::figure()); }

int boneNamed(const Character& c, const std::string& name) { return c.byName.at(name); }

double lowest(Character& c) { return lowestMeshY(c, std::nullopt, false); }

TEST(FloorGuard, LiftsSinkingAndPullsFloatingBodiesButLeavesJumps) {
  struct Case {
    const char* name;
    double start;  // the lowest point's height before the guard
    std::optional<PlantedFlags> planted;
    double strength;
    double lift, pull;
  };
  const Case cases[] = {
      {"3 cm below is lifted", -0.03, std::nullopt, 100, 0.03, 0},
      {"3 cm up is pulled down", 0.03, std::nullopt, 100, 0, 0.03},
      {"10 cm up is pulled part way", 0.10, std::nullopt, 100, 0, 0.0625},
      {"25 cm up is a jump", 0.25, std::nullopt, 100, 0, 0},
      {"25 cm up with a planted foot", 0.25, PlantedFlags{true, false}, 100, 0, 0.25},
      {"half strength lifts half", -0.04, std::nullopt, 50, 0.02, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Character c = figure();
    ASSERT_NEAR(lowest(c), 0, 1e-12);
    moveBody(c, k.start);
    GuardContext ctx;
    ctx.planted = k.planted;
    const GuardResult r = applyFloorGuard(c, k.strength, ctx);
    EXPECT_NEAR(r.lift, k.lift, 1e-12);
    EXPECT_NEAR(r.pull, k.pull, 1e-12);
    ASSERT_TRUE(r.lowest);
    EXPECT_NEAR(*r.lowest, k.start, 1e-12);
    EXPECT_FALSE(r.steady);
    EXPECT_NEAR(lowest(c), k.start + k.lift - k.pull, 1e-12);
  }
}

TEST(FloorGuard, PlantedToesAreLeftOutButTheirHeelCounts) {
  Character c = figure();
  const int leftFoot = boneNamed(c, "LeftFoot");
  // The left foot lowered 1 cm: its toe vertex pokes into the floor, its heel stays above.
  translateBoneWorld(c, leftFoot, Vec3(0, -0.01, 0));
  GuardContext plantedLeft;
  plantedLeft.planted = PlantedFlags{true, false};
  EXPECT_NEAR(guardDy(c, plantedLeft), 0, 1e-12);
  EXPECT_NEAR(guardDy(c, {}), 0.01, 1e-12);
  // Lowered 9 cm, the heel (8 cm up at rest) is 1 cm in and counts even while planted.
  translateBoneWorld(c, leftFoot, Vec3(0, -0.08, 0));
  EXPECT_NEAR(guardDy(c, plantedLeft), 0.01, 1e-12);
  // Measuring whole feet leaves the heel out too.
  EXPECT_NEAR(lowestMeshY(c, PlantedFlags{true, false}, true), 0, 1e-12);
}

TEST(FloorGuard, SteadyModeAddsOnlyWhatTheBodyBesideTheFeetNeeds) {
  Character c = figure();
  // Lowered 52 cm, the knees (50 cm up) are 2 cm in; the feet, far below, are the sole pin's.
  GuardContext ctx;
  ctx.dy = -0.52;
  ctx.feetByPin = true;
  const GuardResult r = applyFloorGuard(c, 100.0, ctx);
  EXPECT_TRUE(r.steady);
  EXPECT_NEAR(r.lift, 0.02, 1e-12);
  EXPECT_NEAR(r.pull, 0.52, 1e-12);
  ASSERT_TRUE(r.lowest);
  EXPECT_NEAR(*r.lowest, -0.02, 1e-12);
  EXPECT_NEAR(lowestMeshY(c, ALL_FEET, true), 0, 1e-12);
}

// The ground curve measures the body once and adds its offsets where moving the Hips moves every
// sampled vertex as much; the measure must agree with moving the body, and say when it would not.
TEST(FloorGuard, OneMeasureGivesTheGuardAndTheBodyAsMovingItWould) {
  Character c = figure();
  moveBody(c, 0.03);
  GuardContext ctx;
  const CurveMeasure m = measureForCurve(c, ctx, ALL_FEET);
  EXPECT_NEAR(m.guardDy, guardDy(c, ctx), 1e-15);
  ASSERT_TRUE(sampleMovesWithHips(c));
  for (double dy : {-0.52, 0.1}) {
    Character moved = figure();
    moveBody(moved, 0.03 + dy);
    EXPECT_NEAR(m.bodyLow + dy, lowestMeshY(moved, ALL_FEET, true), 1e-12) << dy;
  }
  Character onTheGroup = figure();
  onTheGroup.scene->meshes[0].skinned = false;
  onTheGroup.scene->meshes[0].node = -1;
  EXPECT_FALSE(sampleMovesWithHips(onTheGroup));
  Character noHips = figure();
  noHips.slotToBone[HIPS] = -1;
  EXPECT_FALSE(sampleMovesWithHips(noHips));
}

TEST(FloorGuard, NothingMovesWithoutHipsOrGeometry) {
  Character c = figure();
  c.slotToBone[HIPS] = -1;
  GuardContext ctx;
  const GuardResult r = applyFloorGuard(c, 100.0, ctx);
  EXPECT_EQ(r.lift, 0);
  EXPECT_FALSE(r.lowest);
  Character empty = fixture::characterOf({});
  EXPECT_EQ(lowest(empty), std::numeric_limits<double>::infinity());
  EXPECT_EQ(guardDy(empty, ctx), 0);
}

TEST(SteadyGuardCurve, TakesTheUpperQuartileOfPlantedNeighboursThenAverages) {
  // Rising offsets, all planted, 30 fps: frame 50 sees frames 35..65, whose upper quartile is
  // frame f + 8, and the 5-frame average of those is 0.58.
  std::vector<double> raw(100);
  for (int k = 0; k < 100; ++k) raw[k] = k / 100.0;
  const std::vector<float> curve = steadyGuardCurve(
      raw, [](int) { return true; }, 30);
  EXPECT_NEAR(curve[50], 0.58, 1e-6);

  // A one-frame dip while planted is outvoted; unplanted, it is only averaged over 5 frames.
  std::vector<double> dip(100, 0.0);
  dip[50] = -0.1;
  EXPECT_NEAR(steadyGuardCurve(
                  dip, [](int) { return true; }, 30)[50],
              0, 1e-7);
  const std::vector<float> free = steadyGuardCurve(
      dip, [](int) { return false; }, 30);
  for (int k = 48; k <= 52; ++k) EXPECT_NEAR(free[k], -0.02, 1e-7) << k;
  EXPECT_NEAR(free[47], 0, 1e-7);
}

TEST(FloorSample, MeasuresTheVerticesAsTheyAreDrawn) {
  const std::filesystem::path file = std::filesystem::path(TAKEFORGE_CHARACTERS) / "vire.glb";
  auto scene = std::make_shared<Scene>(loadGLB(testfiles::readBytes(file)));
  Character c =
      prepareCharacter(scene, "Vire", scene->skinnedMeshes, scene->vrmBoneNames).character;
  // A bent knee, so that skinning matters.
  const int knee = c.slotToBone[LEFT_LEG];
  ASSERT_GE(knee, 0);
  c.scene->nodes[c.bones[knee].obj].rotation *= glm::angleAxis(1.2, Vec3(1, 0, 0));
  updateCharacterWorld(c);

  const FootVertexSets& feet = footVertices(c);
  for (Side side : {LEFT, RIGHT}) EXPECT_FALSE(feet.foot[side].empty()) << side;
  std::vector<MeshPart> all;
  double drawn = std::numeric_limits<double>::infinity();
  for (std::size_t m = 0; m < c.scene->meshes.size(); ++m) {
    MeshPart part{static_cast<int>(m), {}};
    for (std::size_t v = 0; v < c.scene->meshes[m].vertexCount(); ++v) {
      part.idx.push_back(static_cast<std::uint32_t>(v));
      drawn = std::min(drawn, vertexWorld(*c.scene, c.scene->meshes[m], v).y);
    }
    all.push_back(std::move(part));
  }
  EXPECT_NEAR(lowestOfParts(c, all), drawn, 1e-9);
  // The sample keeps the feet whole enough that the lowest point is the drawn one here.
  EXPECT_NEAR(lowest(c), drawn, 2e-3);
}

}  // namespace
}  // namespace takeforge
