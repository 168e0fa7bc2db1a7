/*
 * Bakes a posed character into a GLB animation. startGlbBake checks the options and sizes the
 * arrays, recordGlbFrame copies the bones' current local transforms into the next free sample, and
 * finishGlbBake evens out the rotation signs and writes the file. The calls must come in that
 * order, with exactly one record per frame, and the counter in GlbBake enforces it. sourceDocument
 * decides between the character's own document and a minimal skeleton, and both the start and the
 * finish ask it, so face tracks are checked just when they will be written.
 */
#include "glb_export.h"

#include <algorithm>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "glb.h"
#include "glb_writer.h"

namespace takeforge {

namespace {

using nlohmann::ordered_json;

// The full file needs the character's own document and its binary chunk.
const GlbChunks* sourceDocument(const Character& c, bool skeletonOnly) {
  // Null sends finishGlbBake to the minimal file and makes checkFaceTracks pass without looking,
  // because that file does not use the tracks.
  if (skeletonOnly || !c.scene || !c.scene->sourceGlb || !c.scene->sourceGlb->bin) return nullptr;
  return c.scene->sourceGlb.get();
}

// The morph target count of the first primitive of the mesh of a document node; 0 when there is
// no such node, mesh or primitive.
std::size_t morphTargetCount(const ordered_json& doc, int node) {
  // value() returns a copy, and binding it to a const reference keeps that copy alive until the
  // function ends.
  const auto& nodes = doc.value("nodes", ordered_json::array());
  if (node < 0 || static_cast<std::size_t>(node) >= nodes.size()) return 0;
  const ordered_json& n = nodes[static_cast<std::size_t>(node)];
  // The parser stores a non-negative integer as unsigned, so this also turns down a negative or
  // fractional mesh index before it is used.
  if (!n.is_object() || !n.contains("mesh") || !n["mesh"].is_number_unsigned()) return 0;
  const std::size_t mesh = n["mesh"].get<std::size_t>();
  const auto& meshes = doc.value("meshes", ordered_json::array());
  if (mesh >= meshes.size() || !meshes[mesh].is_object()) return 0;
  const auto& primitives = meshes[mesh].value("primitives", ordered_json::array());
  // The first primitive speaks for the mesh, since glTF requires all primitives of a mesh to have
  // the same number of morph targets.
  if (primitives.empty() || !primitives[0].is_object()) return 0;
  const auto& targets = primitives[0].value("targets", ordered_json::array());
  return targets.is_array() ? targets.size() : 0;
}

void checkFaceTracks(const GlbExportOptions& o, long long frames, const GlbChunks* source) {
  if (!source) return;
  for (const FaceTrack& track : o.faceTracks) {
    const std::size_t n = morphTargetCount(source->json, track.node);
    // There must be one weight per target per frame: 10 frames on a mesh with 3 targets need
    // exactly 30 values. A node without targets is refused even with an empty track.
    if (n == 0 || track.values.size() != static_cast<std::size_t>(frames) * n) {
      throw GlbExportError("Invalid facial animation for mesh node " + std::to_string(track.node));
    }
  }
}

// The animation's times: the bounds must equal the stored floats exactly, which the writer's
// bounds are.
int timeAccessor(GlbWriter& w, const std::vector<float>& times) {
  return w.accessor(times, "SCALAR", {false, true});
}

ordered_json sampler(int input, int output) {
  // The JSON library reads a braced list of pairs that start with a string as an object; the plain
  // number lists in vec and quatXyzw become arrays.
  return {{"input", input}, {"output", output}, {"interpolation", "LINEAR"}};
}

ordered_json channel(int sampler, int node, const char* path) {
  return {{"sampler", sampler}, {"target", {{"node", node}, {"path", path}}}};
}

ordered_json vec(const Vec3& v) { return {v.x, v.y, v.z}; }
// glTF stores the scalar part last, while the Quat constructor takes it first.
ordered_json quatXyzw(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

std::string animationName(const GlbExportOptions& o) {
  return o.name.empty() ? std::string("retargeted") : o.name;
}

// Animated glTF nodes must not use a matrix: the node's matrix becomes its translation, rotation
// and scale.
void replaceMatrix(ordered_json& node) {
  if (!node.contains("matrix")) return;
  const ordered_json& m = node["matrix"];
  // Starts as the identity, so a malformed matrix leaves the node unmoved and a non-numeric
  // element falls back to its identity value.
  double a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (m.is_array() && m.size() == 16) {
    for (std::size_t i = 0; i < 16; ++i) a[i] = m[i].is_number() ? m[i].get<double>() : a[i];
  }
  SceneNode decomposed;
  decomposeMatrix(a, decomposed);
  // m points into the node and is dead after this, which is why its numbers were copied to a
  // first.
  node.erase("matrix");
  node["translation"] = vec(decomposed.translation);
  node["rotation"] = quatXyzw(decomposed.rotation);
  node["scale"] = vec(decomposed.scale);
}

std::vector<std::uint8_t> fullFile(const GlbBake& bake, const GlbChunks& source) {
  const auto F = static_cast<std::size_t>(bake.frames);
  const std::size_t B = bake.character->bones.size();
  GlbWriter w{source.json, *source.bin};
  const int times = timeAccessor(w, bake.times);
  // Sizes and offsets are in bytes, 4 per float. All bones share this one view, and each gets its
  // own accessor into it.
  const int translations = w.bufferView(bake.translations.data(), bake.translations.size() * 4);
  const int rotations = w.bufferView(bake.rotations.data(), bake.rotations.size() * 4);

  ordered_json samplers = ordered_json::array();
  ordered_json channels = ordered_json::array();
  auto animate = [&](int output, int node, const char* path) {
    samplers.push_back(sampler(times, output));
    // The index comes from the sampler just added rather than from the bone number, because bones
    // without a document node are skipped below.
    channels.push_back(channel(static_cast<int>(samplers.size() - 1), node, path));
  };
  // ordered_json keeps an object's members in a vector, so adding a new top-level key to w.doc
  // while this reference is in use would invalidate it. The animations are set after its last use.
  ordered_json& nodes = w.doc["nodes"];
  for (std::size_t bi = 0; bi < B; ++bi) {
    const int node = bake.character->scene->nodes[bake.character->bones[bi].obj].glbNodeIdx;
    if (node < 0 || !nodes.is_array() || static_cast<std::size_t>(node) >= nodes.size()) continue;
    replaceMatrix(nodes[static_cast<std::size_t>(node)]);
    // The samples lie bone after bone, 12 bytes per translation and 16 per rotation. With 100
    // frames, bone 2 starts at byte 2400 of the translations and 3200 of the rotations.
    animate(w.floatAccessorIn(translations, bi * F * 12, F, "VEC3"), node, "translation");
    animate(w.floatAccessorIn(rotations, bi * F * 16, F, "VEC4"), node, "rotation");
  }
  for (const FaceTrack& track : bake.options.faceTracks) {
    // The accessor holds frames times targets scalars, frame by frame, which is the layout glTF
    // expects for weights. startGlbBake has already checked the node and the length.
    animate(w.accessor(track.values, "SCALAR"), track.node, "weights");
  }
  // This assignment replaces any animations listed in the source document, so the baked one is the
  // only one in the file.
  w.doc["animations"] = ordered_json::array(
      {{{"name", animationName(bake.options)}, {"samplers", samplers}, {"channels", channels}}});
  ordered_json& asset = w.doc["asset"];
  if (!asset.is_object()) asset = ordered_json::object();
  asset["version"] = "2.0";
  asset["generator"] = "Takeforge";
  return w.glb();
}

glm::dmat4 compose(const BoneTransform& t) {
  return glm::translate(glm::dmat4(1.0), t.p) * glm::mat4_cast(t.q) *
         glm::scale(glm::dmat4(1.0), t.s);
}

std::vector<std::uint8_t> minimalFile(const GlbBake& bake) {
  const Character& c = *bake.character;
  const long long F = bake.frames;
  const std::size_t B = c.bones.size();
  const Scene& scene = *c.scene;

  std::vector<BoneTransform> rest(B);
  for (std::size_t bi = 0; bi < B; ++bi) {
    const CharacterBone& bone = c.bones[bi];
    // The rest must be the authored one where it exists; a bone past the end of that list falls
    // back to its own rest.
    rest[bi] = c._authored && bi < c._authored->size()
                   ? (*c._authored)[bi]
                   : BoneTransform{bone.localRestP, bone.localRestQ, bone.localRestS};
  }
  auto parentBone = [&](std::size_t bi) {
    const int parent = scene.nodes[c.bones[bi].obj].parent;
    // A bone under a node that is not a bone also gets -1 here and is written as a root.
    return parent < 0 ? -1 : c.boneOfNode[static_cast<std::size_t>(parent)];
  };

  ordered_json nodes = ordered_json::array();
  std::vector<int> roots;
  std::vector<glm::dmat4> restWorld(B);
  std::vector<float> inverseBind;
  inverseBind.reserve(B * 16);
  for (std::size_t bi = 0; bi < B; ++bi) {
    ordered_json node = {{"name", c.bones[bi].name},
                         {"translation", vec(rest[bi].p)},
                         {"rotation", quatXyzw(rest[bi].q)},
                         {"scale", vec(rest[bi].s)}};
    ordered_json children = ordered_json::array();
    for (int child : scene.nodes[c.bones[bi].obj].children) {
      const int childBone = c.boneOfNode[static_cast<std::size_t>(child)];
      // Node numbers in this file are bone numbers, so a child is listed by its bone index, and
      // children that are not bones are dropped.
      if (childBone >= 0) children.push_back(childBone);
    }
    if (!children.empty()) node["children"] = children;
    nodes.push_back(std::move(node));
    const int parent = parentBone(bi);
    if (parent < 0) roots.push_back(static_cast<int>(bi));
    // The parent's matrix is read while the list is being filled, so a parent must come before its
    // children in c.bones.
    restWorld[bi] = parent < 0 ? compose(rest[bi])
                               : restWorld[static_cast<std::size_t>(parent)] * compose(rest[bi]);
    const glm::dmat4 inv = glm::inverse(restWorld[bi]);
    // Column by column, as glTF stores matrices. Being the inverse of the rest, each matrix
    // cancels out when the skeleton stands at rest.
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) inverseBind.push_back(static_cast<float>(inv[col][row]));
    }
  }
  // This node comes after the bones and so has index B. It is what ties the skin to a mesh, which
  // the tiny triangle below supplies.
  nodes.push_back({{"name", "__TakeforgeSkin"}, {"mesh", 0}, {"skin", 0}});

