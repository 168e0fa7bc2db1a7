// Footprints of a walk's plants: each lies along its foot at the plant's middle frame, heel
// behind the ankle and tip beyond the toe, and the walk's footprints move on unless shown in place.
#include "footprints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "bvh.h"
#include "character.h"
#include "clean_feet.h"
#include "mannequin.h"
#include "retarget_bind.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge {
namespace {

struct Walk {
  std::shared_ptr<const BvhData> data;
  SourceRig rig;
  Character character;
};

Walk walk() {
  const std::string text = testfiles::readFile(std::filesystem::path(TAKEFORGE_TEST_DATA) /
                                               "cmu131_01_3dsmax_walk_startstop.bvh");
  BvhAcceptance a = acceptBVH("walk.bvh", text);
  EXPECT_TRUE(a.data) << a.refusal;
  auto data = std::make_shared<const BvhData>(std::move(*a.data));
  SourceRig rig = makeSourceRig(data);
  groundSource(rig);
  Character c = prepareCharacter(std::make_shared<Scene>(buildMannequin("standard")), "Standard",
                                 {}, std::nullopt)
                    .character;
  bindCharacter(c, &rig);
  return {data, std::move(rig), std::move(c)};
}

Vec3 bonePosition(const Character& c, int slot) {
  return Vec3(c.scene->nodes[c.bones[c.slotToBone[slot]].obj].world[3]);
}

// Where a point lies along the footprint's axis, from its centre (+ towards the tip), and how far
// it is off the axis.
std::pair<double, double> alongAndAcross(const FootprintPlace& p, const Vec3& point) {
  const double ux = std::sin(p.yaw);
  const double uz = std::cos(p.yaw);
  const double dx = point.x - p.x;
  const double dz = point.z - p.z;
  return {dx * ux + dz * uz, std::abs(dx * uz - dz * ux)};
}

TEST(Footprints, EachLiesAlongItsFootHeelBehindTheAnkleAndTipBeyondTheToe) {
  Walk w = walk();
  const std::optional<ContactsRecord> record = detectContacts(*w.data, nullptr);
  ASSERT_TRUE(record);
  ASSERT_GE(record->spans[LEFT].size(), 2u);
  for (Side side : {LEFT, RIGHT}) {
    const int foot = side == LEFT ? LEFT_FOOT : RIGHT_FOOT;
    const int toe = side == LEFT ? LEFT_TOE : RIGHT_TOE;
    for (const FrameSpan& plant : record->spans[side]) {
      const std::optional<FootprintPlace> place =
          placeFootprint(w.rig, w.character, side, plant[0], plant[1], false);
      ASSERT_TRUE(place);
      // The character is left at the plant's middle frame.
      const auto [ankleAlong, ankleAcross] =
          alongAndAcross(*place, bonePosition(w.character, foot));
      const auto [toeAlong, toeAcross] = alongAndAcross(*place, bonePosition(w.character, toe));
      const double half = place->length / 2;
      EXPECT_LT(ankleAcross, 1e-9);
      EXPECT_LT(toeAcross, 1e-9);
      EXPECT_GT(place->length, 0.1);
      EXPECT_LT(place->length, 0.5);
      // heel … ankle … toe … tip, with 45 % and 55 % of the foot before and after.
      const double footLength = toeAlong - ankleAlong;
      EXPECT_GT(footLength, 0);
      EXPECT_NEAR(ankleAlong - 0.45 * footLength, -half, 1e-9);
      EXPECT_NEAR(toeAlong + 0.55 * footLength, half, 1e-9);
    }
  }
}

TEST(Footprints, AWalksFootprintsMoveOnUnlessShownInPlace) {
  Walk w = walk();
  const std::optional<ContactsRecord> record = detectContacts(*w.data, nullptr);
  ASSERT_TRUE(record);
  const auto& plants = record->spans[LEFT];
  auto spread = [&](bool inPlace) {
    const FrameSpan& first = plants.front();
    const FrameSpan& last = plants.back();
    const auto a = placeFootprint(w.rig, w.character, LEFT, first[0], first[1], inPlace);
    const auto b = placeFootprint(w.rig, w.character, LEFT, last[0], last[1], inPlace);
    return std::hypot(b->x - a->x, b->z - a->z);
  };
  EXPECT_GT(spread(false), 1.0);
  EXPECT_LT(spread(true), 0.5);
}

}  // namespace
}  // namespace takeforge
