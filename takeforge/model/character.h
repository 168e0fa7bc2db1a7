// The character model: a scene model wrapped as the retarget target. Normalised to a standard
// height on the floor and turned to face +Z, its nodes as bones with their bind transforms, its
// slot map, and the forced T-pose. prepareCharacter is the one way a loaded model becomes the
// character on screen.
#pragma once

#include <array>
#include <cstddef>
#include <glm/common.hpp>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ground_state.h"
#include "rotation.h"
#include "scene.h"
#include "slots.h"

namespace takeforge {

// Characters are scaled to this height and stand on Y = 0.
inline constexpr double CHARACTER_HEIGHT = 1.7;
// A model whose bounds are lower than this (or not finite) has no usable height.
inline constexpr double MIN_CHARACTER_HEIGHT = 0.01;
// The bounds sample about this many vertices of each skinned mesh.
inline constexpr std::size_t BOUNDS_SAMPLES = 4000;
// A facing witness below this points against the hip line.
inline constexpr double FACING_AGAINST = -0.5;
// A model with skinned meshes or at least this many bones is an imported rig: it is posed from
// a forced T-pose.
inline constexpr std::size_t IMPORTED_RIG_BONES = 18;

// The world direction each slot's bone points in the forced T-pose. The feet keep their
// authored pitch instead of (0, 0, 1) exactly.
struct TposeDir {
  std::string_view slot;
  std::array<double, 3> dir;
};

inline constexpr std::array<TposeDir, 17> TPOSE_DIR = {{
    {"Spine", {0, 1, 0}},
    {"Spine1", {0, 1, 0}},
    {"Spine2", {0, 1, 0}},
    {"Neck", {0, 1, 0}},
    {"Head", {0, 1, 0}},
    {"LeftShoulder", {1, 0, 0}},
    {"LeftArm", {1, 0, 0}},
    {"LeftForeArm", {1, 0, 0}},
    {"RightShoulder", {-1, 0, 0}},
    {"RightArm", {-1, 0, 0}},
    {"RightForeArm", {-1, 0, 0}},
    {"LeftUpLeg", {0, -1, 0}},
    {"LeftLeg", {0, -1, 0}},
    {"RightUpLeg", {0, -1, 0}},
    {"RightLeg", {0, -1, 0}},
    {"LeftFoot", {0, 0, 1}},
    {"RightFoot", {0, 0, 1}},
}};

// The order of aiming in the forced T-pose. The head, hands, toes and fingers keep their pose
// relative to their parents.
inline constexpr std::array<std::string_view, 16> TPOSE_ORDER = {
    "Spine",       "Spine1",        "Spine2",   "Neck",         "LeftShoulder", "LeftArm",
    "LeftForeArm", "RightShoulder", "RightArm", "RightForeArm", "LeftUpLeg",    "LeftLeg",
    "LeftFoot",    "RightUpLeg",    "RightLeg", "RightFoot",
};

// Axis-aligned box; empty until a point is added.
struct Bounds {
  Vec3 min{std::numeric_limits<double>::infinity()};
  Vec3 max{-std::numeric_limits<double>::infinity()};

