// libFuzzer target for the GLB reader: any bytes either load or fail with a GlbError. Any other
// exception, a sanitizer report, a time-out or a memory blow-up is a bug in the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "character.h"
#include "glb.h"
#include "scene.h"
#include "vrm.h"

namespace {

using namespace takeforge;

void exercise(Scene& scene) {
  // Every index the scene hands out must be usable without further checks.
  updateWorldMatrices(scene);
  for (const SceneMesh& mesh : scene.meshes) {
    if (mesh.normals.size() != mesh.positions.size()) std::abort();
    for (std::uint32_t i : mesh.indices) {
      if (i >= mesh.vertexCount()) std::abort();
    }
    for (std::size_t v = 0; v < mesh.vertexCount(); ++v) vertexWorld(scene, mesh, v);
    if (mesh.material < 0 || static_cast<std::size_t>(mesh.material) >= scene.materials.size()) {
      std::abort();
    }
    const int texture = scene.materials[mesh.material].texture;
    if (texture >= 0 && static_cast<std::size_t>(texture) >= scene.textures.size()) std::abort();
  }
  vrmSlotNames(scene.vrmBoneNames);

  // What was read must write back and read again unchanged.
  const GlbChunks& source = *scene.sourceGlb;
  std::vector<std::uint8_t> bin = source.bin.value_or(std::vector<std::uint8_t>{});
  GlbChunks again = parseGLBChunks(packGLB(source.json, bin));
  if (again.json != source.json) std::abort();
}

// A user's model becomes the character on screen the same way: it must not crash either.
void prepare(Scene scene) {
  const std::vector<int> skinned = scene.skinnedMeshes;
  const auto vrmBoneNames = scene.vrmBoneNames;
  prepareCharacter(std::make_shared<Scene>(std::move(scene)), "fuzz", skinned, vrmBoneNames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    parseGLBChunks(data, size);
  } catch (const GlbError&) {
  }
  try {
    Scene scene = loadGLB(data, size);
    exercise(scene);
    prepare(std::move(scene));
  } catch (const GlbError&) {
  }
  return 0;
}
