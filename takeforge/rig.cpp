/*
 * Builds the two sides of a retarget: a posable source rig from BVH data, and a scaled,
 * floor-standing character from a scene. Joint names on both sides are reduced to a side and a
 * bare core word and pass through the same classifier, so a slot index means the same body part on
 * either side. Posing writes local transforms, and a parent-first pass then refreshes the world
 * ones. Bind data is a snapshot of world transforms, so these must be current when it is taken,
 * and whatever is derived from the bind must be computed afterwards.
 */
#include "rig.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

namespace takeforge {
namespace {

// The character tests cover plain ASCII and ignore the locale, so bytes of accented or non-Latin
// names count as neither letters nor digits.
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

// substr clamps to the end of s, so a text shorter than the prefix simply fails to match.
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

// In "arm_l" the l is lone because an underscore and the end of the text surround it; in "lower"
// it is not. Digits do not count as letters here, so "l1" holds a lone l as well.
bool hasLone(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c && isLoneAt(s, i)) return true;
  }
  return false;
}

// The search resumes where the word was cut out, so neighbouring repeats are removed in one pass
// without going back to the start.
void eraseAll(std::string& s, std::string_view word) {
  for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at)) {
    s.erase(at, word.size());
  }
}

bool isSpaceChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// In a constant expression an unknown name reaches the throw and stops the build, so a misspelt
// slot in the tables below cannot go unnoticed.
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
// Parallel to FINGER_WORDS: the finger's place within a hand, where "middle" and "mid" share place
// 2.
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
    // A finger has joints 1 to 3. A core such as "handindex4" or a bare "index" gets no finger
    // slot and falls through to the body rules.
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '3') {
      // Finger slots follow the body slots: fifteen for the left hand, then fifteen for the right,
      // three per finger. A right "handindex2" gives 15 + 1 * 3 + 1, which is 19 past
      // BODY_SLOT_COUNT.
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

// The first matching rule wins. Short words such as "arm", "hand" and "leg" must be the whole
// core, since they also occur inside other names: "forearm" contains "arm", and "handindex4" must
// not take the hand's slot.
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
    // Places in the word list that a rule leaves unused are empty, and any text contains the empty
    // string, so without this skip a contains rule would match everything.
    if (w.empty()) continue;
    if (rule.exact ? core == w : contains(core, w)) return true;
  }
  return false;
}

// "t12", "7": vertebra names.
bool isVertebra(std::string_view core) {
  // A lone "t" becomes empty here and is refused below, so at least one digit is needed.
  if (!core.empty() && core[0] == 't') core.remove_prefix(1);
  return !core.empty() && std::all_of(core.begin(), core.end(), isDigit);
}

// Kept apart from -1 and from real slot indexes because a spine joint's slot depends on how many
// there are, which classify knows after it has seen them all.
constexpr int SPINE_LIKE = -2;

// Step 4 of classification: a body slot, SPINE_LIKE, or -1.
int bodySlot(std::string_view core, Side side) {
  // Trunk and head words are tried before the side is looked at, so they need no side. "hip" must
  // be the whole core, while "hips" and "pelvis" may sit inside a longer one.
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
  // A rotation quaternion holds the cosine and sine of half the angle. Turning the identity 90°
  // about X has c = s = 0.7071 and gives (0.7071, 0.7071, 0, 0) in w, x, y, z order.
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

// The words in anywhere match inside longer words too, while loneWord needs a non-letter or an end
// of the text on both sides.
bool matches(const ExcludePattern& pattern, std::string_view text) {
  std::string lower = lowered(text);
  for (std::string_view w : pattern.anywhere) {
    if (contains(lower, w)) return true;
  }
  const std::string_view lone = pattern.loneWord;
  if (lone.empty()) return false;
  // The search goes on one character further, so a lone occurrence still counts when an earlier
  // one was embedded in a word.
  for (std::size_t at = lower.find(lone); at != std::string::npos; at = lower.find(lone, at + 1)) {
    bool before = at == 0 || !isLower(lower[at - 1]);
    bool after = at + lone.size() == lower.size() || !isLower(lower[at + lone.size()]);
    if (before && after) return true;
  }
  return false;
}

// The prefix form is read first, on the original spelling, because lower-casing would erase the
// capital that marks it. After that left is tried before right, so a name that carries both signs
// reads as left. The views returned point to literals and stay valid after name is gone.
std::string_view sideOf(std::string_view name) {
  if (hasSidePrefix(name)) return name[0] == 'l' ? "Left" : "Right";
  std::string lower = lowered(name);
  if (contains(lower, "left") || hasLone(lower, 'l')) return "Left";
  if (contains(lower, "right") || hasLone(lower, 'r')) return "Right";
  return "";
}

// Reduces a joint name to its bare body word so that naming styles compare equal.
// "rig:LeftForeArm" loses everything up to the colon and then "left", which gives "forearm";
// "L_Fore_Arm" ends up the same.
std::string coreOf(std::string_view name) {
  // Must happen before lower-casing, since the capital in second place is what marks the prefix.
  if (hasSidePrefix(name)) name.remove_prefix(1);
  std::string s = lowered(name);
  if (std::size_t colon = s.rfind(':'); colon != std::string::npos) s.erase(0, colon + 1);
  eraseAll(s, "cc_base_");
  for (std::size_t at = s.find("def"); at != std::string::npos; at = s.find("def", at)) {
    char next = at + 3 < s.size() ? s[at + 3] : '\0';
    if (next == '-' || next == '_' || next == '.') {
      // The separator goes with the word, so "def-spine" becomes "spine".
      s.erase(at, 4);
    } else {
      // A "def" with no separator after it stays, and stepping past it keeps the loop from finding
      // the same place for ever.
      ++at;
    }
  }
  // Removes "bip" along with the spaces and number that follow it: "bip 01 l thigh" becomes " l
  // thigh", and the lone l goes in the next pass.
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
  // Dropping separators comes last because the lone-letter test above needs them. A name with no
  // ASCII letters or digits ends with an empty core.
  core.reserve(kept.size());
  for (char c : kept) {
    if (isLower(c) || isDigit(c)) core += c;
  }
  return core;
}

// Gives slots to joints from the shallowest down, and a slot stays with the first joint that
// claims it. Exact names and the spine are then settled over the whole list. The map holds indexes
// into items, which callers translate to their own nodes or bones, with -1 for a slot that was not
// found.
SlotMap classify(const std::vector<ClassifyItem>& items) {
  SlotMap map;
  map.fill(-1);
  std::vector<int> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so joints of equal depth keep their input order and the result is repeatable.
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
    // Kept even for joints that are skipped below, because firstExact later searches the cores of
    // the whole list.
    const std::string& core = cores[idx] = coreOf(name);
    // Tested ahead of the exclusions, so that EXCLUDE cannot drop such a joint.
    if (contains(lower, "necktwist")) {
      claim(NECK, idx);
      continue;
    }
    const Side side = sideCode(sideOf(name));
    if (side != Side::None) {
      // Fingers are tried ahead of the exclusions and the body rules, and need a side, since a
      // finger slot belongs to one hand.
      if (int finger = fingerSlot(core, side); finger >= 0) {
        claim(finger, idx);
        continue;
      }
    }
    // Both forms are tested because each shows something the other hides: the core joins words
    // that separators had split, and the lower-case name keeps the separators that a lone word
    // needs around it.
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

  // Spreads the spine joints, shallowest first, over three slots. One joint fills Spine; two fill
  // Spine and Spine2 and leave Spine1 unmapped; five use entries 0, 2 and 4; four use 0, 1 and 3.
  const std::size_t n = spineLike.size();
  if (n >= 1) map[SPINE] = spineLike.front();
  if (n == 2) map[SPINE2] = spineLike.back();
  if (n >= 3) {
    map[SPINE1] = spineLike[(n - 1) / 2];
    map[SPINE2] = spineLike.back();
  }

  // With no hips by name the shallowest joint stands in, so the map has hips whenever there is at
  // least one item.
  if (map[HIPS] < 0 && !order.empty()) map[HIPS] = order.front();
  return map;
}

// Colours arms and hands by side and gives the neutral colour to the rest, including an arm joint
// whose name shows no side. "arm" is found inside the core, so forearms count too.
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
    // Relies on nodes being listed parent first, so the parent's height is already known. Offsets
    // of 90 and then 40 put the child at 130.
    y[i] = node.offset[1] + (node.parent >= 0 ? y[node.parent] : 0.0);
    lo = std::min(lo, y[i]);
    hi = std::max(hi, y[i]);
  }
  return hi - lo;
}

