// A small legged figure for the clean-up tests: hips with six channels, two legs with toes, a
// spine with a head and two arms, every joint with three rotation channels (Z, X, Y). Lengths
// in centimetres; at rest the toes stand on Y = 0 and the head ends at 170, so H is 170.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bvh.h"
#include "numbers.h"

namespace takeforge::cleanfixture {

// Channel indexes in a row.
inline constexpr int ROOT_X = 0, ROOT_Y = 1, ROOT_Z = 2, ROOT_ROT = 3;
inline constexpr int L_THIGH = 6, L_SHIN = 9, L_FOOT = 12, L_TOE = 15;
inline constexpr int R_THIGH = 18, R_SHIN = 21, R_FOOT = 24, R_TOE = 27;
inline constexpr int SPINE_CH = 30, HEAD_CH = 33, L_ARM = 36, L_FOREARM = 39, L_HAND = 42;
inline constexpr int R_ARM = 45, R_FOREARM = 48, R_HAND = 51;
inline constexpr int CHANNELS = 54;
// Rotation channels are Z, X, Y in that order: these add to a joint's first channel.
inline constexpr int RZ = 0, RX = 1, RY = 2;
inline constexpr double HEIGHT = 170;

using Row = std::vector<double>;

// Variants of the figure that break its legs in the ways the passes must notice.
struct Variant {
  bool toes = true;
  bool feet = true;
  bool leftKneeTwist = false;    // an extra joint between the left thigh and shin
  bool rightKneeTwoRot = false;  // the right shin has only two rotation channels
};

inline std::string joint(const std::string& name, const std::string& offset,
                         const std::string& inner, const std::string& indent,
                         const std::string& channels = "3 Zrotation Xrotation Yrotation") {
  return indent + "JOINT " + name + "\n" + indent + "{\n" + indent + "  OFFSET " + offset + "\n" +
         indent + "  CHANNELS " + channels + "\n" + inner + indent + "}\n";
}

inline std::string endSite(const std::string& offset, const std::string& indent) {
  return indent + "End Site\n" + indent + "{\n" + indent + "  OFFSET " + offset + "\n" + indent +
         "}\n";
}

inline std::string leg(const std::string& side, const std::string& x, const Variant& v) {
  const std::string i1 = "  ", i2 = "    ", i3 = "      ", i4 = "        ", i5 = "          ";
  const std::string toe = v.toes ? joint(side + "ToeBase", "0 -6 12", endSite("0 0 5", i5), i4)
                                 : endSite("0 -6 12", i4);
  const std::string foot =
      v.feet ? joint(side + "Foot", "0 -42 0", toe, i3) : endSite("0 -42 0", i3);
  const bool twoRot = v.rightKneeTwoRot && side == "Right";
  std::string shin = joint(side + "Leg", "0 -42 0", foot, i2,
                           twoRot ? "2 Zrotation Xrotation" : "3 Zrotation Xrotation Yrotation");
  if (v.leftKneeTwist && side == "Left") shin = joint("LeftKneeTwist", "0 -1 0", shin, i2);
  return joint(side + "UpLeg", x + " 0 0", shin, i1);
}

inline std::string arm(const std::string& side, double x) {
  const std::string i2 = "    ", i3 = "      ", i4 = "        ", i5 = "          ";
  const std::string s = shortestNumber(x);
  return joint(side + "Arm", s + " 50 0",
               joint(side + "ForeArm", shortestNumber(x * 25 / 15) + " 0 0",
                     joint(side + "Hand", shortestNumber(x * 25 / 15) + " 0 0",
                           endSite(shortestNumber(x * 8 / 15) + " 0 0", i5), i4),
                     i3),
               i2);
}

inline std::string hierarchy(const Variant& v = {}) {
  return "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 90 0\n"
         "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n" +
         leg("Left", "10", v) + leg("Right", "-10", v) +
         "  JOINT Spine\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n" +
         joint("Head", "0 60 0", endSite("0 10 0", "        "), "    ") + arm("Left", 15) +
         arm("Right", -15) + "  }\n}\n";
}

inline std::string takeText(int frames, const std::string& frameTime,
                            const std::function<Row(int)>& rowOf) {
  std::string text = hierarchy() + "MOTION\nFrames: " + std::to_string(frames) +
                     "\nFrame Time: " + frameTime + "\n";
  for (int f = 0; f < frames; ++f) {
    const Row row = rowOf(f);
    for (std::size_t c = 0; c < row.size(); ++c) text += (c ? " " : "") + fmtCh(row[c]);
    text += "\n";
  }
  return text;
}

inline BvhData figure(int frames, const std::string& frameTime,
                      const std::function<Row(int)>& rowOf) {
  BvhAcceptance a = acceptBVH("figure.bvh", takeText(frames, frameTime, rowOf));
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  return a.data ? std::move(*a.data) : BvhData{};
}

// A variant standing still at rest for a few frames; its rows are as wide as its channels.
inline BvhData variantFigure(const Variant& v, int frames = 2) {
  const std::string h = hierarchy(v);
  int channels = 0;
  for (std::size_t at = h.find("CHANNELS "); at != std::string::npos;
       at = h.find("CHANNELS ", at + 1)) {
    channels += std::stoi(h.substr(at + 9));
  }
  std::string text = h + "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.0333333\n";
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) text += c ? " 0" : "0";
    text += "\n";
  }
  BvhAcceptance a = acceptBVH("variant.bvh", text);
  EXPECT_TRUE(a.data.has_value()) << a.refusal;
  return a.data ? std::move(*a.data) : BvhData{};
}

// Standing still at the origin.
inline Row standing(int) { return Row(CHANNELS, 0.0); }

}  // namespace takeforge::cleanfixture
