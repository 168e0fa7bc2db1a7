#include "character.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <limits>
#include <utility>

#include "recognize.h"
#include "vrm.h"

namespace takeforge {
namespace {

constexpr std::array<int, TPOSE_ORDER.size()> TPOSE_ORDER_IDX = slotIndexes(TPOSE_ORDER);

const std::array<std::optional<Vec3>, SLOT_COUNT> TPOSE_DIR_BY_SLOT = [] {
  std::array<std::optional<Vec3>, SLOT_COUNT> out{};
  for (const TposeDir& t : TPOSE_DIR) out[knownSlot(t.slot)] = Vec3(t.dir[0], t.dir[1], t.dir[2]);
  return out;
}();

struct Trs {
  Vec3 p{0.0};
  Quat q{1, 0, 0, 0};
  Vec3 s{1.0};
};

// Position, rotation and scale of an affine matrix; a mirroring matrix gets a negative X scale.
Trs decompose(const glm::dmat4& m) {
  Trs out;
  Vec3 cols[3] = {Vec3(m[0]), Vec3(m[1]), Vec3(m[2])};
  out.s = Vec3(glm::length(cols[0]), glm::length(cols[1]), glm::length(cols[2]));
  if (glm::determinant(glm::dmat3(m)) < 0) out.s.x = -out.s.x;
  glm::dmat3 r(1.0);
  for (int i = 0; i < 3; ++i) {
    if (out.s[i] != 0) r[i] = cols[i] / out.s[i];
  }
  out.q = glm::normalize(glm::quat_cast(r));
  out.p = Vec3(m[3]);
  return out;
}

Vec3 worldPosition(const Scene& scene, int node) { return Vec3(scene.nodes[node].world[3]); }

glm::dmat4 groupMatrixOf(const CharacterGroup& g) {
  return trsMatrix(g.position, g.rotation, g.scale);
}

int parentOf(const Scene& scene, int node) {
  const int p = scene.nodes[node].parent;
  return p >= 0 && static_cast<std::size_t>(p) < scene.nodes.size() ? p : -1;
}

// Whether a is b or one of b's ancestors. Parent links are acyclic once world matrices have
// been updated; the step limit only guards against a scene that was never updated.
bool isAncestorOrSelf(const Scene& scene, int a, int b) {
  for (std::size_t steps = 0; b >= 0 && steps <= scene.nodes.size(); ++steps) {
    if (a == b) return true;
    b = parentOf(scene, b);
  }
  return false;
}

double round2(double v) { return std::floor(v * 100 + 0.5) / 100; }

// Bones are the nodes under the group that carry no mesh, a parent before its children.
void collectBones(Character& c) {
  const Scene& scene = *c.scene;
  const std::size_t n = scene.nodes.size();
  c.bones.clear();
  c.byName.clear();
  c.boneOfNode.assign(n, -1);
  std::vector<char> seen(n, 0);
  std::vector<std::pair<int, int>> stack;  // node, depth
  for (auto it = scene.roots.rbegin(); it != scene.roots.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (node < 0 || static_cast<std::size_t>(node) >= n || seen[node]) continue;
    seen[node] = 1;
    const SceneNode& sn = scene.nodes[node];
    if (!sn.gltfMeshNode) {
      const int index = static_cast<int>(c.bones.size());
      CharacterBone bone;
      bone.obj = node;
      bone.name = sn.name.empty() ? "bone_" + std::to_string(index) : sn.name;
      bone.depth = depth;
      c.boneOfNode[node] = index;
      c.byName[bone.name] = index;
      c.bones.push_back(std::move(bone));
    }
    for (auto it = sn.children.rbegin(); it != sn.children.rend(); ++it) {
      stack.emplace_back(*it, depth + 1);
    }
  }
}

void recordBind(Character& c) {
  const Scene& scene = *c.scene;
  for (CharacterBone& bone : c.bones) {
    const SceneNode& node = scene.nodes[bone.obj];
    bone.bindWorldP = Vec3(node.world[3]);
    bone.bindWorldQ = decompose(node.world).q;
    bone.localRestP = node.translation;
    bone.localRestQ = node.rotation;
    bone.localRestS = node.scale;
  }
}

void mapSlots(Character& c, const CharacterOptions& options) {
  c.slotToBone = autoSlotMap(c);
  if (!options.slotNames) return;
  for (const auto& [slotIdx, boneName] : *options.slotNames) {
    if (slotIdx < 0 || slotIdx >= SLOT_COUNT) continue;
    auto it = c.byName.find(boneName);
    if (it != c.byName.end()) c.slotToBone[slotIdx] = it->second;
  }
}

// A "hip" bone beside the spine rather than above it cannot carry the body; its place goes to
// the deepest bone above the spine, the thighs and the hip bone.
void repairHips(Character& c) {
  const int hips = c.slotToBone[HIPS];
  const int spine = c.slotToBone[SPINE];
  if (hips < 0 || spine < 0) return;
  const Scene& scene = *c.scene;
  const int spineNode = c.bones[spine].obj;
  if (c.bones[hips].obj != spineNode && isAncestorOrSelf(scene, c.bones[hips].obj, spineNode)) {
    return;
  }
  std::vector<int> members;
  for (int s : {SPINE, LEFT_UP_LEG, RIGHT_UP_LEG, HIPS}) {
    if (c.slotToBone[s] >= 0) members.push_back(c.bones[c.slotToBone[s]].obj);
  }
  for (int n = spineNode; n >= 0; n = parentOf(scene, n)) {
    if (c.boneOfNode[n] < 0) continue;
    const bool common = std::all_of(members.begin(), members.end(),
                                    [&](int m) { return isAncestorOrSelf(scene, n, m); });
    if (common) {
      c.slotToBone[HIPS] = c.boneOfNode[n];
      return;
    }
  }
}

// Scale to the standard height and stand on the floor.
void normalise(Character& c) {
  updateCharacterWorld(c);
  Bounds bounds = characterWorldBounds(*c.scene, c.skinnedMeshes);
  double h = bounds.max.y - bounds.min.y;
  if (!std::isfinite(h) || h < MIN_CHARACTER_HEIGHT) h = CHARACTER_HEIGHT;
  c.group.scale *= CHARACTER_HEIGHT / h;
  updateCharacterWorld(c);
  bounds = characterWorldBounds(*c.scene, c.skinnedMeshes);
  if (std::isfinite(bounds.min.y)) {
    c.group.position.y -= bounds.min.y;
    updateCharacterWorld(c);
  }
}

// Bones, their bind and the slots.
void findBones(Character& c, const CharacterOptions& options) {
  collectBones(c);
  recordBind(c);
  c.recogniseSlots = options.recognise;
  mapSlots(c, options);
  repairHips(c);
}

struct FacingReading {
  Facing facing;
  bool measured = false;  // side, up and fwd were found
  Vec3 side{0.0};
  Vec3 up{0.0};
  Vec3 fwd{0.0};
};

// The horizontal unit direction from a to b, or none when it is (nearly) vertical.
std::optional<Vec3> flatDirection(const Vec3& a, const Vec3& b) {
  Vec3 d = b - a;
  const double len = glm::length(d);
  if (!(len > 0)) return std::nullopt;
  d /= len;
  d.y = 0;
  if (glm::dot(d, d) <= 1e-4) return std::nullopt;
  return glm::normalize(d);
}

FacingReading readFacing(const Character& c) {
  FacingReading r;
  auto fail = [&r](const char* reason) {
    r.facing = Facing{false, reason};
    return r;
  };
  const std::optional<Vec3> hips = bindPosOf(c, HIPS);
  std::optional<Vec3> top;
  for (int s : {HEAD, NECK, SPINE2, SPINE1, SPINE}) {
    if ((top = bindPosOf(c, s))) break;
  }
  if (!hips || !top) return fail("no hips or spine to read the facing from");
  const Vec3 up = *top - *hips;
  if (glm::length(up) < 1e-4) return fail("hips and head coincide");
  const Vec3 upUnit = glm::normalize(up);

  std::optional<Vec3> side;
  const std::array<std::array<int, 2>, 3> pairs = {
      {{LEFT_UP_LEG, RIGHT_UP_LEG}, {LEFT_ARM, RIGHT_ARM}, {LEFT_SHOULDER, RIGHT_SHOULDER}}};
  for (const auto& [left, right] : pairs) {
    const std::optional<Vec3> l = bindPosOf(c, left);
    const std::optional<Vec3> rt = bindPosOf(c, right);
    if (!l || !rt) continue;
    Vec3 d = *l - *rt;
    d -= upUnit * glm::dot(d, upUnit);
    if (glm::dot(d, d) > 1e-6) {
      side = d;
      break;
    }
  }
  if (!side) return fail("no left/right pair to read the facing from");
  const Vec3 fwd = glm::normalize(glm::cross(*side, up));

  std::vector<std::pair<const char*, double>> witnesses;
  double toes = 0;
  int feet = 0;
  for (const auto& [foot, toe] :
       {std::pair{LEFT_FOOT, LEFT_TOE}, std::pair{RIGHT_FOOT, RIGHT_TOE}}) {
    if (c.slotToBone[foot] < 0 || c.slotToBone[toe] < 0) continue;
    const std::optional<Vec3> d = flatDirection(*bindPosOf(c, foot), *bindPosOf(c, toe));
    if (!d) continue;
    toes += glm::dot(*d, fwd);
    ++feet;
  }
  if (feet > 0) witnesses.emplace_back("toes", round2(toes / feet));

  if (const int head = c.slotToBone[HEAD]; head >= 0) {
    // Bones are depth first, so the head's descendants follow it until the depth drops back.
    Vec3 sum(0.0);
    int eyes = 0;
    for (std::size_t i = static_cast<std::size_t>(head) + 1;
         i < c.bones.size() && c.bones[i].depth > c.bones[head].depth; ++i) {
      if (!isEyeName(c.bones[i].name)) continue;
      sum += c.bones[i].bindWorldP;
      ++eyes;
    }
    if (eyes > 0) {
      if (std::optional<Vec3> d = flatDirection(*bindPosOf(c, HEAD), sum / double(eyes))) {
        witnesses.emplace_back("eyes", round2(glm::dot(*d, fwd)));
      }
    }
  }

  std::string against;
  for (const auto& [name, value] : witnesses) {
    if (value >= FACING_AGAINST) continue;
    if (!against.empty()) against += " and ";
    against += name;
  }
  r.measured = true;
  r.side = *side;
  r.up = up;
  r.fwd = fwd;
  if (!against.empty()) {
    r.facing = Facing{
        false, "the " + against + " point opposite the hip line: left/right labels may be swapped"};
  }
  return r;
}

// The nearest signed principal axis; ties go to X before Y before Z.
int snapToAxis(const Vec3& v, Vec3& axis) {
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  axis = Vec3(0.0);
  axis[best] = v[best] < 0 ? -1 : 1;
  return best;
}

// The turn that puts left on +X, up on +Y and forward on +Z, when the measured axes snap to a
// right-handed set of distinct axes other than those.
std::optional<Quat> facingTurn(const FacingReading& r) {
  Vec3 side, up, fwd;
  const int a = snapToAxis(r.side, side);
  const int b = snapToAxis(r.up, up);
  const int f = snapToAxis(r.fwd, fwd);
  if (a == b || b == f || a == f) return std::nullopt;
  if (glm::dot(glm::cross(side, up), fwd) < 0.5) return std::nullopt;
  if (side == Vec3(1, 0, 0) && up == Vec3(0, 1, 0) && fwd == Vec3(0, 0, 1)) return std::nullopt;
  return glm::normalize(glm::quat_cast(glm::transpose(glm::dmat3(side, up, fwd))));
}

// Reads the facing from the bind and the slot map and, when it can be read and fixed by a
// rotation, turns the group and normalises again; true when it turned (the bind is then old).
bool turnToFace(Character& c) {
  const FacingReading reading = readFacing(c);
  c.facing = reading.facing;
  if (!reading.facing.ok || !reading.measured) return false;
  const std::optional<Quat> turn = facingTurn(reading);
  if (!turn) return false;
  c.group.rotation = glm::normalize(*turn * c.group.rotation);
  normalise(c);
  return true;
}

Quat parentWorldQ(const Character& c, int node) {
  const int p = parentOf(*c.scene, node);
  return p >= 0 ? decompose(c.scene->nodes[p].world).q : c.group.rotation;
}

// The bone of the first mapped aim target of the slot, else the bone's first child bone.
int aimChildOf(const Character& c, int slotIdx) {
  const int bone = c.slotToBone[slotIdx];
  if (bone < 0) return -1;
  for (int t : AIM_BY_SLOT[slotIdx].targets) {
    if (t >= 0 && c.slotToBone[t] >= 0) return c.slotToBone[t];
  }
  for (int child : c.scene->nodes[c.bones[bone].obj].children) {
    if (child >= 0 && static_cast<std::size_t>(child) < c.boneOfNode.size() &&
        c.boneOfNode[child] >= 0) {
      return c.boneOfNode[child];
    }
  }
  return -1;
}

// Turns the bone in world space so that it points from itself to its child along dir.
bool aimBone(Character& c, int bone, int child, const Vec3& dir) {
  Scene& scene = *c.scene;
  const int node = c.bones[bone].obj;
  Vec3 from = worldPosition(scene, c.bones[child].obj) - worldPosition(scene, node);
  const double len = glm::length(from);
  if (len < 1e-5) return false;
  from /= len;
  const Vec3 to = glm::normalize(dir);
  Quat dq;
  if (glm::dot(from, to) < -0.9999) {
    const Vec3 other = std::fabs(from.x) >= 0.9 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
    dq = glm::angleAxis(glm::pi<double>(), glm::normalize(glm::cross(from, other)));
  } else {
    dq = shortestArc(from, to);
  }
  const Quat p = parentWorldQ(c, node);
  SceneNode& sn = scene.nodes[node];
  sn.rotation = glm::normalize(glm::inverse(p) * dq * p * sn.rotation);
  updateCharacterWorld(c);
  return true;
}

// Each limb end and the slot above it, whose bone the end normally hangs under.
constexpr std::array<std::array<int, 2>, 4> LIMB_ENDS = {{
    {LEFT_FOOT, LEFT_LEG},
    {RIGHT_FOOT, RIGHT_LEG},
    {LEFT_HAND, LEFT_FORE_ARM},
    {RIGHT_HAND, RIGHT_FORE_ARM},
}};

// The bone's rest transform in the model's space, from the rest of every bone above it (every
// node above a bone is a bone: only childless mesh carriers are not).
glm::dmat4 restModelMatrix(const Character& c, int bone) {
  glm::dmat4 m(1.0);
  for (int node = c.bones[bone].obj; node >= 0; node = c.scene->nodes[node].parent) {
    const CharacterBone& b = c.bones[c.boneOfNode[node]];
    m = trsMatrix(b.localRestP, b.localRestQ, b.localRestS) * m;
  }
  return m;
}

// Puts the bone at a world transform, its parent's space worked out; world matrices of it and
// what hangs under it updated.
void setBoneWorld(Character& c, int bone, const glm::dmat4& world) {
  Scene& scene = *c.scene;
  const int node = c.bones[bone].obj;
  SceneNode& sn = scene.nodes[node];
  const glm::dmat4& parent = sn.parent >= 0 ? scene.nodes[sn.parent].world : scene.groupMatrix;
  const Trs local = decompose(glm::inverse(parent) * world);
  sn.translation = local.p;
  sn.rotation = local.q;
  sn.scale = local.s;
  updateSubtreeWorld(scene, node);
}

// After a bone was aimed, each detached end whose chain bone (or itself) it moved goes back to
// its placement against its chain bone, as if it hung there; the end's own aim gives it a new
// placement instead.
void carryChainEnds(Character& c, std::vector<ChainEnd>& ends, int aimed) {
  const Scene& scene = *c.scene;
  const int aimedNode = c.bones[aimed].obj;
  for (ChainEnd& e : ends) {
    const int node = c.bones[e.bone].obj;
    const int chainNode = c.bones[e.chainBone].obj;
    const glm::dmat4& chain = scene.nodes[chainNode].world;
    if (e.bone == aimed) {
      e.restFromChain = glm::inverse(chain) * scene.nodes[node].world;
    } else if (isAncestorOrSelf(scene, aimedNode, chainNode) ||
               isAncestorOrSelf(scene, aimedNode, node)) {
      setBoneWorld(c, e.bone, chain * e.restFromChain);
    }
  }
}

}  // namespace

std::vector<ChainEnd> detachedChainEnds(const Character& c) {
  std::vector<ChainEnd> ends;
  if (!c.scene) return ends;
  for (const auto& [slot, above] : LIMB_ENDS) {
    const int bone = c.slotToBone[slot];
    const int chain = c.slotToBone[above];
    if (bone < 0 || chain < 0) continue;
    const int node = c.bones[bone].obj;
    const int chainNode = c.bones[chain].obj;
    // An end under its chain follows it already; a chain under its end would move with it.
    if (isAncestorOrSelf(*c.scene, chainNode, node) ||
        isAncestorOrSelf(*c.scene, node, chainNode)) {
      continue;
    }
    ends.push_back(ChainEnd{slot, bone, chain,
                            glm::inverse(restModelMatrix(c, chain)) * restModelMatrix(c, bone)});
  }
  return ends;
}

Bounds characterWorldBounds(const Scene& scene, const std::vector<int>& skinnedMeshes) {
  Bounds box;
  for (int m : skinnedMeshes) {
    if (m < 0 || static_cast<std::size_t>(m) >= scene.meshes.size()) continue;
    const SceneMesh& mesh = scene.meshes[m];
    const std::size_t n = mesh.vertexCount();
    const std::size_t step = std::max<std::size_t>(1, n / BOUNDS_SAMPLES);
    for (std::size_t v = 0; v < n; v += step) box.expand(vertexWorld(scene, mesh, v));
  }
  if (!box.empty()) return box;
  for (const SceneMesh& mesh : scene.meshes) {
    const std::size_t n = mesh.vertexCount();
    if (n == 0) continue;
    Bounds local;
    for (std::size_t v = 0; v < n; ++v) {
      local.expand(
          Vec3(mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]));
    }
    const bool onNode = mesh.node >= 0 && static_cast<std::size_t>(mesh.node) < scene.nodes.size();
    const glm::dmat4& m = onNode ? scene.nodes[mesh.node].world : scene.groupMatrix;
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p(corner & 1 ? local.max.x : local.min.x, corner & 2 ? local.max.y : local.min.y,
                   corner & 4 ? local.max.z : local.min.z);
      box.expand(Vec3(m * glm::dvec4(p, 1.0)));
    }
  }
  return box;
}

