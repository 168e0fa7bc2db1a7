/*
 * Builds triangle meshes from cross-sections and gives them outward normals and joint blends. limb
 * and ellipsoid describe their shape as sections and pass them to sweep, which turns sections into
 * rings, joins these through rings, then settles winding and normals with finishClosed and binds
 * with bindAll. rings and patch fill in positions and indices only, so parts made with them
 * directly still need a finishing call and bindAll.
 */
#include "surfaces.h"

#include <glm/geometric.hpp>

namespace gen_characters {

namespace {

// t is the position of the triangle's first corner in idx, not a triangle number. The result is
// left unnormalised: its length is twice the area, which gives computeNormals its weighting.
Vec3 triangleNormal(const Part& p, std::size_t t) {
  const Vec3& a = p.pos[p.idx[t]];
  return glm::cross(p.pos[p.idx[t + 1]] - a, p.pos[p.idx[t + 2]] - a);
}

// Swapping two corners reverses the winding. Normals are not touched, so this has to happen before
// computeNormals.
void flip(Part& p) {
  for (std::size_t t = 0; t < p.idx.size(); t += 3) std::swap(p.idx[t + 1], p.idx[t + 2]);
}

// Area-weighted vertex normals.
void computeNormals(Part& p) {
  p.nrm.assign(p.pos.size(), Vec3(0.0));
  for (std::size_t t = 0; t < p.idx.size(); t += 3) {
    const Vec3 n = triangleNormal(p, t);
    for (int k = 0; k < 3; ++k) p.nrm[p.idx[t + k]] += n;
  }
  for (Vec3& n : p.nrm) {
    const double len = glm::length(n);
    // A vertex without triangles, or whose normals cancel out, gets +Y, so later normalising never
    // divides by zero.
    n = len > 0 ? n / len : Vec3(0, 1, 0);
  }
}

}  // namespace

void appendPart(Part& to, const Part& p) {
  // Taken before the insert, so the part's index 0 lands on its first new vertex: 100 existing
  // vertices turn its index 5 into 105.
  const auto base = static_cast<std::uint32_t>(to.pos.size());
  to.pos.insert(to.pos.end(), p.pos.begin(), p.pos.end());
  to.nrm.insert(to.nrm.end(), p.nrm.begin(), p.nrm.end());
  to.blend.insert(to.blend.end(), p.blend.begin(), p.blend.end());
  for (std::uint32_t i : p.idx) to.idx.push_back(base + i);
}

Part rings(const std::vector<std::vector<Vec3>>& ringList, const Vec3* startPole,
           const Vec3* endPole) {
  Part part;
  // ringList must not be empty, and its rings must all have the same number of points.
  const std::size_t n = ringList.front().size();
  auto at = [&](std::size_t r, std::size_t j) {
    // The start pole, if given, is vertex 0 and pushes the rings up by one. The modulo closes each
    // ring: with a pole and n = 32, at(1, 32) is 1 + 32 + 0 = 33, the first point of ring 1.
    return static_cast<std::uint32_t>((startPole ? 1 : 0) + r * n + j % n);
  };
  if (startPole) part.pos.push_back(*startPole);
  for (const auto& ring : ringList) part.pos.insert(part.pos.end(), ring.begin(), ring.end());
  if (endPole) part.pos.push_back(*endPole);
  if (startPole) {
    // The corner order here runs against the ring so that it agrees with the quads below. Winding
    // must be uniform across the mesh, since finishClosed flips all triangles or none.
    for (std::size_t j = 0; j < n; ++j)
      part.idx.insert(part.idx.end(), {0, at(0, j + 1), at(0, j)});
  }
  for (std::size_t r = 0; r + 1 < ringList.size(); ++r) {
    for (std::size_t j = 0; j < n; ++j) {
      part.idx.insert(part.idx.end(), {at(r, j), at(r, j + 1), at(r + 1, j + 1)});
      part.idx.insert(part.idx.end(), {at(r, j), at(r + 1, j + 1), at(r + 1, j)});
    }
  }
  if (endPole) {
    const auto last = static_cast<std::uint32_t>(part.pos.size() - 1);
    const std::size_t r = ringList.size() - 1;
    for (std::size_t j = 0; j < n; ++j)
      part.idx.insert(part.idx.end(), {at(r, j), at(r, j + 1), last});
  }
  return part;
}

Part patch(const std::vector<std::vector<Vec3>>& rows) {
  Part part;
  const std::size_t n = rows.front().size();
  for (const auto& row : rows) part.pos.insert(part.pos.end(), row.begin(), row.end());
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    // Stops one column early because rows do not wrap. With n = 3, the cell at r = 0, j = 1 has
    // corners a = 1, b = 2, c = 5 and d = 4.
    for (std::size_t j = 0; j + 1 < n; ++j) {
      const auto a = static_cast<std::uint32_t>(r * n + j);
      const auto b = a + 1;
      const auto c = static_cast<std::uint32_t>(b + n);
      const auto d = static_cast<std::uint32_t>(a + n);
      part.idx.insert(part.idx.end(), {a, b, c, a, c, d});
    }
  }
  return part;
}

void finishClosed(Part& p) {
  double volume = 0;
  for (std::size_t t = 0; t < p.idx.size(); t += 3) {
    // Sums six times the signed volume of the tetrahedra between the origin and each triangle. On
    // a closed mesh the total does not depend on where the origin lies, and it is negative when
    // the triangles face inwards.
    volume += glm::dot(p.pos[p.idx[t]], glm::cross(p.pos[p.idx[t + 1]], p.pos[p.idx[t + 2]]));
  }
  if (volume < 0) flip(p);
  computeNormals(p);
}

