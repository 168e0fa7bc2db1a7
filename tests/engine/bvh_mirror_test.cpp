// Left/right counterparts, mirroring a take through X = 0, and the Euler decomposition that
// mirroring between different channel orders goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bvh.h"
#include "rotation.h"
#include "test_files.h"

namespace takeforge {
namespace {

// Checks counterpart naming, mirroring and Euler decomposition on small takes written inline, and
// on recorded takes from the test data folders. A typical mirror test parses a take, mirrors it to
// text, then either compares that text exactly or parses it again and compares nodes and rows with
// the source joint's. Where two joints list their channels in different orders, the rows are first
// turned into rotations and compared as matrices, because equal rotations can have different
// angles. The tests share no mutable state. This first helper turns a BvhError into its message
// and gives "(mirrored)" when nothing was thrown.
std::string mirrorError(const BvhData& d) {
  try {
    mirrorBVH(d, 0, static_cast<long long>(d.frames.rows()) - 1, 1);
  } catch (const BvhError& e) {
    return e.what();
  }
  return "(mirrored)";
}

// The countdown sits behind the name test, so the short circuit makes nth drop only on a name
// match. With nth = 1 and two joints named R_Toe, the first match compares 1 with 0 and leaves nth
// at 0, and the second match returns. A missing name records a failure and returns 0, so the
// caller goes on with the root instead of an index out of range.
int nodeIndex(const BvhData& d, const std::string& name, int nth = 0) {
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    if (d.nodes[i].name == name && nth-- == 0) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no node " << name;
  return 0;
}

// The node's rotation from its rotation channels in the order listed.
Quat jointRotation(const BvhNode& n, const double* row) {
  // Starting from the identity (w comes first) means a node without rotation channels yields no
  // rotation.
  Quat q(1, 0, 0, 0);
  for (std::size_t i = 0; i < n.channels.size(); ++i) {
    if (!isPositionChannel(n.channels[i])) {
      // Each factor is multiplied on the right, so the channel listed first is the outermost
      // rotation. The index i counts position channels too, which keeps channelStart + i on the
      // right column when positions and rotations are interleaved.
      q = q * axisRotation(channelAxis(n.channels[i]), row[n.channelStart + i]);
    }
  }
  return q;
}

// glm indexes a matrix by column and then row, hence ma[c][r], while the failure message prints
// row and then column.
void expectSameMatrix(const glm::dmat3& ma, const glm::dmat3& mb, double tolerance) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(ma[c][r], mb[c][r], tolerance) << r << "," << c;
  }
}

// Compared as matrices because q and -q are the same rotation, and a comparison by component would
// report them as different.
void expectSameRotation(const Quat& a, const Quat& b, double tolerance) {
  expectSameMatrix(glm::mat3_cast(a), glm::mat3_cast(b), tolerance);
}

// A rotation seen in the mirror X = 0: S * R * S with S = diag(-1, 1, 1).
glm::dmat3 mirroredMatrix(const Quat& q) {
  // S appears on both sides, so its two sign flips of the determinant cancel and the result is
  // still a proper rotation. Entries with exactly one index on the X axis change sign: a turn of
  // 30 degrees about Z becomes -30, likewise about Y, while a turn about X is unchanged.
  const glm::dmat3 s(-1, 0, 0, 0, 1, 0, 0, 0, 1);
  return s * glm::mat3_cast(q) * s;
}

// The channel value for an axis of position or rotation; none when the node lacks it.
std::optional<double> channelValue(const BvhNode& n, const double* row, bool pos, int axis) {
  // Searches by meaning instead of by column, so two nodes with differently ordered channels can
  // be compared. An empty result keeps a missing channel apart from one that holds 0.
  for (std::size_t i = 0; i < n.channels.size(); ++i) {
    if (isPositionChannel(n.channels[i]) == pos && channelAxis(n.channels[i]) == axis) {
      return row[n.channelStart + i];
    }
  }
  return std::nullopt;
}