void updateCharacterWorld(Character& character) {
  character.scene->groupMatrix = groupMatrixOf(character.group);
  updateWorldMatrices(*character.scene);
}

void restPose(Character& character) {
  Scene& scene = *character.scene;
  for (const CharacterBone& b : character.bones) {
    SceneNode& sn = scene.nodes[b.obj];
    sn.translation = b.localRestP;
    sn.rotation = b.localRestQ;
    sn.scale = b.localRestS;
  }
  updateCharacterWorld(character);
}

Character makeCharacter(std::shared_ptr<Scene> scene, std::string name,
                        std::vector<int> skinnedMeshes, const CharacterOptions& options) {
  Character c;
  c.scene = scene ? std::move(scene) : std::make_shared<Scene>();
  c.name = std::move(name);
  c.skinnedMeshes = std::move(skinnedMeshes);
  const Trs g = decompose(c.scene->groupMatrix);
  c.group = CharacterGroup{g.p, g.q, g.s};
  c.loadedGroup = c.group;
  normalise(c);
  findBones(c, options);
  if (turnToFace(c)) findBones(c, options);
  return c;
}

void faceAgain(Character& c) {
  if (!c.scene) return;
  const bool tpose = c.tpose;
  // Back to the model as it came: its authored rest, its own group.
  if (c._authored) {
    restoreAuthoredBind(c);
  } else {
    restPose(c);
  }
  c.group = c.loadedGroup;
  normalise(c);
  recordBind(c);
  if (turnToFace(c)) recordBind(c);
  // The T-pose was aimed on the old facing and map.
  if (tpose) applyForceTpose(c);
}

