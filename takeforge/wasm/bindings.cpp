// JavaScript bindings of the engine. Logic lives in the engine modules; this file only converts.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bvh.h"
#include "characters.h"
#include "clean.h"
#include "face.h"
#include "glb.h"
#include "refresh.h"
#include "rig.h"
#include "scene.h"

namespace {

using emscripten::val;
using takeforge::BvhData;

// Large texts cross the boundary through the browser's own encoder and decoder: embind's
// string conversion walks the text in script, which takes seconds for a 100 MB take. Bytes
// (a Uint8Array of UTF-8) are taken as they are.
std::string utf8FromJs(const val& text) {
  val bytes = text.typeOf().as<std::string>() == "string"
                  ? val::global("TextEncoder").new_().call<val>("encode", text)
                  : text;
  std::string out(bytes["length"].as<std::size_t>(), '\0');
  val(emscripten::typed_memory_view(out.size(), reinterpret_cast<unsigned char*>(out.data())))
      .call<void>("set", bytes);
  return out;
}

val jsFromUtf8(const std::string& text) {
  val view(emscripten::typed_memory_view(text.size(),
                                         reinterpret_cast<const unsigned char*>(text.data())));
  return val::global("TextDecoder").new_().call<val>("decode", view);
}

// An accepted take held for the studio. The studio frees it with delete() when it drops the take.
class Take {
 public:
  explicit Take(BvhData data) : data_(std::make_shared<const BvhData>(std::move(data))) {}

  double numFrames() const { return static_cast<double>(data_->numFrames); }
  double frameTime() const { return data_->frameTime; }
  int channelCount() const { return data_->channelCount; }
  val jointNames() const {
    val names = val::array();
    for (const auto& node : data_->nodes) {
      if (!node.isEnd) names.call<void>("push", node.name);
    }
    return names;
  }
  val text() const { return jsFromUtf8(takeforge::clipToText(*data_)); }
  val mirrorText(double f0, double f1, double speed) const {
    return jsFromUtf8(takeforge::mirrorBVH(*data_, static_cast<long long>(f0),
                                           static_cast<long long>(f1), speed));
  }
  // Rows a..b (inclusive) as a new take; rows past the end are not there.
  Take slice(double a, double b) const {
    return Take(takeforge::parseBVH(
        takeforge::sliceClipText(*data_, static_cast<long long>(a), static_cast<long long>(b))));
  }
  // {take, blend, dropped}: the take looped with `blend` seconds blended into its start; or
  // {error} when it is too short to loop.
  val makeLoop(double blend) const {
    const takeforge::LoopResult loop = takeforge::makeLoop(*data_, blend);
    val result = val::object();
    if (!loop.error.empty()) {
      result.set("error", loop.error);
      return result;
    }
    result.set("take", val(Take(takeforge::rebuildWithFrames(*data_, loop.frames))));
    result.set("blend", loop.blend);
    result.set("dropped", loop.dropped);
    return result;
  }
  // How far the last pose is from the first, as a fraction of the body height.
  double seamMetric() const { return takeforge::seamMetric(*data_); }
  // Shared with every rig built from the take, so a rig outlives neither copy nor edit of it.
  const std::shared_ptr<const BvhData>& data() const { return data_; }

 private:
  std::shared_ptr<const BvhData> data_;
};

std::string colorText(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
  return text;
}

// The shown frame of a playhead: its whole part. A playhead that is not a number poses nothing.
long long wholeFrame(double frame) {
  return std::isfinite(frame) ? static_cast<long long>(std::floor(frame)) : -1;
}

// A take's posable skeleton. After each pose (its own, or the frame call's) the studio reads
// positions(), a view into wasm memory that is rewritten in place. A view goes stale when wasm
// memory grows, so it is fetched again after each pose rather than kept.
class SourceRigHandle {
 public:
  explicit SourceRigHandle(const Take& take)
      : rig_(takeforge::makeSourceRig(take.data())),
        positions_(rig_.worldPos.size() * 3),
        sticks_(rig_.sticks.size() * 2) {
    for (std::size_t i = 0; i < rig_.sticks.size(); ++i) {
      sticks_[2 * i] = rig_.sticks[i].from;
      sticks_[2 * i + 1] = rig_.sticks[i].to;
    }
    copyPositions();
  }

