/*
 * Shapes the whole face for a given expression, then derives the morph targets by building it once
 * at rest and once per morph and subtracting the points. That works only because no point count or
 * order depends on the expression, so point v is the same spot in each build. The eyes, brows,
 * blush and mouth are thin sheets laid over the head at small graded lifts. The order of the eight
 * parts is shared between the builder and the material table, and the two must change together.
 */
#include "vire_face.h"

#include <cmath>
#include <functional>
#include <glm/geometric.hpp>

#include "surfaces.h"
#include "vire_head.h"
#include "vire_materials.h"

namespace gen_characters {

namespace {

// Eye-local (u outward from the nose, v up) to face coordinates.
struct EyeShape {
  // Half-extents of an ellipse. At the centre top is 0.0195 and closed is -0.00546; at the corners
  // both are 0. The max keeps the root from a negative when u passes a corner.
  double w = 0.0165, h = 0.0195;
  double top(double u) const { return h * std::sqrt(std::max(0.0, 1 - sq(u / w))); }
  // The line a closed eye becomes: a shallow downward curve.
  double closed(double u) const { return -0.28 * h * std::max(0.0, 1 - sq(u / w)); }
  // Where an eye point goes as the lids close (blink) and the lower lid rises (squint).
  double lid(double u, double v, double blink, double squint) const {
    // The squint comes first so that a full blink lands on the closed line whatever the squint. At
    // u = 0 a full squint lifts the lowest point from -0.0195 to -0.00195 and leaves the top where
    // it is.
    v += squint * 0.45 * (top(u) - v);
    return v + blink * (closed(u) - v);
  }
};

std::vector<Part> vireFace(const VireRig& rig, const Expression& e) {
  const Skeleton& sk = rig.sk;
  std::vector<Part> parts(8);  // skin, white, iris, pupil, light, brow, mouth, blush
  const int head = sk.find("Head");
  auto onHead = [head](const Vec3&) { return rigid(head); };
  const Vec3 outward(0, 0, 1);

  // The head: a latitude-longitude grid of the surface; the chin drops as the jaw opens.
  {
    const int around = 56, rows = 40;
    const double mouthY = 1.446;
    std::vector<std::vector<Vec3>> ringList;
    // The poles are left out of the loop, as a ring there would shrink to a point; they are passed
    // as single points instead.
    for (int k = 1; k < rows; ++k) {
      const double el = -PI / 2 + PI * k / rows;
      std::vector<Vec3> ring;
      for (int j = 0; j < around; ++j) {
        const double az = 2 * PI * j / around;
        const Vec3 d(std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az));
        Vec3 p = headPoint(d);
        // Back to unscaled design heights, the units mouthY is in. The chin weight is a product of
        // three: below the mouth, facing forward and near the midline, so the jaw moves nothing
        // else on the head.
        const double yDesign = DESIGN_Y + (p.y - HEAD_CENTRE.y) / HEAD_SCALE;
        const double chin = smoothstep(mouthY - 0.009, mouthY - 0.036, yDesign) *
                            smoothstep(0.35, 0.75, d.z) *
                            (1 - smoothstep(0.02, 0.055, std::fabs(p.x) / HEAD_SCALE));
        p += e[JAW_OPEN] * chin * Vec3(0, -0.0055, 0.0012);
        ring.push_back(p);
      }
      ringList.push_back(std::move(ring));
    }
    const Vec3 bottom = headPoint({0, -1, 0}), top = headPoint({0, 1, 0});
    Part skin = rings(ringList, &bottom, &top);
    finishClosed(skin);
    bindAll(skin, onHead);
    parts[0] = std::move(skin);
    // A button nose.
    const Vec3 nose = onFace(0, 1.470, -0.002);
    Part n = ellipsoid(nose, {0.0085, 0.0068, 0.0072}, 16, 8, onHead);
    appendPart(parts[0], n);
  }

  // A filled oval on the face: centre pole and rings; `place` maps (unit disc x, y) to the
  // face and gives the lift off it.
  auto disc = [&](int around, int ringCount, const std::function<Vec3(double, double)>& place,
                  const std::function<Blend(const Vec3&)>& weigh) {
    std::vector<std::vector<Vec3>> ringList;
    for (int k = 1; k <= ringCount; ++k) {
      const double rho = double(k) / ringCount;
      std::vector<Vec3> ring;
      for (int j = 0; j < around; ++j) {
        const double a = 2 * PI * j / around;
        ring.push_back(place(rho * std::cos(a), rho * std::sin(a)));
      }
      ringList.push_back(std::move(ring));
    }
    const Vec3 centre = place(0, 0);
    Part part = rings(ringList, &centre, nullptr);
    finishOpen(part, outward);
    bindAll(part, weigh);
    return part;
  };

