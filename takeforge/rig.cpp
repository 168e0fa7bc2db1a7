#include "rig.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numeric>

namespace takeforge {
namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lowerChar(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerChar(c);
  return out;
}

bool contains(std::string_view s, std::string_view word) {
  return s.find(word) != std::string_view::npos;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Names such as lShldr or rForeArm carry their side in a lower-case first letter.
bool hasSidePrefix(std::string_view name) {
  return name.size() >= 2 && (name[0] == 'l' || name[0] == 'r') && isUpper(name[1]);
}

// A one-letter word in lower-case text: no letter a-z right before or after it.
bool isLoneAt(std::string_view s, std::size_t i) {
  return (i == 0 || !isLower(s[i - 1])) && (i + 1 == s.size() || !isLower(s[i + 1]));
}

bool hasLone(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c && isLoneAt(s, i)) return true;
  }
  return false;
}

void eraseAll(std::string& s, std::string_view word) {
  for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at)) {
    s.erase(at, word.size());
  }
}

bool isSpaceChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr int slot(std::string_view name) {
  int i = slotIndex(name);
  return i >= 0 ? i : throw "not a slot";
}

constexpr int HIPS = slot("Hips");
constexpr int SPINE = slot("Spine");
constexpr int SPINE1 = slot("Spine1");
constexpr int SPINE2 = slot("Spine2");
constexpr int NECK = slot("Neck");
constexpr int HEAD = slot("Head");

enum class Side { None, Left, Right };

Side sideCode(std::string_view side) {
  if (side == "Left") return Side::Left;
  if (side == "Right") return Side::Right;
  return Side::None;
}

constexpr std::array<std::string_view, 6> FINGER_WORDS = {"thumb", "index", "middle",
                                                          "mid",   "ring",  "pinky"};
constexpr std::array<int, 6> FINGER_WORD_DIGIT = {0, 1, 2, 2, 3, 4};

// The finger slot of a core such as "handindex2", "middlefinger1" or "mid3"; -1 otherwise.
int fingerSlot(std::string_view core, Side side) {
  auto skip = [](std::string_view& s, std::string_view word) {
    if (startsWith(s, word)) s.remove_prefix(word.size());
  };
  // Neither "hand" nor "finger" starts a digit word, so taking them whenever present is the
  // same as trying with and without.
  skip(core, "hand");
  skip(core, "finger");
  for (std::size_t w = 0; w < FINGER_WORDS.size(); ++w) {
    if (!startsWith(core, FINGER_WORDS[w])) continue;
    std::string_view rest = core.substr(FINGER_WORDS[w].size());
    skip(rest, "finger");
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '3') {
      int base = BODY_SLOT_COUNT + (side == Side::Right ? 15 : 0);
      return base + FINGER_WORD_DIGIT[w] * 3 + (rest[0] - '1');
    }
  }
  return -1;
}

// Body rules for a sided name, in the order they are tried.
struct SidedRule {
  bool exact;  // the core equals one of the words; otherwise it contains one
  std::array<std::string_view, 4> words;
  int left;
  int right;
};

constexpr std::array<SidedRule, 12> SIDED_RULES = {{
    {false, {"forearm", "lowarm", "lowerarm", "elbow"}, slot("LeftForeArm"), slot("RightForeArm")},
    {false, {"upperarm", "uparm", "shldrbend"}, slot("LeftArm"), slot("RightArm")},
    {true, {"shldr"}, slot("LeftArm"), slot("RightArm")},
    {false, {"shoulder", "clavicle", "collar"}, slot("LeftShoulder"), slot("RightShoulder")},
    {true, {"arm"}, slot("LeftArm"), slot("RightArm")},
    {true, {"hand"}, slot("LeftHand"), slot("RightHand")},
    {false, {"upleg", "upperleg", "thigh"}, slot("LeftUpLeg"), slot("RightUpLeg")},
    {false, {"lowleg", "lowerleg", "calf", "shin"}, slot("LeftLeg"), slot("RightLeg")},
    {true, {"leg"}, slot("LeftLeg"), slot("RightLeg")},
    {false, {"toe"}, slot("LeftToe"), slot("RightToe")},
    {true, {"ball"}, slot("LeftToe"), slot("RightToe")},
    {false, {"foot", "ankle"}, slot("LeftFoot"), slot("RightFoot")},
}};

bool ruleMatches(const SidedRule& rule, std::string_view core) {
  for (std::string_view w : rule.words) {
    if (w.empty()) continue;
    if (rule.exact ? core == w : contains(core, w)) return true;
  }
  return false;
}