Facing measureFacing(const Character& character) { return readFacing(character).facing; }

std::optional<Vec3> bindPosOf(const Character& character, int slotIdx) {
  if (slotIdx < 0 || slotIdx >= SLOT_COUNT) return std::nullopt;
  if (character.bindOverride[slotIdx]) return character.bindOverride[slotIdx];
  const int bone = character.slotToBone[slotIdx];
  if (bone < 0 || static_cast<std::size_t>(bone) >= character.bones.size()) return std::nullopt;
  return character.bones[bone].bindWorldP;
}

void translateBoneWorld(Character& c, int bone, const Vec3& offset) {
  SceneNode& node = c.scene->nodes[c.bones[bone].obj];
  const Vec3 world = Vec3(node.world[3]) + offset;
  const glm::dmat4 parent =
      node.parent >= 0 ? c.scene->nodes[node.parent].world : c.scene->groupMatrix;
  node.translation = Vec3(glm::inverse(parent) * glm::dvec4(world, 1.0));
  updateSubtreeWorld(*c.scene, c.bones[bone].obj);
}

void snapshotBind(Character& character) {
  updateCharacterWorld(character);
  recordBind(character);
  // The foot plant's records were measured from the old bind.
  character.ground.plants = PlantCache{};
}

void restoreAuthoredBind(Character& character) {
  if (!character._authored) return;
  const std::vector<BoneTransform>& authored = *character._authored;
  for (std::size_t i = 0; i < character.bones.size() && i < authored.size(); ++i) {
    SceneNode& node = character.scene->nodes[character.bones[i].obj];
    node.translation = authored[i].p;
    node.rotation = authored[i].q;
    node.scale = authored[i].s;
  }
  snapshotBind(character);
  character.tpose = false;
}

