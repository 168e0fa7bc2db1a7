// The Unity clip: the bind profile, the baked document in Unity's frame, its number form, and the
// comparison of two profiles.
#include "unityanim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bake_fixture.h"
#include "bvh.h"
#include "character.h"
#include "glb.h"
#include "retarget.h"
#include "retarget_bind.h"
#include "source_rig.h"

namespace takeforge {
namespace {

using nlohmann::ordered_json;

using bakefixture::standardFigure;
using bakefixture::vire;
using bakefixture::walkRig;

// A frame time of 1/120 second is what makes the first test read back an fps of exactly 120. Each
// call returns a fresh object, so a test may change its copy freely.
UnityBakeOptions options() {
  UnityBakeOptions o;
  o.frameTime = 1.0 / 120;
  o.name = "walk";
  o.created = "2026-12-14T12:00:00.000Z";
  return o;
}

// The pose step of the viewport without the floor: source posed, character retargeted.
std::function<void(long long)> retargeted(Character& c, SourceRig& rig) {
  // Both objects are captured by reference, so they must outlive the returned step. The source is
  // posed first because the character takes its pose from the rig.
  return [&c, &rig](long long f) {
    poseSource(rig, f, false);
    retarget(c, rig, NO_ADJUST);
  };
}

// Frames f0..f1 each posed by `pose` and recorded.
ordered_json bakeByHand(Character& c, long long f0, long long f1,
                        const std::function<void(long long)>& pose, const UnityBakeOptions& o) {
  // Both ends of the range are included, so 0..5 records six frames. With f1 below f0 the loop
  // body never runs and pose is never called.
  UnityBake bake = startUnityBake(c, f0, f1, o);
  for (long long f = f0; f <= f1; ++f) {
    pose(f);
    // The call gets neither a frame number nor a pose, so it has to follow pose(f), and the frames
    // have to come in ascending order.
    recordUnityFrame(bake);
  }
  return finishUnityBake(bake);
}

TEST(UnityAnim, TheDocumentHoldsItsMembersInOrderWithRotationsInUnitysFrame) {
  SourceRig rig = walkRig();
  Character c = vire();
  bindCharacter(c, &rig);
  // Takes frames 20 to 24 inclusive, so the document has five frames and its frame k is take frame
  // 20 + k.
  const ordered_json doc = bakeUnityAnim(bakefixture::plainStage(rig, c), 20, 24, options());
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  // ordered_json keeps insertion order, so comparing the key lists checks the order of the members
  // as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "format",      "generator",  "name",         "created", "character",
                      "modelRoot",   "frameTime",  "fps",          "frames",  "firstSourceFrame",
                      "bones",       "humanMap",   "bindFromSkin", "rot",     "pos",
                      "checkJoints", "checkSlots", "check",        "labels",  "contacts",
                      "sourceJson"}));
  EXPECT_EQ(doc["format"], "takeforge.anim/1");
  EXPECT_EQ(doc["frames"], 5);
  EXPECT_EQ(doc["firstSourceFrame"], 20);
  EXPECT_EQ(doc["fps"], 120.0);
  EXPECT_EQ(doc["character"], "Vire");
  const std::size_t B = c.bones.size();
  ASSERT_EQ(doc["bones"].size(), B);
  // The rotations are one flat array: frame by frame, bone by bone, four numbers each. Bone bi of
  // frame k starts at (k * B + bi) * 4.
  ASSERT_EQ(doc["rot"].size(), 5 * B * 4);
  EXPECT_EQ(doc["checkSlots"].size(), 12u);
  // Twelve check joints with three coordinates each make 36 numbers per frame, the stride used for
  // the hips further down.
  EXPECT_EQ(doc["check"].size(), 5 * 12 * 3u);
  // The member is a string that holds JSON text, so a bake without a source gives the four letters
  // null and not a JSON null.
  EXPECT_EQ(doc["sourceJson"], "null");

  // Converted back to the studio's frame ((x, −y, −z, w)), the clip's rotations are the
  // character's own at each frame, up to sign and the 6-decimal rounding. Frame 2 (take frame
  // 22) is posed last, for the position check below.
  for (std::size_t k : {0, 4, 2}) {
    retargeted(c, rig)(20 + static_cast<long long>(k));
    for (std::size_t bi = 0; bi < B; ++bi) {
      const Quat q = c.scene->nodes[static_cast<std::size_t>(c.bones[bi].obj)].rotation;
      const std::size_t at = (k * B + bi) * 4;
      // The Quat constructor takes w first while the clip stores x, y, z, w, hence at + 3 leads.
      // Negating y and z undoes the change of frame.
      const Quat back(doc["rot"][at + 3].get<double>(), doc["rot"][at].get<double>(),
                      -doc["rot"][at + 1].get<double>(), -doc["rot"][at + 2].get<double>());
      // A quaternion and its negative are the same rotation, and the clip may hold either one, so
      // the sign is aligned before the components are compared.
      const double sign = glm::dot(back, q) < 0 ? -1 : 1;
      for (int i = 0; i < 4; ++i) {
        // Rounding to 6 decimals moves a value by at most 5e-7; the rest of the tolerance is slack
        // for floating-point error.
        EXPECT_NEAR(sign * back[i], q[i], 5.01e-7) << c.bones[bi].name << " frame " << k;
      }
    }
  }
  // The hips move, and their model-space track is the check joint "Hips" with X mirrored.
  const std::size_t hips = static_cast<std::size_t>(c.slotToBone[HIPS]);
  // Position tracks are listed only for moving bones, so the hips' track must be looked up by bone
  // index. The pointer stays null if there is none.
  const ordered_json* track = nullptr;
  for (const ordered_json& t : doc["pos"]) {
    if (t["bone"] == hips) track = &t;
  }
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(doc["checkSlots"][0], "Hips");
  // The track has 3 numbers per frame and the check array 36, with Hips in the first three. For i
  // = 7, frame 2 and Y, the check index is 2 * 36 + 1 = 73.
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ((*track)["model"][i], doc["check"][(i / 3) * 36 + i % 3]) << i;
  }
  // Taking the group matrix out of the world matrix leaves model space, and column 3 of a glm
  // matrix is its translation. This needs the character still posed at take frame 22.
  const glm::dmat4 model = glm::inverse(c.scene->groupMatrix) *
                           c.scene->nodes[static_cast<std::size_t>(c.bones[hips].obj)].world;
  EXPECT_NEAR((*track)["model"][2 * 3].get<double>(), round6(-model[3][0]), 1.01e-6);
}