// "t12", "7": vertebra names.
bool isVertebra(std::string_view core) {
  if (!core.empty() && core[0] == 't') core.remove_prefix(1);
  return !core.empty() && std::all_of(core.begin(), core.end(), isDigit);
}

constexpr int SPINE_LIKE = -2;

// Step 4 of classification: a body slot, SPINE_LIKE, or -1.
int bodySlot(std::string_view core, Side side) {
  if (contains(core, "hips") || contains(core, "pelvis") || core == "hip") return HIPS;
  for (std::string_view w : {"spine", "torso", "chest", "abdomen", "waist"}) {
    if (contains(core, w)) return SPINE_LIKE;
  }
  if (isVertebra(core)) return SPINE_LIKE;
  if (contains(core, "neck")) return NECK;
  if (startsWith(core, "head")) return HEAD;
  if (side == Side::None) return -1;
  for (const SidedRule& rule : SIDED_RULES) {
    if (ruleMatches(rule, core)) return side == Side::Left ? rule.left : rule.right;
  }
  return -1;
}

// Applies each step of a BVH channel list to a rotation built so far: q * (rotation about the
// axis), written out because the factor has only two non-zero parts.
inline void rotateRight(Quat& q, int axis, double radians) {
  const double c = std::cos(radians * 0.5);
  const double s = std::sin(radians * 0.5);
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  switch (axis) {
    case 0:
      q = Quat(w * c - x * s, x * c + w * s, y * c + z * s, z * c - y * s);
      break;
    case 1:
      q = Quat(w * c - y * s, x * c - z * s, y * c + w * s, z * c + x * s);
      break;
    default:
      q = Quat(w * c - z * s, x * c + y * s, y * c - x * s, z * c + w * s);
      break;
  }
}

}  // namespace

bool matches(const ExcludePattern& pattern, std::string_view text) {
  std::string lower = lowered(text);
  for (std::string_view w : pattern.anywhere) {
    if (contains(lower, w)) return true;
  }
  const std::string_view lone = pattern.loneWord;
  if (lone.empty()) return false;
  for (std::size_t at = lower.find(lone); at != std::string::npos; at = lower.find(lone, at + 1)) {
    bool before = at == 0 || !isLower(lower[at - 1]);
    bool after = at + lone.size() == lower.size() || !isLower(lower[at + lone.size()]);
    if (before && after) return true;
  }
  return false;
}

std::string_view sideOf(std::string_view name) {
  if (hasSidePrefix(name)) return name[0] == 'l' ? "Left" : "Right";
  std::string lower = lowered(name);
  if (contains(lower, "left") || hasLone(lower, 'l')) return "Left";
  if (contains(lower, "right") || hasLone(lower, 'r')) return "Right";
  return "";
}

std::string coreOf(std::string_view name) {
  if (hasSidePrefix(name)) name.remove_prefix(1);
  std::string s = lowered(name);
  if (std::size_t colon = s.rfind(':'); colon != std::string::npos) s.erase(0, colon + 1);
  eraseAll(s, "cc_base_");
  for (std::size_t at = s.find("def"); at != std::string::npos; at = s.find("def", at)) {
    char next = at + 3 < s.size() ? s[at + 3] : '\0';
    if (next == '-' || next == '_' || next == '.') {
      s.erase(at, 4);
    } else {
      ++at;
    }
  }
  for (std::size_t at = s.find("bip"); at != std::string::npos; at = s.find("bip", at)) {
    std::size_t end = at + 3;
    while (end < s.size() && isSpaceChar(s[end])) ++end;
    while (end < s.size() && isDigit(s[end])) ++end;
    s.erase(at, end - at);
  }
  eraseAll(s, "left");
  eraseAll(s, "right");
  // Lone letters are judged on the text as it stands; removing one never makes another lone,
  // because its neighbours are not letters.
  std::string kept;
  kept.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((s[i] == 'l' || s[i] == 'r') && isLoneAt(s, i)) continue;
    kept += s[i];
  }
  std::string core;
  core.reserve(kept.size());
  for (char c : kept) {
    if (isLower(c) || isDigit(c)) core += c;
  }
  return core;
}