SourceRig makeSourceRig(BvhData data) {
  return makeSourceRig(std::make_shared<const BvhData>(std::move(data)));
}

// Flattens the channel lists into one array of steps so that posing a frame needs no channel
// lookups, then sets the rest pose, scales it to the standard height and classifies the joints.
// The clip is shared with the rig, not copied.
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
      // The column of the frame row that feeds this step.
      op.value = node.channelStart + static_cast<int>(c);
      rig.ops.push_back(op);
    }
    bone.opEnd = static_cast<int>(rig.ops.size());
    // Nodes without channels keep their rest transform for good, so poseSource can pass over them.
    if (bone.opEnd > bone.opBegin) rig.posedNodes.push_back(static_cast<int>(i));
    rig.boneMap.push_back(std::move(bone));
    for (int child : node.children) {
      rig.sticks.push_back(Stick{static_cast<int>(i), child, srcColor(node.name)});
    }
  }
  // One more than the highest column that a step reads. poseSource compares a row's length with it
  // and pads a shorter row in this buffer, which spares an allocation per frame.
  int width = 0;
  for (const ChannelOp& op : rig.ops) width = std::max(width, op.value + 1);
  rig.shortRow.assign(static_cast<std::size_t>(width), 0.0);

  rig.localPos.resize(n);
  rig.localRot.assign(n, Quat(1, 0, 0, 0));
  rig.worldPos.resize(n);
  rig.worldRot.resize(n);
  for (std::size_t i = 0; i < n; ++i) rig.localPos[i] = rig.boneMap[i].offset;

  rig.restHeight = restHeight(d);
  // A skeleton 180 units tall is scaled by REST_HEIGHT / 180, whatever unit the file uses. The
  // lower limit keeps the division finite for a skeleton that is flat or has no nodes.
  rig.group.scale = REST_HEIGHT / std::max(rig.restHeight, MIN_REST_HEIGHT);
  // Needed before the slots below copy world rotations as the source's bind.
  updateWorld(rig);

  std::vector<ClassifyItem> items;
  std::vector<int> itemNode;
  for (std::size_t i = 0; i < n; ++i) {
    // End sites are not offered for slots, so item and node indexes drift apart. With node 2 an
    // end site, node 3 becomes item 2, and itemNode[2] leads back to 3.
    if (d.nodes[i].isEnd) continue;
    items.push_back(ClassifyItem{d.nodes[i].name, d.nodes[i].depth});
    itemNode.push_back(static_cast<int>(i));
  }
  const SlotMap bySlot = classify(items);
  for (int s = 0; s < SLOT_COUNT; ++s) {
    rig.srcSlots[s] = bySlot[s] >= 0 ? itemNode[bySlot[s]] : -1;
    // Local rotations are still the identity at this point, so the bind is the rest skeleton and
    // not the first frame of the take.
    rig.srcBindWorldQ[s] = rig.srcSlots[s] >= 0 ? rig.worldRot[rig.srcSlots[s]] : Quat(1, 0, 0, 0);
  }
  return rig;
}

// A single pass is enough because parents come before their children. The scale acts on positions
// and leaves rotations pure, and the lift is added at a root, from where the nodes below inherit
// it.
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

