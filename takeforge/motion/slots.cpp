/*
 * Assigns skeleton joints to slots by the text of their names. classify walks the joints from the
 * shallowest down, reduces each name to a core without its side, and tries finger, exclusion and
 * body rules in that order. The first joint to claim a slot keeps it, except that exact head, neck
 * and hips names override afterwards and spine joints are gathered first, then spread over their
 * slots. The colour choice reuses the same side and core.
 */
#include "slots.h"

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <string>

namespace takeforge {
namespace {

// ASCII tests that ignore the locale and, unlike std::islower and its kin, are defined for
// negative char values, which count as non-letters.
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

// word must not be empty, or the search would find it at the same place forever.
void eraseAll(std::string& s, std::string_view word) {
  for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at)) {
    s.erase(at, word.size());
  }
}

bool isSpaceChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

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
      // Each hand has 15 slots, three per digit from the thumb on. A right handindex2 gives 15 + 1
      // * 3 + 1, so BODY_SLOT_COUNT + 19.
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

// The first match wins, so foottoe becomes a toe, not a foot. Short words such as arm and hand
// must equal the core, which leaves armtwist without a slot.
constexpr std::array<SidedRule, 12> SIDED_RULES = {{
    {false, {"forearm", "lowarm", "lowerarm", "elbow"}, LEFT_FORE_ARM, RIGHT_FORE_ARM},
    {false, {"upperarm", "uparm", "shldrbend"}, LEFT_ARM, RIGHT_ARM},
    {true, {"shldr"}, LEFT_ARM, RIGHT_ARM},
    {false, {"shoulder", "clavicle", "collar"}, LEFT_SHOULDER, RIGHT_SHOULDER},
    {true, {"arm"}, LEFT_ARM, RIGHT_ARM},
    {true, {"hand"}, LEFT_HAND, RIGHT_HAND},
    {false, {"upleg", "upperleg", "thigh"}, LEFT_UP_LEG, RIGHT_UP_LEG},
    {false, {"lowleg", "lowerleg", "calf", "shin"}, LEFT_LEG, RIGHT_LEG},
    {true, {"leg"}, LEFT_LEG, RIGHT_LEG},
    {false, {"toe"}, LEFT_TOE, RIGHT_TOE},
    {true, {"ball"}, LEFT_TOE, RIGHT_TOE},
    {false, {"foot", "ankle"}, LEFT_FOOT, RIGHT_FOOT},
}};

bool ruleMatches(const SidedRule& rule, std::string_view core) {
  for (std::string_view w : rule.words) {
    // Rules with fewer than four words leave empty ones, and an empty word would be found in any
    // core.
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

// Negative like -1, so it cannot be a slot index, yet distinct from it: classify collects these
// joints instead of claiming a slot.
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

}  // namespace

bool matches(const ExcludePattern& pattern, std::string_view text) {
  std::string lower = lowered(text);
  for (std::string_view w : pattern.anywhere) {
    if (contains(lower, w)) return true;
  }
  const std::string_view lone = pattern.loneWord;
  if (lone.empty()) return false;
  // A lone word may touch digits, punctuation or the ends but no letter: ik would match foot_ik
  // and not spike.
  for (std::size_t at = lower.find(lone); at != std::string::npos; at = lower.find(lone, at + 1)) {
    bool before = at == 0 || !isLower(lower[at - 1]);
    bool after = at + lone.size() == lower.size() || !isLower(lower[at + lone.size()]);
    if (before && after) return true;
  }
  return false;
}

// A side prefix decides first, then left before right, so an unprefixed name holding both reads as
// Left.
std::string_view sideOf(std::string_view name) {
  if (hasSidePrefix(name)) return name[0] == 'l' ? "Left" : "Right";
  std::string lower = lowered(name);
  if (contains(lower, "left") || hasLone(lower, 'l')) return "Left";
  if (contains(lower, "right") || hasLone(lower, 'r')) return "Right";
  return "";
}

// Bip01 L UpperArm becomes upperarm: bip goes with its number, then the lone l, then the spaces.
// The side prefix must be tested before lowering, which erases the capital it depends on.
std::string coreOf(std::string_view name) {
  if (hasSidePrefix(name)) name.remove_prefix(1);
  std::string s = lowered(name);
  if (std::size_t colon = s.rfind(':'); colon != std::string::npos) s.erase(0, colon + 1);
  eraseAll(s, "cc_base_");
  for (std::size_t at = s.find("def"); at != std::string::npos; at = s.find("def", at)) {
    char next = at + 3 < s.size() ? s[at + 3] : '\0';
    // def goes only together with a separator right after it: def-hand becomes hand, while defend
    // stays whole.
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
  // Separators go last because the lone-letter test depends on them: hand_l without its underscore
  // would read handl.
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
  // Stable, so joints of equal depth keep their input order and the earlier one claims first.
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
    // Stored before any continue, because firstExact reads the cores of all joints, excluded ones
    // too.
    const std::string& core = cores[idx] = coreOf(name);
    if (contains(lower, "necktwist")) {
      claim(NECK, idx);
      continue;
    }
    const Side side = sideCode(sideOf(name));
    // Fingers come before the exclusions, which therefore cannot drop them. Without this check
    // fingerSlot would count an unsided finger as left.
    if (side != Side::None) {
      if (int finger = fingerSlot(core, side); finger >= 0) {
        claim(finger, idx);
        continue;
      }
    }
    // Both forms are tested because the core has lost its separators: hand_ik turns into handik,
    // where a lone ik no longer shows.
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
    // Depth order is the outer loop, so the shallowest joint equal to any of the words wins,
    // whatever the order of the words.
    for (int idx : order) {
      for (std::string_view w : words) {
        if (cores[idx] == w) return idx;
      }
    }
    return -1;
  };
  // These assign directly instead of through claim, so they replace an earlier holder: a shallower
  // headset loses HEAD to a joint named head.
  if (int i = firstExact({"head"}); i >= 0) map[HEAD] = i;
  if (int i = firstExact({"neck"}); i >= 0) map[NECK] = i;
  if (int i = firstExact({"hips", "pelvis"}); i >= 0) map[HIPS] = i;

  const std::size_t n = spineLike.size();
  // spineLike is in depth order. Two joints fill SPINE and SPINE2; with more, the middle one takes
  // SPINE1: index 1 of 4, index 2 of 5. The rest get no spine slot.
  if (n >= 1) map[SPINE] = spineLike.front();
  if (n == 2) map[SPINE2] = spineLike.back();
  if (n >= 3) {
    map[SPINE1] = spineLike[(n - 1) / 2];
    map[SPINE2] = spineLike.back();
  }

  // Without a hip name the shallowest joint stands in, so HIPS is set for every non-empty input.
  if (map[HIPS] < 0 && !order.empty()) map[HIPS] = order.front();
  return map;
}

// Only names with an arm word take a side's colour; a left foot gets C_COLOR like the trunk.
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

bool isEyeName(std::string_view name) {
  const std::string lower = lowered(name);
  if (!contains(lower, "eye")) return false;
  for (std::string_view w : {"brow", "lid", "lash", "highlight", "white", "socket"}) {
    if (contains(lower, w)) return false;
  }
  return true;
}

// Dropping separators makes Head_End and head.end alike. Only the end of the name counts, so
// rig:HeadTop_End passes as righeadtopend, while HeadEnd2 does not.
bool isHeadTipName(std::string_view name) {
  std::string s;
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

}  // namespace takeforge