SlotMap classify(const std::vector<ClassifyItem>& items) {
  SlotMap map;
  map.fill(-1);
  std::vector<int> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&items](int a, int b) { return items[a].depth < items[b].depth; });

  std::vector<std::string> cores(items.size());
  std::vector<int> spineLike;
  auto claim = [&map](int slotIdx, int item) {
    if (map[slotIdx] < 0) map[slotIdx] = item;
  };
  for (int idx : order) {
    const std::string_view name = items[idx].name;
    const std::string lower = lowered(name);
    const std::string& core = cores[idx] = coreOf(name);
    if (contains(lower, "necktwist")) {
      claim(NECK, idx);
      continue;
    }
    const Side side = sideCode(sideOf(name));
    if (side != Side::None) {
      if (int finger = fingerSlot(core, side); finger >= 0) {
        claim(finger, idx);
        continue;
      }
    }
    if (matches(EXCLUDE, core) || matches(EXCLUDE, lower)) continue;
    int body = bodySlot(core, side);
    if (body == SPINE_LIKE) {
      spineLike.push_back(idx);
    } else if (body >= 0) {
      claim(body, idx);
    }
  }

  // A joint named exactly Head, Neck or Hips beats a looser match found higher up.
  auto firstExact = [&](std::initializer_list<std::string_view> words) {
    for (int idx : order) {
      for (std::string_view w : words) {
        if (cores[idx] == w) return idx;
      }
    }
    return -1;
  };
  if (int i = firstExact({"head"}); i >= 0) map[HEAD] = i;
  if (int i = firstExact({"neck"}); i >= 0) map[NECK] = i;
  if (int i = firstExact({"hips", "pelvis"}); i >= 0) map[HIPS] = i;

  const std::size_t n = spineLike.size();
  if (n >= 1) map[SPINE] = spineLike.front();
  if (n == 2) map[SPINE2] = spineLike.back();
  if (n >= 3) {
    map[SPINE1] = spineLike[(n - 1) / 2];
    map[SPINE2] = spineLike.back();
  }

  if (map[HIPS] < 0 && !order.empty()) map[HIPS] = order.front();
  return map;
}

std::uint32_t srcColor(std::string_view name) {
  const std::string core = coreOf(name);
  for (std::string_view w : {"arm", "hand", "shoulder", "collar", "clavicle"}) {
    if (contains(core, w)) {
      switch (sideCode(sideOf(name))) {
        case Side::Left:
          return L_COLOR;
        case Side::Right:
          return R_COLOR;
        case Side::None:
          return C_COLOR;
      }
    }
  }
  return C_COLOR;
}

double restHeight(const BvhData& data) {
  if (data.nodes.empty()) return 0;
  // Rotations are identity at rest, so a node's height is the sum of the offsets above it.
  std::vector<double> y(data.nodes.size());
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::size_t i = 0; i < data.nodes.size(); ++i) {
    const BvhNode& node = data.nodes[i];
    y[i] = node.offset[1] + (node.parent >= 0 ? y[node.parent] : 0.0);
    lo = std::min(lo, y[i]);
    hi = std::max(hi, y[i]);
  }
  return hi - lo;
}

SourceRig makeSourceRig(BvhData data) {
  return makeSourceRig(std::make_shared<const BvhData>(std::move(data)));
}

SourceRig makeSourceRig(std::shared_ptr<const BvhData> data) {
  SourceRig rig;
  rig.clip = std::move(data);
  const BvhData& d = *rig.clip;
  const std::size_t n = d.nodes.size();
  rig.boneMap.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BvhNode& node = d.nodes[i];
    RigBone bone;
    bone.name = node.name;
    bone.parent = node.parent;
    bone.offset = Vec3(node.offset[0], node.offset[1], node.offset[2]);
    bone.opBegin = static_cast<int>(rig.ops.size());
    for (std::size_t c = 0; c < node.channels.size(); ++c) {
      ChannelOp op;
      op.isPosition = isPositionChannel(node.channels[c]) ? 1 : 0;
      const int axis = channelAxis(node.channels[c]);
      // A letter other than X or Y counts as Z.
      op.axis = static_cast<std::uint8_t>(axis == 0 || axis == 1 ? axis : 2);
      op.value = node.channelStart + static_cast<int>(c);
      rig.ops.push_back(op);
    }
    bone.opEnd = static_cast<int>(rig.ops.size());
    if (bone.opEnd > bone.opBegin) rig.posedNodes.push_back(static_cast<int>(i));
    rig.boneMap.push_back(std::move(bone));
    for (int child : node.children) {
      rig.sticks.push_back(Stick{static_cast<int>(i), child, srcColor(node.name)});
    }
  }
  int width = 0;
  for (const ChannelOp& op : rig.ops) width = std::max(width, op.value + 1);
  rig.shortRow.assign(static_cast<std::size_t>(width), 0.0);

  rig.localPos.resize(n);
  rig.localRot.assign(n, Quat(1, 0, 0, 0));
  rig.worldPos.resize(n);
  rig.worldRot.resize(n);
  for (std::size_t i = 0; i < n; ++i) rig.localPos[i] = rig.boneMap[i].offset;

  rig.restHeight = restHeight(d);
  rig.group.scale = REST_HEIGHT / std::max(rig.restHeight, MIN_REST_HEIGHT);
  updateWorld(rig);

  std::vector<ClassifyItem> items;
  std::vector<int> itemNode;
  for (std::size_t i = 0; i < n; ++i) {
    if (d.nodes[i].isEnd) continue;
    items.push_back(ClassifyItem{d.nodes[i].name, d.nodes[i].depth});
    itemNode.push_back(static_cast<int>(i));
  }
  const SlotMap bySlot = classify(items);
  for (int s = 0; s < SLOT_COUNT; ++s) {
    rig.srcSlots[s] = bySlot[s] >= 0 ? itemNode[bySlot[s]] : -1;
    rig.srcBindWorldQ[s] = rig.srcSlots[s] >= 0 ? rig.worldRot[rig.srcSlots[s]] : Quat(1, 0, 0, 0);
  }
  return rig;
}