bool applyForceTpose(Character& c) {
  if (!c._authored) {
    std::vector<BoneTransform> authored;
    authored.reserve(c.bones.size());
    for (const CharacterBone& bone : c.bones) {
      authored.push_back(BoneTransform{bone.localRestP, bone.localRestQ, bone.localRestS});
    }
    c._authored = std::move(authored);
  }
  restoreAuthoredBind(c);

  // Feet turn to face +Z but keep the pitch they were authored with.
  std::array<std::optional<Vec3>, SLOT_COUNT> dirs = TPOSE_DIR_BY_SLOT;
  for (int foot : {LEFT_FOOT, RIGHT_FOOT}) {
    const int bone = c.slotToBone[foot];
    const int child = aimChildOf(c, foot);
    dirs[foot].reset();
    if (bone < 0 || child < 0) continue;
    const Vec3 d =
        worldPosition(*c.scene, c.bones[child].obj) - worldPosition(*c.scene, c.bones[bone].obj);
    if (d == Vec3(0.0)) continue;
    const double pitch = std::atan2(d.y, std::hypot(d.x, d.z));
    dirs[foot] = Vec3(0, std::sin(pitch), std::cos(pitch));
  }

  // Feet and hands hung elsewhere than under their limbs turn with them as if hung there, so
  // that their rest against the chain is the one they were authored with.
  std::vector<ChainEnd> ends = detachedChainEnds(c);
  bool aimed = false;
  for (int s : TPOSE_ORDER_IDX) {
    const int bone = c.slotToBone[s];
    const int child = aimChildOf(c, s);
    if (bone < 0 || child < 0 || !dirs[s]) continue;
    if (!aimBone(c, bone, child, *dirs[s])) continue;
    aimed = true;
    carryChainEnds(c, ends, bone);
  }
  snapshotBind(c);
  c.tpose = true;
  return aimed;
}