TEST(CounterpartName, WithoutASet) {
  struct Case {
    const char* name;
    const char* counterpart;  // nullptr for none
  };
  // With no set to consult, the first rule that fits decides alone, so one name never has two
  // rules applied: Left_Hand_L changes its word and keeps its suffix. LeftRightLeft shows that the
  // words are exchanged in a single pass; replacing Left and then Right one after the other would
  // end with the same word three times. The entries without a counterpart mark the limits of the
  // letter rules: the L of Leg runs on in lower case, and the final L of ARML follows another
  // capital.
  const Case cases[] = {
      {"L_Thigh", "R_Thigh"},
      {"RHand", "LHand"},
      {"hand_l", "hand_r"},
      {"HandL", "HandR"},
      {"ArmR", "ArmL"},
      {"Leg", nullptr},
      {"LeftArm", "RightArm"},
      {"RightUpLeg", "LeftUpLeg"},
      {"left_arm", "right_arm"},
      {"LEFT_ARM", "RIGHT_ARM"},
      {"LeftRightLeft", "RightLeftRight"},
      {"mixamorig:LeftHand", "mixamorig:RightHand"},
      {"Spine", nullptr},
      {"Root", nullptr},
      {"lhand", nullptr},
      {"ARML", nullptr},
      {"UpArm_L", "UpArm_R"},
      {"l_hand", "r_hand"},
      {"LThumb", "RThumb"},
      {"Bip01 L Foot", "Bip01 R Foot"},
      {"L", "R"},
      // The word pair comes first, then the side letters, then the suffix.
      {"Left_Hand_L", "Right_Hand_L"},
      {"LeftArm_left", "RightArm_left"},
      {"PalmL_x", nullptr},
      {"L_HandR", "R_HandR"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = counterpartName(c.name);
    if (c.counterpart == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.name << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(none)"), c.counterpart) << c.name;
    }
  }
}

TEST(CounterpartName, AmongASet) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    const char* counterpart;  // nullptr for none
  };
  // With a set, a candidate counts only if that exact name is present, and the rules are tried in
  // turn until one is. For Left_Hand_L the word rule proposes Right_Hand_L, which is absent, so
  // the suffix rule's Left_Hand_R is taken; Right_Hand_R would need both changes and is not
  // considered. For L_HandR, R_HandR wins over L_HandL whatever their order in the set, since the
  // rule order decides. An empty set gives no counterpart.
  const Case cases[] = {
      {"LeftArm", {"Spine", "RightArm", "LeftArm"}, "RightArm"},
      {"LeftArm", {"Spine", "LeftArm", "Right_Arm"}, nullptr},
      {"Spine", {"Spine", "LeftArm", "RightArm"}, nullptr},
      {"Left_Hand_L", {"Left_Hand_R", "Right_Hand_R"}, "Left_Hand_R"},
      {"L_HandR", {"L_HandL", "R_HandL"}, "L_HandL"},
      {"L_HandR", {"R_HandR", "L_HandL"}, "R_HandR"},
      {"HandL", {}, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = counterpartName(c.name, c.names);
    if (c.counterpart == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.name << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(none)"), c.counterpart) << c.name;
    }
  }
}

// Neither Hips nor Spine names a side, so each joint keeps its own data and only signs change: X
// position, Y rotation and Z rotation flip, while X rotation and the other positions stay. Spine's
// first row of -4 5 -6 in Z, X, Y order therefore becomes 4 5 6.
TEST(MirrorBvh, WithoutSidesEveryJointReflectsInPlace) {
  const BvhData d = parseBVH(
      "HIERARCHY\n"
      "ROOT Hips\n"
      "{\n"
      "  OFFSET 1.5e0 2 3\n"
      "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
      "  JOINT Spine\n"
      "  {\n"
      "    OFFSET -0.25 10 0\n"
      "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "    End Site\n"
      "    {\n"
      "      OFFSET -0.0 5 0\n"
      "    }\n"
      "  }\n"
      "  End Site\n"
      "  {\n"
      "    OFFSET 0.0.0 1 1\n"
      "  }\n"
      "}\n"
      "MOTION\n"
      "Frames: 2\n"
      "Frame Time: 0.04\n"
      "1.5 2 3 10 20 30 -4 5 -6\n"
      "0 -0.5 0 0.0000001 -0.00000004 90 180 -180 1\n");
  // The text is compared whole because spelling matters here. An offset is negated by editing the
  // sign of its token, so 1.5e0 becomes -1.5e0 with its exponent kept, and -0.0 stays as it was.
  // Motion values are written anew with five decimals, and a value that rounds to zero must come
  // out as 0.00000 without a minus sign, as 0.0000001 does after its flip.
  EXPECT_EQ(mirrorBVH(d, 0, 1, 1),
            "HIERARCHY\n"
            "ROOT Hips\n"
            "{\n"
            "  OFFSET -1.5e0 2 3\n"
            "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
            "  JOINT Spine\n"
            "  {\n"
            "    OFFSET 0.25 10 0\n"
            "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
            "    End Site\n"
            "    {\n"
            "      OFFSET -0.0 5 0\n"
            "    }\n"
            "  }\n"
            "  End Site\n"
            "  {\n"
            "    OFFSET -0.0.0 1 1\n"
            "  }\n"
            "}\n"
            "MOTION\n"
            "Frames: 2\n"
            "Frame Time: 0.0400000\n"
            "-1.50000 2.00000 3.00000 -10.00000 20.00000 -30.00000 4.00000 5.00000 6.00000\n"
            "0.00000 -0.50000 0.00000 0.00000 0.00000 -90.00000 -180.00000 -180.00000 -1.00000\n");
}