// A frame outside the take leaves the current pose as it is. World transforms are refreshed at the
// end, so callers can read them straight away.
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
    // Steps run in file order and each rotation multiplies on the right, so channels Z, X, Y give
    // Z * X * Y. Position channels add to the node's offset instead of replacing it.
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
  // Pins node 0 to its starting X and Z while its height still moves. Until groundSource has
  // recorded that start, the flag has no effect.
  if (inPlace && rig.rootStartXZ && !rig.localPos.empty()) {
    rig.localPos[0].x = (*rig.rootStartXZ)[0];
    rig.localPos[0].z = (*rig.rootStartXZ)[1];
  }
  updateWorld(rig);
}

// Infinity when the rig has no nodes, which is why groundSource tests the result with isfinite.
double lowestWorldY(const SourceRig& rig) {
  double lo = std::numeric_limits<double>::infinity();
  for (const Vec3& p : rig.worldPos) lo = std::min(lo, p.y);
  return lo;
}

// Takes the median of the lowest points of sampled frames as the floor, so a few frames of jumping
// or of a foot dipping below it do not shift the take. It poses the rig as it goes and leaves it
// at frame 0.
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
    // Lows of -0.1, 0, 0.02 and 0.5 give m = 2 and a floor of (0 + 0.02) / 2 = 0.01; the jump at
    // 0.5 does not count.
    ground = lows.size() % 2 ? lows[m] : (lows[m - 1] + lows[m]) / 2;
  }
  poseSource(rig, 0, false);
  // A take without frames is grounded by the pose the rig already has, since poseSource changes
  // nothing then.
  if (lows.empty()) ground = lowestWorldY(rig);
  // The heights already include the present group.y, so this is a correction on top of it and not
  // an absolute position.
  if (std::isfinite(ground)) rig.group.y -= ground;
  // Read after the return to frame 0, so in-place playback is pinned to where the take begins and
  // not to the last sample.
  if (!rig.localPos.empty())
    rig.rootStartXZ = std::array<double, 2>{rig.localPos[0].x, rig.localPos[0].z};
  updateWorld(rig);
}

// ---------------------------------------------------------------------------------------------
// Character

