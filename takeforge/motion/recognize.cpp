#include "recognize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace takeforge {
namespace {

// How a convention writes a side into a joint name.
enum class Affix {
  LeftRightPrefix,   // LeftKnee, RightKnee
  LetterPrefix,      // lfemur, rfemur
  UnderscoreSuffix,  // LoLeg_L, LoLeg_R
  DotSuffix,         // Fist.L, Fist.R
};

// A joint name without its side, and the slot it plays on each side (the same slot twice for a
// joint of the body's middle, which is written without a side).
struct NamedSlot {
  std::string_view word;
  int left = -1;
  int right = -1;
};

using ConventionJoints = std::array<NamedSlot, 14>;

struct Convention {
  std::string_view name;
  Affix affix;
  std::string_view needs;  // a joint the skeleton must have for the convention to apply, or ""
  ConventionJoints joints;
};

// Limbs named after the joint rather than the bone: the hip is the thigh's top, the shoulder the
// upper arm's, the collar the clavicle.
constexpr ConventionJoints JOINT_NAMED_LIMBS = {{
    {"Hip", LEFT_UP_LEG, RIGHT_UP_LEG},
    {"Knee", LEFT_LEG, RIGHT_LEG},
    {"Ankle", LEFT_FOOT, RIGHT_FOOT},
    {"Toe", LEFT_TOE, RIGHT_TOE},
    {"Collar", LEFT_SHOULDER, RIGHT_SHOULDER},
    {"Shoulder", LEFT_ARM, RIGHT_ARM},
    {"Elbow", LEFT_FORE_ARM, RIGHT_FORE_ARM},
    {"Wrist", LEFT_HAND, RIGHT_HAND},
}};

// Tried in this order; a slot's reason is the first convention that fills it.
const std::array<Convention, 6> CONVENTIONS = {{
    // The CMU Graphics Lab motion capture database as converted to BVH for 3ds Max (cgspeed's
    // release): Hips, LHipJoint, LeftHip, LeftKnee, LeftAnkle, LeftToe, lowerback, Chest,
    // Chest2, LeftCollar, LeftShoulder, LeftElbow, LeftWrist, lhand.
    {"CMU 3ds Max", Affix::LeftRightPrefix, "LHipJoint", JOINT_NAMED_LIMBS},
    // Biovision / Motion Analysis style names as Vicon and mocapbank.com export them: Hips,
    // Chest, Chest2, LeftCollar, LeftShoulder, LeftElbow, LeftWrist, LeftHip, LeftKnee,
    // LeftAnkle.
    {"Vicon", Affix::LeftRightPrefix, "", JOINT_NAMED_LIMBS},
    // Acclaim ASF/AMC skeletons (the CMU and ACCAD libraries) converted to BVH: root,
    // lowerback, upperback, thorax, lowerneck, upperneck, head, lclavicle (ACCAD:
    // lshoulderjoint), lhumerus, lradius, lwrist, lhand, lfemur, ltibia, lfoot, ltoes.
    {"ASF/AMC",
     Affix::LetterPrefix,
     "",
     {{
         {"lowerback", SPINE, SPINE},
         {"upperback", SPINE1, SPINE1},
         {"thorax", SPINE2, SPINE2},
         {"clavicle", LEFT_SHOULDER, RIGHT_SHOULDER},
         {"shoulderjoint", LEFT_SHOULDER, RIGHT_SHOULDER},
         {"humerus", LEFT_ARM, RIGHT_ARM},
         {"radius", LEFT_FORE_ARM, RIGHT_FORE_ARM},
         {"wrist", LEFT_HAND, RIGHT_HAND},
         {"hand", LEFT_HAND, RIGHT_HAND},
         {"femur", LEFT_UP_LEG, RIGHT_UP_LEG},
         {"tibia", LEFT_LEG, RIGHT_LEG},
         {"foot", LEFT_FOOT, RIGHT_FOOT},
         {"toes", LEFT_TOE, RIGHT_TOE},
     }}},
    // MakeHuman 1.x's game engine skeleton: Root, Hips, Spine1-3, Neck, Head, Clavicle_L,
    // UpArm_L, LoArm_L, Hand_L, UpLeg_L, LoLeg_L, Foot_L, Toe_L.
    {"MakeHuman game",
     Affix::UnderscoreSuffix,
     "",
     {{
         {"Clavicle", LEFT_SHOULDER, RIGHT_SHOULDER},
         {"UpArm", LEFT_ARM, RIGHT_ARM},
         {"LoArm", LEFT_FORE_ARM, RIGHT_FORE_ARM},
         {"Hand", LEFT_HAND, RIGHT_HAND},
         {"UpLeg", LEFT_UP_LEG, RIGHT_UP_LEG},
         {"LoLeg", LEFT_LEG, RIGHT_LEG},
         {"Foot", LEFT_FOOT, RIGHT_FOOT},
         {"Toe", LEFT_TOE, RIGHT_TOE},
     }}},
    // MakeHuman 1.1's default skeleton: root, pelvis.L, upperleg01.L, lowerleg01.L, foot.L,
    // spine05-01, clavicle.L, shoulder01.L, upperarm01.L, lowerarm01.L, wrist.L, neck01-03.
    {"MakeHuman default", Affix::DotSuffix, "", {{{"wrist", LEFT_HAND, RIGHT_HAND}}}},
    // Game characters made in Blender that name the hand bone after the hand's pose.
    {"Blender game rig",
     Affix::DotSuffix,
     "",
     {{
         {"Fist", LEFT_HAND, RIGHT_HAND},
         {"Palm", LEFT_HAND, RIGHT_HAND},
     }}},
}};

// The slot chains, from the body outwards; -1 past the end. A filled slot must lie below the
// chain's mapped slot before it and above the one after it.
constexpr std::array<std::array<int, 5>, 5> CHAINS = {{
    {SPINE, SPINE1, SPINE2, NECK, HEAD},
    {LEFT_SHOULDER, LEFT_ARM, LEFT_FORE_ARM, LEFT_HAND, -1},
    {RIGHT_SHOULDER, RIGHT_ARM, RIGHT_FORE_ARM, RIGHT_HAND, -1},
    {HIPS, LEFT_UP_LEG, LEFT_LEG, LEFT_FOOT, LEFT_TOE},
    {HIPS, RIGHT_UP_LEG, RIGHT_LEG, RIGHT_FOOT, RIGHT_TOE},
}};

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name as the convention compares it: without a namespace, in lower case.
std::string bareName(std::string_view name) {
  if (std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name.remove_prefix(colon + 1);
  }
  return lowered(name);
}

std::string sidedName(Affix affix, std::string_view word, bool left) {
  const std::string w(word);
  switch (affix) {
    case Affix::LeftRightPrefix:
      return (left ? "Left" : "Right") + w;
    case Affix::LetterPrefix:
      return (left ? "l" : "r") + w;
    case Affix::UnderscoreSuffix:
      return w + (left ? "_L" : "_R");
    case Affix::DotSuffix:
      return w + (left ? ".L" : ".R");
  }
  return w;
}

class Filler {
 public:
  Filler(const std::vector<SkeletonJoint>& joints, const SlotMap& rules)
      : joints_(joints), used_(joints.size(), false) {
    out_.slots = rules;
    for (int j : rules) {
      if (j >= 0 && j < static_cast<int>(used_.size())) used_[j] = true;
    }
  }