  const std::vector<float> positions = {0, 0, 0, 0.001f, 0, 0, 0, 0.001f, 0};
  // Three vertices with four joint slots each; the weights put each vertex wholly on joint 0.
  const std::vector<std::uint16_t> joints(12, 0);
  const std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

  GlbWriter w;
  w.doc["asset"] = {{"version", "2.0"}, {"generator", "Takeforge"}};
  const int times = timeAccessor(w, bake.times);
  const int translations = w.bufferView(bake.translations.data(), bake.translations.size() * 4);
  const int rotations = w.bufferView(bake.rotations.data(), bake.rotations.size() * 4);
  const int inverseBinds = w.accessor(inverseBind, "MAT4");
  // glTF requires bounds on POSITION as it does on animation times, hence the same flags as in
  // timeAccessor.
  const int position = w.accessor(positions, "VEC3", {false, true});
  const int joint = w.accessor(joints, "VEC4");
  const int weight = w.accessor(weights, "VEC4");
  ordered_json samplers = ordered_json::array();
  ordered_json channels = ordered_json::array();
  const auto f = static_cast<std::size_t>(F);
  for (std::size_t bi = 0; bi < B; ++bi) {
    const int bone = static_cast<int>(bi);
    samplers.push_back(sampler(times, w.floatAccessorIn(translations, bi * f * 12, f, "VEC3")));
    // No bone is skipped here and each adds two samplers, so the index follows from the bone: bone
    // 3 has samplers 6 and 7.
    channels.push_back(channel(2 * bone, bone, "translation"));
    samplers.push_back(sampler(times, w.floatAccessorIn(rotations, bi * f * 16, f, "VEC4")));
    channels.push_back(channel(2 * bone + 1, bone, "rotation"));
  }

