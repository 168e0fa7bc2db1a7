// The recognition step on small skeletons: it fills only what the naming rules left empty, in
// chain order, one slot per joint.
#include "recognize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slots.h"

namespace takeforge {
namespace {

struct Joint {
  std::string name;
  int parent;
  Vec3 rest;
};

// The rules' map, then recognition after it, by name only (as for characters) unless byShape.
Recognition recognize(const std::vector<Joint>& skeleton, bool byShape = false) {
  std::vector<ClassifyItem> items;
  std::vector<SkeletonJoint> joints;
  std::vector<int> depth(skeleton.size(), 0);
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    const Joint& j = skeleton[i];
    if (j.parent >= 0) depth[i] = depth[j.parent] + 1;
    items.push_back(ClassifyItem{j.name, depth[i]});
    joints.push_back(SkeletonJoint{j.name, j.parent, j.rest, false});
  }
  return recognizeSlots(joints, classify(items), byShape);
}

std::string slotJoint(const std::vector<Joint>& skeleton, const Recognition& r, int slot) {
  return r.slots[slot] < 0 ? "" : skeleton[r.slots[slot]].name;
}

// A left arm and leg in the joint-named style, with a right side the rules map in full.
std::vector<Joint> jointNamedLimbs() {
  return {
      {"Hips", -1, {0, 1, 0}},
      {"Chest", 0, {0, 1.3, 0}},
      {"LeftCollar", 1, {0.05, 1.45, 0}},
      {"LeftShoulder", 2, {0.18, 1.45, 0}},
      {"LeftElbow", 3, {0.45, 1.45, 0}},
      {"LeftWrist", 4, {0.7, 1.45, 0}},
      {"RightShoulder", 1, {-0.05, 1.45, 0}},
      {"RightArm", 6, {-0.18, 1.45, 0}},
      {"RightForeArm", 7, {-0.45, 1.45, 0}},
      {"RightHand", 8, {-0.7, 1.45, 0}},
      {"LeftHip", 0, {0.1, 0.95, 0}},
      {"LeftKnee", 10, {0.1, 0.5, 0}},
      {"LeftAnkle", 11, {0.1, 0.08, 0}},
  };
}

TEST(Recognize, FillsTheGapsOfJointNamedLimbsAndKeepsWhatTheRulesDecided) {
  const std::vector<Joint> s = jointNamedLimbs();
  const Recognition r = recognize(s);
  struct Case {
    int slot;
    const char* joint;
    const char* why;
  };
  const Case cases[] = {
      {LEFT_SHOULDER, "LeftCollar", ""},  // the rules' own
      {LEFT_ARM, "LeftShoulder", "Vicon"},
      {LEFT_FORE_ARM, "LeftElbow", ""},
      {LEFT_HAND, "LeftWrist", "Vicon"},
      {RIGHT_SHOULDER, "RightShoulder", ""},  // a shoulder here, and the rules said so
      {RIGHT_ARM, "RightArm", ""},
      {LEFT_UP_LEG, "LeftHip", "Vicon"},
      {LEFT_LEG, "LeftKnee", "Vicon"},
      {LEFT_FOOT, "LeftAnkle", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SLOTS[c.slot]));
    EXPECT_EQ(slotJoint(s, r, c.slot), c.joint);
    EXPECT_EQ(r.why[c.slot], c.why);
  }
  EXPECT_EQ(recognizedCount(r), 4);
}

TEST(Recognize, NeverGivesOneJointTwoSlotsNorBreaksTheChainOrder) {
  std::vector<Joint> s = jointNamedLimbs();
  // The knee hung from the hips beside the hip joint: the hip is not above the foot the rules
  // found, so it is no thigh; the knee still is the shin above that foot.
  s[11].parent = 0;
  const Recognition r = recognize(s);
  EXPECT_EQ(slotJoint(s, r, LEFT_UP_LEG), "");
  EXPECT_EQ(slotJoint(s, r, LEFT_LEG), "LeftKnee");
  std::vector<int> seen(s.size(), 0);
  for (int j : r.slots) {
    if (j >= 0) ++seen[j];
  }
  for (std::size_t j = 0; j < s.size(); ++j) EXPECT_LE(seen[j], 1) << s[j].name;
}

