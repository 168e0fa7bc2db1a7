/*
 * Bakes a character's animation into the JSON document of a Unity clip and compares the bind poses
 * of two characters. startUnityBake takes a profile of the rest and bind poses and sizes the
 * arrays, recordUnityFrame stores the current pose frame by frame, and finishUnityBake turns it
 * all into JSON; they must run in that order. Positions and rotations are converted to Unity's
 * handedness as they are stored, so later steps work on converted values only. compareUnityBind
 * needs two profiles and no bake.
 */
#include "unityanim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <stdexcept>

#include "glb.h"
#include "numbers.h"

namespace takeforge {

namespace {

using nlohmann::ordered_json;

// The distance from rest, per axis, beyond which a bone counts as moving and gets a position
// track. It is well above the half-millionth that round6 can add to the stored rest.
constexpr double MOVE_EPS = 1e-5;

// Unity is left-handed with Y up: X is mirrored.
Vec3 unityPos(const Vec3& p) { return {-p.x, p.y, p.z}; }
// Mirroring X keeps a turn about X and reverses turns about Y and Z: 90 degrees about Y becomes
// -90. The constructor takes w first.
Quat unityRot(const Quat& q) { return Quat(q.w, q.x, -q.y, -q.z); }

std::array<double, 3> rounded(const Vec3& p) { return {round6(p.x), round6(p.y), round6(p.z)}; }
// Stored as x, y, z, w, unlike the constructor's order; code that reads the arrays back has to
// reorder them.
std::array<double, 4> rounded(const Quat& q) {
  return {round6(q.x), round6(q.y), round6(q.z), round6(q.w)};
}

glm::dmat4 compose(const Vec3& p, const Quat& q, const Vec3& s) {
  return glm::translate(glm::dmat4(1.0), p) * glm::mat4_cast(q) * glm::scale(glm::dmat4(1.0), s);
}

SceneNode decomposed(const glm::dmat4& m) {
  SceneNode node;
  decomposeMatrix(&m[0][0], node);
  return node;
}

glm::dmat4 matrixOf(const std::array<float, 16>& columnMajor) {
  glm::dmat4 m;
  // The index splits into column i / 4 and row i % 4: element 13 goes to column 3, row 1, the Y
  // translation.
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = columnMajor[static_cast<std::size_t>(i)];
  return m;
}

// The rest a bone is written with: the authored rest when the T-pose was forced, else its rest.
BoneTransform restOf(const Character& c, std::size_t bone) {
  const CharacterBone& b = c.bones[bone];
  if (c._authored && bone < c._authored->size()) return (*c._authored)[bone];
  return {b.localRestP, b.localRestQ, b.localRestS};
}

// Walking up from the bone's node to the node that hangs on the group.
void pathOf(const Scene& scene, int node, UnityBoneEntry& entry) {
  std::vector<std::string> names;
  int at = node;
  // The topmost node stays out of the path and goes into entry.root: for Root, Hips, Spine the
  // path is "Hips/Spine" and the root "Root". A bone that is itself the topmost node gets an empty
  // path.
  while (scene.nodes[static_cast<std::size_t>(at)].parent >= 0) {
    names.push_back(scene.nodes[static_cast<std::size_t>(at)].name);
    at = scene.nodes[static_cast<std::size_t>(at)].parent;
  }
  entry.root = scene.nodes[static_cast<std::size_t>(at)].name;
  std::reverse(names.begin(), names.end());
  // This appends, so entry.path must be empty on entry.
  for (std::size_t i = 0; i < names.size(); ++i) entry.path += (i ? "/" : "") + names[i];
}

struct ModelRest {
  std::vector<glm::dmat4> matrix;  // per bone, relative to the group
};

// Every bone set to its rest, the model-space matrices taken, the pose put back.
ModelRest modelRest(Character& c, UnityBindProfile& profile) {
  Scene& scene = *c.scene;
  std::vector<BoneTransform> saved(c.bones.size());
  for (std::size_t bi = 0; bi < c.bones.size(); ++bi) {
    SceneNode& n = scene.nodes[static_cast<std::size_t>(c.bones[bi].obj)];
    saved[bi] = {n.translation, n.rotation, n.scale};
    const BoneTransform rest = restOf(c, bi);
    // Only position and rotation are set to the rest; the scale stays as it is in the scene.
    n.translation = rest.p;
    n.rotation = rest.q;
  }
  updateWorldMatrices(scene);
  // Dividing out the group's matrix makes the results independent of where the character has been
  // placed in the scene.
  const glm::dmat4 inverseGroup = glm::inverse(scene.groupMatrix);
  const Quat groupRot = decomposed(scene.groupMatrix).rotation;
  ModelRest out;
  for (std::size_t bi = 0; bi < c.bones.size(); ++bi) {
    const glm::dmat4& world = scene.nodes[static_cast<std::size_t>(c.bones[bi].obj)].world;
    out.matrix.push_back(inverseGroup * world);
    UnityBoneEntry& e = profile.bones[bi];
    // The group's rotation is removed as a quaternion taken from its decomposition, so a scaled
    // group does not distort the bone's rotation.
    e.modelRot = rounded(unityRot(glm::inverse(groupRot) * decomposed(world).rotation));
    e.modelPos = rounded(unityPos(Vec3(inverseGroup * world[3])));
  }
  for (std::size_t bi = 0; bi < c.bones.size(); ++bi) {
    SceneNode& n = scene.nodes[static_cast<std::size_t>(c.bones[bi].obj)];
    n.translation = saved[bi].p;
    n.rotation = saved[bi].q;
    n.scale = saved[bi].s;
  }
  // The world matrices still belong to the rest pose after the local values are put back, so they
  // are computed again before anyone reads them.
  updateWorldMatrices(scene);
  return out;
}

double angleDegrees(const Quat& a, const Quat& b) {
  // The absolute value treats q and -q as the same rotation, and dividing by the lengths allows
  // for quaternions that are no longer quite unit after rounding.
  const double dot = std::abs(glm::dot(a, b)) / (glm::length(a) * glm::length(b));
  // The clamp matters because a dot product rounded just above 1 would make acos return NaN.
  return 2 * std::acos(std::min(1.0, dot)) * 180 / M_PI;
}

double angleDegrees(const Vec3& a, const Vec3& b) {
  // The angle from its sine and cosine together: exact for parallel vectors, where the arc
  // cosine of a rounded dot product is not.
  return std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b)) * 180 / M_PI;
}

