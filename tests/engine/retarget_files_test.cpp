// Real takes retargeted onto each built-in character: every mapped limb segment of the character
// points along the take's own segment on every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bvh.h"
#include "character.h"
#include "glb.h"
#include "mannequin.h"
#include "retarget.h"
#include "retarget_bind.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge {
namespace {

namespace fs = std::filesystem;

// The worst angle measured over every take at hand was 1.4e-13 degrees: the aim correction lays
// each limb exactly along the source, so the bound only leaves room for rounding.
constexpr double LIMB_BOUND_DEG = 1e-9;

const std::array<std::array<const char*, 2>, 8> LIMB_SEGMENTS = {{
    {"LeftArm", "LeftForeArm"},
    {"LeftForeArm", "LeftHand"},
    {"RightArm", "RightForeArm"},
    {"RightForeArm", "RightHand"},
    {"LeftUpLeg", "LeftLeg"},
    {"LeftLeg", "LeftFoot"},
    {"RightUpLeg", "RightLeg"},
    {"RightLeg", "RightFoot"},
}};

// Prepared as the studio prepares it: its VRM map applied and forced into the T-pose.
Character character(const std::string& which) {
  std::shared_ptr<Scene> scene;
  if (which == "Standard") {
    scene = std::make_shared<Scene>(buildMannequin("standard"));
  } else {
    const fs::path file = fs::path(TAKEFORGE_CHARACTERS) /
                          (which == "Mannequin" ? "takeforge_mannequin.glb" : "vire.glb");
    scene = std::make_shared<Scene>(loadGLB(testfiles::readBytes(file)));
  }
  const std::vector<int> skinned = scene->skinnedMeshes;
  const std::optional<VrmBoneNames> vrm = scene->vrmBoneNames;
  Character c = prepareCharacter(scene, which, skinned, vrm).character;
  EXPECT_TRUE(c.tpose) << which;
  return c;
}

Vec3 bonePos(const Character& c, const char* slotName) {
  return Vec3(c.scene->nodes[c.bones[c.slotToBone[slotIndex(slotName)]].obj].world[3]);
}

Vec3 jointPos(const SourceRig& rig, const char* slotName) {
  return rig.worldPos[rig.srcSlots[slotIndex(slotName)]];
}

// The worst angle in degrees, over every frame and every limb segment whose two joints the take
// maps, between the figure's segment and the take's; negative when it maps none.
double worstLimbAngle(const fs::path& path, const std::string& characterName) {
  BvhAcceptance a = acceptBVH(path.filename().string(), testfiles::readFile(path));
  if (!a.data) return -1;
  SourceRig rig = makeSourceRig(std::make_shared<const BvhData>(std::move(*a.data)));
  std::vector<std::array<const char*, 2>> mapped;
  for (const auto& seg : LIMB_SEGMENTS) {
    if (rig.srcSlots[slotIndex(seg[0])] >= 0 && rig.srcSlots[slotIndex(seg[1])] >= 0) {
      mapped.push_back(seg);
    }
  }
  if (mapped.empty()) return -1;
  groundSource(rig);
  Character c = character(characterName);
  bindCharacter(c, &rig);
  double worst = 0;
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  for (long long f = 0; f < frames; ++f) {
    poseSource(rig, f, false);
    retarget(c, rig, {});
    for (const auto& seg : mapped) {
      const Vec3 want = jointPos(rig, seg[1]) - jointPos(rig, seg[0]);
      const Vec3 got = bonePos(c, seg[1]) - bonePos(c, seg[0]);
      if (glm::dot(want, want) < 1e-10) continue;  // a zero-length source bone has no direction
      const double angle =
          std::atan2(glm::length(glm::cross(got, want)), glm::dot(got, want)) / DEG;
      worst = std::max(worst, std::isfinite(angle) ? angle : 180.0);
    }
  }
  return worst;
}

class RetargetFiles : public testing::TestWithParam<const char*> {};

TEST_P(RetargetFiles, MappedLimbsPointAlongTheSourceOnEveryFrame) {
  int checked = 0;
  bool shared = false;
  for (const fs::path& p : testfiles::allTakes()) {
    const double worst = worstLimbAngle(p, GetParam());
    if (worst < 0) continue;
    ++checked;
    shared = shared || p.parent_path() == fs::path(TAKEFORGE_SHARED_DATA) / "bvh";
    std::cout << "worst limb angle (" << p.parent_path().filename().string() << ") " << worst
              << " deg: " << p.filename().string() << "\n";
    EXPECT_LT(worst, LIMB_BOUND_DEG) << p;
  }
  EXPECT_GT(checked, 0);
  if (!shared) GTEST_SKIP() << "shared takes are not at hand; checked the local ones only";
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, RetargetFiles, testing::Values("Standard", "Mannequin", "Vire"));

}  // namespace
}  // namespace takeforge