  // A fractional frame (the playhead between frames) poses its whole part; frames outside the
  // take change nothing.
  void pose(double frame, bool inPlace) {
    takeforge::poseSource(rig_, wholeFrame(frame), inPlace);
    copyPositions();
  }
  void ground() {
    takeforge::groundSource(rig_);
    copyPositions();
  }

  val positions() const {
    return val(emscripten::typed_memory_view(positions_.size(), positions_.data()));
  }
  val sticks() const { return val(emscripten::typed_memory_view(sticks_.size(), sticks_.data())); }
  val srcSlots() const {
    val slots = val::object();
    for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
      if (rig_.srcSlots[s] >= 0) slots.set(std::string(takeforge::SLOTS[s]), rig_.srcSlots[s]);
    }
    return slots;
  }

  int nodeCount() const { return static_cast<int>(rig_.boneMap.size()); }
  val nodeNames() const {
    val names = val::array();
    for (const auto& bone : rig_.boneMap) names.call<void>("push", bone.name);
    return names;
  }
  val stickColors() const {
    val colors = val::array();
    for (const auto& stick : rig_.sticks) colors.call<void>("push", colorText(stick.color));
    return colors;
  }
  double scale() const { return rig_.group.scale; }
  double groundY() const { return rig_.group.y; }
  double restHeight() const { return rig_.restHeight; }
  // For the character model, which measures against the rig and may pose it at frame 0.
  takeforge::SourceRig& engineRig() { return rig_; }
  void positionsChanged() { copyPositions(); }
  val rootStartXZ() const {
    if (!rig_.rootStartXZ) return val::null();
    val xz = val::array();
    xz.call<void>("push", (*rig_.rootStartXZ)[0]);
    xz.call<void>("push", (*rig_.rootStartXZ)[1]);
    return xz;
  }

 private:
  void copyPositions() {
    for (std::size_t i = 0; i < rig_.worldPos.size(); ++i) {
      positions_[3 * i] = static_cast<float>(rig_.worldPos[i].x);
      positions_[3 * i + 1] = static_cast<float>(rig_.worldPos[i].y);
      positions_[3 * i + 2] = static_cast<float>(rig_.worldPos[i].z);
    }
  }

  takeforge::SourceRig rig_;
  std::vector<float> positions_;
  std::vector<std::int32_t> sticks_;
};

// A step budget that covers any text wasm memory can hold.
constexpr double WHOLE_TEXT = std::numeric_limits<std::uint32_t>::max();

// Opening a file as a take, in steps so that the studio can show progress and keep painting
// between them. Refusals and notices are plain texts, never exceptions.
class BvhOpening {
 public:
  BvhOpening(const std::string& fileName, const val& text)
      : fileName_(fileName), text_(utf8FromJs(text)) {
    try {
      reader_ = std::make_unique<takeforge::BvhReader>(text_);
    } catch (const takeforge::BvhError& e) {
      outcome_ = takeforge::refuseBVH(fileName_, e);
    }
  }

  // Reads about `budget` more bytes; true once the outcome is known.
  bool step(double budget) {
    if (!reader_) return true;
    return reader_->step(static_cast<std::size_t>(std::clamp(budget, 1.0, WHOLE_TEXT)));
  }

  double progress() const { return reader_ ? reader_->progress() : 1.0; }

  // {refusal, notice, take}: the outcome once step has returned true.
  val finish() {
    if (reader_) {
      outcome_ = takeforge::acceptParsedBVH(fileName_, reader_->take());
      reader_.reset();
      text_ = std::string();
    }
    val result = val::object();
    result.set("refusal", outcome_.refusal);
    result.set("notice", outcome_.notice);
    result.set("take", outcome_.data ? val(Take(std::move(*outcome_.data))) : val::null());
    outcome_.data.reset();
    return result;
  }

 private:
  std::string fileName_;
  std::string text_;
  std::unique_ptr<takeforge::BvhReader> reader_;
  takeforge::BvhAcceptance outcome_;
};

// The whole opening in one call, for small texts and scripts.
val openBVH(const std::string& fileName, const val& text) {
  BvhOpening opening(fileName, text);
  opening.step(WHOLE_TEXT);
  return opening.finish();
}