  bool empty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
  void expand(const Vec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
};

// The transform of the model group: world = translate(position) · rotate(rotation) ·
// scale(scale). Normalisation scales and lowers it; the facing turn rotates it.
struct CharacterGroup {
  Vec3 position{0.0};
  Quat rotation{1, 0, 0, 0};
  Vec3 scale{1.0};
};

struct CharacterBone {
  int obj = -1;      // the scene node
  std::string name;  // the node's name, or "bone_" and the bone index when it has none
  int depth = 0;     // ancestors between the node and the group; 0 for a root
  // The bind pose, in world space and relative to the parent.
  Vec3 bindWorldP{0.0};
  Quat bindWorldQ{1, 0, 0, 0};
  Vec3 localRestP{0.0};
  Quat localRestQ{1, 0, 0, 0};
  Vec3 localRestS{1.0};
};

// What retargeting needs for one slot: either an aim (srcAim and dirLocal) or, with
// orientFallback, the source's orientation only.
struct AuxRecord {
  int srcAim = -1;     // SourceRig::boneMap index of the joint aimed at; -1 without an aim
  Vec3 dirLocal{0.0};  // unit bind direction to the aim bone in the bone's bind frame
  bool worldDelta = false;
  Quat srcBindWQinv{1, 0, 0, 0};
  Quat tgtBindWQ{1, 0, 0, 0};
  bool orientFallback = false;
};

// A foot or hand whose bone does not hang under the limb above it, as rigs an IK constraint
// drove are often exported: each frame it is placed where that limb's chain ends.
struct ChainEnd {
  int slot = -1;       // LeftFoot, RightFoot, LeftHand or RightHand
  int bone = -1;       // the end's bone
  int chainBone = -1;  // the bone of the slot above it: the shin or the forearm
  // The end's rest world transform relative to the chain bone's.
  glm::dmat4 restFromChain{1.0};
};

struct Facing {
  bool ok = true;
  std::string reason;  // empty when ok
};

struct BoneTransform {
  Vec3 p{0.0};
  Quat q{1, 0, 0, 0};
  Vec3 s{1.0};
};

struct CharacterOptions {
  std::optional<SlotNames> slotNames;  // preferred over the names' own classification
  bool recognise = true;               // the recognition step after the naming rules
};

struct Character {
  std::shared_ptr<Scene> scene;       // the model; the character poses its nodes
  CharacterGroup group;               // mirrored into scene->groupMatrix
  CharacterGroup loadedGroup;         // the model's own, before normalisation and facing turn
  std::vector<CharacterBone> bones;   // depth first, a parent before its children
  std::vector<int> boneOfNode;        // scene node → bone index, -1 for non-bones
  std::map<std::string, int> byName;  // the last bone of a repeated name wins
  SlotMap slotToBone = NO_SLOTS;
  bool recogniseSlots = true;  // autoSlotMap runs the recognition step after the naming rules
  std::string name;
  // Retarget data against the take's rig (retarget_bind.h); empty until bound.
  std::array<std::optional<AuxRecord>, SLOT_COUNT> aux;
  double hipRatio = 1;
  std::optional<Quat> hipsBindBasisQ;
  std::vector<ChainEnd> chainEnds;  // from the bones and the slot map alone
  std::vector<int> skinnedMeshes;   // indexes into scene->meshes
  std::array<std::optional<Vec3>, SLOT_COUNT> bindOverride;
  Facing facing;
  bool tpose = false;
  // The authored rest per bone, kept the first time the T-pose is forced.
  std::optional<std::vector<BoneTransform>> _authored;
  // What the floor passes measured and built on this character (ground_state.h).
  GroundState ground;
};

// World box of the model's surface in the current pose (world matrices as last updated):
// sampled skinned vertices, or without any, the world boxes of every mesh's local box.
Bounds characterWorldBounds(const Scene& scene, const std::vector<int>& skinnedMeshes);

// Wraps a model as a character: scaled to 1.7 on Y = 0, bones and slots found, and turned to
// face +Z with its left on +X when its facing can be read and fixed by a rotation. A null
// scene gives an empty character.
Character makeCharacter(std::shared_ptr<Scene> scene, std::string name,
                        std::vector<int> skinnedMeshes, const CharacterOptions& options = {});

// The slot map the classification of the bones' names and depths gives (no hips repair, no VRM
// map).
SlotMap autoSlotMap(const Character& character);

// Each bone whose parent node is also a bone, as scene nodes (parent, child), in bone order: the
// character's bone lines.
std::vector<std::array<int, 2>> boneLinks(const Character& character);

// Reads the facing of the bind pose from the hip line and the toes and eyes.
Facing measureFacing(const Character& character);

// The facing read again with the present slot map, on the model as it came (authored rest, its
// own group, normalised), and the character turned as makeCharacter turns it at load; a forced
// T-pose is forced again on the result. The bind is taken anew; the retarget data are left to
// the caller. With the map makeCharacter found, the character comes out as loaded.
void faceAgain(Character& character);

// Writes the group into the scene and updates every world matrix.
void updateCharacterWorld(Character& character);

// Every bone back to its local rest position, rotation and scale; world matrices updated.
void restPose(Character& character);

// The slot's bind override, else its bone's bind world position, else none.
std::optional<Vec3> bindPosOf(const Character& character, int slot);

// The mapped feet and hands whose bones do not hang under the bone of the slot above them (the
// shin, the forearm), each with its rest placement relative to that bone; an end whose chain
// bone hangs under it, or is the same bone, has none.
std::vector<ChainEnd> detachedChainEnds(const Character& character);

// Forces the T-pose from the authored rest and makes it the bind; true when any bone was
// aimed. Detached ends (detachedChainEnds) are carried with their chains.
bool applyForceTpose(Character& character);

// Returns to the authored rest and makes it the bind; nothing before a T-pose was forced.
void restoreAuthoredBind(Character& character);

// Moves a bone by a world offset (its parent's space worked out), world matrices updated.
void translateBoneWorld(Character& character, int bone, const Vec3& offset);

// Takes the current pose as the bind.
void snapshotBind(Character& character);

// A loaded model made ready as the character on screen.
struct PreparedCharacter {
  Character character;  // its facing verdict in character.facing
  int vrmMapped = 0;    // slots the VRM humanoid map set
};

// The one way to make a model the character: makeCharacter with the slot names of the VRM
// humanoid (when given its bone names), then the VRM map applied, then the imported-rig rule:
// with skinned meshes or at least IMPORTED_RIG_BONES bones the T-pose is forced, otherwise the
// character keeps its authored bind (tpose false). forceTpose, when given, decides instead;
// recognise false leaves the slot map to the naming rules alone.
PreparedCharacter prepareCharacter(std::shared_ptr<Scene> scene, std::string name,
                                   std::vector<int> skinnedMeshes,
                                   const std::optional<VrmBoneNames>& vrmBoneNames,
                                   std::optional<bool> forceTpose = std::nullopt,
                                   bool recognise = true);

}  // namespace takeforge
