// The character GLB export: what the full and the minimal file hold, the sampled animation, the
// viewport's steps in it, and refusals.
#include "glb_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bake_fixture.h"
#include "bvh.h"
#include "character.h"
#include "glb.h"
#include "refresh.h"
#include "retarget_bind.h"
#include "source_rig.h"

namespace takeforge {
namespace {

using nlohmann::ordered_json;

// Tolerance for doubles that went through 32-bit floats in the file. Translations scale it by 1 +
// |value|, so it is absolute near zero and relative for large values; quaternion components stay
// within ±1 and use it plain.
constexpr double FLOAT_EPS = 2e-6;

using bakefixture::floorStage;
using bakefixture::plainStage;
using bakefixture::standardFigure;
using bakefixture::vire;
using bakefixture::vireBytes;
using bakefixture::walkRig;

// Both ends are included: range(100, 104) gives five samples, and f0 == f1 gives one. At 1/120 s a
// frame, sample k is expected at k/120 s.
GlbExportOptions range(long long f0, long long f1) {
  GlbExportOptions o;
  o.f0 = f0;
  o.f1 = f1;
  o.frameTime = 1.0 / 120;
  o.name = "walk";
  return o;
}

// The index comes as JSON so that a sampler's "input" or "output" can be passed straight in; a
// literal index has to be wrapped, as in ordered_json(0).
std::vector<float> accessorFloats(const GlbChunks& file, const ordered_json& index) {
  return accessorReader(file.json, file.bin)(index.get<std::uint64_t>()).floats();
}

// The sampler output of the channel on `node` and `path`; empty when there is none.
std::vector<float> channelSamples(const GlbChunks& file, int node, const std::string& path) {
  // Only the first animation is searched, and it must exist: on a const document operator[] does
  // not create a missing key.
  const ordered_json& anim = file.json["animations"][0];
  for (const ordered_json& ch : anim["channels"]) {
    if (ch["target"]["node"] == node && ch["target"]["path"] == path) {
      return accessorFloats(file, anim["samplers"][ch["sampler"].get<std::size_t>()]["output"]);
    }
  }
  // With an empty result the size checks in expectSamplesArePoses fail before any sample is
  // indexed.
  return {};
}

// The bone's local translation and rotation (x, y, z, w) as the character holds them now.
std::vector<double> localPose(const Character& c, std::size_t bone) {
  // Seven values: translation at 0 to 2, then rotation at 3 to 6 with w last, glTF's quaternion
  // order, so the file's samples compare component by component.
  const SceneNode& n = c.scene->nodes[c.bones[bone].obj];
  return {n.translation.x, n.translation.y, n.translation.z, n.rotation.x,
          n.rotation.y,    n.rotation.z,    n.rotation.w};
}

// Every bone's samples in the file equal the character retargeted at each frame, the rotation
// up to sign.
void expectSamplesArePoses(const GlbChunks& file, Character& check, SourceRig& rig, long long f0,
                           long long frames, const std::function<int(std::size_t)>& nodeOfBone) {
  for (long long k = 0; k < frames; ++k) {
    // The source is posed first because the retarget takes its pose from the rig. Sample k stands
    // for take frame f0 + k, so with f0 = 100 sample 4 is checked against frame 104. This moves
    // the shared rig, so the export must be finished by then.
    poseSource(rig, f0 + k, false);
    retarget(check, rig, {});
    for (std::size_t bi = 0; bi < check.bones.size(); ++bi) {
      const int node = nodeOfBone(bi);
      const std::vector<float> t = channelSamples(file, node, "translation");
      const std::vector<float> q = channelSamples(file, node, "rotation");
      // Exact counts, 15 and 20 floats for five frames, also guard the indexing below. A failed
      // ASSERT leaves only this helper; the calling test goes on.
      ASSERT_EQ(t.size(), static_cast<std::size_t>(frames) * 3) << check.bones[bi].name;
      ASSERT_EQ(q.size(), static_cast<std::size_t>(frames) * 4) << check.bones[bi].name;
      const std::vector<double> want = localPose(check, bi);
      const auto at = static_cast<std::size_t>(k);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(t[at * 3 + i], want[i], FLOAT_EPS * (1 + std::abs(want[i])))
            << check.bones[bi].name << " frame " << f0 + k;
      }
      // q and -q are the same rotation, so the file may hold either. A negative dot product means
      // opposite signs: (0, 0, 0, -1) against (0, 0, 0, 1) gives -1, and the samples are negated
      // before comparing.
      const double sign = q[at * 4] * want[3] + q[at * 4 + 1] * want[4] + q[at * 4 + 2] * want[5] +
                                      q[at * 4 + 3] * want[6] <
                                  0
                              ? -1
                              : 1;
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[at * 4 + i] * sign, want[3 + i], FLOAT_EPS)
            << check.bones[bi].name << " frame " << f0 + k;
      }
    }
  }
}