// The upper legs and the arms trade motion and offsets, while block order, names, keywords and
// channel lines stay where they were. The channel names of the two upper legs differ only in
// letter case, and they still swap value for value.
TEST(MirrorBvh, PartnersSwapMotionAndOffsetTokens) {
  const BvhData d = parseBVH(
      "HIERARCHY\n"
      "ROOT Hips\n"
      "{\n"
      "\tOFFSET 0 0 0\n"
      "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
      "\tJOINT LeftUpLeg\n"
      "\t{\n"
      "\t\tOFFSET 12.5 0.000 3 7\n"
      "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
      "\t\tEnd Site\n"
      "\t\t{\n"
      "\t\t\toffset 0.000 -40 0\n"
      "\t\t}\n"
      "\t}\n"
      "\tJOINT RightUpLeg\n"
      "\t{\n"
      "\t\tOFFSET\t-12.5   +3 0.000  \n"
      "\t\tCHANNELS 3 zrotation xrotation yrotation\n"
      "\t\tEnd Site\n"
      "\t\t{\n"
      "\t\t\tOFFSET 1 -41 0\n"
      "\t\t}\n"
      "\t}\n"
      "\tJOINT LeftArm\n"
      "\t{\n"
      "\t\tOFFSET +3 1 2\n"
      "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
      "\t\tEnd Site\n"
      "\t\t{\n"
      "\t\t\tOFFSET 4 5 6\n"
      "\t\t}\n"
      "\t}\n"
      "\tJOINT RightArm\n"
      "\t{\n"
      "\t\tOFFSET 0.000 1 2\n"
      "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
      "\t\tEnd Site\n"
      "\t\t{\n"
      "\t\t}\n"
      "\t}\n"
      "}\n"
      "MOTION\n"
      "Frames: 1\n"
      "Frame Time: 0.04\n"
      "1 2 3 4 5 6 10 20 30 -1 -2 -3 7 8 9 0 0 0\n");
  // Offset tokens move as text. LeftUpLeg gets -12.5 +3 0.000 with X negated to 12.5 and the plus
  // sign of +3 kept, and RightUpLeg gets only three tokens, without the fourth one, 7. A negated
  // 0.000 takes no sign. RightArm's End Site has no OFFSET line, so LeftArm's End Site receives 0
  // 0 0, and no line is added to RightArm's.
  EXPECT_EQ(mirrorBVH(d, 0, 0, 1),
            "HIERARCHY\n"
            "ROOT Hips\n"
            "{\n"
            "\tOFFSET 0 0 0\n"
            "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
            "\tJOINT LeftUpLeg\n"
            "\t{\n"
            "\t\tOFFSET 12.5 +3 0.000\n"
            "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
            "\t\tEnd Site\n"
            "\t\t{\n"
            "\t\t\toffset -1 -41 0\n"
            "\t\t}\n"
            "\t}\n"
            "\tJOINT RightUpLeg\n"
            "\t{\n"
            "\t\tOFFSET -12.5 0.000 3\n"
            "\t\tCHANNELS 3 zrotation xrotation yrotation\n"
            "\t\tEnd Site\n"
            "\t\t{\n"
            "\t\t\tOFFSET 0.000 -40 0\n"
            "\t\t}\n"
            "\t}\n"
            "\tJOINT LeftArm\n"
            "\t{\n"
            "\t\tOFFSET 0.000 1 2\n"
            "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
            "\t\tEnd Site\n"
            "\t\t{\n"
            "\t\t\tOFFSET 0 0 0\n"
            "\t\t}\n"
            "\t}\n"
            "\tJOINT RightArm\n"
            "\t{\n"
            "\t\tOFFSET -3 1 2\n"
            "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
            "\t\tEnd Site\n"
            "\t\t{\n"
            "\t\t}\n"
            "\t}\n"
            "}\n"
            "MOTION\n"
            "Frames: 1\n"
            "Frame Time: 0.0400000\n"
            "-1.00000 2.00000 3.00000 -4.00000 5.00000 -6.00000 1.00000 -2.00000 3.00000 "
            "-10.00000 20.00000 -30.00000 0.00000 0.00000 0.00000 -7.00000 8.00000 -9.00000\n");
}