// The placement of the mesh's bind pose that most of its joints agree on, or none.
std::optional<glm::dmat4> bindPlacement(const std::vector<glm::dmat4>& candidates) {
  const std::size_t n = candidates.size();
  std::map<std::array<long long, 16>, int> counts;
  int best = 0;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::array<long long, 16> key{};
    for (int e = 0; e < 16; ++e) {
      // Entries are rounded to four decimals, so placements that differ only by floating-point
      // noise share a key and are counted together.
      key[static_cast<std::size_t>(e)] =
          static_cast<long long>(std::floor(candidates[i][e / 4][e % 4] * 1e4 + 0.5));
    }
    const int count = ++counts[key];
    // The strict comparison means the earliest placement wins a tie.
    if (count > best) {
      best = count;
      chosen = i;
    }
  }
  // Accepted when at least three joints agree and at least a tenth of them do: 3 votes for 20
  // joints, 5 for 50.
  if (best >= std::max(3.0, 0.1 * static_cast<double>(n))) return candidates[chosen];

  // Joints whose rest differs a little from their bind pose: agreeing within a tolerance.
  std::vector<SceneNode> parts;
  for (const glm::dmat4& m : candidates) parts.push_back(decomposed(m));
  // Limits the pairwise work on large skins: up to 119 joints are all tried, while 180 joints give
  // a step of 3 and 60 tries. Each try is still measured against all candidates.
  const std::size_t step = std::max<std::size_t>(1, n / 60);
  int bestNear = 0;
  std::size_t chosenNear = 0;
  for (std::size_t i = 0; i < n; i += step) {
    int near = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // Near means within 0.02 in position and 3 degrees in rotation. A candidate always counts
      // itself.
      if (glm::length(parts[i].translation - parts[j].translation) <= 0.02 &&
          angleDegrees(parts[i].rotation, parts[j].rotation) <= 3) {
        ++near;
      }
    }
    if (near > bestNear) {
      bestNear = near;
      chosenNear = i;
    }
  }
  // The bar is higher here than for exact matches: 30 percent of the joints and at least two, so
  // 15 of 50, and a single joint never passes. The result is one of the candidates, not an
  // average.
  if (bestNear < std::max(2.0, 0.3 * static_cast<double>(n))) return std::nullopt;
  return candidates[chosenNear];
}

void setBind(UnityBoneEntry& e, const glm::dmat4& bind) {
  const SceneNode parts = decomposed(bind);
  e.bindRot = rounded(unityRot(parts.rotation));
  e.bindPos = rounded(unityPos(parts.translation));
}

ordered_json numbers(const double* values, std::size_t count) {
  ordered_json out = ordered_json::array();
  for (std::size_t i = 0; i < count; ++i) out.push_back(values[i]);
  return out;
}