// In the minimal file node i is bone i, so the sample check below can use the bone index as the
// node index. The one additional node, which carries the skin, must therefore come after the
// bones.
TEST(GlbExport, MinimalFileHoldsTheBonesASkinAndTheRetargetedFrames) {
  SourceRig rig = walkRig();
  Character c = standardFigure();
  bindCharacter(c, &rig);
  const std::vector<std::uint8_t> bytes = exportGLB(plainStage(rig, c), range(100, 104));
  const GlbChunks file = parseGLBChunks(bytes);
  const ordered_json& doc = file.json;
  const std::size_t B = c.bones.size();

  ASSERT_EQ(doc["nodes"].size(), B + 1);
  for (std::size_t bi = 0; bi < B; ++bi) EXPECT_EQ(doc["nodes"][bi]["name"], c.bones[bi].name);
  // The whole object is compared, so any further key on this node, such as a transform, would fail
  // the test.
  EXPECT_EQ(doc["nodes"][B], (ordered_json{{"name", "__TakeforgeSkin"}, {"mesh", 0}, {"skin", 0}}));
  EXPECT_EQ(doc["skins"][0]["joints"].size(), B);
  EXPECT_FALSE(doc.contains("materials"));
  EXPECT_EQ(doc["asset"]["generator"], "Takeforge");
  EXPECT_EQ(doc["animations"].size(), 1u);
  EXPECT_EQ(doc["animations"][0]["name"], "walk");
  // The first sample is at time 0 whatever the first frame.
  const std::vector<float> times = accessorFloats(file, ordered_json(0));
  // Compared without tolerance: each time must be exactly the float nearest to k/120.
  EXPECT_EQ(times, (std::vector<float>{0, 1.0f / 120, 2.0f / 120, 3.0f / 120, 4.0f / 120}));
  // The maximum must equal the last stored float widened to double. 4/120 computed in double would
  // differ from it in the low digits.
  EXPECT_EQ(doc["accessors"][0]["max"][0].get<double>(), static_cast<double>(times.back()));

  // A second character supplies the expected poses, so the check does not lean on whatever pose
  // the export left in the first.
  Character check = standardFigure();
  bindCharacter(check, &rig);
  expectSamplesArePoses(file, check, rig, 100, 5,
                        [](std::size_t bi) { return static_cast<int>(bi); });

  // Read back, the file's skeleton is bound at its rest: every joint's rest world times its
  // inverse bind matrix is the identity.
  Scene loaded = loadGLB(bytes);
  const SceneMesh& carrier = loaded.meshes.at(0);
  ASSERT_TRUE(carrier.skinned);
  for (std::size_t j = 0; j < carrier.skeleton.joints.size(); ++j) {
    glm::dmat4 inverseBind;
    // The 16 numbers are column-major, as in glTF, and glm indexes the column first: element 13
    // goes to column 3, row 1, the y translation.
    for (int i = 0; i < 16; ++i)
      inverseBind[i / 4][i % 4] = carrier.skeleton.inverseBindMatrices[j][i];
    // The inverse bind matrix takes a vertex into the joint's space and the joint's world brings
    // it back. Were the product not the identity, the skin would be deformed already at rest.
    const glm::dmat4 product = loaded.nodes[carrier.skeleton.joints[j]].world * inverseBind;
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(product[col][row], col == row ? 1 : 0, 1e-4) << "joint " << j;
      }
    }
  }
}