void updateWorld(SourceRig& rig) {
  const double s = rig.group.scale;
  const Vec3 lift(0, rig.group.y, 0);
  const std::size_t n = rig.boneMap.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int p = rig.boneMap[i].parent;
    if (p < 0) {
      rig.worldPos[i] = rig.localPos[i] * s + lift;
      rig.worldRot[i] = rig.localRot[i];
    } else {
      rig.worldPos[i] = rig.worldPos[p] + rig.worldRot[p] * (rig.localPos[i] * s);
      rig.worldRot[i] = rig.worldRot[p] * rig.localRot[i];
    }
  }
}

void poseSource(SourceRig& rig, long long f, bool inPlace) {
  const BvhData& d = *rig.clip;
  if (f < 0 || static_cast<unsigned long long>(f) >= d.frames.rows()) return;
  const double* row = d.frames.row(static_cast<std::size_t>(f));
  const std::size_t have = d.frames.rowSize(static_cast<std::size_t>(f));
  if (have < rig.shortRow.size()) {
    // Only records that never went through acceptance have short rows; missing values read 0.
    std::fill(std::copy(row, row + have, rig.shortRow.begin()), rig.shortRow.end(), 0.0);
    row = rig.shortRow.data();
  }
  const ChannelOp* ops = rig.ops.data();
  for (int i : rig.posedNodes) {
    const RigBone& bone = rig.boneMap[i];
    Vec3 pos = bone.offset;
    Quat rot(1, 0, 0, 0);
    for (int k = bone.opBegin; k < bone.opEnd; ++k) {
      const ChannelOp& op = ops[k];
      if (op.isPosition) {
        pos[op.axis] += row[op.value];
      } else {
        rotateRight(rot, op.axis, row[op.value] * DEG);
      }
    }
    rig.localPos[i] = pos;
    rig.localRot[i] = rot;
  }
  if (inPlace && rig.rootStartXZ && !rig.localPos.empty()) {
    rig.localPos[0].x = (*rig.rootStartXZ)[0];
    rig.localPos[0].z = (*rig.rootStartXZ)[1];
  }
  updateWorld(rig);
}

double lowestWorldY(const SourceRig& rig) {
  double lo = std::numeric_limits<double>::infinity();
  for (const Vec3& p : rig.worldPos) lo = std::min(lo, p.y);
  return lo;
}

void groundSource(SourceRig& rig) {
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  const long long step = std::max(1LL, frames / GROUND_SAMPLES);
  std::vector<double> lows;
  for (long long f = 0; f < frames; f += step) {
    poseSource(rig, f, false);
    double lo = lowestWorldY(rig);
    if (std::isfinite(lo)) lows.push_back(lo);
  }
  double ground = 0;
  if (!lows.empty()) {
    std::sort(lows.begin(), lows.end());
    const std::size_t m = lows.size() / 2;
    ground = lows.size() % 2 ? lows[m] : (lows[m - 1] + lows[m]) / 2;
  }
  poseSource(rig, 0, false);
  if (lows.empty()) ground = lowestWorldY(rig);
  if (std::isfinite(ground)) rig.group.y -= ground;
  if (!rig.localPos.empty())
    rig.rootStartXZ = std::array<double, 2>{rig.localPos[0].x, rig.localPos[0].z};
  updateWorld(rig);
}

}  // namespace takeforge
