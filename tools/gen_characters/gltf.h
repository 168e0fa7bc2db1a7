// The glTF side of a character: materials, skinned primitives written as accessors, inverse
// bind matrices, and joints as nodes.
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "glb_writer.h"
#include "skeleton.h"
#include "surfaces.h"

namespace gen_characters {

using ojson = nlohmann::ordered_json;
using takeforge::GlbWriter;

struct Material {
  std::string name;
  glm::dvec3 color;  // linear
  double roughness;
};

// An sRGB colour given as 0xRRGGBB, in linear terms.
glm::dvec3 fromSrgb(std::uint32_t hex);

// One skinned primitive: the parts that share a material, and morph deltas per target.
struct Prim {
  int material = 0;
  std::vector<Vec3> pos;
  std::vector<Vec3> nrm;
  std::vector<Blend> blend;
  std::vector<std::uint32_t> idx;
  std::vector<std::vector<Vec3>> morphs;  // per target; empty where the target moves nothing

  void add(const Part& p) {
    if (p.blend.size() != p.pos.size() || p.nrm.size() != p.pos.size()) {
      throw std::logic_error("part without normals or weights");
    }
    const auto base = static_cast<std::uint32_t>(pos.size());
    pos.insert(pos.end(), p.pos.begin(), p.pos.end());
    nrm.insert(nrm.end(), p.nrm.begin(), p.nrm.end());
    blend.insert(blend.end(), p.blend.begin(), p.blend.end());
    for (std::uint32_t i : p.idx) idx.push_back(base + i);
  }
};

// The primitive as glTF JSON, writing its arrays. Targets that move nothing share one zero
// block per primitive.
ojson writePrim(GlbWriter& glb, const Prim& p);

// A MAT4 accessor of affine matrices, the bottom row written exactly as 0 0 0 1.
int matrices(GlbWriter& glb, const std::vector<glm::dmat4>& ms);

// The document's materials list.
ojson materialsJson(const std::vector<Material>& materials);

// glTF node JSON for a joint.
ojson jointNode(const std::vector<Joint>& joints, int i, const std::vector<int>& nodeOf);

}  // namespace gen_characters
