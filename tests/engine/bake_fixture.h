// What the export tests bake: a real walk with plants, on Vire (its own GLB file, skinned) or on
// the built-in figure (built by code, no file behind it), each prepared as the studio prepares it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bvh.h"
#include "character.h"
#include "glb.h"
#include "mannequin.h"
#include "refresh.h"
#include "source_rig.h"
#include "test_files.h"

namespace takeforge::bakefixture {

inline SourceRig walkRig() {
  BvhAcceptance a =
      acceptBVH("walk.bvh", testfiles::readFile(std::filesystem::path(TAKEFORGE_TEST_DATA) /
                                                "dme_cmu_skeleton_walk_120fps.bvh"));
  EXPECT_TRUE(a.data) << a.refusal;
  SourceRig rig = makeSourceRig(std::make_shared<const BvhData>(std::move(*a.data)));
  groundSource(rig);
  return rig;
}

// The viewport's frame with the floor off and no plants: the source posed, the character
// retargeted.
inline FrameStage plainStage(SourceRig& rig, Character& c) {
  FrameStage stage;
  stage.rig = &rig;
  stage.character = &c;
  return stage;
}

// The viewport's frame with the take's plants, its feet fixed and the floor on.
inline FrameStage floorStage(SourceRig& rig, Character& c) {
  FrameStage stage;
  stage.rig = &rig;
  stage.character = &c;
  stage.contacts = takeContacts(*rig.clip, nullptr);
  stage.fixFeet = true;
  stage.floor.on = true;
  return stage;
}

inline std::vector<std::uint8_t> vireBytes() {
  return testfiles::readBytes(std::filesystem::path(TAKEFORGE_CHARACTERS) / "vire.glb");
}

inline Character characterFrom(std::shared_ptr<Scene> scene, const std::string& name) {
  const std::vector<int> skinned = scene->skinnedMeshes;
  return prepareCharacter(std::move(scene), name, skinned, std::nullopt).character;
}

inline Character vire(const std::vector<std::uint8_t>& bytes = vireBytes()) {
  return characterFrom(std::make_shared<Scene>(loadGLB(bytes)), "Vire");
}

inline Character standardFigure() {
  return characterFrom(std::make_shared<Scene>(buildMannequin("standard")), "Standard");
}

}  // namespace takeforge::bakefixture