template <std::size_t N>
ordered_json numbers(const std::array<double, N>& values) {
  return numbers(values.data(), N);
}

ordered_json roundedNumbers(const std::vector<double>& values) {
  ordered_json out = ordered_json::array();
  for (double v : values) out.push_back(round6(v));
  return out;
}

// Walks the value itself so that floating-point numbers go through shortestNumber; integers,
// strings, booleans and null are left to the library's dump. Members keep the order in which they
// were added.
void writeJson(const ordered_json& v, std::string& out) {
  switch (v.type()) {
    case ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ',';
        first = false;
        out +=
            ordered_json(item.key()).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        out += ':';
        writeJson(item.value(), out);
      }
      out += '}';
      break;
    }
    case ordered_json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        writeJson(v[i], out);
      }
      out += ']';
      break;
    }
    case ordered_json::value_t::number_float: {
      const double d = v.get<double>();
      // JSON has no way to write infinity or NaN, so these become null.
      out += std::isfinite(d) ? shortestNumber(d) : "null";
      break;
    }
    default:
      out += v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  }
}

}  // namespace

std::string unityHumanName(int slot) {
  // Holds just the body slots whose Unity name differs; the others keep their slot name.
  static const std::map<std::string_view, std::string_view> BODY = {
      {"Spine1", "Chest"},           {"Spine2", "UpperChest"},
      {"LeftArm", "LeftUpperArm"},   {"LeftForeArm", "LeftLowerArm"},
      {"RightArm", "RightUpperArm"}, {"RightForeArm", "RightLowerArm"},
      {"LeftUpLeg", "LeftUpperLeg"}, {"LeftLeg", "LeftLowerLeg"},
      {"LeftToe", "LeftToes"},       {"RightUpLeg", "RightUpperLeg"},
      {"RightLeg", "RightLowerLeg"}, {"RightToe", "RightToes"}};
  const std::string_view name = SLOTS[static_cast<std::size_t>(slot)];
  if (slot < BODY_SLOT_COUNT) {
    const auto it = BODY.find(name);
    return std::string(it == BODY.end() ? name : it->second);
  }
  static constexpr std::array<std::string_view, 5> DIGITS = {"Thumb", "Index", "Middle", "Ring",
                                                             "Little"};
  static constexpr std::array<std::string_view, 3> JOINTS = {"Proximal", "Intermediate", "Distal"};
  const int finger = slot - BODY_SLOT_COUNT;
  // Finger slots come 15 per hand, left hand first, with three joints to each digit. Finger 22 is
  // on the right hand, its digit is 7 / 3 = 2 and its joint 1, which gives
  // "RightMiddleIntermediate".
  const std::string side = finger < 15 ? "Left" : "Right";
  const int digit = finger % 15 / 3;
  const int joint = finger % 3;
  return side + std::string(DIGITS[static_cast<std::size_t>(digit)]) +
         std::string(JOINTS[static_cast<std::size_t>(joint)]);
}

// Halves go up, so 1.2345675 and -1.2345675 need not round symmetrically. A tiny negative such as
// -0.0000004 becomes plain 0 instead of -0.
double round6(double v) { return std::floor(v * 1e6 + 0.5) / 1e6; }