SlotMap autoSlotMap(const Character& character) {
  std::vector<ClassifyItem> items;
  std::vector<SkeletonJoint> joints;
  items.reserve(character.bones.size());
  joints.reserve(character.bones.size());
  for (const CharacterBone& bone : character.bones) {
    items.push_back(ClassifyItem{bone.name, bone.depth});
    int parent = -1;
    for (int n = parentOf(*character.scene, bone.obj); n >= 0 && parent < 0;
         n = parentOf(*character.scene, n)) {
      parent = character.boneOfNode[n];
    }
    joints.push_back(SkeletonJoint{bone.name, parent, bone.bindWorldP, false});
  }
  const SlotMap rules = classify(items);
  if (!character.recogniseSlots) return rules;
  // Characters are recognised by name only: a rig's shape alone (a quadruped, a prop rig) must
  // not pass for a person's.
  return recognizeSlots(joints, rules, false).slots;
}

std::vector<std::array<int, 2>> boneLinks(const Character& character) {
  std::vector<std::array<int, 2>> links;
  for (const CharacterBone& bone : character.bones) {
    const int parent = parentOf(*character.scene, bone.obj);
    if (parent >= 0 && character.boneOfNode[parent] >= 0) links.push_back({parent, bone.obj});
  }
  return links;
}

PreparedCharacter prepareCharacter(std::shared_ptr<Scene> scene, std::string name,
                                   std::vector<int> skinnedMeshes,
                                   const std::optional<VrmBoneNames>& vrmBoneNames,
                                   std::optional<bool> forceTpose, bool recognise) {
  CharacterOptions options;
  options.slotNames = vrmSlotNames(vrmBoneNames);
  options.recognise = recognise;
  PreparedCharacter out;
  Character& c = out.character;
  c = makeCharacter(std::move(scene), std::move(name), std::move(skinnedMeshes), options);
  // Slot names from the humanoid map win over the hips repair inside makeCharacter.
  out.vrmMapped = applyVrmMapping(c.byName, c.slotToBone, vrmBoneNames);
  const bool importedRig = !c.skinnedMeshes.empty() || c.bones.size() >= IMPORTED_RIG_BONES;
  if (forceTpose.value_or(importedRig)) applyForceTpose(c);
  return out;
}

}  // namespace takeforge
