// Preparing a loaded model as the character: the VRM humanoid map over the names' own slots,
// and which models are forced into the T-pose.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "character.h"
#include "character_fixture.h"

namespace takeforge {
namespace {

using namespace fixture;

// The figure without its legs: 15 bones.
std::vector<Joint> upperBody() {
  std::vector<Joint> out;
  for (const Joint& j : figure()) {
    if (j.name.find("Leg") == std::string::npos && j.name.find("Foot") == std::string::npos &&
        j.name.find("Toe") == std::string::npos) {
      out.push_back(j);
    }
  }
  return out;
}

struct TposeCase {
  const char* name;
  std::vector<Joint> joints;
  bool skinned;  // every mesh of the model listed as skinned
  std::optional<bool> force;
  bool wantTpose;
};

TEST(PrepareCharacter, ImportedRigsAreForcedIntoTheTpose) {
  ASSERT_EQ(figure().size(), 23u);
  ASSERT_EQ(upperBody().size(), 15u);
  const TposeCase cases[] = {
      {"many bones", figure(), false, std::nullopt, true},
      {"few bones", upperBody(), false, std::nullopt, false},
      {"few bones, skinned", upperBody(), true, std::nullopt, true},
      {"many bones, told not to", figure(), false, false, false},
      {"few bones, told to", upperBody(), false, true, true},
  };
  for (const TposeCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto scene = sceneOf(k.joints);
    std::vector<int> skinned;
    if (k.skinned) {
      skinned.resize(scene->meshes.size());
      std::iota(skinned.begin(), skinned.end(), 0);
    }
    const PreparedCharacter p = prepareCharacter(scene, "model", skinned, std::nullopt, k.force);
    EXPECT_EQ(p.character.tpose, k.wantTpose);
    // Only a forced T-pose keeps the authored rest to return to.
    EXPECT_EQ(p.character._authored.has_value(), k.wantTpose);
    EXPECT_EQ(p.character.name, "model");
    EXPECT_EQ(p.vrmMapped, 0);
  }
}

TEST(PrepareCharacter, TheVrmMapWinsOverTheNamesAndIsCounted) {
  // A chest without an upper chest plays both Spine1 and Spine2; a name the model lacks maps
  // nothing.
  const VrmBoneNames vrm = {{"hips", std::string("Hips")},
                            {"spine", std::string("Spine")},
                            {"chest", std::string("Spine1")},
                            {"leftUpperArm", std::string("LeftArm")},
                            {"rightUpperArm", std::string("NoSuchBone")},
                            {"neck", std::nullopt}};
  const PreparedCharacter p = prepareCharacter(sceneOf(figure()), "vrm", {}, vrm);
  const Character& c = p.character;
  EXPECT_EQ(p.vrmMapped, 5);
  EXPECT_EQ(c.slotToBone[SPINE2], c.byName.at("Spine1"));
  EXPECT_EQ(c.slotToBone[SPINE1], c.byName.at("Spine1"));
  EXPECT_EQ(c.slotToBone[RIGHT_ARM], c.byName.at("RightArm"));
  EXPECT_EQ(c.slotToBone[NECK], c.byName.at("Neck"));
  EXPECT_TRUE(c.tpose);
}

// The verdict is read from the model as authored, before the T-pose turns its feet forward.
TEST(PrepareCharacter, CarriesTheFacingVerdictOfTheAuthoredBind) {
  const PreparedCharacter ok = prepareCharacter(sceneOf(figure()), "ok", {}, std::nullopt);
  EXPECT_TRUE(ok.character.facing.ok);
  const PreparedCharacter swapped =
      prepareCharacter(sceneOf(swapSides(figure())), "swapped", {}, std::nullopt);
  EXPECT_TRUE(swapped.character.tpose);
  EXPECT_FALSE(swapped.character.facing.ok);
  EXPECT_EQ(swapped.character.facing.reason,
            "the toes point opposite the hip line: left/right labels may be swapped");
}

}  // namespace
}  // namespace takeforge