// Describes each bone three ways: its local rest, its rest in model space and its bind pose. The
// bind pose is taken from skin data where the joints of a mesh agree on a placement, otherwise
// chained from the parent, otherwise set to the model rest. The character is posed at rest for a
// moment but gets its pose back before this returns.
UnityBindProfile snapshotUnityBind(Character& c) {
  const Scene& scene = *c.scene;
  const std::size_t B = c.bones.size();
  UnityBindProfile profile;
  profile.bones.resize(B);
  profile.skinEvidence.assign(B, false);
  for (std::size_t bi = 0; bi < B; ++bi) {
    UnityBoneEntry& e = profile.bones[bi];
    e.name = c.bones[bi].name;
    pathOf(scene, c.bones[bi].obj, e);
    const BoneTransform rest = restOf(c, bi);
    e.restRot = rounded(unityRot(rest.q));
    e.restPos = rounded(unityPos(rest.p));
  }
  const ModelRest model = modelRest(c, profile);

  // Skin bind poses, from the meshes with the most joints first.
  std::vector<int> meshes;
  for (int m : c.skinnedMeshes) {
    if (!scene.meshes[static_cast<std::size_t>(m)].skeleton.joints.empty()) meshes.push_back(m);
  }
  // The first mesh to place a bone settles it, so larger skins go first. The stable sort keeps
  // meshes of equal size in their own order, which makes the result repeatable.
  std::stable_sort(meshes.begin(), meshes.end(), [&](int a, int b) {
    return scene.meshes[static_cast<std::size_t>(a)].skeleton.joints.size() >
           scene.meshes[static_cast<std::size_t>(b)].skeleton.joints.size();
  });
  std::vector<std::optional<glm::dmat4>> bind(B);
  for (int m : meshes) {
    const SceneSkeleton& skeleton = scene.meshes[static_cast<std::size_t>(m)].skeleton;
    std::vector<int> bones;
    std::vector<glm::dmat4> inverseBinds;
    for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
      const int bone = c.boneOfNode[static_cast<std::size_t>(skeleton.joints[j])];
      // Joints that are no bone of the character, or that a larger mesh has already placed, take
      // no part in this mesh's vote.
      if (bone < 0 || bind[static_cast<std::size_t>(bone)]) continue;
      // A joint listed twice counts once, with its first matrix; otherwise it could vote for
      // itself.
      if (std::find(bones.begin(), bones.end(), bone) != bones.end()) continue;
      bones.push_back(bone);
      // A missing inverse bind matrix stands for the identity, as in glTF.
      inverseBinds.push_back(j < skeleton.inverseBindMatrices.size()
                                 ? matrixOf(skeleton.inverseBindMatrices[j])
                                 : glm::dmat4(1.0));
    }
    if (bones.empty()) continue;
    std::vector<glm::dmat4> candidates;
    for (std::size_t i = 0; i < bones.size(); ++i) {
      // For a joint resting exactly in its bind pose, this product is the transform from mesh
      // space to model space. Such joints all yield the same matrix, which is what bindPlacement
      // looks for.
      candidates.push_back(model.matrix[static_cast<std::size_t>(bones[i])] * inverseBinds[i]);
    }
    const std::optional<glm::dmat4> placement = bindPlacement(candidates);
    // Without agreement the mesh is passed over, and its bones stay open for a smaller mesh or for
    // the chaining below.
    if (!placement) continue;
    for (std::size_t i = 0; i < bones.size(); ++i) {
      const auto bone = static_cast<std::size_t>(bones[i]);
      // Undoing the inverse bind gives the joint's bind pose in mesh space, and the placement
      // carries it to model space. This applies to the joints that disagreed as well, so a bone
      // whose rest differs from its bind pose still gets the latter.
      bind[bone] = *placement * glm::inverse(inverseBinds[i]);
      profile.skinEvidence[bone] = true;
      ++profile.skinned;
    }
  }
  // The other bones chained from their parent's bind pose, shallowest first.
  std::vector<std::size_t> byDepth(B);
  for (std::size_t bi = 0; bi < B; ++bi) byDepth[bi] = bi;
  // A parent bone has to be settled before its children read it, hence the order by depth.
  std::stable_sort(byDepth.begin(), byDepth.end(), [&](std::size_t a, std::size_t b) {
    return c.bones[a].depth < c.bones[b].depth;
  });
  for (std::size_t bi : byDepth) {
    if (bind[bi]) continue;
    const SceneNode& node = scene.nodes[static_cast<std::size_t>(c.bones[bi].obj)];
    const int parentBone =
        node.parent >= 0 ? c.boneOfNode[static_cast<std::size_t>(node.parent)] : -1;
    if (parentBone >= 0 && bind[static_cast<std::size_t>(parentBone)]) {
      const BoneTransform rest = restOf(c, bi);
      // The bone's local rest is laid on its parent's bind pose, so it follows a parent whose bind
      // pose differs from the rest. No skin evidence is recorded for it.
      bind[bi] = *bind[static_cast<std::size_t>(parentBone)] * compose(rest.p, rest.q, node.scale);
    } else {
      bind[bi] = model.matrix[bi];
    }
  }
  // Each bone has a bind pose by now, because the loop above fills every gap, so the dereference
  // holds.
  for (std::size_t bi = 0; bi < B; ++bi) setBind(profile.bones[bi], *bind[bi]);
  // Slots without a bone are left out, and the entries follow slot order.
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (c.slotToBone[s] >= 0) profile.humanMap.push_back({unityHumanName(s), c.slotToBone[s]});
  }
  return profile;
}