namespace {

constexpr int LEFT_SHOULDER = slot("LeftShoulder");
constexpr int RIGHT_SHOULDER = slot("RightShoulder");
constexpr int LEFT_ARM = slot("LeftArm");
constexpr int RIGHT_ARM = slot("RightArm");
constexpr int LEFT_UP_LEG = slot("LeftUpLeg");
constexpr int RIGHT_UP_LEG = slot("RightUpLeg");
constexpr int LEFT_FOOT = slot("LeftFoot");
constexpr int RIGHT_FOOT = slot("RightFoot");
constexpr int LEFT_TOE = slot("LeftToe");
constexpr int RIGHT_TOE = slot("RightToe");

// The tables by slot index, so that the per-slot work never compares names.
struct AimSlots {
  bool has = false;
  bool ownTip = false;
  std::array<int, 4> targets{-1, -1, -1, -1};
};

constexpr std::array<AimSlots, SLOT_COUNT> AIM_BY_SLOT = [] {
  std::array<AimSlots, SLOT_COUNT> out{};
  for (const AimEntry& e : AIM) {
    AimSlots& a = out[slot(e.slot)];
    a.has = true;
    a.ownTip = e.ownTip;
    // Filling stops at the first empty name; the places after it keep -1, which the readers of the
    // table skip.
    for (std::size_t i = 0; i < e.targets.size() && !e.targets[i].empty(); ++i) {
      a.targets[i] = slot(e.targets[i]);
    }
  }
  return out;
}();

constexpr std::array<int, SLOT_ORDER.size()> SLOT_ORDER_IDX = slotIndexes(SLOT_ORDER);
constexpr std::array<int, TPOSE_ORDER.size()> TPOSE_ORDER_IDX = slotIndexes(TPOSE_ORDER);

constexpr std::array<bool, SLOT_COUNT> ORIENT_FALLBACK = [] {
  std::array<bool, SLOT_COUNT> out{};
  for (std::string_view s : ORIENT_FALLBACK_SLOTS) out[slot(s)] = true;
  return out;
}();

// A slot without an entry stays empty, and applyForceTpose then leaves its bone alone.
const std::array<std::optional<Vec3>, SLOT_COUNT> TPOSE_DIR_BY_SLOT = [] {
  std::array<std::optional<Vec3>, SLOT_COUNT> out{};
  for (const TposeDir& t : TPOSE_DIR) out[slot(t.slot)] = Vec3(t.dir[0], t.dir[1], t.dir[2]);
  return out;
}();

struct Trs {
  Vec3 p{0.0};
  Quat q{1, 0, 0, 0};
  Vec3 s{1.0};
};

// Position, rotation and scale of an affine matrix; a mirroring matrix gets a negative X scale.
Trs decompose(const glm::dmat4& m) {
  Trs out;
  Vec3 cols[3] = {Vec3(m[0]), Vec3(m[1]), Vec3(m[2])};
  out.s = Vec3(glm::length(cols[0]), glm::length(cols[1]), glm::length(cols[2]));
  // Negating one scale flips that column back in the division below, so r is a proper rotation, as
  // quat_cast requires.
  if (glm::determinant(glm::dmat3(m)) < 0) out.s.x = -out.s.x;
  glm::dmat3 r(1.0);
  for (int i = 0; i < 3; ++i) {
    // An axis scaled to nothing has no direction, so it keeps the identity's column and avoids a
    // division by zero.
    if (out.s[i] != 0) r[i] = cols[i] / out.s[i];
  }
  out.q = glm::normalize(glm::quat_cast(r));
  out.p = Vec3(m[3]);
  return out;
}

Vec3 worldPosition(const Scene& scene, int node) { return Vec3(scene.nodes[node].world[3]); }

glm::dmat4 groupMatrixOf(const CharacterGroup& g) {
  return trsMatrix(g.position, g.rotation, g.scale);
}

// A parent index outside the scene counts as no parent, so upward walks end there instead of
// reading out of range.
int parentOf(const Scene& scene, int node) {
  const int p = scene.nodes[node].parent;
  return p >= 0 && static_cast<std::size_t>(p) < scene.nodes.size() ? p : -1;
}

// Whether a is b or one of b's ancestors. Parent links are acyclic once world matrices have
// been updated; the step limit only guards against a scene that was never updated.
bool isAncestorOrSelf(const Scene& scene, int a, int b) {
  for (std::size_t steps = 0; b >= 0 && steps <= scene.nodes.size(); ++steps) {
    if (a == b) return true;
    b = parentOf(scene, b);
  }
  return false;
}

// Rounds to two decimals with halves going up: 0.125 gives 0.13 and -0.125 gives -0.12.
double round2(double v) { return std::floor(v * 100 + 0.5) / 100; }

// Bones are the nodes under the group that carry no mesh, a parent before its children.
void collectBones(Character& c) {
  const Scene& scene = *c.scene;
  const std::size_t n = scene.nodes.size();
  c.bones.clear();
  c.byName.clear();
  c.boneOfNode.assign(n, -1);
  std::vector<char> seen(n, 0);
  std::vector<std::pair<int, int>> stack;  // node, depth
  // Roots and children are pushed in reverse so that they are popped in their listed order. The
  // bones then stand depth first, which readFacing uses to find what lies under the head.
  for (auto it = scene.roots.rbegin(); it != scene.roots.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    // Skips bad indexes and nodes already visited, so a node reachable twice becomes one bone and
    // a loop in the child lists ends.
    if (node < 0 || static_cast<std::size_t>(node) >= n || seen[node]) continue;
    seen[node] = 1;
    const SceneNode& sn = scene.nodes[node];
    if (!sn.gltfMeshNode) {
      const int index = static_cast<int>(c.bones.size());
      CharacterBone bone;
      bone.obj = node;
      bone.name = sn.name.empty() ? "bone_" + std::to_string(index) : sn.name;
      bone.depth = depth;
      c.boneOfNode[node] = index;
      // When names repeat, the last bone with the name is the one that a lookup by name finds.
      c.byName[bone.name] = index;
      c.bones.push_back(std::move(bone));
    }
    // Children of a mesh node are visited too, so bones hanging below a mesh are not lost, and the
    // mesh still counts towards their depth.
    for (auto it = sn.children.rbegin(); it != sn.children.rend(); ++it) {
      stack.emplace_back(*it, depth + 1);
    }
  }
}

// Copies whatever pose the scene holds now, so world matrices must be up to date. The local values
// become the pose that restPose returns to.
void recordBind(Character& c) {
  const Scene& scene = *c.scene;
  for (CharacterBone& bone : c.bones) {
    const SceneNode& node = scene.nodes[bone.obj];
    bone.bindWorldP = Vec3(node.world[3]);
    bone.bindWorldQ = decompose(node.world).q;
    bone.localRestP = node.translation;
    bone.localRestQ = node.rotation;
    bone.localRestS = node.scale;
  }
}

void mapSlots(Character& c, const CharacterOptions& options) {
  std::vector<ClassifyItem> items;
  items.reserve(c.bones.size());
  for (const CharacterBone& bone : c.bones) items.push_back(ClassifyItem{bone.name, bone.depth});
  c.slotToBone = classify(items);
  if (!options.slotNames) return;
  // Names given by the caller override the classifier. A slot out of range or a name no bone has
  // is ignored, and the slot keeps its classified bone.
  for (const auto& [slotIdx, boneName] : *options.slotNames) {
    if (slotIdx < 0 || slotIdx >= SLOT_COUNT) continue;
    auto it = c.byName.find(boneName);
    if (it != c.byName.end()) c.slotToBone[slotIdx] = it->second;
  }
}

// A "hip" bone beside the spine rather than above it cannot carry the body; its place goes to
// the deepest bone above the spine, the thighs and the hip bone.
void repairHips(Character& c) {
  const int hips = c.slotToBone[HIPS];
  const int spine = c.slotToBone[SPINE];
  if (hips < 0 || spine < 0) return;
  const Scene& scene = *c.scene;
  const int spineNode = c.bones[spine].obj;
  // Hips that lie strictly above the spine can carry the body and stay as they are; hips and spine
  // on the same bone do not pass.
  if (c.bones[hips].obj != spineNode && isAncestorOrSelf(scene, c.bones[hips].obj, spineNode)) {
    return;
  }
  std::vector<int> members;
  for (int s : {SPINE, LEFT_UP_LEG, RIGHT_UP_LEG, HIPS}) {
    if (c.slotToBone[s] >= 0) members.push_back(c.bones[c.slotToBone[s]].obj);
  }
  // Climbs from the spine, so the first bone that covers the members is the deepest one. With a
  // hip, a spine and two thighs side by side under a root bone, that root becomes the hips. If no
  // bone covers them, the mapping is left alone.
  for (int n = spineNode; n >= 0; n = parentOf(scene, n)) {
    if (c.boneOfNode[n] < 0) continue;
    const bool common = std::all_of(members.begin(), members.end(),
                                    [&](int m) { return isAncestorOrSelf(scene, n, m); });
    if (common) {
      c.slotToBone[HIPS] = c.boneOfNode[n];
      return;
    }
  }
}

// Scale to the standard height, stand on the floor, and find bones and slots.
void build(Character& c, const CharacterOptions& options) {
  updateCharacterWorld(c);
  Bounds bounds = characterWorldBounds(*c.scene, c.skinnedMeshes);
  double h = bounds.max.y - bounds.min.y;
  // A height that is not finite or is too small to trust becomes the standard one, which makes the
  // factor below 1.
  if (!std::isfinite(h) || h < MIN_CHARACTER_HEIGHT) h = CHARACTER_HEIGHT;
  c.group.scale *= CHARACTER_HEIGHT / h;
  updateCharacterWorld(c);
  // Measured again because scaling moves the lowest point as well as the height.
  bounds = characterWorldBounds(*c.scene, c.skinnedMeshes);
  if (std::isfinite(bounds.min.y)) {
    c.group.position.y -= bounds.min.y;
    updateCharacterWorld(c);
  }
  // Bones are read after the scale and floor shift are final, since recordBind stores world
  // positions. Slots need the bones, and the hips repair needs the slots.
  collectBones(c);
  recordBind(c);
  mapSlots(c, options);
  repairHips(c);
}

struct FacingReading {
  Facing facing;
  bool measured = false;  // side, up and fwd were found
  Vec3 side{0.0};
  Vec3 up{0.0};
  Vec3 fwd{0.0};
};

// The horizontal unit direction from a to b, or none when it is (nearly) vertical.
std::optional<Vec3> flatDirection(const Vec3& a, const Vec3& b) {
  Vec3 d = b - a;
  const double len = glm::length(d);
  // Written as a negation so that a length that is not a number is refused along with zero.
  if (!(len > 0)) return std::nullopt;
  d /= len;
  d.y = 0;
  // The vector has unit length before y is dropped, so this refuses directions whose horizontal
  // part is at most 0.01, about half a degree from vertical.
  if (glm::dot(d, d) <= 1e-4) return std::nullopt;
  return glm::normalize(d);
}

bool isEyeName(std::string_view name) {
  const std::string lower = lowered(name);
  if (!contains(lower, "eye")) return false;
  // Parts around the eye also contain the word but may lie off its centre, so "eyebrow" and
  // "eyelid" do not count.
  for (std::string_view w : {"brow", "lid", "lash", "highlight", "white", "socket"}) {
    if (contains(lower, w)) return false;
  }
  return true;
}

// Works out forward from the left and right labels, then checks it against toes and eyes, which do
// not depend on which side is called left. Swapped labels turn the computed forward round, and the
// witnesses then point against it.
FacingReading readFacing(const Character& c) {
  FacingReading r;
  auto fail = [&r](const char* reason) {
    r.facing = Facing{false, reason};
    return r;
  };
  const std::optional<Vec3> hips = bindPosOf(c, HIPS);
  std::optional<Vec3> top;
  for (int s : {HEAD, NECK, SPINE2, SPINE1, SPINE}) {
    if ((top = bindPosOf(c, s))) break;
  }
  if (!hips || !top) return fail("no hips or spine to read the facing from");
  const Vec3 up = *top - *hips;
  if (glm::length(up) < 1e-4) return fail("hips and head coincide");
  const Vec3 upUnit = glm::normalize(up);

  std::optional<Vec3> side;
  const std::array<std::array<int, 2>, 3> pairs = {
      {{LEFT_UP_LEG, RIGHT_UP_LEG}, {LEFT_ARM, RIGHT_ARM}, {LEFT_SHOULDER, RIGHT_SHOULDER}}};
  for (const auto& [left, right] : pairs) {
    const std::optional<Vec3> l = bindPosOf(c, left);
    const std::optional<Vec3> rt = bindPosOf(c, right);
    if (!l || !rt) continue;
    Vec3 d = *l - *rt;
    // Removes the part along the spine, so a pair of joints at unequal heights still gives a line
    // square to it. A pair that nearly coincides is passed over for the next one.
    d -= upUnit * glm::dot(d, upUnit);
    if (glm::dot(d, d) > 1e-6) {
      side = d;
      break;
    }
  }
  if (!side) return fail("no left/right pair to read the facing from");
  // Left × up is forward: X × Y = Z.
  const Vec3 fwd = glm::normalize(glm::cross(*side, up));

  std::vector<std::pair<const char*, double>> witnesses;
  double toes = 0;
  int feet = 0;
  for (const auto& [foot, toe] :
       {std::pair{LEFT_FOOT, LEFT_TOE}, std::pair{RIGHT_FOOT, RIGHT_TOE}}) {
    if (c.slotToBone[foot] < 0 || c.slotToBone[toe] < 0) continue;
    const std::optional<Vec3> d = flatDirection(*bindPosOf(c, foot), *bindPosOf(c, toe));
    if (!d) continue;
    // 1 when the foot points along the computed forward, -1 when it points the other way. The feet
    // are averaged, so one turned-out foot does not decide alone.
    toes += glm::dot(*d, fwd);
    ++feet;
  }
  if (feet > 0) witnesses.emplace_back("toes", round2(toes / feet));

  if (const int head = c.slotToBone[HEAD]; head >= 0) {
    // Bones are depth first, so the head's descendants follow it until the depth drops back.
    Vec3 sum(0.0);
    int eyes = 0;
    for (std::size_t i = static_cast<std::size_t>(head) + 1;
         i < c.bones.size() && c.bones[i].depth > c.bones[head].depth; ++i) {
      if (!isEyeName(c.bones[i].name)) continue;
      sum += c.bones[i].bindWorldP;
      ++eyes;
    }
    if (eyes > 0) {
      if (std::optional<Vec3> d = flatDirection(*bindPosOf(c, HEAD), sum / double(eyes))) {
        witnesses.emplace_back("eyes", round2(glm::dot(*d, fwd)));
      }
    }
  }

  std::string against;
  for (const auto& [name, value] : witnesses) {
    // With no witnesses nothing can object, and the facing keeps its default value.
    if (value >= FACING_AGAINST) continue;
    if (!against.empty()) against += " and ";
    against += name;
  }
  r.measured = true;
  r.side = *side;
  r.up = up;
  r.fwd = fwd;
  if (!against.empty()) {
    r.facing = Facing{
        false, "the " + against + " point opposite the hip line: left/right labels may be swapped"};
  }
  return r;
}

// The nearest signed principal axis; ties go to X before Y before Z.
int snapToAxis(const Vec3& v, Vec3& axis) {
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  axis = Vec3(0.0);
  axis[best] = v[best] < 0 ? -1 : 1;
  return best;
}

// The turn that puts left on +X, up on +Y and forward on +Z, when the measured axes snap to a
// right-handed set of distinct axes other than those.
std::optional<Quat> facingTurn(const FacingReading& r) {
  Vec3 side, up, fwd;
  const int a = snapToAxis(r.side, side);
  const int b = snapToAxis(r.up, up);
  const int f = snapToAxis(r.fwd, fwd);
  // Two directions that snap to the same axis, as on a character standing diagonally, do not
  // define a turn.
  if (a == b || b == f || a == f) return std::nullopt;
  // For distinct signed axes this product is 1 or -1, so 0.5 merely tells a right-handed set from
  // a mirrored one, which no rotation can produce.
  if (glm::dot(glm::cross(side, up), fwd) < 0.5) return std::nullopt;
  if (side == Vec3(1, 0, 0) && up == Vec3(0, 1, 0) && fwd == Vec3(0, 0, 1)) return std::nullopt;
  // The matrix with the measured axes as columns takes X, Y, Z to them, and its transpose undoes
  // that. A character lying with left +X, up +Z and forward -Y is turned -90° about X, which
  // brings up to +Y.
  return glm::normalize(glm::quat_cast(glm::transpose(glm::dmat3(side, up, fwd))));
}

Quat parentWorldQ(const Character& c, int node) {
  const int p = parentOf(*c.scene, node);
  // A node at the top of the scene hangs under the group, so the group's rotation acts as its
  // parent's.
  return p >= 0 ? decompose(c.scene->nodes[p].world).q : c.group.rotation;
}

// The bone of the first mapped aim target of the slot, else the bone's first child bone.
int aimChildOf(const Character& c, int slotIdx) {
  const int bone = c.slotToBone[slotIdx];
  if (bone < 0) return -1;
  for (int t : AIM_BY_SLOT[slotIdx].targets) {
    if (t >= 0 && c.slotToBone[t] >= 0) return c.slotToBone[t];
  }
  for (int child : c.scene->nodes[c.bones[bone].obj].children) {
    if (child >= 0 && static_cast<std::size_t>(child) < c.boneOfNode.size() &&
        c.boneOfNode[child] >= 0) {
      return c.boneOfNode[child];
    }
  }
  return -1;
}

// Turns the bone in world space so that it points from itself to its child along dir.
bool aimBone(Character& c, int bone, int child, const Vec3& dir) {
  Scene& scene = *c.scene;
  const int node = c.bones[bone].obj;
  Vec3 from = worldPosition(scene, c.bones[child].obj) - worldPosition(scene, node);
  const double len = glm::length(from);
  // Joints that almost coincide give no direction to turn from.
  if (len < 1e-5) return false;
  from /= len;
  const Vec3 to = glm::normalize(dir);
  Quat dq;
  // Opposite directions have no unique shortest arc, so a half turn about a perpendicular is used.
  // The helper axis is Y when the bone runs mostly along X, which keeps the cross product away
  // from zero.
  if (glm::dot(from, to) < -0.9999) {
    const Vec3 other = std::fabs(from.x) >= 0.9 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
    dq = glm::angleAxis(glm::pi<double>(), glm::normalize(glm::cross(from, other)));
  } else {
    dq = shortestArc(from, to);
  }
  const Quat p = parentWorldQ(c, node);
  SceneNode& sn = scene.nodes[node];
  // The wanted world rotation is dq * p * local, and multiplying by the inverse of p turns that
  // back into a local one.
  sn.rotation = glm::normalize(glm::inverse(p) * dq * p * sn.rotation);
  // Bones aimed later read world positions and parent rotations, so these must already include
  // this turn.
  updateCharacterWorld(c);
  return true;
}

// A head tip's name: "…head" with an optional "top" and an end word, or a skull top word.
bool isTipName(std::string_view name) {
  std::string s;
  // Separators and case are dropped, so "Head_End" and "HeadTop_End" become "headend" and
  // "headtopend". Testing the end of the text lets any rig prefix stand in front, while a plain
  // "head" does not pass.
  for (char ch : name) {
    const char l = lowerChar(ch);
    if (isLower(l) || isDigit(l)) s += l;
  }
  auto endsWith = [&s](const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  for (const char* end : {"end", "endsite", "tip", "nub"}) {
    if (endsWith(std::string("head") + end) || endsWith(std::string("headtop") + end)) {
      return true;
    }
  }
  return endsWith("headtop") || endsWith("skulltip") || endsWith("crown");
}

// The source head's end and the character head's tip, when both exist and point the same way
// within HEAD_TIP_AGREE_DEG: a source node and a bone index.
std::optional<std::pair<int, int>> agreeingHeadTips(const Character& c, const SourceRig& src) {
  const int srcHead = src.srcSlots[HEAD];
  const int head = c.slotToBone[HEAD];
  if (srcHead < 0 || head < 0 || !src.clip) return std::nullopt;
  int srcTip = -1;
  for (int child : src.clip->nodes[srcHead].children) {
    if (src.clip->nodes[child].isEnd || isTipName(src.clip->nodes[child].name)) {
      srcTip = child;
      break;
    }
  }
  int tip = -1;
  for (int child : c.scene->nodes[c.bones[head].obj].children) {
    if (child < 0 || static_cast<std::size_t>(child) >= c.boneOfNode.size()) continue;
    const int b = c.boneOfNode[child];
    if (b >= 0 && isTipName(c.bones[b].name)) {
      tip = b;
      break;
    }
  }
  if (srcTip < 0 || tip < 0) return std::nullopt;
  // Rest rotations of the source are the identity, so a local offset is also its direction in
  // world space and can be compared with the character's.
  const Vec3 srcDir = src.boneMap[srcTip].offset;
  const Vec3 tipDir = c.bones[tip].bindWorldP - c.bones[head].bindWorldP;
  if (glm::length(srcDir) == 0 || glm::length(tipDir) == 0) return std::nullopt;
  if (glm::dot(glm::normalize(srcDir), glm::normalize(tipDir)) <
      std::cos(HEAD_TIP_AGREE_DEG * DEG)) {
    return std::nullopt;
  }
  return std::pair{srcTip, tip};
}

// The body frame of the bind pose: columns left, up and forward, forward settled by the left
// foot when it has a toe.
std::optional<Quat> hipsBasis(const Character& c) {
  if (c.slotToBone[HIPS] < 0 || c.slotToBone[LEFT_UP_LEG] < 0 || c.slotToBone[RIGHT_UP_LEG] < 0) {
    return std::nullopt;
  }
  int upRef = -1;
  for (int s : {SPINE, SPINE1, SPINE2, NECK}) {
    if (c.slotToBone[s] >= 0) {
      upRef = s;
      break;
    }
  }
  if (upRef < 0) return std::nullopt;
  const Vec3 hips = *bindPosOf(c, HIPS);
  const Vec3 up = glm::normalize(*bindPosOf(c, upRef) - hips);
  const Vec3 side = glm::normalize(*bindPosOf(c, LEFT_UP_LEG) - *bindPosOf(c, RIGHT_UP_LEG));
  Vec3 fwd = glm::normalize(glm::cross(side, up));
  Vec3 ref(0, 0, 1);
  if (c.slotToBone[LEFT_FOOT] >= 0 && c.slotToBone[LEFT_TOE] >= 0) {
    Vec3 d = *bindPosOf(c, LEFT_TOE) - *bindPosOf(c, LEFT_FOOT);
    d.y = 0;
    if (glm::length(d) > 1e-3) ref = d;
  }
  // Swapped thigh labels would turn the cross product backwards; the toe, or +Z without one,
  // decides which way is front.
  if (glm::dot(fwd, ref) < 0) fwd = -fwd;
  const Vec3 side2 = glm::normalize(glm::cross(up, fwd));
  return glm::normalize(glm::quat_cast(glm::dmat3(side2, up, fwd)));
}

}  // namespace

Bounds characterWorldBounds(const Scene& scene, const std::vector<int>& skinnedMeshes) {
  Bounds box;
  for (int m : skinnedMeshes) {
    if (m < 0 || static_cast<std::size_t>(m) >= scene.meshes.size()) continue;
    const SceneMesh& mesh = scene.meshes[m];
    const std::size_t n = mesh.vertexCount();
    // Strides through the vertices so that a dense mesh costs little; a mesh with fewer than
    // BOUNDS_SAMPLES vertices is read in full.
    const std::size_t step = std::max<std::size_t>(1, n / BOUNDS_SAMPLES);
    for (std::size_t v = 0; v < n; v += step) box.expand(vertexWorld(scene, mesh, v));
  }
  // Falls back to the boxes of the scene's meshes when the skinned ones gave no points.
  if (!box.empty()) return box;
  for (const SceneMesh& mesh : scene.meshes) {
    const std::size_t n = mesh.vertexCount();
    if (n == 0) continue;
    Bounds local;
    for (std::size_t v = 0; v < n; ++v) {
      local.expand(
          Vec3(mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]));
    }
    const bool onNode = mesh.node >= 0 && static_cast<std::size_t>(mesh.node) < scene.nodes.size();
    // A mesh without a valid node has no transform of its own and is placed by the group.
    const glm::dmat4& m = onNode ? scene.nodes[mesh.node].world : scene.groupMatrix;
    // The three low bits of corner choose min or max for X, Y and Z. The eight are needed because
    // after a rotation any of them may be the extreme one.
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p(corner & 1 ? local.max.x : local.min.x, corner & 2 ? local.max.y : local.min.y,
                   corner & 4 ? local.max.z : local.min.z);
      box.expand(Vec3(m * glm::dvec4(p, 1.0)));
    }
  }
  return box;
}

