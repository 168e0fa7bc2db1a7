// The real character files of the shared data set as characters: every one loads, stands
// 1.7 tall on the floor, and either faces +Z or says why its facing cannot be read.
//
// What they give:
// - The complete humanoids (Example_VRM1, isBinary_Overrides, sphere_VRM0) map all 22 body
//   slots from their VRM tables; the VRM 0.x sphere is authored facing -Z and is turned.
// - The minimal VRM 1.0 files lack shoulders, toes and some spine joints but face +Z as they
//   are.
// - The Fox is no humanoid: its names give 10 body slots, no thighs, and its front legs
//   (named as arms) give the hip line, so it reads as facing +Z.
// - RobotExpressive writes its side as a trailing letter after a letter (UpperArmL), which is
//   no side word, so only its spine, head and the fingers whose names end in a digit and a
//   side letter (Thumb2L) map: no left/right pair.
// - The Khronos rigged figure maps no pair with named joints (leg_joint_L_1 is no leg slot) and
//   not even a spine with unnamed ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "character.h"
#include "character_fixture.h"
#include "glb.h"
#include "vrm.h"

namespace takeforge {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

const fs::path CHARACTERS = fs::path(TAKEFORGE_SHARED_DATA) / "characters";

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct FileCase {
  const char* file;
  int bodySlots;
  int fingerSlots;
  const char* reason;  // empty when the facing is ok
  bool turned;         // half a turn about Y
};

const std::vector<FileCase> FILES = {
    {"Example_VRM1_rigid_parts_fingers.vrm", 22, 0, "", false},
    {"Fox_quadruped_NONHUMANOID.glb", 10, 0, "", false},
    {"RiggedFigure_khronos_UNNAMED_joints.glb", 1, 0, "no hips or spine to read the facing from",
     false},
    {"RobotExpressive_morphs_4skins.glb", 6, 12, "no left/right pair to read the facing from",
     false},
    {"expression_migration_VRM1_morphs_unskinned.vrm", 15, 0, "", false},
    {"isBinary_Overrides_VRM1_UNSKINNED_handwritten.vrm", 22, 0, "", false},
    {"rigged_figure_khronos_named_joints.glb", 5, 0, "no left/right pair to read the facing from",
     false},
    {"skinned_mesh_parent_VRM1_skinned_minimal.vrm", 18, 0, "", false},
    {"sphere_VRM0_humanoid_cc0.vrm", 22, 0, "", true},
};

Character load(const fs::path& path) {
  auto scene = std::make_shared<Scene>(loadGLB(readFile(path)));
  CharacterOptions options;
  options.slotNames = vrmSlotNames(scene->vrmBoneNames);
  return makeCharacter(scene, path.stem().string(), scene->skinnedMeshes, options);
}

TEST(CharacterFiles, EachStandsOnTheFloorWithItsSlotsAndFacing) {
  if (!fs::exists(CHARACTERS)) GTEST_SKIP() << "no shared data set";
  std::set<std::string> listed;
  for (const FileCase& k : FILES) {
    listed.insert(k.file);
    SCOPED_TRACE(k.file);
    Character c = load(CHARACTERS / k.file);
    int body = 0, fingers = 0;
    for (int s = 0; s < SLOT_COUNT; ++s) {
      if (c.slotToBone[s] >= 0) ++(s < BODY_SLOT_COUNT ? body : fingers);
    }
    EXPECT_EQ(body, k.bodySlots);
    EXPECT_EQ(fingers, k.fingerSlots);
    EXPECT_EQ(c.facing.ok, std::string(k.reason).empty());
    EXPECT_EQ(c.facing.reason, k.reason);
    expectQuat(c.group.rotation,
               k.turned ? glm::angleAxis(glm::pi<double>(), Vec3(0, 1, 0)) : Quat(1, 0, 0, 0));

    updateCharacterWorld(c);
    const Bounds b = characterWorldBounds(*c.scene, c.skinnedMeshes);
    // Float skin weights that do not quite sum to 1 leave a few nanometres.
    EXPECT_NEAR(b.max.y - b.min.y, 1.7, 1e-6);
    EXPECT_NEAR(b.min.y, 0, 1e-6);
    if (c.facing.ok && c.slotToBone[slotIndex("LeftUpLeg")] >= 0) {
      EXPECT_GT(posOf(c, "LeftUpLeg").x, posOf(c, "RightUpLeg").x);
    }
  }
  for (const auto& entry : fs::directory_iterator(CHARACTERS)) {
    EXPECT_TRUE(listed.count(entry.path().filename().string()))
        << entry.path().filename() << " is not described here";
  }
}

TEST(CharacterFiles, CompleteHumanoidsTposeWithArmsAlongX) {
  if (!fs::exists(CHARACTERS)) GTEST_SKIP() << "no shared data set";
  for (const FileCase& k : FILES) {
    if (k.bodySlots != BODY_SLOT_COUNT) continue;
    SCOPED_TRACE(k.file);
    Character c = load(CHARACTERS / k.file);
    EXPECT_TRUE(applyForceTpose(c));
    expectVec(dirOf(c, "LeftArm", "LeftForeArm"), Vec3(1, 0, 0), 1e-9);
    expectVec(dirOf(c, "RightForeArm", "RightHand"), Vec3(-1, 0, 0), 1e-9);
    expectVec(dirOf(c, "LeftUpLeg", "LeftLeg"), Vec3(0, -1, 0), 1e-9);
    EXPECT_GT(dirOf(c, "LeftFoot", "LeftToe").z, 0);
  }
}

}  // namespace
}  // namespace takeforge