TEST(Recognize, GameRigHandsNamedAfterTheirPose) {
  std::vector<Joint> s = {
      {"Root", -1, {0, 0, 0}},
      {"Hips", 0, {0, 1, 0}},
      {"UpperArm.L", 1, {0.2, 1.45, 0}},
      {"LowerArm.L", 2, {0.45, 1.45, 0}},
      {"Fist.L", 3, {0.7, 1.45, 0}},
      {"UpperArm.R", 1, {-0.2, 1.45, 0}},
      {"LowerArm.R", 5, {-0.45, 1.45, 0}},
      {"Palm.R", 6, {-0.7, 1.45, 0}},
  };
  const Recognition r = recognize(s);
  EXPECT_EQ(slotJoint(s, r, LEFT_HAND), "Fist.L");
  EXPECT_EQ(slotJoint(s, r, RIGHT_HAND), "Palm.R");
  EXPECT_EQ(r.why[LEFT_HAND], "Blender game rig");
}

// A T-posed figure whose joints carry no usable names: the shape alone maps it, left at +X
// since its toes point to +Z.
TEST(Recognize, ShapeMapsAFigureWithoutNames) {
  const std::vector<Joint> s = {
      {"a", -1, {0, 1, 0}},       {"b", 0, {0, 1.15, 0}},       {"c", 1, {0, 1.3, 0}},
      {"d", 2, {0, 1.45, 0}},     {"e", 3, {0, 1.55, 0}},       {"f", 4, {0, 1.75, 0}},
      {"g", 3, {0.05, 1.45, 0}},  {"h", 6, {0.18, 1.45, 0}},    {"i", 7, {0.45, 1.45, 0}},
      {"j", 8, {0.7, 1.45, 0}},   {"k", 9, {0.75, 1.45, 0}},    {"k2", 9, {0.72, 1.45, 0.03}},
      {"m", 3, {-0.05, 1.45, 0}}, {"n", 12, {-0.18, 1.45, 0}},  {"o", 13, {-0.45, 1.45, 0}},
      {"p", 14, {-0.7, 1.45, 0}}, {"q", 0, {0.1, 0.95, 0}},     {"r", 16, {0.1, 0.5, 0}},
      {"s", 17, {0.1, 0.08, 0}},  {"t", 18, {0.1, 0.02, 0.12}}, {"u", 0, {-0.1, 0.95, 0}},
      {"v", 20, {-0.1, 0.5, 0}},  {"w", 21, {-0.1, 0.08, 0}},   {"x", 22, {-0.1, 0.02, 0.12}},
  };
  const Recognition r = recognize(s, true);
  const std::pair<int, const char*> want[] = {
      {HIPS, "a"},           {SPINE, "b"},      {SPINE1, "c"},         {SPINE2, "d"},
      {NECK, "e"},           {HEAD, "f"},       {LEFT_SHOULDER, "g"},  {LEFT_ARM, "h"},
      {LEFT_FORE_ARM, "i"},  {LEFT_HAND, "j"},  {RIGHT_SHOULDER, "m"}, {RIGHT_ARM, "n"},
      {RIGHT_FORE_ARM, "o"}, {RIGHT_HAND, "p"}, {LEFT_UP_LEG, "q"},    {LEFT_LEG, "r"},
      {LEFT_FOOT, "s"},      {LEFT_TOE, "t"},   {RIGHT_UP_LEG, "u"},   {RIGHT_LEG, "v"},
      {RIGHT_FOOT, "w"},     {RIGHT_TOE, "x"},
  };
  for (const auto& [slot, joint] : want) EXPECT_EQ(slotJoint(s, r, slot), joint) << SLOTS[slot];
  EXPECT_EQ(r.why[LEFT_LEG], BY_SHAPE);
  // By name only (a character), the shape says nothing.
  EXPECT_EQ(recognizedCount(recognize(s, false)), 0);
}

}  // namespace
}  // namespace takeforge