// A pose step that flips a bone's rotation to the other hemisphere on odd frames and moves only
// the hips: the clip is written without the flip, with one position track.
TEST(UnityAnim, FlippedRotationsAreStoredContinuousAndOnlyMovingBonesGetTracks) {
  Character c = standardFigure();
  const std::size_t hips = static_cast<std::size_t>(c.slotToBone[HIPS]);
  const std::size_t arm = static_cast<std::size_t>(c.slotToBone[knownSlot("LeftArm")]);
  auto pose = [&](long long f) {
    // Each frame starts again from rest. Without this the offsets below would add up from frame to
    // frame instead of being 0.01 times the frame number.
    restPose(c);
    SceneNode& h = c.scene->nodes[static_cast<std::size_t>(c.bones[hips].obj)];
    h.translation.z += 0.01 * static_cast<double>(f);
    SceneNode& a = c.scene->nodes[static_cast<std::size_t>(c.bones[arm].obj)];
    a.rotation = glm::angleAxis(0.1 * static_cast<double>(f), Vec3(0, 0, 1)) * a.rotation;
    // Negating all four components keeps the rotation but turns the dot product with both
    // neighbouring frames negative, which is the jump the bake has to remove.
    if (f % 2) a.rotation = -a.rotation;
  };
  const ordered_json doc = bakeByHand(c, 0, 5, pose, options());
  // The arm turns and carries the bones below it, yet their local translations stay constant, so
  // the hips alone get a track.
  ASSERT_EQ(doc["pos"].size(), 1u);
  EXPECT_EQ(doc["pos"][0]["bone"], hips);
  const std::size_t B = c.bones.size();
  // Neighbouring frames differ by 0.1 radian, so with matching signs their dot product is about
  // cos(0.05), close to 1. A flip left in the clip would make it about -1.
  for (std::size_t k = 1; k < 6; ++k) {
    double dot = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      dot += doc["rot"][((k - 1) * B + arm) * 4 + i].get<double>() *
             doc["rot"][(k * B + arm) * 4 + i].get<double>();
    }
    EXPECT_GT(dot, 0) << "frame " << k;
  }
}