void updateCharacterWorld(Character& character) {
  // The scene's copy of the group transform must be refreshed first, as the node matrices are
  // built from it.
  character.scene->groupMatrix = groupMatrixOf(character.group);
  updateWorldMatrices(*character.scene);
}

// Returns the bones to the bind recorded last, which is the T-pose after applyForceTpose and not
// the authored pose.
void restPose(Character& character) {
  Scene& scene = *character.scene;
  for (const CharacterBone& b : character.bones) {
    SceneNode& sn = scene.nodes[b.obj];
    sn.translation = b.localRestP;
    sn.rotation = b.localRestQ;
    sn.scale = b.localRestS;
  }
  updateCharacterWorld(character);
}

Character makeCharacter(std::shared_ptr<Scene> scene, std::string name,
                        std::vector<int> skinnedMeshes, const CharacterOptions& options) {
  Character c;
  c.scene = scene ? std::move(scene) : std::make_shared<Scene>();
  c.name = std::move(name);
  c.skinnedMeshes = std::move(skinnedMeshes);
  // Starts from the scene's own group transform, because build multiplies the scale and shifts the
  // position it finds.
  const Trs g = decompose(c.scene->groupMatrix);
  c.group = CharacterGroup{g.p, g.q, g.s};
  build(c, options);
  const FacingReading reading = readFacing(c);
  c.facing = reading.facing;
  if (reading.facing.ok && reading.measured) {
    if (std::optional<Quat> turn = facingTurn(reading)) {
      c.group.rotation = glm::normalize(*turn * c.group.rotation);
      // Turning the group changes the height, the floor contact and the world binds, so these are
      // measured again from the start.
      build(c, options);
    }
  }
  return c;
}