std::vector<std::uint8_t> bytesFromJs(const val& bytes) {
  std::vector<std::uint8_t> out(bytes["length"].as<std::size_t>());
  val(emscripten::typed_memory_view(out.size(), out.data())).call<void>("set", bytes);
  return out;
}

// {bone: node name or null}, or null, as JavaScript gives it back after reading vrmBoneNames.
std::optional<takeforge::VrmBoneNames> vrmBoneNamesFromJs(const val& names) {
  if (names.isNull() || names.isUndefined()) return std::nullopt;
  takeforge::VrmBoneNames out;
  val keys = val::global("Object").call<val>("keys", names);
  const std::size_t n = keys["length"].as<std::size_t>();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string bone = keys[i].as<std::string>();
    const val node = names[bone];
    out[bone] = node.isString() ? std::optional<std::string>(node.as<std::string>()) : std::nullopt;
  }
  return out;
}

val rgbArray(const glm::dvec3& c) {
  val rgb = val::array();
  for (int i = 0; i < 3; ++i) rgb.call<void>("push", c[i]);
  return rgb;
}

template <typename T>
val arrayView(const std::vector<T>& values) {
  return val(emscripten::typed_memory_view(values.size(), values.data()));
}

// A scene model shown as a character: the loaded (or built) scene, and once the studio installs
// it, the Character made from it. The studio builds its three.js objects from the arrays here
// and afterwards only copies pose() into them. Array views point into wasm memory and go stale
// when it grows: the studio copies each one before the next call.
class CharacterModel {
 public:
  explicit CharacterModel(takeforge::Scene scene)
      : scene_(std::make_shared<takeforge::Scene>(std::move(scene))) {
    takeforge::updateWorldMatrices(*scene_);
  }

  // {model} or {error} with the reader's message.
  static val fromGLB(const val& bytes) {
    val result = val::object();
    try {
      result.set("model", val(CharacterModel(takeforge::loadGLB(bytesFromJs(bytes)))));
    } catch (const std::exception& e) {
      result.set("error", std::string(e.what()));
    }
    return result;
  }

  static val standard() { return val(CharacterModel(takeforge::buildMannequin("standard"))); }

  // Nodes.
  int nodeCount() const { return static_cast<int>(scene_->nodes.size()); }
  val nodeNames() const {
    val names = val::array();
    for (const auto& node : scene_->nodes) names.call<void>("push", node.name);
    return names;
  }
  val nodeParents() const {
    val parents = val::array();
    for (const auto& node : scene_->nodes) parents.call<void>("push", node.parent);
    return parents;
  }

  // Meshes, in the scene's order.
  int meshCount() const { return static_cast<int>(scene_->meshes.size()); }
  val mesh(int index) const {
    const takeforge::SceneMesh& m = scene_->meshes.at(static_cast<std::size_t>(index));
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
    // Names by morph set index; a set without a name gets its index as text.
    val morphNames = val::array();
    for (std::size_t k = 0; k < m.morphPositions.size(); ++k) {
      morphNames.call<void>("push", std::to_string(k));
    }
    for (const auto& [name, k] : m.morphNames) {
      if (k >= 0 && static_cast<std::size_t>(k) < m.morphPositions.size()) morphNames.set(k, name);
    }
    info.set("morphNames", morphNames);
    return info;
  }
  // One per-vertex array of a mesh: positions, normals, uvs, indices, joints, weights,
  // inverseBindMatrices (16 per skeleton joint), or morph set k as "morph:k"; null when the
  // mesh has none.
  val meshArray(int index, const std::string& kind) const {
    const takeforge::SceneMesh& m = scene_->meshes.at(static_cast<std::size_t>(index));
    if (kind == "positions") return arrayView(m.positions);
    if (kind == "normals") return m.normals.empty() ? val::null() : arrayView(m.normals);
    if (kind == "uvs") return m.uvs.empty() ? val::null() : arrayView(m.uvs);
    if (kind == "indices") return m.indices.empty() ? val::null() : arrayView(m.indices);
    if (kind == "joints") return m.skinned ? arrayView(m.joints) : val::null();
    if (kind == "weights") return m.skinned ? arrayView(m.weights) : val::null();
    if (kind == "inverseBindMatrices") {
      const auto& ibm = m.skeleton.inverseBindMatrices;
      if (ibm.empty()) return val::null();
      return val(emscripten::typed_memory_view(ibm.size() * 16, ibm.front().data()));
    }
    if (kind.rfind("morph:", 0) == 0) {
      const std::size_t k = std::stoul(kind.substr(6));
      return k < m.morphPositions.size() ? arrayView(m.morphPositions[k]) : val::null();
    }
    return val::null();
  }
  val skinnedMeshes() const {
    val out = val::array();
    for (int m : scene_->skinnedMeshes) out.call<void>("push", m);
    return out;
  }