  // Gives the slot the joint when the slot is empty, the joint free and the chains in order.
  void fill(int slot, int joint, std::string_view why) {
    if (slot < 0 || joint < 0 || out_.slots[slot] >= 0 || used_[joint]) return;
    if (joints_[joint].isEnd || !inChainOrder(slot, joint)) return;
    out_.slots[slot] = joint;
    out_.why[slot] = why;
    used_[joint] = true;
  }

  const Recognition& result() const { return out_; }
  int slot(int s) const { return out_.slots[s]; }

 private:
  bool isBelow(int joint, int ancestor) const {
    for (int j = joints_[joint].parent; j >= 0; j = joints_[j].parent) {
      if (j == ancestor) return true;
    }
    return false;
  }

  bool inChainOrder(int slot, int joint) const {
    for (const auto& chain : CHAINS) {
      const auto at = std::find(chain.begin(), chain.end(), slot);
      if (at == chain.end()) continue;
      for (auto up = at; up != chain.begin();) {
        --up;
        if (out_.slots[*up] < 0) continue;
        if (!isBelow(joint, out_.slots[*up])) return false;
        break;
      }
      for (auto down = at + 1; down != chain.end() && *down >= 0; ++down) {
        if (out_.slots[*down] < 0) continue;
        if (!isBelow(out_.slots[*down], joint)) return false;
        break;
      }
    }
    return true;
  }

