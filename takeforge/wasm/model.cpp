// Characters: a GLB file's model or the built-in figure as arrays for the studio to draw, and
// the character made from it.
#include <emscripten/bind.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "characters.h"
#include "floor.h"
#include "glb.h"
#include "mannequin.h"
#include "retarget_bind.h"
#include "slot_mapping.h"

namespace takeforge::wasm {
namespace {

// Copies the three components into a plain JS array, which stays valid when wasm memory grows,
// unlike the views from arrayView.
val rgbArray(const glm::dvec3& c) {
  val rgb = val::array();
  for (int i = 0; i < 3; ++i) rgb.call<void>("push", c[i]);
  return rgb;
}

}  // namespace

// The scene is held by shared_ptr because prepareCharacter hands the same scene on to the engine.
// World matrices are computed at once, so that no method meets a scene without them.
CharacterModel::CharacterModel(Scene scene) : scene_(std::make_shared<Scene>(std::move(scene))) {
  updateWorldMatrices(*scene_);
}

// Answers {model} on success or {error} with the message. Copying the bytes, parsing and building
// the model all happen inside the try, so a std::exception from any of them becomes text for the
// page instead of a throw.
val CharacterModel::fromGLB(const val& bytes) {
  val result = val::object();
  try {
    result.set("model", val(CharacterModel(loadGLB(bytesFromJs(bytes)))));
  } catch (const std::exception& e) {
    result.set("error", std::string(e.what()));
  }
  return result;
}

// Answers the model itself, not the {model} or {error} object of fromGLB; an exception here goes
// on to the caller.
val CharacterModel::standard() { return val(CharacterModel(buildMannequin("standard"))); }

val CharacterModel::nodeNames() const {
  val names = val::array();
  for (const auto& node : scene_->nodes) names.call<void>("push", node.name);
  return names;
}

// In the same order as nodeNames, so entry i of both arrays belongs to node i.
val CharacterModel::nodeParents() const {
  val parents = val::array();
  for (const auto& node : scene_->nodes) parents.call<void>("push", node.parent);
  return parents;
}

val CharacterModel::mesh(int index) const {
  // A negative index turns into a huge unsigned value in the cast, so at() throws out_of_range for
  // it just as for one past the end.
  const SceneMesh& m = scene_->meshes.at(static_cast<std::size_t>(index));
  val info = val::object();
  info.set("name", m.name);
  info.set("node", m.node);
  info.set("skinned", m.skinned);
  info.set("material", m.material);
  info.set("castShadow", m.castShadow);
  info.set("frustumCulled", m.frustumCulled);
  info.set("vertexCount", static_cast<double>(m.vertexCount()));
  val joints = val::array();
  for (int j : m.skeleton.joints) joints.call<void>("push", j);
  info.set("skeletonJoints", joints);
  val morphNames = val::array();
  for (const std::string& name : morphSetNames(m)) morphNames.call<void>("push", name);
  info.set("morphNames", morphNames);
  return info;
}

// Answers a view into the mesh's own storage, not a copy, or null when the mesh lacks that array
// or the kind is unknown. Joints and weights depend on the skinned flag rather than on being
// empty; positions are given without a test.
val CharacterModel::meshArray(int index, const std::string& kind) const {
  const SceneMesh& m = scene_->meshes.at(static_cast<std::size_t>(index));
  if (kind == "positions") return arrayView(m.positions);
  if (kind == "normals") return m.normals.empty() ? val::null() : arrayView(m.normals);
  if (kind == "uvs") return m.uvs.empty() ? val::null() : arrayView(m.uvs);
  if (kind == "indices") return m.indices.empty() ? val::null() : arrayView(m.indices);
  if (kind == "joints") return m.skinned ? arrayView(m.joints) : val::null();
  if (kind == "weights") return m.skinned ? arrayView(m.weights) : val::null();
  if (kind == "inverseBindMatrices") {
    const auto& ibm = m.skeleton.inverseBindMatrices;
    if (ibm.empty()) return val::null();
    // The matrices lie one after another, so the view starts at the first one's data and spans 16
    // numbers each: 50 joints give 800 numbers. The empty test above must come first, since
    // front() needs an element.
    return val(emscripten::typed_memory_view(ibm.size() * 16, ibm.front().data()));
  }
  // Searching from position 0 only makes this a test for the prefix.
  if (kind.rfind("morph:", 0) == 0) {
    // "morph:3" leaves "3" and picks morph set 3; an index past the last set gives null, while
    // text that is not a number makes stoul throw.
    const std::size_t k = std::stoul(kind.substr(6));
    return k < m.morphPositions.size() ? arrayView(m.morphPositions[k]) : val::null();
  }
  return val::null();
}

val CharacterModel::skinnedMeshes() const {
  val out = val::array();
  for (int m : scene_->skinnedMeshes) out.call<void>("push", m);
  return out;
}

val CharacterModel::materials() const {
  val out = val::array();
  for (const auto& m : scene_->materials) {
    val mat = val::object();
    mat.set("color", rgbArray(m.color));
    mat.set("opacity", m.opacity);
    mat.set("transparent", m.transparent);
    mat.set("alphaTest", m.alphaTest);
    mat.set("metalness", m.metalness);
    mat.set("roughness", m.roughness);
    mat.set("doubleSided", m.doubleSided);
    mat.set("texture", m.texture);
    out.call<void>("push", mat);
  }
  return out;
}

std::string CharacterModel::textureType(int index) const {
  return scene_->textures.at(static_cast<std::size_t>(index)).mimeType;
}

// Takes the same index as textureType, and throws out_of_range for one outside the scene's
// textures.
val CharacterModel::textureBytes(int index) const {
  return arrayView(scene_->textures.at(static_cast<std::size_t>(index)).image);
}

// Makes or replaces the character from the scene; the methods that need one do nothing or answer
// an empty value until this has run.
val CharacterModel::prepareCharacter(const std::string& name, const val& skinnedMeshes,
                                     const val& vrmNames, const val& forceTpose) {
  // Three cases: true and false are passed on as given, while null or undefined leaves the
  // optional empty and so the choice to the engine.
  std::optional<bool> force;
  if (!forceTpose.isNull() && !forceTpose.isUndefined()) force = forceTpose.as<bool>();
  // The qualifier is needed: inside the class the plain name would find this method instead of the
  // engine's function.
  PreparedCharacter prepared =
      takeforge::prepareCharacter(scene_, name, emscripten::vecFromJSArray<int>(skinnedMeshes),
                                  vrmBoneNamesFromJs(vrmNames), force);
  // The former character is let go here, so a raw pointer taken from it earlier must not be used
  // after this call.
  character_ = std::make_unique<Character>(std::move(prepared.character));
  // Every take is shown on the floor: its samples are built with the character, so that the
  // first take shown does not wait for them.
  prepareFloor(*character_);
  val result = val::object();
  // facing() reads character_, so it has to come after the new character is stored.
  result.set("facing", facing());
  result.set("vrmMapped", prepared.vrmMapped);
  return result;
}

void CharacterModel::restoreAuthoredBind() {
  if (character_) takeforge::restoreAuthoredBind(*character_);
}

// False also when there is no character yet, so the answer alone does not tell the two cases
// apart.
bool CharacterModel::applyForceTpose() {
  return character_ && takeforge::applyForceTpose(*character_);
}

// Answers false without a character or when the slot or bone raises out_of_range; other exceptions
// pass through. A null rig is allowed and reaches the engine as a null pointer.
bool CharacterModel::mapSlot(const std::string& slot, int bone, SourceRigHandle* rig) {
  if (!character_) return false;
  try {
    takeforge::mapSlot(*character_, slotIndex(slot), bone, rig ? &rig->engineRig() : nullptr);
  } catch (const std::out_of_range&) {
    return false;
  }
  // Binding poses the rig at frame 0.
  if (rig) rig->positionsChanged();
  return true;
}

void CharacterModel::resetSlotMap(SourceRigHandle* rig) {
  if (character_) takeforge::resetSlotMap(*character_, rig ? &rig->engineRig() : nullptr);
}

val CharacterModel::slotCounts() const {
  // Without a character the counts are taken over NO_SLOTS, so the answer has the same shape
  // before and after prepareCharacter.
  const SlotCounts counts = countSlots(character_ ? character_->slotToBone : NO_SLOTS);
  val out = val::object();
  out.set("body", counts.body);
  out.set("fingers", counts.fingers);
  return out;
}

// The pairs are flattened: links 0-1 and 1-2 come out as [0, 1, 1, 2], so a reader steps by two.
val CharacterModel::boneLinks() const {
  val out = val::array();
  if (!character_) return out;
  for (const auto& [parent, child] : takeforge::boneLinks(*character_)) {
    out.call<void>("push", parent);
    out.call<void>("push", child);
  }
  return out;
}

void CharacterModel::bindCharacter(SourceRigHandle* rig) {
  if (!character_) return;
  takeforge::bindCharacter(*character_, rig ? &rig->engineRig() : nullptr);
  // Binding poses the rig at frame 0.
  if (rig) rig->positionsChanged();
}

val CharacterModel::facing() const {
  if (!character_) return val::null();
  val f = val::object();
  f.set("ok", character_->facing.ok);
  f.set("reason", character_->facing.reason);
  return f;
}

val CharacterModel::boneNames() const {
  val names = val::array();
  if (character_) {
    for (const auto& bone : character_->bones) names.call<void>("push", bone.name);
  }
  return names;
}

// In the same order as boneNames, so entry i of both arrays describes bone i.
val CharacterModel::boneNodes() const {
  val nodes = val::array();
  if (character_) {
    for (const auto& bone : character_->bones) nodes.call<void>("push", bone.obj);
  }
  return nodes;
}

val CharacterModel::slotToBone() const {
  val slots = val::object();
  if (!character_) return slots;
  for (int s = 0; s < SLOT_COUNT; ++s) {
    const int bone = character_->slotToBone[s];
    // Bone 0 is a valid target, so only negative values count as unmapped; such slots are left out
    // of the object rather than set to null.
    if (bone >= 0) slots.set(std::string(SLOTS[s]), bone);
  }
  return slots;
}

val CharacterModel::auxSlots() const {
  val slots = val::array();
  if (!character_) return slots;
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (character_->aux[s]) slots.call<void>("push", std::string(SLOTS[s]));
  }
  return slots;
}

