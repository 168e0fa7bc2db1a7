/*
 * Lays out the skeleton in a T-pose from world positions and records which joint plays each
 * humanoid bone. Joints go in parent first, because each offset is measured from the parent's
 * stored world position. Left is +x, and one loop body builds both sides by flipping the sign of
 * x. The hair and the VRM extension look up the joint named "Head", so that name must stay in step
 * with them.
 */
#include "vire_rig.h"

#include "vire_head.h"

namespace gen_characters {

VireRig vireRig() {
  VireRig rig;
  Skeleton& s = rig.sk;
  auto human = [&](const char* bone, int joint) { rig.humanoid.push_back({bone, joint}); };
  // Joints placed by world position, their offsets kept to the micrometre.
  auto at = [&](const std::string& name, int parent, const Vec3& world) {
    // A negative parent marks the root, whose world position is already its offset; the test also
    // keeps joints from being indexed with -1.
    return s.add(name, parent, quantize(parent < 0 ? world : world - s.joints[parent].world));
  };
  const int root = at("Root", -1, {0, 0, 0});
  const int hips = at("Hips", root, {0, 0.90, 0});
  const int spine = at("Spine", hips, {0, 0.99, -0.005});
  const int chest = at("Chest", spine, {0, 1.09, -0.01});
  const int upperChest = at("UpperChest", chest, {0, 1.19, -0.012});
  const int neck = at("Neck", upperChest, {0, 1.325, -0.015});
  const int head = at("Head", neck, {0, 1.395, -0.01});
  human("hips", hips);
  human("spine", spine);
  human("chest", chest);
  human("upperChest", upperChest);
  human("neck", neck);
  human("head", head);
  for (const char* side : {"Left", "Right"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    // Behind the eye along the face's normal there, so that turning the eye slides the iris
    // over the face instead of into it.
    const Vec3 surface = onFace(sx * EYE_LEFT.x, EYE_LEFT.y, 0);
    // faceNormal takes world x and y, whereas onFace takes layout coordinates, so the normal is
    // asked for at the surface point and not at EYE_LEFT.
    const Vec3 normal = faceNormal(surface.x, surface.y);
    const int eye = at(std::string(side) + "Eye", head, surface - 0.02 * normal);
    human(sx > 0 ? "leftEye" : "rightEye", eye);
  }
  // Gets no humanoid entry, like Root: it exists only in the skeleton.
  at("HeadTop_End", head, {0, 1.645, 0.0});
  for (const char* side : {"Left", "Right"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    // p begins joint names and v bone names, so one finger joint is LeftIndexProximal in the
    // skeleton and leftIndexProximal in the humanoid list.
    const std::string v = sx > 0 ? "left" : "right";
    const int shoulder = at(p + "Shoulder", upperChest, {sx * 0.028, 1.285, -0.018});
    const int upper = at(p + "UpperArm", shoulder, {sx * 0.14, 1.285, -0.02});
    const int lower = at(p + "LowerArm", upper, {sx * 0.375, 1.285, -0.02});
    const int hand = at(p + "Hand", lower, {sx * 0.59, 1.285, -0.02});
    human((v + "Shoulder").c_str(), shoulder);
    human((v + "UpperArm").c_str(), upper);
    human((v + "LowerArm").c_str(), lower);
    human((v + "Hand").c_str(), hand);
    for (const VireDigit& d : VIRE_DIGITS) {
      // The table describes the left hand, so x is flipped for the right. Its directions are only
      // roughly unit length, and normalizing makes length1 and length2 true distances: the index
      // finger's second joint lies 0.032 from its first, and the third 0.053.
      const Vec3 along = glm::normalize(Vec3(sx * d.along.x, d.along.y, d.along.z));
      const Vec3 base = s.joints[hand].world + Vec3(sx * d.proximal.x, d.proximal.y, d.proximal.z);
      const int j1 = at(p + d.name + "Proximal", hand, base);
      const int j2 = at(p + d.name + "Intermediate", j1, base + d.length1 * along);
      const int j3 = at(p + d.name + "Distal", j2, base + (d.length1 + d.length2) * along);
      human((v + d.name + "Proximal").c_str(), j1);
      human((v + d.name + "Intermediate").c_str(), j2);
      human((v + d.name + "Distal").c_str(), j3);
    }
  }
  for (const char* side : {"Left", "Right"}) {
    const double sx = side[0] == 'L' ? 1 : -1;
    const std::string p = side;
    const std::string v = sx > 0 ? "left" : "right";
    const int upper = at(p + "UpperLeg", hips, {sx * 0.082, 0.865, 0});
    // The knee sits slightly in front of both hip and ankle (z 0.008 against 0 and -0.012), so the
    // leg is not quite straight and the way it bends is defined.
    const int lower = at(p + "LowerLeg", upper, {sx * 0.085, 0.48, 0.008});
    const int foot = at(p + "Foot", lower, {sx * 0.087, 0.085, -0.012});
    const int toes = at(p + "Toes", foot, {sx * 0.087, 0.018, 0.105});
    human((v + "UpperLeg").c_str(), upper);
    human((v + "LowerLeg").c_str(), lower);
    human((v + "Foot").c_str(), foot);
    human((v + "Toes").c_str(), toes);
  }

  return rig;
}

}  // namespace gen_characters