TEST(MirrorBvh, PartnerRules) {
  // Every joint has its own OFFSET and channel values, so each mirrored value shows its source.
  const BvhData d = parseBVH(
      "HIERARCHY\n"
      "ROOT Left_Hips\n{\n  OFFSET 0 1 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "  JOINT Right_Hips\n  {\n    OFFSET 1 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "  }\n"
      "  JOINT Spine\n  {\n    OFFSET 2 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "    JOINT LeftArm\n    {\n      OFFSET 3 1 0\n"
      "      CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "      JOINT LeftHand\n      {\n        OFFSET 4 1 0\n"
      "        CHANNELS 3 Zrotation Xrotation Yrotation\n      }\n"
      "      JOINT LeftWrist\n      {\n        OFFSET 90 1 0\n"
      "        CHANNELS 3 Zrotation Xrotation Yrotation\n      }\n"
      "      End Site\n      {\n        OFFSET 9 2 0\n      }\n"
      "      End Site\n      {\n        OFFSET 8 2 0\n      }\n"
      "    }\n"
      "    JOINT RightArm\n    {\n      OFFSET 5 1 0\n"
      "      CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "      JOINT RightWrist\n      {\n        OFFSET 91 1 0\n"
      "        CHANNELS 3 Zrotation Xrotation Yrotation\n      }\n"
      "      End Site\n      {\n        OFFSET -7 2 0\n      }\n"
      "      End Site\n      {\n        OFFSET -6 2 0\n      }\n"
      "    }\n"
      "    JOINT RightHand\n    {\n      OFFSET 6 1 0\n"
      "      CHANNELS 3 Zrotation Xrotation Yrotation\n    }\n"
      "  }\n"
      "  JOINT LeftFoot\n  {\n    OFFSET 7 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "  }\n"
      "  JOINT RightFoot\n  {\n    OFFSET 8 1 0\n    CHANNELS 2 Zrotation Xrotation\n  }\n"
      "  JOINT LeftFinger\n  {\n    OFFSET 9 1 0\n    CHANNELS 2 Zrotation Xrotation\n  }\n"
      "  JOINT RightFinger\n  {\n    OFFSET 10 1 0\n    CHANNELS 2 Xrotation Zrotation\n  }\n"
      "  JOINT LeftThumb\n  {\n    OFFSET 11 1 0\n    CHANNELS 2 Zrotation Xrotation\n  }\n"
      "  JOINT RightThumb\n  {\n    OFFSET 12 1 0\n    CHANNELS 2 Zrotation Xrotation\n  }\n"
      "  JOINT L_Toe\n  {\n    OFFSET 13 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "    End Site\n    {\n      OFFSET 9 2 0\n    }\n"
      "  }\n"
      "  JOINT R_Toe\n  {\n    OFFSET 14 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "  }\n"
      "  JOINT R_Toe\n  {\n    OFFSET 15 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "    End Site\n    {\n      OFFSET -5 2 0\n    }\n"
      "    End Site\n    {\n      OFFSET -4 2 0\n    }\n"
      "  }\n"
      "}\n"
      "MOTION\nFrames: 1\nFrame Time: 1\n"
      "1 2 3 11 12 13 21 22 23 31 32 33 41 42 43 901 902 903 51 52 53 911 912 913 61 62 63 "
      "71 72 73 81 82 91 92 "
      "101 102 111 112 121 122 131 132 133 141 142 143 151 152 153\n");
  // Thirteen joints have three channels and five have two, so 39 + 10 = 49, the number of values
  // in the row. Rows are not checked against the channel count while parsing, so changing the
  // hierarchy means changing the row as well; otherwise the column reads below go astray.
  ASSERT_EQ(d.channelCount, 49);

  // The joint whose motion and offset each joint takes. Counterparts under partnered parents
  // swap; these reflect in place: the root and the joint named as its counterpart, joints
  // whose parents are no partners, counterparts whose channel counts or two-axis orders
  // differ, and a joint whose counterpart's name was taken again by a later joint.
  const std::pair<const char*, const char*> kSources[] = {
      {"Left_Hips", "Left_Hips"},     {"Right_Hips", "Right_Hips"}, {"Spine", "Spine"},
      {"LeftArm", "RightArm"},        {"LeftHand", "LeftHand"},     {"RightArm", "LeftArm"},
      {"RightHand", "RightHand"},     {"LeftWrist", "RightWrist"},  {"RightWrist", "LeftWrist"},
      {"LeftFoot", "LeftFoot"},       {"RightFoot", "RightFoot"},   {"LeftFinger", "LeftFinger"},
      {"RightFinger", "RightFinger"}, {"LeftThumb", "RightThumb"},  {"RightThumb", "LeftThumb"},
  };
  // Mirroring keeps the order of the blocks, so an index found in d names the same node in m.
  const BvhData m = parseBVH(mirrorBVH(d, 0, 0, 1));
  ASSERT_EQ(m.nodes.size(), d.nodes.size());
  const double* before = d.frames.row(0);
  const double* after = m.frames.row(0);
  // Joint j must hold the mirrored data of joint s; passing the same index twice states that the
  // joint reflects in place.
  auto expectSource = [&](int j, int s) {
    const BvhNode& nj = d.nodes[j];
    const BvhNode& ns = d.nodes[s];
    SCOPED_TRACE(nj.name + " from " + ns.name);
    EXPECT_EQ(m.nodes[j].offset[0], -ns.offset[0]);
    EXPECT_EQ(m.nodes[j].offset[1], ns.offset[1]);
    for (std::size_t i = 0; i < nj.channels.size(); ++i) {
      // This take has rotation channels only, so the sign depends on the axis alone. LeftArm, for
      // example, takes RightArm's 51 52 53 in Z, X, Y order and becomes -51 52 -53.
      const double sign = channelAxis(nj.channels[i]) == 0 ? 1 : -1;
      // One index i serves both nodes, which holds because the pairs tested here list their
      // channels in the same order. Exact equality is fine, as the inputs are small whole numbers
      // that survive being written with five decimals.
      EXPECT_EQ(after[nj.channelStart + i], sign * before[ns.channelStart + i]) << i;
    }
  };
  for (const auto& [joint, source] : kSources) {
    expectSource(nodeIndex(d, joint), nodeIndex(d, source));
  }
  // Two joints are named R_Toe, and the later one is the partner of L_Toe. The earlier one is left
  // without a partner and reflects in place.
  expectSource(nodeIndex(d, "L_Toe"), nodeIndex(d, "R_Toe", 1));
  expectSource(nodeIndex(d, "R_Toe", 0), nodeIndex(d, "R_Toe", 0));
  expectSource(nodeIndex(d, "R_Toe", 1), nodeIndex(d, "L_Toe"));

  // End Sites follow their parents' partners when the counts of End Sites agree, and
  // reflect in place when they do not.
  EXPECT_EQ(m.nodes[nodeIndex(d, "LeftArm_end", 0)].offset[0], 7);
  EXPECT_EQ(m.nodes[nodeIndex(d, "LeftArm_end", 1)].offset[0], 6);
  EXPECT_EQ(m.nodes[nodeIndex(d, "RightArm_end", 0)].offset[0], -9);
  EXPECT_EQ(m.nodes[nodeIndex(d, "RightArm_end", 1)].offset[0], -8);
  // L_Toe has one End Site and its partner has two, so these reflect in place although the joints
  // themselves swap. The earlier R_Toe has no End Site, so both R_Toe_end nodes belong to the
  // later one.
  EXPECT_EQ(m.nodes[nodeIndex(d, "L_Toe_end")].offset[0], -9);
  EXPECT_EQ(m.nodes[nodeIndex(d, "R_Toe_end", 0)].offset[0], 5);
  EXPECT_EQ(m.nodes[nodeIndex(d, "R_Toe_end", 1)].offset[0], 4);
}

// The second frame puts middle angles at or near 90 degrees, such as LeftLeg's Y rotation of 90,
// where the split into three angles is no longer unique. That is why the results are judged by the
// rotation they build and not by their angles.
TEST(MirrorBvh, DifferentChannelOrdersMirrorThroughRotations) {
  const BvhData d = parseBVH(
      "HIERARCHY\n"
      "ROOT Hips\n{\n  CHANNELS 3 Zrotation Xrotation Yrotation\n"
      "  JOINT LeftArm\n  {\n    CHANNELS 3 Zrotation Xrotation Yrotation\n  }\n"
      "  JOINT RightArm\n  {\n    CHANNELS 3 Xrotation Yrotation Zrotation\n  }\n"
      "  JOINT LeftLeg\n  {\n"
      "    CHANNELS 6 Xposition Yposition Zposition Zrotation Yrotation Xrotation\n  }\n"
      "  JOINT RightLeg\n  {\n"
      "    CHANNELS 6 Yrotation Zposition Xrotation Xposition Zrotation Yposition\n  }\n"
      "  JOINT LeftHand\n  {\n    CHANNELS 4 Xposition Zrotation Xrotation Yrotation\n  }\n"
      "  JOINT RightHand\n  {\n    CHANNELS 4 Yrotation Yposition Xrotation Zrotation\n  }\n"
      "}\n"
      "MOTION\nFrames: 2\nFrame Time: 0.04\n"
      "0 0 0 30 -45 60 -20 35 110 1 2 3 15 -25 70 -100 4 40 5 5 6 7 12 -33 48 -150 8 17 66\n"
      "0 0 0 170 89.9 -10 -179 -89.5 3 -1 -2 -3 0 90 0 45 0 -45 0 0 0 0 -90 0 0 0 0 180 0\n");
  const BvhData m = parseBVH(mirrorBVH(d, 0, 1, 1));
  const std::pair<const char*, const char*> kPairs[] = {
      {"LeftArm", "RightArm"}, {"RightArm", "LeftArm"},   {"LeftLeg", "RightLeg"},
      {"RightLeg", "LeftLeg"}, {"LeftHand", "RightHand"}, {"RightHand", "LeftHand"},
  };
  for (std::size_t f = 0; f < 2; ++f) {
    for (const auto& [joint, source] : kPairs) {
      const BvhNode& j = d.nodes[nodeIndex(d, joint)];
      const BvhNode& s = d.nodes[nodeIndex(d, source)];
      SCOPED_TRACE(std::string(joint) + " frame " + std::to_string(f));
      // A joint keeps its own channel layout, so the mirrored row is read through j while the
      // source row is read through s. The tolerance covers the five written decimals: an error of
      // 0.000005 degrees is about 9e-8 radians for each angle, well below 1e-6 for three of them.
      expectSameMatrix(glm::mat3_cast(jointRotation(j, m.frames.row(f))),
                       mirroredMatrix(jointRotation(s, d.frames.row(f))), 1e-6);
      for (int axis = 0; axis < 3; ++axis) {
        const std::optional<double> mine = channelValue(j, m.frames.row(f), true, axis);
        if (!mine) continue;
        // A position channel that the source lacks counts as 0. LeftHand has an X position but
        // RightHand has only Y, so LeftHand's X becomes 0; LeftLeg finds all three and takes -5, 6
        // and 4 from RightLeg's interleaved columns. The negated 0 still compares equal to 0.
        const double theirs = channelValue(s, d.frames.row(f), true, axis).value_or(0);
        EXPECT_EQ(*mine, axis == 0 ? -theirs : theirs) << "position axis " << axis;
      }
    }
  }
}

TEST(MirrorBvh, FrameRangeCountAndSpeed) {
  const std::string top = "HIERARCHY\nROOT Hips\n{\n  CHANNELS 2 Xposition Yrotation\n}\nMOTION\n";
  const BvhData d = parseBVH(top + "Frames:\t5\nFrame Time: 0.04\n0 0\n1 10\n2 20\n3 30\n4 40\n");
  struct Case {
    long long f0, f1;
    double speed;
    std::string text;
  };
  // Both ends of the range are included, and an end past the last row is cut back, so 3..9 of five
  // rows gives two. Speed changes only the frame time and drops no rows: 0.04 / 2 = 0.02 and 0.04
  // / 0.5 = 0.08. A speed of 0 leaves the frame time as it was instead of dividing by zero. The
  // Frames line is written anew with the new count and a space where the source had a tab.
  const Case cases[] = {
      {1, 3, 2,
       top + "Frames: 3\nFrame Time: 0.0200000\n-1.00000 -10.00000\n-2.00000 -20.00000\n"
             "-3.00000 -30.00000\n"},
      {3, 9, 3, top + "Frames: 2\nFrame Time: 0.0133333\n-3.00000 -30.00000\n-4.00000 -40.00000\n"},
      {0, 0, 0, top + "Frames: 1\nFrame Time: 0.0400000\n0.00000 0.00000\n"},
      {2, 2, 0.5, top + "Frames: 1\nFrame Time: 0.0800000\n-2.00000 -20.00000\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mirrorBVH(d, c.f0, c.f1, c.speed), c.text)
        << c.f0 << ".." << c.f1 << " at " << c.speed;
  }
}

TEST(MirrorBvh, HierarchyTextMustMatchTheSkeleton) {
  const std::string tail = "MOTION\nFrames: 1\nFrame Time: 0.04\n1 2 3\n";
  // Parsing ignores the stray ROOT line; the mirror walk counts it as a block.
  const BvhData stray = parseBVH(
      "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  ROOT Extra\n"
      "  CHANNELS 3 Zrotation Xrotation Yrotation\n}\n" +
      tail);
  // Shows that parsing accepted the text with a single node, so the error below comes from the
  // mirror walk, which sees two blocks.
  ASSERT_EQ(stray.nodes.size(), 1u);
  EXPECT_EQ(mirrorError(stray), "mirror: hierarchy text does not match the parsed skeleton");

  // A record whose nodes no longer match its header text.
  BvhData edited =
      parseBVH("HIERARCHY\nROOT Hips\n{\n  CHANNELS 3 Zrotation Xrotation Yrotation\n}\n" + tail);
  // The header text still describes one block while the record now holds two nodes, so the walk
  // and the skeleton disagree.
  edited.nodes.push_back(BvhNode{});
  EXPECT_EQ(mirrorError(edited), "mirror: hierarchy text does not match the parsed skeleton");

  // Only whole words open blocks.
  const BvhData words = parseBVH(
      "HIERARCHY\nROOT Hips\n{\n  Endpoint 3\n  JOINTS 2\n  Rooted\n"
      "  CHANNELS 3 Zrotation Xrotation Yrotation\n}\n" +
      tail);
  // Endpoint, JOINTS and Rooted begin with End, JOINT and ROOT. Matching by prefix would count
  // four blocks against one node and raise the mismatch error.
  EXPECT_EQ(mirrorError(words), "(mirrored)");
}

// Mirroring is its own inverse, so two passes over the whole take must bring back the offsets and
// the motion. The ASSERT macros return from this helper only, so a caller's loop still goes on to
// its next file.
void expectMirrorTwiceIsIdentity(const std::filesystem::path& path) {
  SCOPED_TRACE(path.string());
  ASSERT_TRUE(std::filesystem::exists(path));
  const BvhAcceptance a = acceptBVH(path.filename().string(), testfiles::readFile(path));
  ASSERT_TRUE(a.data.has_value()) << a.refusal;
  const BvhData& d = *a.data;
  const long long last = static_cast<long long>(d.frames.rows()) - 1;
  const BvhData once = parseBVH(mirrorBVH(d, 0, last, 1));
  const BvhData twice = parseBVH(mirrorBVH(once, 0, last, 1));
  ASSERT_EQ(twice.nodes.size(), d.nodes.size());
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    // Offsets must match exactly, since two sign changes undo each other and no arithmetic comes
    // between.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(twice.nodes[i].offset[k], d.nodes[i].offset[k]);
  }
  ASSERT_EQ(twice.frames.rows(), d.frames.rows());
  int mismatches = 0;
  for (std::size_t r = 0; r < d.frames.rows(); ++r) {
    for (int c = 0; c < d.channelCount; ++c) {
      // Motion is rounded to five decimals on each pass, so it is compared within 1e-4. The
      // counter is reached only for a value out of tolerance, which limits the report to the first
      // five and keeps a badly mirrored long take readable.
      if (std::fabs(twice.frames.at(r, c) - d.frames.at(r, c)) > 1e-4 && mismatches++ < 5) {
        ADD_FAILURE() << "row " << r << " channel " << c << ": " << twice.frames.at(r, c) << " vs "
                      << d.frames.at(r, c);
      }
    }
  }
  // And the first pass really moved something.
  EXPECT_FALSE(once.frames == d.frames);
}

TEST(MirrorBvh, TwiceGivesTheOriginalMotion) {
  const std::filesystem::path dir = TAKEFORGE_TEST_DATA;
  for (const char* name :
       {"biovision_spec_example_2frames.bvh", "cmu131_01_3dsmax_walk_startstop.bvh",
        "makehuman_walk1_loop_Zup_24fps.bvh", "makehuman_tpose_6ch_every_joint.bvh"}) {
    expectMirrorTwiceIsIdentity(dir / name);
  }
}

TEST(MirrorBvh, TwiceGivesTheOriginalMotionOnSharedFiles) {
  const std::filesystem::path dir = std::filesystem::path(TAKEFORGE_SHARED_DATA) / "bvh";
  // Only a missing folder skips the test. Once the folder exists, a file missing from it fails in
  // the helper.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no shared data at " << dir;
  for (const char* name : {"freebvh_mixamorig_fingers_30fps.bvh", "mocapbank_ZXY_30fps.bvh"}) {
    expectMirrorTwiceIsIdentity(dir / name);
  }
}

TEST(DecomposeEuler, RecomposesForEveryOrder) {
  const char* const kOrders[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
  // Angles in degrees, given for the first, middle and last factor of the order.
  const double kAngles[][3] = {
      {0, 0, 0},          {30, -45, 60},    {-170, 80, 120}, {179, 1, -179},
      {10, 89.9, -20},    {10, -89.9, -20}, {25, 89.97, 40}, {10, 89.99, 5},
      {-45, -89.999, 10}, {-35, 90, 50},    {60, -90, 20},
  };
  for (const char* letters : kOrders) {
    const std::optional<EulerOrder> order = eulerOrderOf(letters);
    ASSERT_TRUE(order.has_value()) << letters;
    const EulerOrder& o = *order;
    for (const auto& a : kAngles) {
      SCOPED_TRACE(std::string(letters) + " " + std::to_string(a[0]) + " " + std::to_string(a[1]) +
                   " " + std::to_string(a[2]));
      // The factors are multiplied in the order of the letters, the first one outermost, as
      // jointRotation does with channels.
      const Quat q = axisRotation(o[0], a[0]) * axisRotation(o[1], a[1]) * axisRotation(o[2], a[2]);
      // The result is in radians and is indexed by axis, not by place in the order. So e[o[0]] is
      // the angle of the first factor, and dividing by DEG gives the degrees that axisRotation
      // takes.
      const Vec3 e = decomposeEuler(q, o);
      const Quat back = axisRotation(o[0], e[o[0]] / DEG) * axisRotation(o[1], e[o[1]] / DEG) *
                        axisRotation(o[2], e[o[2]] / DEG);
      // Within 0.9999999 of the arcsine's limit the order counts as locked: the last factor
      // then carries no angle, which costs up to about 5e-4 in the matrix short of exactly 90.
      // The arcsine itself is only good to about 1e-6 degrees that close to its limit.
      const bool locked = std::fabs(std::sin(a[1] * DEG)) >= 0.9999999;
      const bool exact90 = std::fabs(a[1]) == 90;
      // A middle angle of 89.97 has a sine of about 0.99999986, just short of the limit, and must
      // still be recovered tightly. At 89.99 the sine is about 0.99999998, so the order is locked
      // and the loose bound applies. At exactly 90 nothing is lost by dropping the last angle,
      // which allows a tighter bound than near it.
      expectSameRotation(back, q, !locked ? 1e-9 : exact90 ? 1e-7 : 1e-3);
      if (locked) {
        // When locked, the first and last factors turn about the same line, so the last is set to
        // 0 and the first carries the whole turn. Its angle then differs from the input, which is
        // why only the other two are checked.
        EXPECT_EQ(e[o[2]], 0);
        EXPECT_NEAR(e[o[1]] / DEG, a[1], 1e-6);
      } else {
        // With the middle angle inside -90 to 90 and the outer ones inside -180 to 180, the triple
        // is unique, so the input angles themselves must come back.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[o[i]] / DEG, a[i], 1e-8) << i;
      }
    }
  }
  // An order needs each of the three axes once: a repeated letter, a missing one and an unknown
  // one are refused.
  EXPECT_FALSE(eulerOrderOf("XXZ").has_value());
  EXPECT_FALSE(eulerOrderOf("XY").has_value());
  EXPECT_FALSE(eulerOrderOf("XYW").has_value());
}

}  // namespace
}  // namespace takeforge