Facing measureFacing(const Character& character) { return readFacing(character).facing; }

std::optional<Vec3> bindPosOf(const Character& character, int slotIdx) {
  if (slotIdx < 0 || slotIdx >= SLOT_COUNT) return std::nullopt;
  // An override wins even when the slot has no bone. Code that has checked slotToBone can use the
  // result without a test, since a valid bone gives a position.
  if (character.bindOverride[slotIdx]) return character.bindOverride[slotIdx];
  const int bone = character.slotToBone[slotIdx];
  if (bone < 0 || static_cast<std::size_t>(bone) >= character.bones.size()) return std::nullopt;
  return character.bones[bone].bindWorldP;
}

// The order matters because recordBind reads the world matrices. Data from computeAux and
// computeHipRatio still reflects the former bind until they run again.
void snapshotBind(Character& character) {
  updateCharacterWorld(character);
  recordBind(character);
}

void restoreAuthoredBind(Character& character) {
  // There is nothing to restore until applyForceTpose has stored the authored pose.
  if (!character._authored) return;
  const std::vector<BoneTransform>& authored = *character._authored;
  for (std::size_t i = 0; i < character.bones.size() && i < authored.size(); ++i) {
    SceneNode& node = character.scene->nodes[character.bones[i].obj];
    node.translation = authored[i].p;
    node.rotation = authored[i].q;
    node.scale = authored[i].s;
  }
  snapshotBind(character);
  character.tpose = false;
}