  const EyeShape eye;
  for (double sx : {1.0, -1.0}) {
    const bool left = sx > 0;
    const double blink = e[left ? BLINK_L : BLINK_R];
    const double squint = e[left ? SQUINT_L : SQUINT_R];
    const int eyeJoint = sk.find(left ? "LeftEye" : "RightEye");
    auto onEye = [eyeJoint](const Vec3&) { return rigid(eyeJoint); };
    // Eye-local point to the face, the lids applied.
    auto eyePoint = [&, sx](double u, double v, double lift) {
      const double lv = eye.lid(u, v, blink, squint);
      return onFace(sx * (EYE_LEFT.x + u), EYE_LEFT.y + lv, lift);
    };
    auto oval = [&](double cu, double cv, double w, double h, double lift, double dome) {
      // The numbers are copied because the returned lambda outlives this call. eyePoint still
      // refers to this pass's blink and squint, so the lambda must be used within the pass.
      return [=](double x, double y) {
        return eyePoint(cu + w * x, cv + h * y, lift + dome * (1 - x * x - y * y));
      };
    };
    // Lifts rise from white through iris and pupil to light, so each layer stays in front of the
    // last even when a blink flattens them all onto one line. The white follows the head and the
    // rest the eye joint, so a turning eye slides over its white.
    appendPart(parts[1], disc(32, 5, oval(0, 0, eye.w, eye.h, 0.0008, 0.0008), onHead));
    appendPart(parts[2], disc(28, 4, oval(0, -0.0015, 0.0108, 0.0138, 0.0024, 0.0008), onEye));
    appendPart(parts[3], disc(20, 3, oval(0, -0.0012, 0.0058, 0.0078, 0.0031, 0.0004), onEye));
    // eyePoint mirrors u by sx, so -sx cancels that and the light sits towards -X in both eyes.
    appendPart(parts[4],
               disc(12, 2, oval(-sx * 0.0045, 0.0058, 0.0032, 0.0032, 0.0036, 0.0), onEye));
    // Upper lash line along the top of the eye, heavier towards the outer corner; it slides
    // down to the closed line as the eye shuts.
    {
      std::vector<std::vector<Vec3>> rows(3);
      const int columns = 24;
      for (int c = 0; c <= columns; ++c) {
        const double theta = lerp(-0.14, PI + 0.04, double(c) / columns);
        const double thick = lerp(0.0036, 0.0013, double(c) / columns);
        const double cu = eye.w * std::cos(theta);
        const double cv = eye.h * std::sin(theta);
        const double uc = std::clamp(cu, -eye.w, eye.w);
        // At full blink the middle falls 0.0195 + 0.00546, from the top of the eye to the closed
        // line, while the corners stay put.
        const double drop = (blink + 0.1 * squint) * (eye.top(uc) - eye.closed(uc));
        const Vec3 n = glm::normalize(Vec3(std::cos(theta) / eye.w, std::sin(theta) / eye.h, 0));
        for (int r = 0; r < 3; ++r) {
          const double off = lerp(-0.0006, thick, r / 2.0);
          const double u = cu + off * n.x, v = cv + off * n.y - drop;
          rows[r].push_back(onFace(sx * (EYE_LEFT.x + u), EYE_LEFT.y + v, 0.0038));
        }
      }
      Part lash = patch(rows);
      finishOpen(lash, outward);
      bindAll(lash, onHead);
      appendPart(parts[5], lash);
    }
    // Brow: an arched stroke, thick at the inner end.
    {
      std::vector<std::vector<Vec3>> rows(3);
      const int columns = 16;
      const double innerUp = e[BROW_INNER_UP];
      const double outerUp = e[left ? BROW_OUTER_UP_L : BROW_OUTER_UP_R];
      const double down = e[left ? BROW_DOWN_L : BROW_DOWN_R];
      for (int c = 0; c <= columns; ++c) {
        const double t = double(c) / columns;
        const double thick = lerp(0.0046, 0.0022, std::pow(t, 0.8)) *
                             (0.35 + 0.65 * std::sqrt(std::sin(PI * lerp(0.03, 0.97, t))));
        double u = lerp(-0.017, 0.019, t);
        double v = 0.0275 + 0.0045 * std::sin(PI * std::min(1.0, t * 1.15));
        // t is 0 at the inner end, so each raise is full at its own end and about a third in the
        // middle (0.5 to the power 1.6 is 0.33).
        v += innerUp * 0.0065 * std::pow(1 - t, 1.6) + outerUp * 0.006 * std::pow(t, 1.6);
        v -= down * (0.004 + 0.0025 * (1 - t));
        u -= down * 0.0015 * (1 - t);
        for (int r = 0; r < 3; ++r) {
          rows[r].push_back(
              onFace(sx * (EYE_LEFT.x + u), EYE_LEFT.y + v + thick * (r - 1) / 2, 0.0010));
        }
      }
      Part brow = patch(rows);
      finishOpen(brow, outward);
      bindAll(brow, onHead);
      appendPart(parts[5], brow);
    }
    // Blush, lifting with a smile or a squint.
    {
      const double lift = 0.0025 * e[left ? SMILE_L : SMILE_R] + 0.0015 * squint;
      appendPart(parts[7], disc(
                               20, 3,
                               [&, sx](double x, double y) {
                                 return onFace(sx * 0.061 + 0.0125 * x, 1.462 + lift + 0.0065 * y,
                                               0.0005);
                               },
                               onHead));
    }
  }
  // Mouth: a small smile between an upper and a lower edge; the jaw opens it, and each smile
  // lifts its corner.
  {
    const double w = 0.0135;
    const double open = e[JAW_OPEN];
    const int columns = 22, rowCount = 4;
    std::vector<std::vector<Vec3>> rows(rowCount);
    for (int c = 0; c <= columns; ++c) {
      const double u0 = lerp(-w, w, double(c) / columns);
      const double k = 1 - sq(u0 / w);
      const double mid = 0.0032 * sq(u0 / w) - 0.0008;
      // k is 1 in the middle and 0 at the corners; the added 0.0001 keeps the corners from
      // closing, which would leave faces with no area to take a normal from.
      const double half = 0.0011 * std::pow(k, 0.4) + 0.0001;
      double upper = mid + half + open * 0.0012 * std::pow(k, 0.7);
      double lower = mid - half - open * 0.015 * std::pow(k, 0.7);
      double u = u0 * (1 - 0.12 * open);
      for (double sx : {1.0, -1.0}) {
        const double smile = e[sx > 0 ? SMILE_L : SMILE_R];
        // 0 on the other half of the mouth, so each smile bends its own side only; squaring it
        // below keeps the bend smooth at the middle.
        const double side = std::max(0.0, sx * u0) / w;
        upper += smile * 0.0045 * side * side;
        lower += smile * 0.0045 * side * side;
        u += sx * smile * 0.0022 * side;
      }
      for (int r = 0; r < rowCount; ++r) {
        rows[r].push_back(
            onFace(u, 1.446 + lerp(lower, upper, double(r) / (rowCount - 1)), 0.0009));
      }
    }
    Part mouth = patch(rows);
    finishOpen(mouth, outward);
    bindAll(mouth, onHead);
    appendPart(parts[6], mouth);
  }
  return parts;
}

}  // namespace