  val materials() const {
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
  int textureCount() const { return static_cast<int>(scene_->textures.size()); }
  std::string textureType(int index) const {
    return scene_->textures.at(static_cast<std::size_t>(index)).mimeType;
  }
  val textureBytes(int index) const {
    return arrayView(scene_->textures.at(static_cast<std::size_t>(index)).image);
  }

  // {VRM bone: node name or null}, or null without a VRM humanoid.
  val vrmBoneNames() const {
    if (!scene_->vrmBoneNames) return val::null();
    val names = val::object();
    for (const auto& [bone, node] : *scene_->vrmBoneNames) {
      names.set(bone, node ? val(*node) : val::null());
    }
    return names;
  }

  // The character: made once the studio installs the model.
  val makeCharacter(const std::string& name, const val& skinnedMeshes, const val& vrmNames) {
    takeforge::CharacterOptions options;
    options.slotNames = takeforge::vrmSlotNames(vrmBoneNamesFromJs(vrmNames));
    character_ = std::make_unique<takeforge::Character>(takeforge::makeCharacter(
        scene_, name, emscripten::vecFromJSArray<int>(skinnedMeshes), options));
    return facing();
  }
  int applyVrmMapping(const val& vrmNames) {
    if (!character_) return 0;
    return takeforge::applyVrmMapping(character_->byName, character_->slotToBone,
                                      vrmBoneNamesFromJs(vrmNames));
  }
  bool applyForceTpose() { return character_ && takeforge::applyForceTpose(*character_); }
  void restoreAuthoredBind() {
    if (character_) takeforge::restoreAuthoredBind(*character_);
  }
  // Retarget data against the selected take's rig; a null rig empties it.
  void computeAux(SourceRigHandle* rig) {
    if (character_) takeforge::computeAux(*character_, rig ? &rig->engineRig() : nullptr);
  }
  void computeHipRatio(SourceRigHandle* rig, double characterParentY, double sourceParentY) {
    if (!character_) return;
    takeforge::computeHipRatio(*character_, rig ? &rig->engineRig() : nullptr, characterParentY,
                               sourceParentY);
    if (rig) rig->positionsChanged();
  }

  std::string name() const { return character_ ? character_->name : std::string(); }
  val facing() const {
    if (!character_) return val::null();
    val f = val::object();
    f.set("ok", character_->facing.ok);
    f.set("reason", character_->facing.reason);
    return f;
  }
  bool tpose() const { return character_ && character_->tpose; }
  double hipRatio() const { return character_ ? character_->hipRatio : 1.0; }
  int boneCount() const { return character_ ? static_cast<int>(character_->bones.size()) : 0; }
  val boneNames() const {
    val names = val::array();
    if (character_) {
      for (const auto& bone : character_->bones) names.call<void>("push", bone.name);
    }
    return names;
  }
  // The scene node of each bone.
  val boneNodes() const {
    val nodes = val::array();
    if (character_) {
      for (const auto& bone : character_->bones) nodes.call<void>("push", bone.obj);
    }
    return nodes;
  }
  // {slot: bone index} for the mapped slots.
  val slotToBone() const {
    val slots = val::object();
    if (!character_) return slots;
    for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
      const int bone = character_->slotToBone[s];
      if (bone >= 0) slots.set(std::string(takeforge::SLOTS[s]), bone);
    }
    return slots;
  }
  val auxSlots() const {
    val slots = val::array();
    if (!character_) return slots;
    for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
      if (character_->aux[s]) slots.call<void>("push", std::string(takeforge::SLOTS[s]));
    }
    return slots;
  }

  // The model's surface box in the current pose, as the character model measures it:
  // [min x, y, z, max x, y, z] relative to the character's display, or null when empty.
  val worldBounds() const {
    const std::vector<int>& skinned =
        character_ ? character_->skinnedMeshes : scene_->skinnedMeshes;
    const takeforge::Bounds box = takeforge::characterWorldBounds(*scene_, skinned);
    if (box.empty()) return val::null();
    val out = val::array();
    for (const takeforge::Vec3& corner : {box.min, box.max}) {
      for (int i = 0; i < 3; ++i) out.call<void>("push", corner[i]);
    }
    return out;
  }

  // The pose to draw: each node's world matrix relative to the group (16 floats per node,
  // column-major), then the group's own matrix. Recomputed by this call and by every frame
  // call, rewritten in place.
  val pose() {
    copyPose();
    return poseView();
  }
  // The pose as the last frame call left it, without recomputing.
  val poseView() const { return arrayView(pose_); }

  takeforge::Character* engineCharacter() { return character_.get(); }
  void copyPose() {
    const std::size_t n = scene_->nodes.size();
    pose_.resize((n + 1) * 16);
    const glm::dmat4 group = scene_->groupMatrix;
    const glm::dmat4 toGroup = glm::inverse(group);
    auto put = [this](std::size_t at, const glm::dmat4& m) {
      for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) pose_[at * 16 + c * 4 + r] = static_cast<float>(m[c][r]);
      }
    };
    for (std::size_t i = 0; i < n; ++i) put(i, toGroup * scene_->nodes[i].world);
    put(n, group);
  }

 private:
  std::shared_ptr<takeforge::Scene> scene_;
  std::unique_ptr<takeforge::Character> character_;
  std::vector<float> pose_;
};