TEST(GlbExport, FullFileKeepsTheCharactersGlbAndAnimatesItsBoneNodes) {
  const std::vector<std::uint8_t> source = vireBytes();
  const GlbChunks original = parseGLBChunks(source);
  SourceRig rig = walkRig();
  Character c = vire(source);
  bindCharacter(c, &rig);
  const std::vector<std::uint8_t> bytes = exportGLB(plainStage(rig, c), range(0, 9));
  const GlbChunks file = parseGLBChunks(bytes);
  const ordered_json& doc = file.json;

  for (const char* list : {"nodes", "meshes", "skins", "materials", "scenes", "extensions"}) {
    EXPECT_EQ(doc[list], original.json[list]) << list;
  }
  // The source's binary chunk must stay a prefix of the new one, so that byte offsets into it
  // still hold and new data only follows it. The size check comes first because std::equal reads
  // as many bytes from the new chunk as the old one has.
  ASSERT_GE(file.bin->size(), original.bin->size());
  EXPECT_TRUE(std::equal(original.bin->begin(), original.bin->end(), file.bin->begin()));
  EXPECT_EQ(doc["asset"]["generator"], "Takeforge");
  ASSERT_EQ(doc["animations"].size(), 1u);
  // Two channels per bone node, none for the mesh carriers.
  EXPECT_EQ(doc["animations"][0]["channels"].size(), 2 * c.bones.size());

  Character check = vire(source);
  bindCharacter(check, &rig);
  // The full file keeps the source's node numbering, so bones are found by their GLB node index,
  // not by their place in the bone list.
  expectSamplesArePoses(file, check, rig, 0, 10, [&](std::size_t bi) {
    return check.scene->nodes[check.bones[bi].obj].glbNodeIdx;
  });
  // The file reads back as a character with the same bones.
  Character reread = vire(bytes);
  ASSERT_EQ(reread.bones.size(), c.bones.size());
  for (std::size_t bi = 0; bi < c.bones.size(); ++bi) {
    EXPECT_EQ(reread.bones[bi].name, c.bones[bi].name);
  }
}

TEST(GlbExport, OneFrameHasOneSampleAtTimeZero) {
  SourceRig rig = walkRig();
  Character c = vire();
  bindCharacter(c, &rig);
  const GlbChunks file = parseGLBChunks(exportGLB(plainStage(rig, c), range(277, 277)));
  // The time accessor is reached through the sampler, since its index in the full file is not
  // assumed to be 0 as it is for the minimal one.
  const ordered_json& time =
      file.json["accessors"][file.json["animations"][0]["samplers"][0]["input"].get<std::size_t>()];
  EXPECT_EQ(time["count"], 1);
  EXPECT_EQ(time["min"], ordered_json::array({0.0}));
  EXPECT_EQ(time["max"], ordered_json::array({0.0}));
}

// What the character holds when a frame is recorded is what the file shows; a rotation flipped to
// the other hemisphere between frames is written without the flip.
TEST(GlbExport, RecordedPosesAreWhatTheFileShowsAndRotationsStayContinuous) {
  SourceRig rig = walkRig();
  Character c = standardFigure();
  bindCharacter(c, &rig);
  const int hips = c.slotToBone[HIPS];
  ASSERT_GE(hips, 0);
  // The bake is started once, then each frame is posed, altered and recorded in that order;
  // recording takes what the character holds at that moment, so the edits must come before it.
  GlbBake bake = startGlbBake(c, range(10, 15));
  for (long long f = 10; f <= 15; ++f) {
    poseSource(rig, f, false);
    retarget(c, rig, NO_ADJUST);
    SceneNode& n = c.scene->nodes[c.bones[static_cast<std::size_t>(hips)].obj];
    // The shift must not add up over the frames: the check below expects exactly 0.5 above the
    // retargeted height at each sample, which holds because the retarget sets the hips afresh.
    n.translation.y += 0.5;
    // Negating on frames 11, 13 and 15 leaves the rotation itself unchanged but puts neighbouring
    // raw quaternions in opposite hemispheres.
    if (f % 2) n.rotation = -n.rotation;
    recordGlbFrame(bake);
  }
  const GlbChunks file = parseGLBChunks(finishGlbBake(bake));

  Character check = standardFigure();
  bindCharacter(check, &rig);
  const std::vector<float> t = channelSamples(file, hips, "translation");
  const std::vector<float> q = channelSamples(file, hips, "rotation");
  for (std::size_t k = 0; k < 6; ++k) {
    poseSource(rig, 10 + static_cast<long long>(k), false);
    retarget(check, rig, NO_ADJUST);
    const std::vector<double> want = localPose(check, static_cast<std::size_t>(hips));
    EXPECT_NEAR(t[k * 3 + 1], want[1] + 0.5, 1e-5);
    if (k > 0) {
      double dot = 0;
      // A positive dot product between neighbours keeps interpolation on the short way round; a
      // flip left in the samples would make it negative.
      for (int i = 0; i < 4; ++i) dot += q[(k - 1) * 4 + i] * q[k * 4 + i];
      EXPECT_GT(dot, 0) << "sample " << k;
    }
  }
}