ordered_json unityBindJson(const UnityBindProfile& profile) {
  ordered_json bones = ordered_json::array();
  for (const UnityBoneEntry& e : profile.bones) {
    bones.push_back({{"path", e.path},
                     {"name", e.name},
                     {"root", e.root},
                     {"restRot", numbers(e.restRot)},
                     {"restPos", numbers(e.restPos)},
                     {"modelRot", numbers(e.modelRot)},
                     {"modelPos", numbers(e.modelPos)},
                     {"bindRot", numbers(e.bindRot)},
                     {"bindPos", numbers(e.bindPos)}});
  }
  ordered_json human = ordered_json::array();
  for (const UnityHumanEntry& h : profile.humanMap) {
    // The bone is an index into the bones array above, so the two must keep the same order.
    human.push_back({{"human", h.human}, {"bone", h.bone}});
  }
  ordered_json evidence = ordered_json::array();
  // vector<bool> yields proxies; reading them into a bool makes each entry a JSON boolean.
  for (bool e : profile.skinEvidence) evidence.push_back(e);
  return {{"bones", bones},
          {"humanMap", human},
          {"skinned", profile.skinned},
          {"skinEvidence", evidence}};
}

UnityBake startUnityBake(Character& c, long long f0, long long f1, UnityBakeOptions options) {
  const std::size_t B = c.bones.size();
  const long long frames = f1 - f0 + 1;
  // Both ends count, so f0 equal to f1 is one frame. Refusing a character without bones also lets
  // finishUnityBake read the first bone's root.
  if (frames <= 0 || B == 0) throw std::runtime_error("nothing to bake");
  UnityBake bake;
  bake.character = &c;
  bake.f0 = f0;
  bake.frames = frames;
  bake.options = std::move(options);
  // The profile must exist before the first frame, because recordUnityFrame compares positions
  // with its rest.
  bake.profile = snapshotUnityBind(c);
  // Only slots the character has are kept, so the width of the check data varies from one
  // character to another.
  for (int s : UNITY_CHECK_SLOTS) {
    if (c.slotToBone[s] >= 0) bake.checkSlots.push_back(s);
  }
  const auto F = static_cast<std::size_t>(frames);
  // Frame by frame, then bone by bone: with 60 bones, bone 5 of frame 2 starts at (2 * 60 + 5) * 4
  // = 500.
  bake.rot.assign(F * B * 4, 0);
  bake.local.assign(F * B * 3, 0);
  bake.model.assign(F * B * 3, 0);
  bake.check.assign(F * bake.checkSlots.size() * 3, 0);
  bake.moving.assign(B, false);
  return bake;
}

// Stores the pose the character holds right now as the next sample, so the caller must pose each
// frame before calling. It updates the world matrices itself.
void recordUnityFrame(UnityBake& bake) {
  if (bake.sampled >= bake.frames) throw std::logic_error("the bake has every frame");
  Character& c = *bake.character;
  Scene& scene = *c.scene;
  const std::size_t B = c.bones.size();
  const std::size_t C = bake.checkSlots.size();
  {
    const auto k = static_cast<std::size_t>(bake.sampled);
    updateWorldMatrices(scene);
    const glm::dmat4 inverseGroup = glm::inverse(scene.groupMatrix);
    for (std::size_t bi = 0; bi < B; ++bi) {
      const SceneNode& n = scene.nodes[static_cast<std::size_t>(c.bones[bi].obj)];
      Quat q = unityRot(n.rotation);
      double* r = &bake.rot[(k * B + bi) * 4];
      if (k > 0) {
        const double* prev = &bake.rot[((k - 1) * B + bi) * 4];
        // The opposite sign is the same rotation, but blending between opposite signs would take
        // the long way round. The comparison uses the stored previous sample, already flipped if
        // needed, so the whole sequence stays continuous.
        if (prev[0] * q.x + prev[1] * q.y + prev[2] * q.z + prev[3] * q.w < 0) q = -q;
      }
      r[0] = q.x;
      r[1] = q.y;
      r[2] = q.z;
      r[3] = q.w;
      const Vec3 p = unityPos(n.translation);
      const std::array<double, 3>& rest = bake.profile.bones[bi].restPos;
      for (int i = 0; i < 3; ++i) {
        bake.local[(k * B + bi) * 3 + static_cast<std::size_t>(i)] = p[i];
        // Once set, the flag stays set: a single frame away from rest is enough for the bone to
        // get a track over the whole range.
        if (std::abs(p[i] - rest[static_cast<std::size_t>(i)]) > MOVE_EPS) bake.moving[bi] = true;
      }
      const Vec3 m = unityPos(Vec3(inverseGroup * n.world[3]));
      for (int i = 0; i < 3; ++i) {
        bake.model[(k * B + bi) * 3 + static_cast<std::size_t>(i)] = m[i];
      }
    }
    // Copies from the model positions, so it has to follow the loop that fills them for this
    // frame.
    for (std::size_t ci = 0; ci < C; ++ci) {
      const auto bone = static_cast<std::size_t>(c.slotToBone[bake.checkSlots[ci]]);
      for (std::size_t i = 0; i < 3; ++i) {
        bake.check[(k * C + ci) * 3 + i] = bake.model[(k * B + bone) * 3 + i];
      }
    }
    ++bake.sampled;
  }
}

