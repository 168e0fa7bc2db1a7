/*
 * Builds the hair as a stack of rings that share the same azimuth columns, with every point placed
 * relative to the head's own radius so that the shell follows the skull. One function sets where
 * each column ends and another how far it stands off the head. The rings are then laid from crown
 * to edge, under the edge and back up inside, and the whole shell follows the Head joint rigidly.
 */
#include "vire_hair.h"

#include <cmath>
#include <functional>

#include "vire_head.h"

namespace gen_characters {

namespace {

// Where the fringe parts, and the width of one lock, as angles round the head.
constexpr double HAIR_PART = 0.05;
constexpr double HAIR_LOCK = 0.25;

double hairline(double az) {
  const double a = std::fabs(az);
  const double lock = std::pow(std::fabs(std::sin(PI * (az - HAIR_PART) / HAIR_LOCK)), 1.4);
  const double front = 0.30 + 0.13 * lock;
  const double side = -0.52 + 0.06 * std::pow(std::fabs(std::sin(PI * (a - 0.95) / 0.2)), 1.4);
  const double back = -0.80 + 0.05 * std::pow(std::fabs(std::sin(PI * a / 0.25)), 1.4);
  const double el = lerp(front, side, smoothstep(0.60, 0.92, a));
  return lerp(el, back, smoothstep(1.2, 1.9, a));
}

double hairThickness(double az, double el, double t) {
  const double a = std::fabs(az);
  double thick = 0.013 + 0.007 * smoothstep(0.3, 1.3, el) +
                 0.012 * smoothstep(0.0, -0.75, el) * smoothstep(0.9, 2.0, a) +
                 0.006 * smoothstep(-0.1, -0.5, el);
  // The ridges crest at the same azimuths as the fringe's lowest points. They fade to nothing by t
  // = 0.15, so the columns agree where they meet at the crown.
  thick += 0.0022 * std::cos(2 * PI * (az - HAIR_PART) / HAIR_LOCK) * smoothstep(0.15, 0.7, t);
  return thick * (1 - 0.45 * smoothstep(0.88, 1.0, t));
}

}  // namespace

Part vireHair(const VireRig& rig) {
  const int around = 160, outerRows = 28, innerRows = 6;
  auto dir = [](double az, double el) {
    return Vec3(std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az));
  };
  std::vector<std::vector<Vec3>> ringList;
  auto ring = [&](const std::function<Vec3(double az, double edge)>& at) {
    std::vector<Vec3> r;
    for (int j = 0; j < around; ++j) {
      // Stops one step short of PI, which would repeat the column at -PI.
      const double az = -PI + 2 * PI * j / around;
      r.push_back(at(az, hairline(az)));
    }
    ringList.push_back(std::move(r));
  };
  // Row 0 would collapse onto the crown, which is passed separately as a single point.
  for (int k = 1; k <= outerRows; ++k) {
    const double t = double(k) / outerRows;
    ring([&](double az, double edge) {
      const double el = lerp(PI / 2, edge, t);
      const Vec3 d = dir(az, el);
      return HEAD_CENTRE + (headRadius(d) + hairThickness(az, el, t)) * d;
    });
  }
  ring([&](double az, double edge) {
    const Vec3 d = dir(az, edge - 0.012);
    return HEAD_CENTRE + (headRadius(d) + 0.25 * hairThickness(az, edge, 1)) * d;
  });
  for (int k = 0; k < innerRows; ++k) {
    const double t = double(k) / innerRows;
    ring([&](double az, double edge) {
      // Squaring t crowds the rows near the edge (0, 1/36, 4/36 of the way up). The last stops at
      // 25/36, leaving the top to the inner pole.
      const Vec3 d = dir(az, lerp(edge, PI / 2, t * t));
      return HEAD_CENTRE + (headRadius(d) - 0.004) * d;
    });
  }
  const Vec3 crown =
      HEAD_CENTRE + (headRadius({0, 1, 0}) + hairThickness(0, PI / 2, 0)) * Vec3(0, 1, 0);
  const Vec3 inner = HEAD_CENTRE + (headRadius({0, 1, 0}) - 0.004) * Vec3(0, 1, 0);
  Part hair = rings(ringList, &crown, &inner);
  finishClosed(hair);
  const int head = rig.sk.find("Head");
  bindAll(hair, [head](const Vec3&) { return rigid(head); });
  return hair;
}

}  // namespace gen_characters