// On the viewport's stage (foot plant, floor guard on the ground curve, sole pin), every baked
// frame is the frame the viewport shows.
TEST(GlbExport, WithTheViewportsStepsEachBakedFrameIsTheShownFrame) {
  SourceRig rig = walkRig();
  auto stageFor = [&rig](Character& c) { return floorStage(rig, c); };
  // Without contacts in the take there would be no plants for the foot steps to act on, and the
  // comparison would prove little.
  ASSERT_TRUE(takeContacts(*rig.clip, nullptr));
  Character c = vire();
  bindCharacter(c, &rig);
  const GlbChunks file = parseGLBChunks(exportGLB(stageFor(c), range(60, 140)));

  Character shown = vire();
  bindCharacter(shown, &rig);
  FrameStage view = stageFor(shown);
  // Both ends, a neighbour and a middle frame. The view jumps between them while the export covers
  // the whole range, so a shown frame must not depend on which one was shown before.
  for (long long f : {60LL, 61LL, 100LL, 140LL}) {
    refreshFrame(view, f);
    // Samples count from the first exported frame: frame 100 is sample 40, with its translation at
    // floats 120 to 122.
    const auto k = static_cast<std::size_t>(f - 60);
    for (std::size_t bi = 0; bi < shown.bones.size(); ++bi) {
      const int node = shown.scene->nodes[shown.bones[bi].obj].glbNodeIdx;
      const std::vector<float> t = channelSamples(file, node, "translation");
      const std::vector<double> want = localPose(shown, bi);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(t[k * 3 + i], want[i], FLOAT_EPS * (1 + std::abs(want[i])))
            << shown.bones[bi].name << " frame " << f;
      }
    }
  }
  // The floor steps did move the body: the file is not just the retarget.
  Character plain = vire();
  bindCharacter(plain, &rig);
  poseSource(rig, 100, false);
  retarget(plain, rig, {});
  const int hips = plain.slotToBone[HIPS];
  const int hipsNode =
      plain.scene->nodes[plain.bones[static_cast<std::size_t>(hips)].obj].glbNodeIdx;
  const std::vector<float> t = channelSamples(file, hipsNode, "translation");
  const double y = localPose(plain, static_cast<std::size_t>(hips))[1];
  EXPECT_GT(std::abs(t[40 * 3 + 1] - y), 1e-4);
}

// A GLB whose animated node is given by a matrix, which holds an animation of its own and whose
// face mesh carries morph targets: Vire's file with those changes.
std::vector<std::uint8_t> vireVariant(int matrixNode) {
  GlbChunks chunks = parseGLBChunks(vireBytes());
  ordered_json& node = chunks.json["nodes"][static_cast<std::size_t>(matrixNode)];
  // The translation is read before it is erased, to be put into the matrix; glTF does not allow a
  // node to have both a matrix and separate translation, rotation or scale.
  const std::vector<double> t = node.value("translation", std::vector<double>{0, 0, 0});
  node.erase("translation");
  node.erase("rotation");
  node.erase("scale");
  // Turned a quarter about Y, scaled by 2 and moved.
  node["matrix"] = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, t[0], t[1], t[2], 1};
  // Replaces the animation list with one animation named "own", which the export has to drop in
  // favour of its own.
  chunks.json["animations"] = ordered_json::array(
      {{{"name", "own"},
        {"samplers", ordered_json::array({{{"input", 0}, {"output", 0}}})},
        {"channels",
         ordered_json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}}})}}});
  return packGLB(chunks.json, *chunks.bin);
}

// Returns -1 when no node has that name; nodes without a name are passed over.
int faceNode(const GlbChunks& file) {
  for (std::size_t i = 0; i < file.json["nodes"].size(); ++i) {
    if (file.json["nodes"][i].value("name", "") == "Face.baked") return static_cast<int>(i);
  }
  return -1;
}