ordered_json finishUnityBake(const UnityBake& bake) {
  // With frames missing, the tail of the arrays would still hold the zeros they were filled with.
  if (bake.sampled < bake.frames) throw std::logic_error("the bake has frames left to sample");
  const Character& c = *bake.character;
  const UnityBakeOptions& options = bake.options;
  const UnityBindProfile& profile = bake.profile;
  const std::size_t B = c.bones.size();
  const auto F = static_cast<std::size_t>(bake.frames);
  const long long f0 = bake.f0;
  const long long frames = bake.frames;
  const std::vector<int>& checkSlots = bake.checkSlots;
  const std::vector<double>& local = bake.local;
  const std::vector<double>& model = bake.model;
  const double frameTime =
      options.frameTime > 0 && std::isfinite(options.frameTime) ? options.frameTime : 1.0 / 30;
  ordered_json doc;
  doc["format"] = UNITY_ANIM_FORMAT;
  doc["generator"] = "Takeforge";
  doc["name"] = options.name.empty() ? std::string("clip") : options.name;
  doc["created"] = options.created.empty() ? isoTimeNow() : options.created;
  doc["character"] = c.name;
  doc["modelRoot"] = profile.bones.front().root;
  doc["frameTime"] = frameTime;
  doc["fps"] = round6(1 / frameTime);
  doc["frames"] = frames;
  doc["firstSourceFrame"] = f0;
  const ordered_json bind = unityBindJson(profile);
  doc["bones"] = bind["bones"];
  doc["humanMap"] = bind["humanMap"];
  doc["bindFromSkin"] = profile.skinned;
  doc["rot"] = roundedNumbers(bake.rot);
  ordered_json tracks = ordered_json::array();
  for (std::size_t bi = 0; bi < B; ++bi) {
    // A bone that never left its rest position gets no track. Its rotation is still in doc["rot"],
    // which covers every bone.
    if (!bake.moving[bi]) continue;
    std::vector<double> data(F * 3);
    std::vector<double> modelData(F * 3);
    for (std::size_t k = 0; k < F; ++k) {
      for (std::size_t i = 0; i < 3; ++i) {
        // Turns the frame-major arrays into one run per bone, x, y, z for each frame in turn.
        data[k * 3 + i] = local[(k * B + bi) * 3 + i];
        modelData[k * 3 + i] = model[(k * B + bi) * 3 + i];
      }
    }
    tracks.push_back(
        {{"bone", bi}, {"data", roundedNumbers(data)}, {"model", roundedNumbers(modelData)}});
  }
  doc["pos"] = std::move(tracks);
  ordered_json checkJoints = ordered_json::array();
  ordered_json checkNames = ordered_json::array();
  // Both lists follow checkSlots, the order in which recordUnityFrame stored the positions in
  // bake.check, so entry i of each belongs to column i of that data.
  for (int s : checkSlots) {
    checkJoints.push_back(profile.bones[static_cast<std::size_t>(c.slotToBone[s])].path);
    checkNames.push_back(std::string(SLOTS[static_cast<std::size_t>(s)]));
  }
  doc["checkJoints"] = std::move(checkJoints);
  doc["checkSlots"] = std::move(checkNames);
  doc["check"] = roundedNumbers(bake.check);
  ordered_json labels = ordered_json::array();
  for (const UnityLabel& l : options.labels) {
    labels.push_back({{"label", l.label.empty() ? std::string("Region") : l.label},
                      {"f0", static_cast<long long>(std::trunc(l.f0))},
                      {"f1", static_cast<long long>(std::trunc(l.f1))},
                      {"t", round6(l.t.value_or(l.f0 * frameTime))},
                      {"tEnd", round6(l.tEnd.value_or(l.f1 * frameTime))},
                      {"note", l.note},
                      {"origin", l.origin},
                      {"hand", l.hand}});
  }
  doc["labels"] = std::move(labels);
  ordered_json contacts = ordered_json::array();
  for (const UnityContact& k : options.contacts) {
    contacts.push_back({{"foot", k.foot}, {"f0", k.f0}, {"f1", k.f1}});
  }
  doc["contacts"] = std::move(contacts);
  // The source goes in as a string of JSON text, not as a nested object, and reads "null" when
  // there is none.
  doc["sourceJson"] = jsonText(options.source ? unitySourceJson(*options.source) : nullptr);
  return doc;
}