  ordered_json sceneNodes(roots);
  sceneNodes.push_back(static_cast<int>(B));
  ordered_json jointList = ordered_json::array();
  for (std::size_t bi = 0; bi < B; ++bi) jointList.push_back(bi);

  w.doc["scene"] = 0;
  w.doc["scenes"] = ordered_json::array({{{"nodes", sceneNodes}}});
  w.doc["nodes"] = std::move(nodes);
  w.doc["meshes"] = ordered_json::array(
      {{{"primitives",
         ordered_json::array(
             {{{"attributes", {{"POSITION", position}, {"JOINTS_0", joint}, {"WEIGHTS_0", weight}}},
               {"mode", 4}}})}}});
  // roots.front() needs at least one root. startGlbBake refuses a character without bones, and the
  // topmost bone has no parent bone.
  w.doc["skins"] = ordered_json::array({{{"joints", jointList},
                                         {"inverseBindMatrices", inverseBinds},
                                         {"skeleton", roots.front()}}});
  w.doc["animations"] = ordered_json::array(
      {{{"name", animationName(bake.options)}, {"samplers", samplers}, {"channels", channels}}});
  return w.glb();
}

// Consecutive samples of a bone never lie in opposite hemispheres, so that interpolating between
// them takes the short way.
void keepRotationsContinuous(GlbBake& bake) {
  const auto F = static_cast<std::size_t>(bake.frames);
  for (std::size_t bi = 0; bi < bake.character->bones.size(); ++bi) {
    float* q = bake.rotations.data() + bi * F * 4;
    for (std::size_t k = 1; k < F; ++k) {
      float* prev = q + (k - 1) * 4;
      float* cur = q + k * 4;
      const float dot = prev[0] * cur[0] + prev[1] * cur[1] + prev[2] * cur[2] + prev[3] * cur[3];
      // q and -q are the same rotation, so flipping the sign changes no pose. Each sample is
      // compared with its predecessor after that one's own flip, which is why the loop must run
      // forward.
      if (dot < 0) {
        for (int i = 0; i < 4; ++i) cur[i] = -cur[i];
      }
    }
  }
}

}  // namespace

