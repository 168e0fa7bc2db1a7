/*
 * Assembles the whole model as one binary glTF. The face, body and hair are built against the rig
 * while it still faces +Z; then their points and the rig's joints are turned together, and only
 * after that are the inverse binds, nodes and VRM data made from the rig. Blends carry skeleton
 * indexes until each mesh is written, when they become positions in that mesh's own joint list.
 * Nodes keep the skeleton's order, so a joint index serves as a node index too.
 */
#include "vire.h"

#include <algorithm>
#include <array>
#include <string>

#include "gltf.h"
#include "vire_body.h"
#include "vire_face.h"
#include "vire_hair.h"
#include "vire_materials.h"
#include "vire_rig.h"
#include "vire_vrm.h"

namespace gen_characters {

namespace {

// Negating two axes is a rotation, not a mirror, so triangle winding holds and indexes stay as
// they are. It has no shift, so it suits normals and morph deltas as well as points.
Vec3 turned(const Vec3& v) { return {-v.x, v.y, -v.z}; }

}  // namespace

std::vector<std::uint8_t> vireGlb() {
  VireRig rig = vireRig();
  const Skeleton& sk = rig.sk;

  std::vector<Prim> face = vireFacePrims(rig);
  std::vector<Prim> body = vireBody(rig);
  const std::array<int, 5> bodyMaterial = {SKIN, SHIRT, PANTS, SHOES, SOLES};
  for (std::size_t i = 0; i < body.size(); ++i) body[i].material = bodyMaterial[i];
  std::vector<Prim> hair(1);
  hair[0].material = HAIR;
  hair[0].add(vireHair(rig));

  // Half a turn about Y: VRM 0.x faces -Z with its left at -X.
  for (std::vector<Prim>* prims : {&face, &body, &hair}) {
    for (Prim& p : *prims) {
      for (Vec3& v : p.pos) v = turned(v);
      for (Vec3& v : p.nrm) v = turned(v);
      for (auto& m : p.morphs) {
        for (Vec3& v : m) v = turned(v);
      }
    }
  }
  for (Joint& j : rig.sk.joints) {
    j.world = turned(j.world);
    j.offset = turned(j.offset);
  }

  // Skins: joints by skeleton index, then the primitives' blends re-indexed into them.
  auto skinOf = [&](const std::vector<Prim>& prims) {
    // Both joints of a blend are collected even when the second has no share, because the
    // re-indexing below looks up both.
    std::vector<int> joints;
    for (const Prim& p : prims) {
      for (const Blend& b : p.blend) {
        for (int j : {b.a, b.b}) {
          if (std::find(joints.begin(), joints.end(), j) == joints.end()) joints.push_back(j);
        }
      }
    }
    std::sort(joints.begin(), joints.end());
    return joints;
  };
  std::vector<int> bodyJoints;
  // The body's skin takes its joints by name, used or not. Joint 0, the eyes and HeadTop_End are
  // left out, so a body blend naming one of them throws below.
  for (std::size_t i = 1; i < sk.joints.size(); ++i) {
    const std::string& n = sk.joints[i].name;
    if (n.find("Eye") == std::string::npos && n != "HeadTop_End")
      bodyJoints.push_back(static_cast<int>(i));
  }
  const std::vector<std::vector<int>> skinJoints = {skinOf(face), bodyJoints, skinOf(hair)};
  const std::array<const char*, 3> names = {"Face.baked", "Body.baked", "Hair001.baked"};
  const std::array<std::vector<Prim>*, 3> meshes = {&face, &body, &hair};

  GlbWriter glb;
  ojson meshList = ojson::array(), skins = ojson::array();
  for (int m = 0; m < 3; ++m) {
    const std::vector<int>& joints = skinJoints[m];
    ojson primitives = ojson::array();
    // A copy, so the lists themselves keep skeleton indexes. With skin joints {3, 7}, a blend on
    // joint 7 is written as 1.
    for (Prim p : *meshes[m]) {
      for (Blend& b : p.blend) {
        const auto ia = std::find(joints.begin(), joints.end(), b.a);
        const auto ib = std::find(joints.begin(), joints.end(), b.b);
        if (ia == joints.end() || ib == joints.end()) throw std::logic_error("joint outside skin");
        b.a = static_cast<int>(ia - joints.begin());
        b.b = static_cast<int>(ib - joints.begin());
      }
      ojson prim = writePrim(glb, p);
      if (m == 0) {
        prim["extras"] = {{"targetNames", VIRE_MORPHS}};
      }
      primitives.push_back(prim);
    }
    ojson mesh = {{"name", names[m]}, {"primitives", primitives}};
    if (m == 0) mesh["extras"] = {{"targetNames", VIRE_MORPHS}};
    meshList.push_back(mesh);
    std::vector<glm::dmat4> inverseBinds;
    ojson jointNodes = ojson::array();
    for (int j : joints) {
      // One matrix per joint in the same order as jointNodes, as glTF pairs them by position.
      inverseBinds.push_back(glm::inverse(worldMatrix(rig.sk.joints[j])));
      jointNodes.push_back(j);
    }
    skins.push_back({{"name", std::string(names[m]).substr(0, std::string(names[m]).find('.'))},
                     {"inverseBindMatrices", matrices(glb, inverseBinds)},
                     {"joints", jointNodes}});
  }

  // Nodes: the skeleton by joint index, then one carrier per mesh at the scene root.
  const std::size_t jointCount = rig.sk.joints.size();
  std::vector<int> nodeOf(jointCount);
  for (std::size_t i = 0; i < jointCount; ++i) nodeOf[i] = static_cast<int>(i);
  ojson nodes = ojson::array();
  for (std::size_t i = 0; i < jointCount; ++i)
    nodes.push_back(jointNode(rig.sk.joints, static_cast<int>(i), nodeOf));
  ojson sceneNodes = {0};
  for (int m = 0; m < 3; ++m) {
    // Read before the push, so it is the index the carrier is about to get: with N joints, N for
    // the face, then N + 1 and N + 2.
    sceneNodes.push_back(nodes.size());
    nodes.push_back({{"name", names[m]}, {"mesh", m}, {"skin", m}});
  }

  const std::vector<Material> materials = vireMaterials();

  ojson& doc = glb.doc;
  doc["asset"] = {{"version", "2.0"}, {"generator", "Takeforge gen_characters"}};
  doc["extensionsUsed"] = {"VRM"};
  doc["extensions"] = {{"VRM", vrmExtension(rig, nodeOf, materials)}};
  doc["scene"] = 0;
  doc["scenes"] = {{{"name", "Vire"}, {"nodes", sceneNodes}}};
  doc["nodes"] = nodes;
  doc["meshes"] = meshList;
  doc["skins"] = skins;
  doc["materials"] = materialsJson(materials);
  return glb.glb();
}

}  // namespace gen_characters