void finishOpen(Part& p, const Vec3& outward) {
  // An open sheet encloses no volume, so the area-weighted facing decides instead. Only the
  // direction of outward matters, and a sum of exactly 0 leaves the winding alone.
  double facing = 0;
  for (std::size_t t = 0; t < p.idx.size(); t += 3)
    facing += glm::dot(triangleNormal(p, t), outward);
  if (facing < 0) flip(p);
  computeNormals(p);
}

void bindAll(Part& p, const std::function<Blend(const Vec3&)>& weigh) {
  p.blend.clear();
  for (const Vec3& v : p.pos) p.blend.push_back(weigh(v));
}

Frame frameAlong(const Vec3& origin, const Vec3& axis, const Vec3& up) {
  // up must not be parallel to axis, and axis must be a unit vector for n2 to be one as well. n2
  // comes out as the part of up that is perpendicular to the axis.
  const Vec3 n1 = glm::normalize(glm::cross(up, axis));
  return {origin, axis, n1, glm::cross(axis, n1)};
}

Part sweep(const Frame& f, const std::vector<Section>& sections, int around, double exponent,
           const std::function<Blend(const Vec3&)>& weigh) {
  // Polar form, so that points spread evenly round flat-sided sections too.
  auto point = [&](const Section& sec, double ang) {
    const double c = std::cos(ang), sn = std::sin(ang);
    // Distance to the superellipse in this direction; a zero half-width would divide by zero, so
    // it collapses to the axis. Exponent 2 gives an ellipse and larger ones fill the corners: with
    // both half-widths 1, the radius at 45 degrees is 1 for exponent 2 and about 1.19 for 4.
    const double r = sec.a == 0 || sec.b == 0
                         ? 0
                         : std::pow(std::pow(std::fabs(c / sec.a), exponent) +
                                        std::pow(std::fabs(sn / sec.b), exponent),
                                    -1 / exponent);
    // sec.off is added in world axes, not along n1 and n2.
    return f.origin + sec.s * f.axis + sec.off + r * c * f.n1 + r * sn * f.n2;
  };

  std::vector<std::vector<Vec3>> ringList;
  // The first and last sections become the poles, not rings, so they need zero half-widths, and at
  // least one section must lie between them.
  for (std::size_t i = 1; i + 1 < sections.size(); ++i) {
    std::vector<Vec3> ring;
    for (int j = 0; j < around; ++j) ring.push_back(point(sections[i], 2 * PI * j / around));
    ringList.push_back(std::move(ring));
  }
  const Vec3 p0 = point(sections.front(), 0);
  const Vec3 p1 = point(sections.back(), 0);
  Part part = rings(ringList, &p0, &p1);
  finishClosed(part);
  bindAll(part, weigh);
  return part;
}

std::vector<Section> rounded(double s0, double s1, double cap0, double cap1, int bodyRings,
                             int capRings, const std::function<Section(double)>& shape) {
  std::vector<Section> out;
  // shape is only asked about the stretch between the caps, and each cap scales down the section
  // at its inner edge.
  const Section first = shape(s0 + cap0);
  const Section last = shape(s1 - cap1);
  out.push_back({s0, 0, 0, first.off});
  // The cap follows a quarter ellipse and stops before phi reaches PI / 2, because the body loop
  // adds the full section. With capRings = 4, k = 2 gives about 0.71 of the width at 0.29 of the
  // cap's depth.
  for (int k = 1; k < capRings; ++k) {
    const double phi = (PI / 2) * k / capRings;
    out.push_back({s0 + cap0 * (1 - std::cos(phi)), first.a * std::sin(phi),
                   first.b * std::sin(phi), first.off});
  }
  // bodyRings must be at least 1, and it yields bodyRings + 1 sections. With 8 body rings and 4
  // cap rings the whole list has 1 + 3 + 9 + 3 + 1 = 17 entries.
  for (int k = 0; k <= bodyRings; ++k) {
    Section sec = shape(lerp(s0 + cap0, s1 - cap1, double(k) / bodyRings));
    out.push_back(sec);
  }
  for (int k = capRings - 1; k >= 1; --k) {
    const double phi = (PI / 2) * k / capRings;
    out.push_back({s1 - cap1 * (1 - std::cos(phi)), last.a * std::sin(phi), last.b * std::sin(phi),
                   last.off});
  }
  out.push_back({s1, 0, 0, last.off});
  return out;
}

Part limb(const Vec3& a, const Vec3& b, const Vec3& up, const Curve& radius, double flatten,
          int around, int bodyRings, int capRings, double cap0, double cap1,
          const std::function<Blend(const Vec3&)>& weigh) {
  // a and b must differ, since the axis is divided by this length. The caps lie inside it, so the
  // surface ends exactly at a and b.
  const double length = glm::length(b - a);
  const Frame f = frameAlong(a, (b - a) / length, up);
  auto shape = [&](double s) {
    // The radius curve runs over fractions of the length, 0 at a and 1 at b.
    const double r = radius(s / length);
    return Section{s, r, r * flatten};
  };
  return sweep(f, rounded(0, length, cap0, cap1, bodyRings, capRings, shape), around, 2, weigh);
}

Part ellipsoid(const Vec3& centre, const Vec3& radii, int around, int rows,
               const std::function<Blend(const Vec3&)>& weigh) {
  // The origin is the bottom pole, so section distances run from 0 up to 2 * radii.y.
  const Frame f{centre - Vec3(0, radii.y, 0), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  std::vector<Section> sections;
  for (int k = 0; k <= rows; ++k) {
    const double phi = PI * k / rows;
    const double s = k == 0 || k == rows ? 0 : std::sin(phi);
    sections.push_back({radii.y * (1 - std::cos(phi)), radii.x * s, radii.z * s});
  }
  return sweep(f, sections, around, 2, weigh);
}

}  // namespace gen_characters