ordered_json bakeUnityAnim(const FrameStage& stage, long long f0, long long f1,
                           const UnityBakeOptions& options) {
  if (!stage.character) throw std::runtime_error("nothing to bake");
  // The snapshot inside briefly moves the character to its rest, so it is taken before the frames
  // are posed.
  UnityBake bake = startUnityBake(*stage.character, f0, f1, options);
  FrameBake frames = startFrameBake(stage, f0, f1);
  stepFrameBake(frames, [&bake](long long) { recordUnityFrame(bake); });
  return finishUnityBake(bake);
}

ordered_json unitySourceJson(const UnitySource& s) {
  // An absent recipe or clean-up log is written as null, which keeps it apart from a recipe with
  // all passes off or an empty log.
  ordered_json recipe = nullptr;
  if (s.recipe) {
    recipe = {{"fixFeet", s.recipe->fixFeet},
              {"smooth", s.recipe->smooth},
              {"smoothStrength", s.recipe->smoothStrength}};
  }
  ordered_json cleanLog = nullptr;
  if (s.cleanLog) {
    cleanLog = ordered_json::object();
    for (const auto& [id, report] : *s.cleanLog) {
      cleanLog[id] = {{"kind", report.kind}, {"text", report.text}};
    }
  }
  return {
      {"clip", s.clip},         {"file", s.file ? ordered_json(*s.file) : ordered_json(nullptr)},
      {"frames", {s.f0, s.f1}}, {"character", s.character},
      {"floor", s.floor},       {"stopFeetSliding", s.stopFeetSliding},
      {"inPlace", s.inPlace},   {"recipe", recipe},
      {"cleanLog", cleanLog},   {"loop", s.loop}};
}

std::string jsonText(const ordered_json& value) {
  std::string out;
  writeJson(value, out);
  return out;
}

std::string isoTimeNow() {
  using namespace std::chrono;
  const long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Whole seconds go through the calendar conversion and the remainder becomes the three decimals:
  // 1500 ms is 1970-01-01T00:00:01.500Z.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  // Converts to UTC, as the final "Z" says, and fills the caller's own struct rather than a shared
  // one.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03lldZ", ms % 1000);
  return std::string(text) + millis;
}