// The studio's displays stand on the floor and move only along X (side by side, or centred when
// alone); the partner's hidden source holder stays at the origin and its display copies the
// character's.
takeforge::FrameStage frameStage(SourceRigHandle* rig, CharacterModel* character,
                                 SourceRigHandle* partnerRig, CharacterModel* partner, bool inPlace,
                                 double sourceX, double characterX) {
  takeforge::FrameStage stage;
  stage.rig = rig ? &rig->engineRig() : nullptr;
  stage.character = character ? character->engineCharacter() : nullptr;
  stage.partnerRig = partnerRig ? &partnerRig->engineRig() : nullptr;
  stage.partner = partner ? partner->engineCharacter() : nullptr;
  stage.origins = {takeforge::Vec3(sourceX, 0, 0), takeforge::Vec3(characterX, 0, 0)};
  stage.partnerOrigins = {takeforge::Vec3(0), takeforge::Vec3(characterX, 0, 0)};
  stage.inPlace = inPlace;
  return stage;
}

// Leaves every array the view reads up to date: the source's joint positions, the character's
// and the partner's matrices.
void copyFrameArrays(SourceRigHandle* rig, CharacterModel* character, CharacterModel* partner) {
  if (rig) rig->positionsChanged();
  if (character) character->copyPose();
  if (partner) partner->copyPose();
}

// One displayed frame in one call: the source posed at the frame (its whole part when the
// playhead is between frames), the character retargeted, the partner posed beside it. The
// studio then reads rig.positions() and each model's poseView().
void refreshFrame(SourceRigHandle* rig, CharacterModel* character, SourceRigHandle* partnerRig,
                  CharacterModel* partner, double frame, bool inPlace, double sourceX,
                  double characterX) {
  takeforge::FrameStage stage =
      frameStage(rig, character, partnerRig, partner, inPlace, sourceX, characterX);
  takeforge::refreshFrame(stage, wholeFrame(frame));
  copyFrameArrays(rig, character, partner);
}

// The character alone retargeted to the source as it is posed now (at rest without one), for
// scripts; the partner is left as it is.
void retarget(SourceRigHandle* rig, CharacterModel* character, double sourceX, double characterX) {
  takeforge::FrameStage stage =
      frameStage(rig, character, nullptr, nullptr, false, sourceX, characterX);
  takeforge::rePose(stage, 0);
  copyFrameArrays(nullptr, character, nullptr);
}