bool applyForceTpose(Character& c) {
  // Stored on the first call and kept, so a second call starts from the authored pose again and
  // not from the earlier T-pose.
  if (!c._authored) {
    std::vector<BoneTransform> authored;
    authored.reserve(c.bones.size());
    for (const CharacterBone& bone : c.bones) {
      authored.push_back(BoneTransform{bone.localRestP, bone.localRestQ, bone.localRestS});
    }
    c._authored = std::move(authored);
  }
  restoreAuthoredBind(c);

  // Feet turn to face +Z but keep the pitch they were authored with.
  std::array<std::optional<Vec3>, SLOT_COUNT> dirs = TPOSE_DIR_BY_SLOT;
  for (int foot : {LEFT_FOOT, RIGHT_FOOT}) {
    const int bone = c.slotToBone[foot];
    const int child = aimChildOf(c, foot);
    // Drops the table's direction first, so a foot with no child or no length is left unturned.
    dirs[foot].reset();
    if (bone < 0 || child < 0) continue;
    const Vec3 d =
        worldPosition(*c.scene, c.bones[child].obj) - worldPosition(*c.scene, c.bones[bone].obj);
    if (d == Vec3(0.0)) continue;
    // A foot running (0.1, -0.1, 0) has a pitch of -45° and is aimed along (0, -0.707, 0.707):
    // just as steep, but facing forward.
    const double pitch = std::atan2(d.y, std::hypot(d.x, d.z));
    dirs[foot] = Vec3(0, std::sin(pitch), std::cos(pitch));
  }

  bool aimed = false;
  for (int s : TPOSE_ORDER_IDX) {
    const int bone = c.slotToBone[s];
    const int child = aimChildOf(c, s);
    if (bone < 0 || child < 0 || !dirs[s]) continue;
    if (aimBone(c, bone, child, *dirs[s])) aimed = true;
  }
  snapshotBind(c);
  c.tpose = true;
  // Tells whether any bone was aimed; the tpose flag is set either way.
  return aimed;
}