TEST(UnityAnim, PathsRootsAndTheCoordinateConversion) {
  Character c = standardFigure();
  const UnityBindProfile profile = snapshotUnityBind(c);
  const Scene& scene = *c.scene;
  for (std::size_t bi = 0; bi < c.bones.size(); ++bi) {
    const UnityBoneEntry& e = profile.bones[bi];
    const SceneNode& n = scene.nodes[static_cast<std::size_t>(c.bones[bi].obj)];
    if (n.parent < 0) {
      EXPECT_EQ(e.path, "") << e.name;
      EXPECT_EQ(e.root, n.name);
    } else {
      // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is
      // compared with the node's name.
      EXPECT_EQ(e.path.substr(e.path.rfind('/') + 1), n.name);
      EXPECT_EQ(e.path.find(e.root + "/"), std::string::npos) << "the top node is not in the path";
    }
  }
  // The left arm lies on +X in the studio, on −X in Unity.
  const UnityBoneEntry& arm =
      profile.bones[static_cast<std::size_t>(c.slotToBone[knownSlot("LeftArm")])];
  EXPECT_LT(arm.modelPos[0], 0);
  EXPECT_GT(arm.modelPos[1], 0);
  // A figure built by code has no skin: every bind pose is chained from the rest.
  EXPECT_EQ(profile.skinned, 0);
  EXPECT_EQ(arm.bindPos, arm.modelPos);
}

TEST(UnityAnim, SkinBindPosesComeFromTheSkinAndTheProfileLeavesThePose) {
  Character c = vire();
  SourceRig rig = walkRig();
  bindCharacter(c, &rig);
  // Moves the character away from rest first, so a snapshot that left the scene in its rest pose
  // would be noticed below.
  retargeted(c, rig)(30);
  std::vector<glm::dmat4> before;
  for (const SceneNode& n : c.scene->nodes) before.push_back(n.world);
  const UnityBindProfile profile = snapshotUnityBind(c);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(c.scene->nodes[i].world, before[i]);
  EXPECT_GT(profile.skinned, 20);
  // Vire's skin is bound at its authored rest: the bind poses are the model-space rest poses.
  for (std::size_t bi = 0; bi < profile.bones.size(); ++bi) {
    // Bones without skin evidence have no bind pose of their own in the skin, so they say nothing
    // about it and are passed over.
    if (!profile.skinEvidence[bi]) continue;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(profile.bones[bi].bindPos[static_cast<std::size_t>(i)],
                  profile.bones[bi].modelPos[static_cast<std::size_t>(i)], 2e-6)
          << profile.bones[bi].name;
    }
  }
}