  const std::vector<SkeletonJoint>& joints_;
  std::vector<bool> used_;
  Recognition out_;
};

void fillByConventions(const std::vector<SkeletonJoint>& joints, Filler& filler) {
  std::vector<std::string> names;
  names.reserve(joints.size());
  for (const SkeletonJoint& j : joints) names.push_back(j.isEnd ? std::string() : bareName(j.name));
  auto find = [&names](const std::string& name) {
    const std::string wanted = lowered(name);
    const auto it = std::find(names.begin(), names.end(), wanted);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  };
  for (const Convention& convention : CONVENTIONS) {
    if (!convention.needs.empty() && find(std::string(convention.needs)) < 0) continue;
    for (const NamedSlot& named : convention.joints) {
      if (named.word.empty()) continue;
      if (named.left == named.right) {
        filler.fill(named.left, find(std::string(named.word)), convention.name);
        continue;
      }
      filler.fill(named.left, find(sidedName(convention.affix, named.word, true)), convention.name);
      filler.fill(named.right, find(sidedName(convention.affix, named.word, false)),
                  convention.name);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Shape

struct Branch {
  int first = -1;         // the joint that starts the branch
  std::vector<int> path;  // first … tip
  double reach = 0;       // from where the branch hangs to its tip
  Vec3 direction{0.0};    // the same, unit
};

class Shape {
 public:
  explicit Shape(const std::vector<SkeletonJoint>& joints) : joints_(joints) {
    children_.resize(joints.size());
    for (std::size_t j = 0; j < joints.size(); ++j) {
      if (joints[j].parent >= 0) children_[joints[j].parent].push_back(static_cast<int>(j));
    }
  }

  const std::vector<int>& children(int j) const { return children_[j]; }
  const Vec3& at(int j) const { return joints_[j].rest; }
  bool isJoint(int j) const { return !joints_[j].isEnd; }
  int jointChildren(int j) const {
    return static_cast<int>(std::count_if(children_[j].begin(), children_[j].end(),
                                          [this](int c) { return isJoint(c); }));
  }
  // A joint standing where its parent stands: a helper, no bone of its own.
  bool atParent(int j) const {
    const int p = joints_[j].parent;
    return p >= 0 && glm::length(at(j) - at(p)) <= 1e-9 * (1 + glm::length(at(p)));
  }

  // The branch from `first` to the node of its subtree farthest from `first`, or with an axis,
  // farthest along it; reach and direction are measured from the branch's parent.
  Branch branch(int first, std::optional<Vec3> axis = std::nullopt) const {
    Branch b;
    b.first = first;
    int tip = first;
    double best = -std::numeric_limits<double>::infinity();
    std::vector<int> stack{first};
    while (!stack.empty()) {
      const int j = stack.back();
      stack.pop_back();
      const Vec3 d = at(j) - at(first);
      const double score = axis ? glm::dot(d, *axis) : glm::length(d);
      if (score > best) {
        best = score;
        tip = j;
      }
      for (int c : children_[j]) stack.push_back(c);
    }
    for (int j = tip; j >= 0; j = joints_[j].parent) {
      b.path.push_back(j);
      if (j == first) break;
    }
    std::reverse(b.path.begin(), b.path.end());
    const int parent = joints_[first].parent;
    const Vec3 span = at(tip) - (parent >= 0 ? at(parent) : at(first));
    b.reach = glm::length(span);
    if (b.reach > 0) b.direction = span / b.reach;
    return b;
  }

  // A leg's two long bones as the index in the path of the first: the neighbouring pair of
  // segments whose shorter one is longest (a short hip offset before them, a short foot after).
  // -1 when the path has no such pair of joints.
  int longPair(const std::vector<int>& path) const {
    int best = -1;
    double bestShort = 0;
    for (std::size_t i = 0; i + 2 < path.size(); ++i) {
      if (!isJoint(path[i]) || !isJoint(path[i + 1]) || !isJoint(path[i + 2])) continue;
      const double a = glm::length(at(path[i + 1]) - at(path[i]));
      const double b = glm::length(at(path[i + 2]) - at(path[i + 1]));
      if (std::min(a, b) > bestShort) {
        bestShort = std::min(a, b);
        best = static_cast<int>(i);
      }
    }
    return best;
  }

 private:
  const std::vector<SkeletonJoint>& joints_;
  std::vector<std::vector<int>> children_;
};

// A limb's slots: left ones, then the right side's in the same order.
constexpr int LIMB_SLOTS = 4;
static_assert(RIGHT_SHOULDER == LEFT_SHOULDER + LIMB_SLOTS &&
              RIGHT_UP_LEG == LEFT_UP_LEG + LIMB_SLOTS);

// Whether joint lies in the branch's subtree.
bool inBranch(const std::vector<SkeletonJoint>& joints, int joint, int first) {
  for (int j = joint; j >= 0; j = joints[j].parent) {
    if (j == first) return true;
  }
  return false;
}

// Which of two mirror branches is the left one: the sided slots named so far when either
// branch holds one, else the skeleton's own left (up × forward, right-handed axes).
bool firstIsLeft(const std::vector<SkeletonJoint>& joints, const SlotMap& slots, const Branch& a,
                 const Branch& b, int firstLeftSlot, const Vec3& left) {
  for (int s = firstLeftSlot; s < firstLeftSlot + 2 * LIMB_SLOTS; ++s) {
    const int j = slots[s];
    if (j < 0) continue;
    const bool isLeft = s < firstLeftSlot + LIMB_SLOTS;
    if (inBranch(joints, j, a.first)) return isLeft;
    if (inBranch(joints, j, b.first)) return !isLeft;
  }
  return glm::dot(a.direction - b.direction, left) >= 0;
}

void fillLeg(const Shape& shape, const Branch& leg, bool left, Filler& filler) {
  const int i = shape.longPair(leg.path);
  if (i < 0) return;
  const int thigh = left ? LEFT_UP_LEG : RIGHT_UP_LEG;
  for (int k = 0; k < LIMB_SLOTS; ++k) {
    const std::size_t at = static_cast<std::size_t>(i + k);
    if (at >= leg.path.size()) break;
    filler.fill(thigh + k, leg.path[at], BY_SHAPE);
  }
}

// The hand is where the arm parts into fingers (or its last joint); the forearm, upper arm and
// collar are the joints before it, helpers standing on their parent skipped.
void fillArm(const Shape& shape, const Branch& arm, bool left, Filler& filler) {
  std::vector<int> joints;
  for (int j : arm.path) {
    if (!shape.isJoint(j)) break;
    if (!joints.empty() && shape.atParent(j)) continue;
    joints.push_back(j);
    if (shape.jointChildren(j) >= 2) break;
  }
  if (joints.size() < 3) return;
  const int shoulder = left ? LEFT_SHOULDER : RIGHT_SHOULDER;
  const std::size_t hand = joints.size() - 1;
  for (int k = 0; k < LIMB_SLOTS; ++k) {
    if (static_cast<std::size_t>(3 - k) > hand) continue;
    filler.fill(shoulder + k, joints[hand - 3 + k], BY_SHAPE);
  }
}

// The legs: of two sibling branches, the pair most alike in direction and reach.
std::optional<std::array<Branch, 2>> findLegs(const Shape& shape, int at) {
  std::vector<Branch> branches;
  for (int c : shape.children(at)) branches.push_back(shape.branch(c));
  std::optional<std::array<Branch, 2>> legs;
  double bestReach = 0;
  for (std::size_t a = 0; a < branches.size(); ++a) {
    for (std::size_t b = a + 1; b < branches.size(); ++b) {
      const double lo = std::min(branches[a].reach, branches[b].reach);
      const double hi = std::max(branches[a].reach, branches[b].reach);
      if (glm::dot(branches[a].direction, branches[b].direction) < 0.5 || lo < 0.7 * hi) continue;
      if (lo > bestReach) {
        bestReach = lo;
        legs = std::array<Branch, 2>{branches[a], branches[b]};
      }
    }
  }
  return legs;
}

void fillByShape(const std::vector<SkeletonJoint>& joints, Filler& filler) {
  const SlotMap named = filler.result().slots;
  const int hips = filler.slot(HIPS);
  if (hips < 0) return;
  const Shape shape(joints);
  // A chain of single joints under the hips (a pelvis under a root) leads to where legs and
  // spine part; the legs may part one joint further down (a hips joint beside the spine).
  int base = hips;
  while (shape.children(base).size() == 1) base = shape.children(base).front();
  int legBase = base;
  std::optional<std::array<Branch, 2>> legs = findLegs(shape, base);
  for (int c : shape.children(base)) {
    if (legs) break;
    legs = findLegs(shape, c);
    legBase = c;
  }
  if (!legs) return;
  const Vec3 down = glm::normalize((*legs)[0].direction + (*legs)[1].direction);

  // The trunk: of the base's other branches, the one reaching highest, followed to its top (not
  // to a hand held out to the side).
  std::optional<Branch> trunk;
  double top = 0;
  for (int c : shape.children(base)) {
    if (c == legBase || c == (*legs)[0].first || c == (*legs)[1].first) continue;
    Branch b = shape.branch(c, -down);
    const double height = -b.reach * glm::dot(b.direction, down);
    if (glm::dot(b.direction, down) <= -0.5 && height > top) {
      top = height;
      trunk = std::move(b);
    }
  }
  if (!trunk) return;
  // Up is along the trunk: the legs' own direction leans with the feet, which point forward.
  const Vec3 up = glm::normalize(shape.at(trunk->path.back()) - shape.at(base));

  // The feet point forward; their sideways parts cancel. Without that, a capture file's +Z.
  Vec3 forward(0.0);
  for (const Branch& leg : *legs) forward += shape.at(leg.path.back()) - shape.at(legBase);
  forward -= up * glm::dot(forward, up);
  if (glm::length(forward) < 1e-6 * (*legs)[0].reach) forward = Vec3(0, 0, 1) - up * up.z;
  const Vec3 left = glm::cross(up, forward);

  const bool firstLeft = firstIsLeft(joints, named, (*legs)[0], (*legs)[1], LEFT_UP_LEG, left);
  fillLeg(shape, (*legs)[0], firstLeft, filler);
  fillLeg(shape, (*legs)[1], !firstLeft, filler);

  // Up the trunk to the first joint with two long side branches: the arms.
  const double armReach = 0.3 * std::min((*legs)[0].reach, (*legs)[1].reach);
  const std::vector<int>& path = trunk->path;
  for (std::size_t k = 0; k < path.size(); ++k) {
    std::vector<Branch> sides;
    for (int c : shape.children(path[k])) {
      if (k + 1 < path.size() && c == path[k + 1]) continue;
      Branch side = shape.branch(c);
      if (side.reach >= armReach) sides.push_back(std::move(side));
    }
    if (sides.size() < 2) continue;
    std::sort(sides.begin(), sides.end(),
              [](const Branch& a, const Branch& b) { return a.reach > b.reach; });
    const bool armLeft = firstIsLeft(joints, named, sides[0], sides[1], LEFT_SHOULDER, left);
    fillArm(shape, sides[0], armLeft, filler);
    fillArm(shape, sides[1], !armLeft, filler);

    // Spine joints up to the arms, then neck and head above them.
    const std::size_t n = k + 1;
    filler.fill(SPINE, path.front(), BY_SHAPE);
    if (n >= 3) filler.fill(SPINE1, path[(n - 1) / 2], BY_SHAPE);
    if (n >= 2) filler.fill(SPINE2, path[k], BY_SHAPE);
    // The head is where the trunk parts (jaw, eyes, a top marker), or its last joint.
    std::vector<int> above;
    for (std::size_t m = k + 1; m < path.size() && shape.isJoint(path[m]); ++m) {
      above.push_back(path[m]);
      if (shape.jointChildren(path[m]) >= 2) break;
    }
    if (above.size() >= 2) filler.fill(NECK, above.front(), BY_SHAPE);
    if (!above.empty()) filler.fill(HEAD, above.back(), BY_SHAPE);
    return;
  }
}

}  // namespace

Recognition recognizeSlots(const std::vector<SkeletonJoint>& joints, const SlotMap& rules,
                           bool byShape) {
  Filler filler(joints, rules);
  fillByConventions(joints, filler);
  if (byShape) fillByShape(joints, filler);
  return filler.result();
}

int recognizedCount(const Recognition& recognition) {
  return static_cast<int>(std::count_if(recognition.why.begin(), recognition.why.end(),
                                        [](std::string_view w) { return !w.empty(); }));
}

}  // namespace takeforge