// Face keys as the studio holds them: [{frame, pose: {brows, squint, blink, jaw, smile}}].
constexpr std::pair<const char*, double takeforge::FacePose::*> FACE_FIELDS[] = {
    {"brows", &takeforge::FacePose::brows},
    {"squint", &takeforge::FacePose::squint},
    {"blink", &takeforge::FacePose::blink},
    {"jaw", &takeforge::FacePose::jaw},
    {"smile", &takeforge::FacePose::smile}};

std::vector<takeforge::FaceKey> faceKeysFromJs(const val& keys) {
  std::vector<takeforge::FaceKey> out;
  const std::size_t n = keys["length"].as<std::size_t>();
  for (std::size_t i = 0; i < n; ++i) {
    const val key = keys[i];
    takeforge::FaceKey k;
    k.frame = static_cast<long long>(key["frame"].as<double>());
    const val pose = key["pose"];
    for (const auto& [name, field] : FACE_FIELDS) {
      const val v = pose[name];
      k.pose.*field = v.isNumber() ? v.as<double>() : 0;
    }
    out.push_back(k);
  }
  return out;
}

val faceKeysWithin(const val& keys, double first, double last) {
  val out = val::array();
  for (const takeforge::FaceKey& k : takeforge::faceKeysWithin(
           faceKeysFromJs(keys), static_cast<long long>(first), static_cast<long long>(last))) {
    val pose = val::object();
    for (const auto& [name, field] : FACE_FIELDS) pose.set(name, k.pose.*field);
    val key = val::object();
    key.set("frame", static_cast<double>(k.frame));
    key.set("pose", pose);
    out.call<void>("push", key);
  }
  return out;
}

// A C++ exception reaches JavaScript as a pointer; this turns it back into its message.
std::string exceptionMessage(std::intptr_t pointer) {
  return reinterpret_cast<const std::exception*>(pointer)->what();
}

}  // namespace

EMSCRIPTEN_BINDINGS(takeforge_engine) {
  emscripten::class_<Take>("Take")
      .property("numFrames", &Take::numFrames)
      .property("frameTime", &Take::frameTime)
      .property("channelCount", &Take::channelCount)
      .property("jointNames", &Take::jointNames)
      .function("text", &Take::text)
      .function("mirrorText", &Take::mirrorText)
      .function("makeLoop", &Take::makeLoop)
      .function("seamMetric", &Take::seamMetric)
      .function("slice", &Take::slice);
  emscripten::class_<SourceRigHandle>("SourceRig")
      .constructor<const Take&>()
      .function("pose", &SourceRigHandle::pose)
      .function("ground", &SourceRigHandle::ground)
      .function("positions", &SourceRigHandle::positions)
      .function("sticks", &SourceRigHandle::sticks)
      .function("srcSlots", &SourceRigHandle::srcSlots)
      .property("nodeCount", &SourceRigHandle::nodeCount)
      .property("nodeNames", &SourceRigHandle::nodeNames)
      .property("stickColors", &SourceRigHandle::stickColors)
      .property("scale", &SourceRigHandle::scale)
      .property("groundY", &SourceRigHandle::groundY)
      .property("restHeight", &SourceRigHandle::restHeight)
      .property("rootStartXZ", &SourceRigHandle::rootStartXZ);
  emscripten::class_<BvhOpening>("BvhOpening")
      .constructor<const std::string&, const val&>()
      .function("step", &BvhOpening::step)
      .function("finish", &BvhOpening::finish)
      .property("progress", &BvhOpening::progress);
  emscripten::function("openBVH", &openBVH);
  emscripten::function("faceKeysWithin", &faceKeysWithin);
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
      .function("makeCharacter", &CharacterModel::makeCharacter)
      .function("applyVrmMapping", &CharacterModel::applyVrmMapping)
      .function("applyForceTpose", &CharacterModel::applyForceTpose)
      .function("restoreAuthoredBind", &CharacterModel::restoreAuthoredBind)
      .function("computeAux", &CharacterModel::computeAux, emscripten::allow_raw_pointers())
      .function("computeHipRatio", &CharacterModel::computeHipRatio,
                emscripten::allow_raw_pointers())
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
  emscripten::function("refreshFrame", &refreshFrame, emscripten::allow_raw_pointers());
  emscripten::function("retarget", &retarget, emscripten::allow_raw_pointers());
  emscripten::function("exceptionMessage", &exceptionMessage);
}