void computeAux(Character& c, const SourceRig* src) {
  // Cleared first, so slots skipped below hold nothing from an earlier rig.
  for (std::optional<AuxRecord>& a : c.aux) a.reset();
  c.hipsBindBasisQ.reset();
  if (!src) return;
  for (int s : SLOT_ORDER_IDX) {
    const int bone = c.slotToBone[s];
    if (bone < 0 || src->srcSlots[s] < 0) continue;
    const CharacterBone& b = c.bones[bone];
    AuxRecord orient;
    orient.orientFallback = true;
    orient.srcBindWQinv = glm::inverse(src->srcBindWorldQ[s]);
    orient.tgtBindWQ = b.bindWorldQ;

    const AimSlots& aim = AIM_BY_SLOT[s];
    int aimJoint = -1;
    int aimBoneIdx = -1;
    int aimSlot = -1;
    if (aim.ownTip) {
      if (auto tips = agreeingHeadTips(c, *src)) std::tie(aimJoint, aimBoneIdx) = *tips;
    } else {
      for (int t : aim.targets) {
        if (t >= 0 && c.slotToBone[t] >= 0 && src->srcSlots[t] >= 0) {
          aimSlot = t;
          aimJoint = src->srcSlots[t];
          aimBoneIdx = c.slotToBone[t];
          break;
        }
      }
    }
    if (aimJoint < 0) {
      // With nothing to aim at, a listed slot copies the source's change of orientation, and other
      // slots get no record.
      if (ORIENT_FALLBACK[s]) c.aux[s] = orient;
      continue;
    }
    const Vec3 from = *bindPosOf(c, s);
    const Vec3 to = aimSlot >= 0 ? *bindPosOf(c, aimSlot) : c.bones[aimBoneIdx].bindWorldP;
    const Vec3 d = to - from;
    // A target on top of the joint gives no direction, so the slot is left without a record.
    if (glm::dot(d, d) < 1e-10) continue;
    AuxRecord rec;
    rec.srcAim = aimJoint;
    rec.dirLocal = glm::inverse(b.bindWorldQ) * glm::normalize(d);
    rec.worldDelta = true;
    rec.srcBindWQinv = orient.srcBindWQinv;
    rec.tgtBindWQ = b.bindWorldQ;
    c.aux[s] = rec;
  }
  c.hipsBindBasisQ = hipsBasis(c);
}

void computeHipRatio(Character& c, SourceRig* src, double characterParentY, double sourceParentY) {
  c.hipRatio = 1;
  if (!src || c.slotToBone[HIPS] < 0) return;
  const int srcHips = src->srcSlots[HIPS];
  if (srcHips < 0) return;
  const double target = bindPosOf(c, HIPS)->y - characterParentY;
  // Poses the rig before its hips are read, so the ratio does not depend on the frame shown
  // before.
  poseSource(*src, 0, false);
  const double source = src->worldPos[srcHips].y - sourceParentY;
  if (source > MIN_SOURCE_HIP_HEIGHT) c.hipRatio = target / source;
}

}  // namespace takeforge