std::vector<Prim> vireFacePrims(const VireRig& rig) {
  const std::vector<Part> neutral = vireFace(rig, Expression{});
  std::vector<Prim> face(neutral.size());
  const std::array<int, 8> faceMaterial = {SKIN,      EYE_WHITE, IRIS,  PUPIL,
                                           EYE_LIGHT, BROW,      MOUTH, BLUSH};
  for (std::size_t i = 0; i < neutral.size(); ++i) {
    face[i].material = faceMaterial[i];
    face[i].add(neutral[i]);
    face[i].morphs.resize(MORPH_COUNT);
  }
  for (int m = 0; m < MORPH_COUNT; ++m) {
    Expression e{};
    // One morph at full strength, the rest at 0. A player adds the deltas, so blink and squint
    // together give the sum of two separate moves, not what lid would compute for both.
    e[m] = 1;
    const std::vector<Part> moved = vireFace(rig, e);
    for (std::size_t i = 0; i < neutral.size(); ++i) {
      std::vector<Vec3> delta(neutral[i].pos.size());
      bool any = false;
      for (std::size_t v = 0; v < delta.size(); ++v) {
        delta[v] = moved[i].pos[v] - neutral[i].pos[v];
        any = any || glm::length(delta[v]) > 1e-7;
      }
      // A part the morph does not move keeps an empty slot; if even one point moves, the part
      // stores deltas for all its points.
      if (any) face[i].morphs[m] = std::move(delta);
    }
  }
  return face;
}

}  // namespace gen_characters