val CharacterModel::worldBounds() const {
  // The character's own choice of skinned meshes wins once it exists; before that, all those
  // listed by the scene are measured.
  const std::vector<int>& skinned = character_ ? character_->skinnedMeshes : scene_->skinnedMeshes;
  const Bounds box = characterWorldBounds(*scene_, skinned);
  if (box.empty()) return val::null();
  val out = val::array();
  // Six numbers, the lowest corner first: [min x, min y, min z, max x, max y, max z].
  for (const Vec3& corner : {box.min, box.max}) {
    for (int i = 0; i < 3; ++i) out.call<void>("push", corner[i]);
  }
  return out;
}

val CharacterModel::pose() {
  // The refresh must precede the view, or the caller would read the matrices of an earlier pose.
  // After refreshFrame, which does this refresh itself, poseView alone is enough.
  poseChanged();
  return poseView();
}

val slotNamesJs() {
  val names = val::array();
  // Each position in the array is the slot's index in SLOTS, the one that slotToBone and aux are
  // read by; the view is copied into a string for the conversion.
  for (std::string_view s : SLOTS) names.call<void>("push", std::string(s));
  return names;
}

}  // namespace takeforge::wasm

// A property runs its getter at each read, and those that build arrays or objects build new ones,
// so script should keep the result rather than read it in a loop.
EMSCRIPTEN_BINDINGS(takeforge_characters) {
  using takeforge::wasm::CharacterModel;
  // The slots in their fixed order; the first BODY_SLOT_COUNT are the body's.
  emscripten::function("slotNames", &takeforge::wasm::slotNamesJs);
  emscripten::constant("BODY_SLOT_COUNT", takeforge::BODY_SLOT_COUNT);
  // Methods taking a SourceRigHandle* need allow_raw_pointers; a JavaScript null arrives as a null
  // pointer, which they test for.
  emscripten::class_<CharacterModel>("CharacterModel")
      .class_function("fromGLB", &CharacterModel::fromGLB)
      .class_function("standard", &CharacterModel::standard)
      .property("nodeCount", &CharacterModel::nodeCount)
      .property("nodeNames", &CharacterModel::nodeNames)
      .property("nodeParents", &CharacterModel::nodeParents)
      .property("meshCount", &CharacterModel::meshCount)
      .function("mesh", &CharacterModel::mesh)
      .function("meshArray", &CharacterModel::meshArray)
      .property("skinnedMeshes", &CharacterModel::skinnedMeshes)
      .property("materials", &CharacterModel::materials)
      .property("textureCount", &CharacterModel::textureCount)
      .function("textureType", &CharacterModel::textureType)
      .function("textureBytes", &CharacterModel::textureBytes)
      .property("vrmBoneNames", &CharacterModel::vrmBoneNames)
      .function("prepareCharacter", &CharacterModel::prepareCharacter)
      .function("restoreAuthoredBind", &CharacterModel::restoreAuthoredBind)
      .function("applyForceTpose", &CharacterModel::applyForceTpose)
      .function("mapSlot", &CharacterModel::mapSlot, emscripten::allow_raw_pointers())
      .function("resetSlotMap", &CharacterModel::resetSlotMap, emscripten::allow_raw_pointers())
      .property("slotCounts", &CharacterModel::slotCounts)
      .property("boneLinks", &CharacterModel::boneLinks)
      .function("bindCharacter", &CharacterModel::bindCharacter, emscripten::allow_raw_pointers())
      .property("name", &CharacterModel::name)
      .property("facing", &CharacterModel::facing)
      .property("tpose", &CharacterModel::tpose)
      .property("hipRatio", &CharacterModel::hipRatio)
      .property("boneCount", &CharacterModel::boneCount)
      .property("boneNames", &CharacterModel::boneNames)
      .property("boneNodes", &CharacterModel::boneNodes)
      .property("slotToBone", &CharacterModel::slotToBone)
      .property("auxSlots", &CharacterModel::auxSlots)
      .function("worldBounds", &CharacterModel::worldBounds)
      .function("pose", &CharacterModel::pose)
      .function("poseView", &CharacterModel::poseView);
}