TEST(UnityAnim, LabelsContactsAndFrameTimeDefaults) {
  Character c = standardFigure();
  UnityBakeOptions o = options();
  // A frame time of zero falls back to 1/30 second, and the label times computed below use that
  // value too.
  o.frameTime = 0;
  // The first label has no name or times: it becomes "Region", its frames are cut to 2 and 10, and
  // its times come from the uncut values, 2.7 / 30 = 0.09 and 10.2 / 30 = 0.34. The second keeps
  // its given 1.5 and 2.25, although 40 / 30 would be 1.33.
  o.labels = {{"", 2.7, 10.2, std::nullopt, std::nullopt, "", "", ""},
              {"Jab", 40, 50, 1.5, 2.25, "fast", "user", "L"}};
  // The second contact lies outside the baked frames 0..3, as the Jab label does, and both are
  // written unclipped.
  o.contacts = {{"L", 0, 12}, {"R", 100, 140}};
  UnitySource source;
  source.clip = "walk";
  source.f1 = 3;
  source.floor = "guard";
  o.source = source;
  const ordered_json doc = bakeByHand(
      c, 0, 3, [&](long long) { restPose(c); }, o);
  EXPECT_EQ(doc["frameTime"].get<double>(), 1.0 / 30);
  EXPECT_EQ(doc["fps"].get<double>(), 30);
  EXPECT_EQ(jsonText(doc["labels"]),
            "[{\"label\":\"Region\",\"f0\":2,\"f1\":10,\"t\":0.09,\"tEnd\":0.34,\"note\":\"\","
            "\"origin\":\"\",\"hand\":\"\"},{\"label\":\"Jab\",\"f0\":40,\"f1\":50,\"t\":1.5,"
            "\"tEnd\":2.25,\"note\":\"fast\",\"origin\":\"user\",\"hand\":\"L\"}]");
  EXPECT_EQ(jsonText(doc["contacts"]),
            "[{\"foot\":\"L\",\"f0\":0,\"f1\":12},{\"foot\":\"R\",\"f0\":100,\"f1\":140}]");
  // An unset file, recipe or clean-up log is written as null, while an unset character is an empty
  // string.
  EXPECT_EQ(doc["sourceJson"],
            "{\"clip\":\"walk\",\"file\":null,\"frames\":[0,3],\"character\":\"\","
            "\"floor\":\"guard\",\"stopFeetSliding\":false,\"inPlace\":false,\"recipe\":null,"
            "\"cleanLog\":null,\"loop\":false}");
}

// The record the studio and the command line both write: members in the format's order, the
// clean-up log in the order its passes reported, numbers as a browser writes them.
TEST(UnityAnim, TheSourceRecordKeepsItsOrder) {
  UnitySource s;
  s.clip = "walk";
  s.file = "walk.bvh";
  s.f0 = 10;
  s.f1 = 40;
  s.character = "Vire";
  s.floor = "off";
  s.stopFeetSliding = true;
  s.inPlace = true;
  s.recipe = Recipe{true, true, 37.5};
  // The log lists smooth before fixFeet, the reverse of the recipe's member order, so the expected
  // text shows that the log is not re-sorted. The boolean at the end of each entry is not written.
  s.cleanLog = {{{"smooth", {"none", "Nothing to smooth", false}},
                 {"fixFeet", {"changed", "Feet fixed", false}}}};
  s.loop = true;
  EXPECT_EQ(jsonText(unitySourceJson(s)),
            "{\"clip\":\"walk\",\"file\":\"walk.bvh\",\"frames\":[10,40],\"character\":"
            "\"Vire\",\"floor\":\"off\",\"stopFeetSliding\":true,\"inPlace\":true,\"recipe\":"
            "{\"fixFeet\":true,\"smooth\":true,\"smoothStrength\":37.5},\"cleanLog\":{\"smooth\":"
            "{\"kind\":\"none\",\"text\":\"Nothing to smooth\"},\"fixFeet\":{\"kind\":"
            "\"changed\",\"text\":\"Feet fixed\"}},\"loop\":true}");
}

TEST(UnityAnim, NothingToBake) {
  Character c = standardFigure();
  try {
    bakeByHand(
        c, 5, 4, [](long long) {}, options());
    // Reached only if nothing was thrown. An exception not derived from std::runtime_error would
    // pass the handler and fail the test through GoogleTest.
    ADD_FAILURE() << "an empty range was baked";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "nothing to bake");
  }
}

TEST(UnityAnim, NumbersAreWrittenAsABrowserWritesThem) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit at the edges of the browser's rules: 1e-6 is still written out while 1e-7 gets
  // an exponent, 1e21 gets one with a plus sign, negative zero loses its sign, and NaN has no JSON
  // form and becomes null.
  for (const Case& k :
       {Case{0.000001, "0.000001"}, Case{1e-7, "1e-7"}, Case{50.0, "50"}, Case{-0.0, "0"},
        Case{0.1 + 0.2, "0.30000000000000004"}, Case{round6(0.1234565), "0.123457"},
        Case{round6(-0.0000004), "0"}, Case{1e21, "1e+21"}, Case{std::nan(""), "null"}}) {
    EXPECT_EQ(jsonText(ordered_json(k.value)), k.text) << k.value;
  }
  EXPECT_EQ(jsonText(ordered_json("a\"b\n\u00e9")), "\"a\\\"b\\n\u00e9\"");
}