void recordGlbFrame(GlbBake& bake) {
  if (bake.sampled >= bake.frames) throw std::logic_error("the bake has every frame");
  const Character& c = *bake.character;
  const GlbExportOptions& o = bake.options;
  const long long k = bake.sampled++;
  const auto F = static_cast<std::size_t>(bake.frames);
  const auto at = static_cast<std::size_t>(k);
  // Times start at 0 whatever f0 is. Multiplying instead of adding up avoids drift: sample 45 at
  // 1/30 s lands on 1.5.
  bake.times[at] = static_cast<float>(static_cast<double>(k) * o.frameTime);
  for (std::size_t bi = 0; bi < c.bones.size(); ++bi) {
    const SceneNode& node = c.scene->nodes[c.bones[bi].obj];
    // With 100 frames, bone 2 at sample 5 starts at float (200 + 5) * 3 = 615. The values are
    // local to the parent, so world matrices need not be current.
    float* t = bake.translations.data() + (bi * F + at) * 3;
    float* q = bake.rotations.data() + (bi * F + at) * 4;
    for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(node.translation[i]);
    q[0] = static_cast<float>(node.rotation.x);
    q[1] = static_cast<float>(node.rotation.y);
    q[2] = static_cast<float>(node.rotation.z);
    q[3] = static_cast<float>(node.rotation.w);
  }
}

GlbBake startGlbBake(const Character& character, GlbExportOptions options) {
  if (options.f1 < options.f0) throw std::invalid_argument("the last frame is before the first");
  if (character.bones.empty()) throw GlbExportError("The character has no bones to bake onto");
  GlbBake bake;
  bake.character = &character;
  bake.frames = options.f1 - options.f0 + 1;
  // This must run before the options are moved into the bake on the next line, and before any
  // large array is allocated.
  checkFaceTracks(options, bake.frames, sourceDocument(character, options.skeletonOnly));
  bake.options = std::move(options);
  const auto F = static_cast<std::size_t>(bake.frames);
  const std::size_t B = character.bones.size();
  bake.times.assign(F, 0);
  bake.translations.assign(F * B * 3, 0);
  bake.rotations.assign(F * B * 4, 0);
  return bake;
}

std::vector<std::uint8_t> finishGlbBake(GlbBake& bake) {
  if (bake.sampled < bake.frames) throw std::logic_error("the bake has frames left to sample");
  // Running this again on a finished bake changes nothing, because no neighbouring samples are
  // left with a negative dot product.
  keepRotationsContinuous(bake);
  const GlbChunks* source = sourceDocument(*bake.character, bake.options.skeletonOnly);
  return source ? fullFile(bake, *source) : minimalFile(bake);
}

std::vector<std::uint8_t> exportGLB(const FrameStage& stage, GlbExportOptions options) {
  if (!stage.character) throw std::invalid_argument("no character to bake onto");
  // f0 and f1 are read here because the options are moved away on the next line.
  FrameBake frames = startFrameBake(stage, options.f0, options.f1);
  GlbBake bake = startGlbBake(*stage.character, std::move(options));
  stepFrameBake(frames, [&bake](long long) { recordGlbFrame(bake); });
  return finishGlbBake(bake);
}

}  // namespace takeforge