TEST(GlbExport, MatrixNodesBecomeTrsOwnAnimationsGoAndFaceTracksAreAdded) {
  Character probe = vire();
  // The index is taken from the unchanged file and stays valid in the variant, which edits nodes
  // in place without moving them.
  const int spine = probe.scene->nodes[probe.bones[1].obj].glbNodeIdx;
  const std::vector<std::uint8_t> source = vireVariant(spine);
  const int face = faceNode(parseGLBChunks(source));
  ASSERT_GE(face, 0);

  SourceRig rig = walkRig();
  Character c = vire(source);
  bindCharacter(c, &rig);
  GlbExportOptions o = range(0, 2);
  // Three frames of 12 weights each. The 36 values all differ, so a swapped or shifted weight
  // would show in the exact comparison below.
  std::vector<float> weights(3 * 12);
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<float>(i) / 36;
  o.faceTracks = {{face, weights}};
  const GlbChunks file = parseGLBChunks(exportGLB(plainStage(rig, c), o));

  const ordered_json& node = file.json["nodes"][static_cast<std::size_t>(spine)];
  EXPECT_FALSE(node.contains("matrix"));
  const std::vector<double> s = node["scale"];
  const std::vector<double> q = node["rotation"];
  EXPECT_NEAR(s[0], 2, 1e-9);
  EXPECT_NEAR(s[1], 2, 1e-9);
  EXPECT_NEAR(s[2], 2, 1e-9);
  // A quarter turn about Y has a y component of sin 45° = √0.5 in size; the absolute value allows
  // for either sign of the quaternion. The scale of 2 is the length of each matrix column.
  EXPECT_NEAR(std::abs(q[1]), std::sqrt(0.5), 1e-9);
  ASSERT_EQ(file.json["animations"].size(), 1u);
  EXPECT_EQ(file.json["animations"][0]["name"], "walk");
  EXPECT_EQ(channelSamples(file, face, "weights"), weights);

  // The skeleton-only file has no face tracks and needs none to fit.
  o.skeletonOnly = true;
  // Three values on node 0 would not pass as a track in the full file, so a successful export
  // shows that the skeleton-only path ignores the tracks.
  o.faceTracks = {{0, {1, 2, 3}}};
  const GlbChunks skeleton = parseGLBChunks(exportGLB(plainStage(rig, c), o));
  EXPECT_EQ(skeleton.json["nodes"].size(), c.bones.size() + 1);
  EXPECT_FALSE(skeleton.json.contains("materials"));
}

TEST(GlbExport, AFaceTrackThatDoesNotFitItsMeshIsRefused) {
  SourceRig rig = walkRig();
  Character c = vire();
  bindCharacter(c, &rig);
  const int face = faceNode(*c.scene->sourceGlb);
  struct Case {
    const char* what;
    int node;
    std::size_t values;
  };
  // Two frames of 12 weights need 24 values. Each case breaks one thing: the count, a node without
  // a mesh, an index past the end, and a negative index, whose empty list must not let it through.
  for (const Case& k : {Case{"one value short", face, 2 * 12 - 1}, Case{"no mesh", 0, 2 * 12},
                        Case{"no such node", 9999, 2 * 12}, Case{"negative node", -1, 0}}) {
    GlbExportOptions o = range(0, 1);
    o.faceTracks = {{k.node, std::vector<float>(k.values, 0.5f)}};
    try {
      exportGLB(plainStage(rig, c), o);
      // Reached only if the export returns. An exception of another type is not caught here and
      // fails the test through the framework.
      ADD_FAILURE() << k.what << ": not refused";
    } catch (const GlbExportError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Invalid facial animation for mesh node " + std::to_string(k.node))
          << k.what;
    }
  }
}

TEST(GlbExport, AForcedTposeWritesTheAuthoredRestInTheMinimalFile) {
  SourceRig rig = walkRig();
  Character c = vire();
  // The test needs a character whose rest was changed to a T-pose and which still keeps the
  // authored one; otherwise there would be no two rests to tell apart.
  ASSERT_TRUE(c.tpose);
  ASSERT_TRUE(c._authored);
  bindCharacter(c, &rig);
  GlbExportOptions o = range(0, 0);
  o.skeletonOnly = true;
  const GlbChunks file = parseGLBChunks(exportGLB(plainStage(rig, c), o));
  std::size_t differing = 0;
  for (std::size_t bi = 0; bi < c.bones.size(); ++bi) {
    const Quat authored = (*c._authored)[bi].q;
    const std::vector<double> q = file.json["nodes"][bi]["rotation"];
    EXPECT_NEAR(q[0], authored.x, 1e-12) << c.bones[bi].name;
    EXPECT_NEAR(q[3], authored.w, 1e-12) << c.bones[bi].name;
    // Counts bones whose authored rotation differs from the rest now in use. With none, writing
    // either rest would pass the checks above.
    if (glm::length(authored - c.bones[bi].localRestQ) > 1e-6) ++differing;
  }
  // The T-pose did move bones, so the check above tells the two rests apart.
  EXPECT_GT(differing, 0u);
}

}  // namespace
}  // namespace takeforge