TEST(UnityAnim, HumanNames) {
  EXPECT_EQ(unityHumanName(knownSlot("Spine1")), "Chest");
  EXPECT_EQ(unityHumanName(knownSlot("Spine2")), "UpperChest");
  EXPECT_EQ(unityHumanName(knownSlot("LeftToe")), "LeftToes");
  EXPECT_EQ(unityHumanName(knownSlot("RightForeArm")), "RightLowerArm");
  EXPECT_EQ(unityHumanName(knownSlot("LeftHandPinky3")), "LeftLittleDistal");
  EXPECT_EQ(unityHumanName(knownSlot("RightHandThumb1")), "RightThumbProximal");
  EXPECT_EQ(unityHumanName(knownSlot("RightHandMiddle2")), "RightMiddleIntermediate");
}

TEST(UnityAnim, OneBoneServingTwoSlotsGivesTwoHumanEntries) {
  Character c = vire();
  // Points both slots at one bone index, so the human map must be built per slot and not per bone.
  c.slotToBone[knownSlot("Spine2")] = c.slotToBone[knownSlot("Spine1")];
  const UnityBindProfile profile = snapshotUnityBind(c);
  int chest = -1;
  int upper = -1;
  for (const UnityHumanEntry& h : profile.humanMap) {
    if (h.human == "Chest") chest = h.bone;
    if (h.human == "UpperChest") upper = h.bone;
  }
  // Both indexes start at -1, so without this check two missing entries would compare equal and
  // pass.
  EXPECT_GE(chest, 0);
  EXPECT_EQ(chest, upper);
}

// The profile is taken by value, so the caller's stays as it was. Only positions are scaled;
// rotations, names and skin evidence are kept.
UnityBindProfile scaled(UnityBindProfile p, double k) {
  for (UnityBoneEntry& e : p.bones) {
    for (double& v : e.bindPos) v *= k;
    for (double& v : e.modelPos) v *= k;
  }
  return p;
}

TEST(UnityAnim, ComparingProfiles) {
  Character c = vire();
  const UnityBindProfile a = snapshotUnityBind(c);
  const UnityBindComparison same = compareUnityBind(a, a);
  EXPECT_EQ(same.status, "compatible");
  EXPECT_EQ(same.maxCm, 0);
  EXPECT_EQ(same.maxDirection, 0);
  EXPECT_EQ(same.maxAxis, 0);
  // The scale is optional, so it has to be present before it is dereferenced.
  ASSERT_TRUE(same.scale);
  EXPECT_EQ(*same.scale, 1);
  EXPECT_GE(same.segments, 5);
  ASSERT_EQ(same.effectors.size(), 4u);
  EXPECT_EQ(same.effectors[0].name, "LeftHand");
  EXPECT_EQ(same.effectors[0].cm, 0.0);

  // Uniform scaling leaves every direction between joints unchanged, so the difference in size
  // alone is enough for the status "different".
  const UnityBindComparison bigger = compareUnityBind(a, scaled(a, 1.1));
  EXPECT_EQ(bigger.status, "different");
  EXPECT_NEAR(*bigger.scale, 1.1, 1e-4);

  // Without skin evidence nothing is compared: unverified.
  UnityBindProfile bare = a;
  // The list keeps its length, one flag per bone, and only the values are cleared, so it still
  // lines up with the bones.
  bare.skinEvidence.assign(bare.skinEvidence.size(), false);
  const UnityBindComparison none = compareUnityBind(a, bare);
  EXPECT_EQ(none.status, "unverified");
  EXPECT_EQ(none.joints, 0);
}

}  // namespace
}  // namespace takeforge