// Judges whether two characters share a bind pose, joint by joint under Unity's human names. Only
// bones with skin evidence on both sides are compared, for position, direction from the parent
// and, where the rests agree, axes. The result is "different" on any large deviation, "compatible"
// when enough was measured and "unverified" otherwise.
UnityBindComparison compareUnityBind(const UnityBindProfile& a, const UnityBindProfile& b) {
  // Human bone name → bone entry, for bones whose bind pose came from skin data.
  auto byHuman = [](const UnityBindProfile& p) {
    std::map<std::string, const UnityBoneEntry*> out;
    for (const UnityHumanEntry& h : p.humanMap) {
      const bool usable = h.bone >= 0 && static_cast<std::size_t>(h.bone) < p.bones.size() &&
                          static_cast<std::size_t>(h.bone) < p.skinEvidence.size() &&
                          p.skinEvidence[static_cast<std::size_t>(h.bone)];
      // A bone without skin evidence is kept as null, which entry() reports just like a name that
      // is not there.
      out[h.human] = usable ? &p.bones[static_cast<std::size_t>(h.bone)] : nullptr;
    }
    return out;
  };
  const auto ma = byHuman(a);
  const auto mb = byHuman(b);
  auto entry = [](const std::map<std::string, const UnityBoneEntry*>& m, const std::string& name) {
    const auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
  };
  auto parentOf = [](const std::string& name) -> std::string {
    static const std::map<std::string, std::string> TRUNK = {
        {"Spine", "Hips"}, {"Chest", "Spine"}, {"UpperChest", "Chest"}, {"Head", "Neck"}};
    static const std::map<std::string, std::string> LIMB = {{"LowerArm", "UpperArm"},
                                                            {"Hand", "LowerArm"},
                                                            {"LowerLeg", "UpperLeg"},
                                                            {"Foot", "LowerLeg"},
                                                            {"Toes", "Foot"}};
    if (const auto it = TRUNK.find(name); it != TRUNK.end()) return it->second;
    for (const char* side : {"Left", "Right"}) {
      const std::string s(side);
      if (name.rfind(s, 0) != 0) continue;
      // The side is cut off for the lookup and put back after it: "LeftLowerArm" gives "LowerArm",
      // then "UpperArm", then "LeftUpperArm". Names in neither table, such as Hips or the fingers,
      // give an empty parent and get no direction check.
      if (const auto it = LIMB.find(name.substr(s.size())); it != LIMB.end()) {
        return s + it->second;
      }
    }
    return "";
  };
  auto vec = [](const std::array<double, 3>& v) { return Vec3(v[0], v[1], v[2]); };
  // The arrays hold x, y, z, w and the constructor wants w first.
  auto quat = [](const std::array<double, 4>& q) { return Quat(q[3], q[0], q[1], q[2]); };

  UnityBindComparison r;
  std::vector<double> ratios;
  struct Found {
    std::optional<double> cm, direction, axis;
  };
  std::map<std::string, Found> found;
  std::vector<std::string> seen;
  for (const UnityHumanEntry& h : a.humanMap) {
    if (std::find(seen.begin(), seen.end(), h.human) != seen.end()) continue;
    seen.push_back(h.human);
    const UnityBoneEntry* ea = entry(ma, h.human);
    const UnityBoneEntry* eb = entry(mb, h.human);
    if (!ea || !eb) continue;
    Found& f = found[h.human];
    r.joints += 1;
    // Positions are taken as metres, so the factor gives centimetres.
    const double cm = 100 * glm::length(vec(ea->bindPos) - vec(eb->bindPos));
    f.cm = cm;
    r.maxCm = std::max(r.maxCm, cm);
    const std::string parent = parentOf(h.human);
    const UnityBoneEntry* pa = parent.empty() ? nullptr : entry(ma, parent);
    const UnityBoneEntry* pb = parent.empty() ? nullptr : entry(mb, parent);
    if (pa && pb) {
      const Vec3 v = vec(ea->bindPos) - vec(pa->bindPos);
      const Vec3 w = vec(eb->bindPos) - vec(pb->bindPos);
      // Very short segments are left out: a small offset would swing their direction widely, and
      // the length of v is the divisor below.
      if (glm::length(v) >= 0.02 && glm::length(w) >= 0.005) {
        ratios.push_back(glm::length(w) / glm::length(v));
        const double direction = angleDegrees(v, w);
        f.direction = direction;
        r.maxDirection = std::max(r.maxDirection, direction);
      }
    }
    // Bind axes are compared only where both models rest alike, within 0.002 and half a degree.
    // Otherwise a difference in rest pose would show up as a difference in axes.
    if (glm::length(vec(ea->modelPos) - vec(eb->modelPos)) < 0.002 &&
        angleDegrees(quat(ea->modelRot), quat(eb->modelRot)) < 0.5) {
      const double axis = angleDegrees(quat(ea->bindRot), quat(eb->bindRot));
      f.axis = axis;
      r.axes += 1;
      r.maxAxis = std::max(r.maxAxis, axis);
    }
  }
  bool covered = true;
  for (const char* name : {"LeftHand", "RightHand", "LeftFoot", "RightFoot"}) {
    const auto it = found.find(name);
    UnityEffector e{name, {}, {}, {}};
    if (it != found.end()) {
      e.cm = it->second.cm;
      e.direction = it->second.direction;
      e.axis = it->second.axis;
    }
    // Each of the four hands and feet must have both a distance and a direction, so its parent
    // needs skin evidence too.
    covered = covered && e.cm && e.direction;
    r.effectors.push_back(e);
  }
  r.segments = static_cast<int>(ratios.size());
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    // The middle ratio is the overall size of b against a, and a few odd segments cannot shift it
    // much. With an even count it is the upper of the two middle values.
    r.scale = ratios[ratios.size() / 2];
    std::vector<double> deviations;
    for (double ratio : ratios) deviations.push_back(std::abs(ratio / *r.scale - 1));
    std::sort(deviations.begin(), deviations.end());
    // Picks the deviation at the 90 percent mark, so the worst tenth does not decide: of 11 sorted
    // values it takes index floor(9.5) = 9, the second largest.
    const auto at = static_cast<std::size_t>(
        std::floor(static_cast<double>(deviations.size() - 1) * 0.9 + 0.5));
    r.proportion = deviations[at];
  }
  covered = covered && r.segments >= 5;
  const bool mismatch = r.maxCm > 2 || r.maxDirection > 6 || r.maxAxis > 6 ||
                        (r.scale && std::abs(*r.scale - 1) > 0.05) ||
                        (r.proportion && *r.proportion > 0.05);
  // A mismatch outranks coverage: one joint more than 2 cm off makes the pair "different" even
  // when little else could be measured. Without a mismatch, "compatible" still needs all four
  // effectors and five segments.
  r.status = mismatch ? "different" : covered ? "compatible" : "unverified";
  return r;
}

}  // namespace takeforge
