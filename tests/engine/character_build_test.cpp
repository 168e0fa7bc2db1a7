// Building a character from a model: bounds, normalisation to 1.7 on the floor, bones, slots,
// the hips repair, and the facing check and turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "character.h"
#include "character_fixture.h"
#include "glb.h"
#include "vrm.h"

namespace takeforge {
namespace {

using namespace fixture;

// Builds characters from hand-made scenes and from variations of the fixture's figure, then checks
// the state makeCharacter leaves in them. World bounds come first, since scaling to 1.7 and
// standing on the floor depend on them. Next come the bone list, the links and the slot table,
// including overrides and the choice of the hips. The facing cases follow, where a model may be
// turned and then has to be scaled and lowered again. Bounds are read from world matrices, so
// these must be updated after a change to nodes or group, as is done here before measuring.
Bounds boundsOf(Character& c) {
  updateCharacterWorld(c);
  return characterWorldBounds(*c.scene, c.skinnedMeshes);
}

// ---------------------------------------------------------------------------------------------
// Bounds

TEST(CharacterBounds, PlainMeshesContributeTheirLocalBoxCarriedToWorld) {
  // A diagonal segment on a node turned 45° about Z: the box around the turned corners of its
  // local box is wider than the segment itself.
  Scene scene;
  SceneNode node;
  node.translation = Vec3(2, 0, 0);
  node.rotation = glm::angleAxis(45 * DEG, Vec3(0, 0, 1));
  scene.nodes.push_back(node);
  scene.roots = {0};
  SceneMesh mesh;
  mesh.node = 0;
  mesh.positions = {0, 0, 0, 1, 1, 0};
  scene.meshes.push_back(mesh);
  // World matrices are not derived on demand; without this call the bounds would miss the node's
  // shift and turn.
  updateWorldMatrices(scene);

  const Bounds b = characterWorldBounds(scene, {});
  // The local box has corners (1, 0), (0, 1) and (1, 1), which turn to (r, r), (-r, r) and (0,
  // 2r); adding the shift of 2 gives the limits below. The turned segment alone would have no
  // width at all.
  const double r = std::sqrt(0.5);
  expectVec(b.min, Vec3(2 - r, 0, 0));
  expectVec(b.max, Vec3(2 + r, 2 * r, 0));
}

TEST(CharacterBounds, SkinnedMeshesAreMeasuredWhereTheirBonesPutThem) {
  Scene scene;
  SceneNode joint;
  joint.translation = Vec3(5, 2, 0);
  scene.nodes.push_back(joint);
  scene.roots = {0};
  SceneMesh mesh;
  mesh.skinned = true;
  mesh.positions = {0, 0, 0, 0, 1, 0};
  // Four joint indexes and four weights per vertex, for two vertices. All the weight is on the
  // first influence, so the zeros in the other places have no effect.
  mesh.joints = {0, 0, 0, 0, 0, 0, 0, 0};
  mesh.weights = {1, 0, 0, 0, 1, 0, 0, 0};
  mesh.skeleton.joints = {0};
  // An identity inverse bind matrix means the joint's world transform is applied to the vertices
  // as they are: (0, 0, 0) and (0, 1, 0) move by (5, 2, 0).
  mesh.skeleton.inverseBindMatrices = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  scene.meshes.push_back(mesh);
  scene.skinnedMeshes = {0};
  updateWorldMatrices(scene);

  const Bounds posed = characterWorldBounds(scene, scene.skinnedMeshes);
  expectVec(posed.min, Vec3(5, 2, 0));
  expectVec(posed.max, Vec3(5, 3, 0));
  // Not given as skinned, the mesh counts by its bind-shape box on the group.
  const Bounds asPlain = characterWorldBounds(scene, {});
  expectVec(asPlain.min, Vec3(0, 0, 0));
  expectVec(asPlain.max, Vec3(0, 1, 0));
}

// Joints alone do not count towards the bounds; the last argument builds the figure without its
// meshes.
TEST(CharacterBounds, AModelWithoutMeshesHasEmptyBounds) {
  EXPECT_TRUE(
      characterWorldBounds(*sceneOf(figure(), glm::dmat3(1.0), Vec3(0.0), false), {}).empty());
}

// ---------------------------------------------------------------------------------------------
// Normalisation

struct NormCase {
  const char* name;
  double unit;      // authored size of one fixture unit
  Vec3 shift;       // where the authored model stands, in fixture units
  double scaleNow;  // the group's scale before makeCharacter
  bool meshes;
  double wantScale;  // the group's scale afterwards
  bool stands;       // lowered onto Y = 0
};

class CharacterNormalisation : public ::testing::TestWithParam<NormCase> {};

// Checks the group's final transform and, where there is geometry, the result in the world. The
// hips land at 95 / 170 * 1.7 = 0.95 whatever unit or shift the model was authored with.
TEST_P(CharacterNormalisation, ScalesTo1Point7AndStandsOnTheFloor) {
  const NormCase& k = GetParam();
  // The shift is given in fixture units, so it has to be scaled to the authored unit like the
  // joints are.
  auto scene = sceneOf(figure(), glm::dmat3(k.unit), k.shift * k.unit, k.meshes);
  // Set before the build, because the scale found on the group is part of what is being tested.
  scene->groupMatrix = glm::scale(glm::dmat4(1.0), Vec3(k.scaleNow));
  Character c = makeCharacter(scene, "model", {});

  expectVec(c.group.scale, Vec3(k.wantScale), 1e-12);
  expectQuat(c.group.rotation, Quat(1, 0, 0, 0));
  if (k.stands) {
    const Bounds b = boundsOf(c);
    EXPECT_NEAR(b.min.y, 0, 1e-9);
    EXPECT_NEAR(b.max.y - b.min.y, 1.7, 1e-9);
    EXPECT_NEAR(posOf(c, "Hips").y, 0.95, 1e-9);
  } else {
    // Without geometry there is nothing to measure, so the group is not lowered even though the
    // figure stands 20 units up.
    expectVec(c.group.position, Vec3(0.0));
  }
}

// The wanted scale is absolute: a 170-unit figure needs 1.7 / 170 = 0.01, and a group already
// scaled by 2 ends at 0.01 as well, not at 0.02. The figure in metres is 1.7 tall already, so it
// keeps 1 and is just lifted from -0.3.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterNormalisation,
    ::testing::Values(NormCase{"centimetres_raised", 1, {3, 20, -4}, 1, true, 0.01, true},
                      NormCase{"metres_sunk", 0.01, {0, -30, 0}, 1, true, 1, true},
                      NormCase{"already_scaled_group", 1, {0, 0, 0}, 2, true, 0.01, true},
                      NormCase{"no_geometry_keeps_scale", 1, {0, 20, 0}, 3, false, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterNormalisation, AFlatModelCountsAs1Point7Tall) {
  // Every joint at one height: the height is unusable, so the scale stays and it only lowers.
  std::vector<Joint> flat = {{"Hips", "", {0, 5, 0}}, {"Spine", "Hips", {0, 5, 3}}};
  // Dividing 1.7 by a height of zero would give an infinite scale. With the scale kept at 1, the
  // joints come down from 5 to 0.
  Character c = makeCharacter(sceneOf(flat), "flat", {});
  expectVec(c.group.scale, Vec3(1.0));
  EXPECT_NEAR(posOf(c, "Hips").y, 0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Bones and slots

TEST(CharacterBones, AreTheNonMeshNodesDepthFirstWithNamesAndDepths) {
  // Node indexes differ from the walk order; the mesh carrier is left out; one node has no
  // name; "Dup" appears twice.
  auto scene = std::make_shared<Scene>();
  // Records the parent only. The children lists are filled in by hand below, so that their order
  // can differ from the node order.
  auto add = [&](const char* name, int parent, bool meshCarrier = false) {
    SceneNode n;
    n.name = name;
    n.parent = parent;
    n.gltfMeshNode = meshCarrier;
    scene->nodes.push_back(n);
  };
  add("Root", -1);       // 0
  add("Dup", 3);         // 1
  add("Dup", 0);         // 2
  add("Chest", 0);       // 3
  add("Body", 0, true);  // 4
  add("", 3);            // 5
  // This order drives the walk: Root, then Chest with its two children, then Body, which is
  // skipped, and last the other Dup.
  scene->nodes[0].children = {3, 4, 2};
  scene->nodes[3].children = {1, 5};
  scene->roots = {0};

  Character c = makeCharacter(scene, "walk", {});
  std::vector<std::string> names;
  std::vector<int> depths, nodes;
  for (const CharacterBone& b : c.bones) {
    names.push_back(b.name);
    depths.push_back(b.depth);
    nodes.push_back(b.obj);
  }
  // The unnamed node is called after its place in the bone list, 3, and not after its node index,
  // 5.
  EXPECT_EQ(names, (std::vector<std::string>{"Root", "Chest", "Dup", "bone_3", "Dup"}));
  EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 2, 1}));
  EXPECT_EQ(nodes, (std::vector<int>{0, 3, 1, 5, 2}));
  // With a repeated name the later bone in the walk wins: 4 here, not 2. Code that looks bones up
  // by name cannot reach the first one.
  EXPECT_EQ(c.byName.at("Dup"), 4);
  // The table is indexed by node, and a mesh carrier has -1 there because it has no bone.
  EXPECT_EQ(c.boneOfNode[4], -1);
}

TEST(CharacterBones, LinksJoinEachBoneToAParentThatIsABone) {
  // A bone hanging under a mesh carrier has no line to it; a second root has none either.
  auto scene = std::make_shared<Scene>();
  auto add = [&](const char* name, int parent, bool meshCarrier = false) {
    SceneNode n;
    n.name = name;
    n.parent = parent;
    n.gltfMeshNode = meshCarrier;
    scene->nodes.push_back(n);
    // Runs after the push, so size - 1 is the new node's index. A parent must therefore be added
    // before its children.
    if (parent >= 0) scene->nodes[parent].children.push_back(int(scene->nodes.size()) - 1);
  };
  add("Root", -1);       // 0
  add("Body", 0, true);  // 1
  add("Jaw", 1);         // 2
  add("Chest", 0);       // 3
  add("Arm", 3);         // 4
  add("Prop", -1);       // 5
  scene->roots = {0, 5};

  const Character c = makeCharacter(scene, "links", {});
  // The pairs hold node indexes, parent first. As bone indexes they would read {0, 2} and {2, 3},
  // because Body is not in the bone list while Jaw is.
  EXPECT_EQ(boneLinks(c), (std::vector<std::array<int, 2>>{{0, 3}, {3, 4}}));
}

TEST(CharacterBones, BindTransformsRestoreTheBindPose) {
  auto scene = sceneOf(figure());
  // Gives one bone a rest rotation other than the identity before the bind is captured; otherwise
  // a lost rotation would go unnoticed.
  rotateKeepingChildren(*scene, nodeNamed(*scene, "LeftArm"), glm::angleAxis(0.7, Vec3(0, 0, 1)));
  Character c = makeCharacter(scene, "fig", {});
  // Copied up front, so the comparison at the end does not depend on what happens to the scene in
  // between.
  std::vector<Vec3> bind;
  for (const CharacterBone& b : c.bones) bind.push_back(b.bindWorldP);
  // Every bone is moved and turned, so the bind pose can come back only through the stored local
  // transforms.
  for (const CharacterBone& b : c.bones) {
    scene->nodes[b.obj].translation = Vec3(1, 2, 3);
    scene->nodes[b.obj].rotation = glm::angleAxis(1.0, Vec3(1, 0, 0));
  }
  for (const CharacterBone& b : c.bones) {
    SceneNode& n = scene->nodes[b.obj];
    n.translation = b.localRestP;
    n.rotation = b.localRestQ;
    n.scale = b.localRestS;
  }
  // Local transforms take effect in the world matrices only after this update; the fourth column
  // compared below is the node's world position.
  updateCharacterWorld(c);
  for (std::size_t i = 0; i < c.bones.size(); ++i) {
    expectVec(Vec3(scene->nodes[c.bones[i].obj].world[3]), bind[i], 1e-12);
  }
  expectQuat(boneOf(c, "LeftArm").bindWorldQ, glm::angleAxis(0.7, Vec3(0, 0, 1)));
}

TEST(CharacterSlots, TheFigureMapsAllBodySlotsByName) {
  Character c = characterOf(figure());
  for (int s = 0; s < BODY_SLOT_COUNT; ++s) {
    // Fatal, because the next line would otherwise index the bone list with -1.
    ASSERT_GE(c.slotToBone[s], 0) << SLOTS[s];
    EXPECT_EQ(c.bones[c.slotToBone[s]].name, SLOTS[s]);
  }
  // Slots past the body ones are the ones the figure has no joints for, and -1 is how an unmapped
  // slot is marked.
  for (int s = BODY_SLOT_COUNT; s < SLOT_COUNT; ++s) EXPECT_EQ(c.slotToBone[s], -1);
}

TEST(CharacterSlots, SlotNamesOverrideTheGuessWhereTheBoneExists) {
  // A VRM table naming only a chest gives that bone both Spine1 and Spine2; a name the model
  // lacks leaves the guess in place.
  VrmBoneNames vrm = {{"chest", std::string("Spine2")},
                      {"head", std::string("HeadTop_End")},
                      {"leftFoot", std::string("NoSuchBone")}};
  CharacterOptions options;
  options.slotNames = vrmSlotNames(vrm);
  Character c = characterOf(figure(), glm::dmat3(1.0), options);
  EXPECT_EQ(c.bones[c.slotToBone[slotIndex("Spine1")]].name, "Spine2");
  EXPECT_EQ(c.bones[c.slotToBone[slotIndex("Spine2")]].name, "Spine2");
  EXPECT_EQ(c.bones[c.slotToBone[slotIndex("Head")]].name, "HeadTop_End");
  EXPECT_EQ(c.bones[c.slotToBone[slotIndex("LeftFoot")]].name, "LeftFoot");
  // The table says nothing about the spine, so an override of some slots must leave the others as
  // guessed.
  EXPECT_EQ(c.bones[c.slotToBone[slotIndex("Spine")]].name, "Spine");
}

// An empty slotNames leaves the whole mapping to the guess from bone names.
struct HipsCase {
  const char* name;
  std::vector<Joint> joints;
  std::optional<SlotNames> slotNames;
  const char* wantHips;
};

class CharacterHipsRepair : public ::testing::TestWithParam<HipsCase> {};

TEST_P(CharacterHipsRepair, PutsHipsAboveTheSpineAndThighs) {
  const HipsCase& k = GetParam();
  CharacterOptions options;
  options.slotNames = k.slotNames;
  Character c = characterOf(k.joints, glm::dmat3(1.0), options);
  EXPECT_EQ(boneOf(c, "Hips").name, k.wantHips);
}

std::vector<Joint> hipBesideSpine() {
  // Root holds a small "hip" bone, the spine and the thighs side by side, under an armature.
  std::vector<Joint> j = figure();
  // Joints refer to their parents by name, so renaming the hips also means rewriting the parent of
  // each child, which the loop below does. The lookup on the next line already has to use the new
  // name.
  find(j, "Hips")->name = "Root";
  find(j, "Root")->parent = "Armature";
  for (Joint& x : j) {
    if (x.parent == "Hips") x.parent = "Root";
  }
  j.insert(j.begin(), Joint{"Armature", "", {0, 0, 0}});
  // A bone with a name that suits the hips but with nothing below it. Taking it would leave the
  // spine and thighs outside the hips' subtree, so the slot has to go to Root.
  j.push_back({"hip", "Root", {0, 93, -3}});
  return j;
}

// The last case shows that an explicit override is repaired too: a hand has neither spine nor
// thighs beneath it, so the slot returns to Hips.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterHipsRepair,
    ::testing::Values(HipsCase{"hip_sibling_of_spine", hipBesideSpine(), std::nullopt, "Root"},
                      HipsCase{"hips_above_spine_kept", figure(), std::nullopt, "Hips"},
                      HipsCase{"override_on_a_hand", figure(),
                               SlotNames{{slotIndex("Hips"), "LeftHand"}}, "Hips"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Facing

std::vector<Joint> withEyes(std::vector<Joint> j, double eyeZ) {
  // A positive eyeZ puts the eyes on the +Z side, where the figure faces, and a negative one
  // behind the head. The brow and lid get the opposite sign, so counting them would cancel or
  // spoil the reading.
  j.push_back({"LeftEye", "Head", {3, 160, eyeZ}});
  j.push_back({"RightEye", "Head", {-3, 160, eyeZ}});
  // Brows, lids and the like never count as eyes.
  j.push_back({"LeftEyebrow", "Head", {3, 163, -eyeZ}});
  j.push_back({"Eyelid_L", "Head", {3, 161, -eyeZ}});
  return j;
}

// The named joints of a set, each hung on its nearest kept ancestor.
std::vector<Joint> only(const std::vector<Joint>& all, const std::vector<std::string>& names) {
  // Both helpers work on names, since that is how joints are linked. An unknown name has an empty
  // parent, which ends the climb below just as a root does.
  auto kept = [&names](const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  auto parentOf = [&all](const std::string& n) {
    for (const Joint& j : all) {
      if (j.name == n) return j.parent;
    }
    return std::string();
  };
  std::vector<Joint> out;
  for (const Joint& j : all) {
    if (!kept(j.name)) continue;
    Joint k = j;
    while (!k.parent.empty() && !kept(k.parent)) k.parent = parentOf(k.parent);
    // Kept joints stay in the order of `all`, not of `names`; the cases that index the result
    // depend on that. With the spine and neck dropped, for example, the head ends up directly
    // under the hips.
    out.push_back(k);
  }
  return out;
}

// Starts with a space because it is joined to "the toes", "the eyes" or both, and the reason is
// compared as a whole string.
const std::string SWAPPED = " point opposite the hip line: left/right labels may be swapped";

struct FacingCase {
  const char* name;
  std::vector<Joint> joints;
  glm::dmat3 turn;  // applied to the authored positions
  bool ok;
  std::string reason;
  Quat wantGroupRotation;
};

class CharacterFacing : public ::testing::TestWithParam<FacingCase> {};

// Size and floor are checked for refused models as well: a failed facing check means no turn, but
// the model must still be 1.7 tall and stand on Y = 0.
TEST_P(CharacterFacing, ChecksAndTurnsToFacePlusZ) {
  const FacingCase& k = GetParam();
  Character c = characterOf(k.joints, k.turn);
  EXPECT_EQ(c.facing.ok, k.ok);
  EXPECT_EQ(c.facing.reason, k.reason);
  expectQuat(c.group.rotation, k.wantGroupRotation);
  const Bounds b = boundsOf(c);
  EXPECT_NEAR(b.min.y, 0, 1e-9);
  EXPECT_NEAR(b.max.y - b.min.y, 1.7, 1e-9);
}

const Quat NO_TURN(1, 0, 0, 0);
const double R = std::sqrt(0.5);
// Columns are where the figure's left, up and forward axes go, so forward ends halfway between +X
// and +Z.
const glm::dmat3 DIAGONAL(Vec3(R, 0, -R), Vec3(0, 1, 0), Vec3(R, 0, R));
const Quat HALF_TURN_Y = glm::angleAxis(glm::pi<double>(), Vec3(0, 1, 0));

// An accepted model gets the rotation that undoes its turn, such as -90° about Y for one facing
// +X. A refused one gets a reason and no rotation. Toes and eyes are each held against the hip
// line, and the reason names whichever of them disagree.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterFacing,
    ::testing::Values(
        FacingCase{"faces_plus_z", figure(), glm::dmat3(1.0), true, "", NO_TURN},
        FacingCase{"faces_minus_z", figure(), turnOf(180, {0, 1, 0}), true, "", HALF_TURN_Y},
        FacingCase{"faces_plus_x", figure(), turnOf(90, {0, 1, 0}), true, "",
                   glm::angleAxis(-glm::half_pi<double>(), Vec3(0, 1, 0))},
        FacingCase{"swapped_labels", swapSides(figure()), glm::dmat3(1.0), false,
                   "the toes" + SWAPPED, NO_TURN},
        FacingCase{"swapped_labels_with_eyes", withEyes(swapSides(figure()), 6), glm::dmat3(1.0),
                   false, "the toes and eyes" + SWAPPED, NO_TURN},
        FacingCase{"eyes_behind_the_head", withEyes(figure(), -6), glm::dmat3(1.0), false,
                   "the eyes" + SWAPPED, NO_TURN},
        // Only the horizontal part of the toes counts: pointed down and a little back is back.
        FacingCase{"toes_pointed_down_and_back",
                   [] {
                     std::vector<Joint> j = figure();
                     // Offset (0, -8, -1): nearly straight down, yet its horizontal part is -Z,
                     // and that decides.
                     find(j, "LeftToe")->pos = find(j, "LeftFoot")->pos + Vec3(0, -8, -1);
                     find(j, "RightToe")->pos = find(j, "RightFoot")->pos + Vec3(0, -8, -1);
                     return j;
                   }(),
                   glm::dmat3(1.0), false, "the toes" + SWAPPED, NO_TURN},
        FacingCase{"eyes_in_front", withEyes(figure(), 6), glm::dmat3(1.0), true, "", NO_TURN},
        // Turned exactly 45°: left and forward both snap to X, so no rotation fixes it.
        FacingCase{"diagonal_is_left_alone", figure(), DIAGONAL, true, "", NO_TURN},
        FacingCase{"no_spine", only(figure(), {"Hips", "LeftUpLeg", "RightUpLeg", "LeftToe"}),
                   glm::dmat3(1.0), false, "no hips or spine to read the facing from", NO_TURN},
        FacingCase{"hips_at_the_head",
                   [] {
                     std::vector<Joint> j =
                         only(figure(), {"Hips", "Head", "LeftUpLeg", "RightUpLeg", "LeftToe"});
                     // Puts the head on the hips. There is no spine in this set, so the head is
                     // what gives the up direction, and at zero distance there is none to read.
                     j[1].pos = j[0].pos;
                     j[1].parent = "Hips";
                     return j;
                   }(),
                   glm::dmat3(1.0), false, "hips and head coincide", NO_TURN},
        FacingCase{"no_left_right_pair", only(figure(), {"Hips", "Spine", "Head", "LeftUpLeg"}),
                   glm::dmat3(1.0), false, "no left/right pair to read the facing from", NO_TURN},
        FacingCase{"thighs_one_above_the_other",
                   [] {
                     std::vector<Joint> j =
                         only(figure(), {"Hips", "Spine", "Head", "LeftUpLeg", "RightUpLeg"});
                     // The thighs are now 10 units apart along the up direction and not at all
                     // sideways, so the pair exists by name but gives no left.
                     j[3].pos = Vec3(0, 90, 0);
                     j[4].pos = Vec3(0, 80, 0);
                     return j;
                   }(),
                   glm::dmat3(1.0), false, "no left/right pair to read the facing from", NO_TURN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterFacing, AModelAuthoredFacingMinusZEndsFacingPlusZ) {
  Character c = characterOf(figure(), turnOf(180, {0, 1, 0}));
  EXPECT_GT(posOf(c, "LeftUpLeg").x, posOf(c, "RightUpLeg").x);
  // The toe runs (0, -8, 14) from the foot, so its normalised Z is 14 / 16.12, about 0.87; 0.8
  // leaves room below that, while a model still facing -Z would give a negative value.
  EXPECT_GT(dirOf(c, "LeftFoot", "LeftToe").z, 0.8);
  // Measured afresh on the finished character, so the turn itself is checked and not just the
  // verdict stored while building.
  EXPECT_TRUE(measureFacing(c).ok);
}

TEST(CharacterFacing, AModelLyingOnItsBackIsStoodUpAndScaledAgain) {
  // Head towards +Z, face up, left at -X: only about 0.25 of its length is vertical, so the
  // first scaling makes it far too big and the second brings it back to 1.7.
  const glm::dmat3 onBack(Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
  Character c = characterOf(figure(), onBack);
  EXPECT_TRUE(c.facing.ok);
  // The same scale as for a 170-unit figure authored upright: the scale from the lying height must
  // be replaced once the model has been turned.
  EXPECT_NEAR(c.group.scale.x, 0.01, 1e-9);
  expectVec(dirOf(c, "Hips", "Head"), Vec3(0, 1, 0));
  expectVec(dirOf(c, "RightUpLeg", "LeftUpLeg"), Vec3(1, 0, 0));
  EXPECT_NEAR(posOf(c, "Hips").y, 0.95, 1e-9);
  EXPECT_NEAR(namedPos(c, "HeadTop_End").y, 1.7, 1e-9);
}

}  // namespace
}  // namespace takeforge
