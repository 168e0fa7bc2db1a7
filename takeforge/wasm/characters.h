// The character model handle, shared by the binding files that take it as an argument.
#pragma once

#include <emscripten/val.h>

#include <memory>
#include <string>
#include <vector>

#include "character.h"
#include "convert.h"
#include "scene.h"
#include "takes.h"

namespace takeforge::wasm {

using emscripten::val;

// A scene model shown as a character: the loaded (or built) scene, and once the studio installs
// it, the Character made from it. The studio builds its three.js objects from the arrays here
// and afterwards only copies the pose into them. Array views point into wasm memory and go stale
// when it grows: the studio copies each one before the next call.
class CharacterModel {
 public:
  explicit CharacterModel(Scene scene);

  // {model} or {error} with the reader's message.
  static val fromGLB(const val& bytes);
  static val standard();

  // Nodes.
  int nodeCount() const { return static_cast<int>(scene_->nodes.size()); }
  val nodeNames() const;
  val nodeParents() const;

  // Meshes, in the scene's order.
  int meshCount() const { return static_cast<int>(scene_->meshes.size()); }
  val mesh(int index) const;
  // One per-vertex array of a mesh: positions, normals, uvs, indices, joints, weights,
  // inverseBindMatrices or morph:k; null when the mesh has none.
  val meshArray(int index, const std::string& kind) const;
  val skinnedMeshes() const;

  val materials() const;
  int textureCount() const { return static_cast<int>(scene_->textures.size()); }
  std::string textureType(int index) const;
  val textureBytes(int index) const;

  // {VRM bone: node name or null}, or null without a VRM humanoid.
  val vrmBoneNames() const { return jsFromVrmBoneNames(scene_->vrmBoneNames); }

  // The character, made once the studio installs the model (prepareCharacter): {facing:
  // {ok, reason}, vrmMapped}. forceTpose false keeps the authored bind; null or undefined leaves
  // it to the imported-rig rule.
  val prepareCharacter(const std::string& name, const val& skinnedMeshes, const val& vrmNames,
                       const val& forceTpose);
  void restoreAuthoredBind();
  // The forced T-pose as the bind: true when any bone was aimed (false without a character).
  bool applyForceTpose();
  // A slot (by name) given a bone index, or none with -1; with a rig the character is bound to
  // it again. False for a slot or bone the character does not have.
  bool mapSlot(const std::string& slot, int bone, SourceRigHandle* rig);
  // The automatic slot map back; with a rig the retarget data are computed again.
  void resetSlotMap(SourceRigHandle* rig);
  // {body, fingers}: the mapped body and finger slots.
  val slotCounts() const;
  // [parent node, child node, ...] for every bone whose parent is a bone.
  val boneLinks() const;
  // Retarget data and hip ratio against the selected take's rig; a null rig empties them.
  void bindCharacter(SourceRigHandle* rig);

  std::string name() const { return character_ ? character_->name : std::string(); }
  val facing() const;
  bool tpose() const { return character_ && character_->tpose; }
  double hipRatio() const { return character_ ? character_->hipRatio : 1.0; }
  int boneCount() const { return character_ ? static_cast<int>(character_->bones.size()) : 0; }
  val boneNames() const;
  // The scene node of each bone.
  val boneNodes() const;
  // {slot: bone index} for the mapped slots.
  val slotToBone() const;
  val auxSlots() const;

  // The model's surface box in the current pose, as the character model measures it:
  // [min x, y, z, max x, y, z] relative to the character's display, or null when empty.
  val worldBounds() const;

  // The pose to draw (poseMatrices): recomputed by this call, for a model nothing has posed
  // since it changed (just built or installed).
  val pose();
  // The pose as the last frame call (or pose()) left it, without recomputing: what the studio
  // reads on every displayed frame.
  val poseView() const { return arrayView(pose_); }

  Character* engineCharacter() { return character_.get(); }
  // Rewrites the array poseView() reads; the frame calls do this after posing.
  void poseChanged() { poseMatrices(*scene_, pose_); }

 private:
  std::shared_ptr<Scene> scene_;
  std::unique_ptr<Character> character_;
  std::vector<float> pose_;
};

}  // namespace takeforge::wasm
