/*
 * Assembles the VRM 0.x JSON from the rig, the joint-to-node table and the material list.
 * References in it are plain indices, so they hold only while the rest of the file keeps the same
 * order: nodes through nodeOf, morph targets through the Morph enum, and meshes by number. nodeOf
 * must cover every joint in the humanoid list as well as Head.
 */
#include "vire_vrm.h"

#include <utility>

#include "vire_face.h"

namespace gen_characters {

ojson vrmExtension(const VireRig& rig, const std::vector<int>& nodeOf,
                   const std::vector<Material>& materials) {
  const Skeleton& sk = rig.sk;
  ojson humanBones = ojson::array();
  for (const auto& [bone, joint] : rig.humanoid) {
    humanBones.push_back({{"bone", bone}, {"node", nodeOf[joint]}, {"useDefaultValues", true}});
  }
  auto morph = [](Morph m) { return static_cast<int>(m); };
  // Builds one expression. Each bind pairs a morph target index on mesh 0 with a weight, which VRM
  // 0.x counts from 0 to 100 and not from 0 to 1. The face's targets must therefore be on mesh 0,
  // in Morph order.
  auto group = [](const char* name, const char* preset, std::vector<std::pair<int, int>> binds) {
    ojson list = ojson::array();
    for (auto [index, weight] : binds)
      list.push_back({{"mesh", 0}, {"index", index}, {"weight", weight}});
    return ojson{{"name", name},
                 {"presetName", preset},
                 {"binds", list},
                 {"materialValues", ojson::array()},
                 {"isBinary", false}};
  };
  // Applications find expressions by the lower-case preset name. Neutral binds nothing, so it
  // leaves the face at rest. Joy and Fun share the smile, but Joy uses it in full and adds a 40
  // percent squint, while Fun stops at 70.
  ojson blendShapeGroups = {
      group("Neutral", "neutral", {}),
      group("A", "a", {{morph(JAW_OPEN), 100}}),
      group("Blink", "blink", {{morph(BLINK_L), 100}, {morph(BLINK_R), 100}}),
      group("Blink_L", "blink_l", {{morph(BLINK_L), 100}}),
      group("Blink_R", "blink_r", {{morph(BLINK_R), 100}}),
      group("Joy", "joy",
            {{morph(SMILE_L), 100},
             {morph(SMILE_R), 100},
             {morph(SQUINT_L), 40},
             {morph(SQUINT_R), 40}}),
      group("Angry", "angry", {{morph(BROW_DOWN_L), 100}, {morph(BROW_DOWN_R), 100}}),
      group("Sorrow", "sorrow", {{morph(BROW_INNER_UP), 100}}),
      group("Fun", "fun", {{morph(SMILE_L), 70}, {morph(SMILE_R), 70}}),
  };
  // Two curve keys of four numbers each: time, value, in tangent, out tangent. They run from (0,
  // 0) to (1, 1) with slope 1, so the response is linear.
  const ojson lookCurve = {0, 0, 0, 1, 1, 1, 1, 0};
  ojson annotations = ojson::array();
  // The mesh count is fixed here, so the file must hold meshes 0 to 2. Auto leaves it to the
  // viewer to hide what belongs to the head in first person.
  for (int m = 0; m < 3; ++m) annotations.push_back({{"mesh", m}, {"firstPersonFlag", "Auto"}});
  ojson vrm;
  vrm["exporterVersion"] = "Takeforge gen_characters";
  vrm["specVersion"] = "0.0";
  // The "Ussage" spelling is the VRM 0.x schema's own; corrected keys would not be recognised.
  vrm["meta"] = {{"title", "Vire"},
                 {"version", "1.0"},
                 {"author", "Takeforge"},
                 {"contactInformation", ""},
                 {"reference", ""},
                 {"allowedUserName", "Everyone"},
                 {"violentUssageName", "Disallow"},
                 {"sexualUssageName", "Disallow"},
                 {"commercialUssageName", "Allow"},
                 {"otherPermissionUrl", ""},
                 {"licenseName", "Other"},
                 {"otherLicenseUrl", ""}};
  vrm["humanoid"] = {
      {"humanBones", humanBones}, {"armStretch", 0.05},   {"legStretch", 0.05},
      {"upperArmTwist", 0.5},     {"lowerArmTwist", 0.5}, {"upperLegTwist", 0.5},
      {"lowerLegTwist", 0.5},     {"feetSpacing", 0},     {"hasTranslationDoF", false}};
  // Each look-at range maps up to xRange degrees of gaze onto yRange degrees of eye rotation. With
  // the linear curve, a gaze 45 degrees to the side turns the outward-looking eye 6 degrees and
  // the inward-looking one 4.
  vrm["firstPerson"] = {
      {"firstPersonBone", nodeOf[sk.find("Head")]},
      {"firstPersonBoneOffset", {{"x", 0}, {"y", 0.06}, {"z", 0}}},
      {"meshAnnotations", annotations},
      {"lookAtTypeName", "Bone"},
      {"lookAtHorizontalInner", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 8}}},
      {"lookAtHorizontalOuter", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 12}}},
      {"lookAtVerticalDown", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 10}}},
      {"lookAtVerticalUp", {{"curve", lookCurve}, {"xRange", 90}, {"yRange", 10}}}};
  vrm["blendShapeMaster"] = {{"blendShapeGroups", blendShapeGroups}};
  // Both lists are empty, so nothing swings by spring bones.
  vrm["secondaryAnimation"] = {{"boneGroups", ojson::array()}, {"colliderGroups", ojson::array()}};
  ojson materialProperties = ojson::array();
  // One entry per material, in the order of the list passed in, since VRM 0.x pairs these with the
  // glTF materials by index. VRM_USE_GLTFSHADER defers to the glTF material itself, which is why
  // the property maps stay empty.
  for (const Material& m : materials) {
    materialProperties.push_back({{"name", m.name},
                                  {"shader", "VRM_USE_GLTFSHADER"},
                                  {"renderQueue", 2000},
                                  {"floatProperties", ojson::object()},
                                  {"vectorProperties", ojson::object()},
                                  {"textureProperties", ojson::object()},
                                  {"keywordMap", ojson::object()},
                                  {"tagMap", ojson::object()}});
  }
  vrm["materialProperties"] = materialProperties;
  return vrm;
}

}  // namespace gen_characters
