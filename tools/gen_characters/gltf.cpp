/*
 * Turns modelled geometry, joints and materials into glTF arrays and JSON. writePrim carries most
 * of the work: it rounds positions, renormalises normals, lets the small helpers hand each array
 * to the GlbWriter, and keeps the accessor numbers they return in the primitive's JSON. The writer
 * is the state shared between calls, so the order of the calls is also the order in which the
 * arrays reach it.
 */
#include "gltf.h"

#include <array>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

namespace gen_characters {

namespace {

double srgbToLinear(double c) {
  // Near black the sRGB curve is a straight line and above that a power; both pieces give about
  // 0.00313 at 0.04045, so there is no visible step.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Floats of VEC3 items; positions carry their bounds.
int vec3(GlbWriter& glb, const std::vector<Vec3>& items, bool bounds) {
  std::vector<float> values;
  for (const Vec3& v : items) {
    for (int c = 0; c < 3; ++c) values.push_back(static_cast<float>(v[c]));
  }
  return glb.accessor(values, "VEC3", {.bounds = bounds});
}

int indices(GlbWriter& glb, const std::vector<std::uint32_t>& idx, std::size_t vertexCount) {
  // With 65535 vertices the highest index is 65534, so the 16-bit form never holds 65535, which
  // glTF reserves as the primitive restart value.
  if (vertexCount <= 0xffff) {
    return glb.accessor(std::vector<std::uint16_t>(idx.begin(), idx.end()), "SCALAR");
  }
  return glb.accessor(idx, "SCALAR");
}

// JOINTS_0 and WEIGHTS_0 of two-joint blends; unused entries are joint 0 with weight 0.
std::array<int, 2> skinning(GlbWriter& glb, const std::vector<Blend>& blends) {
  std::vector<std::uint8_t> joints;
  std::vector<float> weights;
  for (const Blend& b : blends) {
    // Joint numbers are stored as single bytes, so anything outside 0 to 255 would wrap silently
    // to another joint.
    if (b.a < 0 || b.b < 0 || b.a > 255 || b.b > 255) throw std::logic_error("joint index");
    // Shares that round to nothing are dropped so that no joint is listed with weight 0.
    const double t = b.a == b.b || b.t < 1e-3 ? 0 : b.t > 1 - 1e-3 ? 1 : b.t;
    if (t == 0 || t == 1) {
      joints.insert(joints.end(), {static_cast<std::uint8_t>(t == 0 ? b.a : b.b), 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    } else {
      // b.t is the share of joint b. Taking the first weight as 1 minus the rounded float keeps
      // the pair summing to 1: t = 0.25 gives 0.75 and 0.25.
      const auto second = static_cast<float>(t);
      joints.insert(joints.end(),
                    {static_cast<std::uint8_t>(b.a), static_cast<std::uint8_t>(b.b), 0, 0});
      weights.insert(weights.end(), {1.0f - second, second, 0, 0});
    }
  }
  // A braced list is evaluated left to right, so joints are written before weights on every
  // compiler.
  return {glb.accessor(joints, "VEC4"), glb.accessor(weights, "VEC4")};
}

ojson vec3Json(const Vec3& v) { return {v.x, v.y, v.z}; }

ojson materialJson(const Material& m) {
  return {{"name", m.name},
          {"pbrMetallicRoughness",
           {{"baseColorFactor", {m.color.r, m.color.g, m.color.b, 1.0}},
            {"metallicFactor", 0.0},
            {"roughnessFactor", m.roughness}}}};
}

}  // namespace

glm::dvec3 fromSrgb(std::uint32_t hex) {
  // 0xFF8000 splits into 1, 128/255 and 0, which become about 1, 0.216 and 0.
  return {srgbToLinear(((hex >> 16) & 0xff) / 255.0), srgbToLinear(((hex >> 8) & 0xff) / 255.0),
          srgbToLinear((hex & 0xff) / 255.0)};
}

int matrices(GlbWriter& glb, const std::vector<glm::dmat4>& ms) {
  std::vector<float> values;
  for (const glm::dmat4& m : ms) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        // glm indexes by column first, and glTF also stores matrices column by column, so the
        // values go out without a transpose.
        values.push_back(r == 3 ? (c == 3 ? 1.0f : 0.0f) : static_cast<float>(m[c][r]));
      }
    }
  }
  return glb.accessor(values, "MAT4");
}

ojson writePrim(GlbWriter& glb, const Prim& p) {
  std::vector<Vec3> pos, nrm;
  for (const Vec3& v : p.pos) pos.push_back(quantize(v));
  for (const Vec3& n : p.nrm) nrm.push_back(glm::normalize(n));
  ojson attributes = ojson::object();
  attributes["POSITION"] = vec3(glb, pos, true);
  attributes["NORMAL"] = vec3(glb, nrm, false);
  const auto [joints, weights] = skinning(glb, p.blend);
  attributes["JOINTS_0"] = joints;
  attributes["WEIGHTS_0"] = weights;
  ojson prim = {{"attributes", attributes},
                {"indices", indices(glb, p.idx, p.pos.size())},
                {"material", p.material}};
  if (!p.morphs.empty()) {
    ojson targets = ojson::array();
    // Accessor number of the shared zero block; -1 until the first empty target needs one.
    int zero = -1;
    for (const std::vector<Vec3>& m : p.morphs) {
      if (m.empty()) {
        if (zero < 0) zero = vec3(glb, std::vector<Vec3>(p.pos.size(), Vec3(0.0)), true);
        targets.push_back({{"POSITION", zero}});
      } else {
        std::vector<Vec3> delta;
        // A non-empty target needs one delta for each vertex of the primitive, in the same order
        // as the positions.
        for (std::size_t i = 0; i < m.size(); ++i) delta.push_back(quantize(m[i]));
        targets.push_back({{"POSITION", vec3(glb, delta, true)}});
      }
    }
    prim["targets"] = targets;
  }
  return prim;
}

ojson materialsJson(const std::vector<Material>& materials) {
  ojson list = ojson::array();
  for (const Material& m : materials) list.push_back(materialJson(m));
  return list;
}

ojson jointNode(const std::vector<Joint>& joints, int i, const std::vector<int>& nodeOf) {
  const Joint& j = joints[i];
  ojson node = {{"name", j.name}};
  if (!j.children.empty()) {
    ojson kids = ojson::array();
    for (int c : j.children) kids.push_back(nodeOf[c]);
    node["children"] = kids;
  }
  if (j.offset != Vec3(0.0)) node["translation"] = vec3Json(j.offset);
  // Zero offsets and identity rotations are left out because glTF assumes them by default.
  if (j.rotation != Quat(1, 0, 0, 0)) {
    const Quat q = glm::normalize(j.rotation);
    // glTF wants the scalar part last, while the Quat constructor takes it first.
    node["rotation"] = {q.x, q.y, q.z, q.w};
  }
  return node;
}

}  // namespace gen_characters
