/*
 * Measures how low the posed mesh reaches and moves the hips so that it meets the floor. Vertices
 * are tagged by the foot bone that owns them, thinned to a sample and clustered; the results stay
 * in c.ground.floor until the foot slots change. The guard takes the lowest sampled point, with
 * planted toes or feet left out, and turns it into a lift or a pull. It works it out from the
 * current pose, or applies an offset given in the context and then lifts out whatever still sinks.
 * Measures read the pose as it stands, so world matrices must be current.
 */
#include "floor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lowest.h"
#include "retarget.h"

namespace takeforge {

namespace {

constexpr std::array<int, 4> FOOT_SLOTS = {LEFT_FOOT, LEFT_TOE, RIGHT_FOOT, RIGHT_TOE};

// The foot bones in slot order, with a dash for an empty slot: bones 5, 6 and 9 without a right
// toe give "5,6,9,-". footVertices compares this text to decide whether its sets still hold.
std::string slotSignature(const Character& c) {
  std::string sig;
  for (std::size_t i = 0; i < FOOT_SLOTS.size(); ++i) {
    if (i) sig += ',';
    const int bone = c.slotToBone[FOOT_SLOTS[i]];
    sig += bone < 0 ? std::string("-") : std::to_string(bone);
  }
  return sig;
}

std::uint8_t tagOf(int side, bool toe) {
  if (toe) return side == LEFT ? LEFT_TOE_TAG : RIGHT_TOE_TAG;
  return side == LEFT ? LEFT_FOOT_TAG : RIGHT_FOOT_TAG;
}

// The owner tag of every vertex of a mesh (NOT_FOOT where none).
std::vector<std::uint8_t> ownerTags(const Scene& scene, const SceneMesh& mesh,
                                    const std::vector<std::uint8_t>& tagOfNode) {
  const std::size_t n = mesh.vertexCount();
  std::vector<std::uint8_t> tags(n, NOT_FOOT);
  if (skinnable(mesh)) {
    for (std::size_t v = 0; v < n; ++v) {
      // The strongest of the four influences owns the vertex. The strict comparison leaves a tie
      // with the earlier one, so weights 0.5, 0.5, 0, 0 choose influence 0.
      int best = 0;
      for (int k = 1; k < 4; ++k) {
        if (mesh.weights[v * 4 + k] > mesh.weights[v * 4 + best]) best = k;
      }
      // The negated test also skips a NaN weight, which a plain "<= 0" would let through.
      if (!(mesh.weights[v * 4 + best] > 0)) continue;
      const std::size_t joint = mesh.joints[v * 4 + best];
      if (joint >= mesh.skeleton.joints.size()) continue;
      const int node = mesh.skeleton.joints[joint];
      if (node >= 0 && static_cast<std::size_t>(node) < tagOfNode.size()) tags[v] = tagOfNode[node];
    }
    return tags;
  }
  // A rigid mesh goes with the first foot bone above it.
  int node = mesh.node;
  // The counter bounds the climb by the number of nodes, so a loop in the parent links cannot hang
  // it.
  for (std::size_t guard = 0; node >= 0 && guard <= scene.nodes.size(); ++guard) {
    if (tagOfNode[node] != NOT_FOOT) {
      std::fill(tags.begin(), tags.end(), tagOfNode[node]);
      break;
    }
    node = scene.nodes[node].parent;
  }
  return tags;
}

FootVertexSets buildFootVertices(const Character& c, std::string sig) {
  const Scene& scene = *c.scene;
  std::vector<std::uint8_t> tagOfNode(scene.nodes.size(), NOT_FOOT);
  for (int side : {LEFT, RIGHT}) {
    for (bool toe : {false, true}) {
      // The index relies on FOOT_SLOTS holding foot then toe for each side: the right toe is 1 * 2
      // + 1 = 3.
      const int bone = c.slotToBone[FOOT_SLOTS[side * 2 + (toe ? 1 : 0)]];
      // Toes are written after feet, so a bone that fills both slots of a side counts as toe.
      if (bone >= 0) tagOfNode[c.bones[bone].obj] = tagOf(side, toe);
    }
  }
  FootVertexSets sets;
  sets.sig = std::move(sig);
  sets.tag.resize(scene.meshes.size());
  sets.inFoot.resize(scene.meshes.size());
  for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
    const SceneMesh& mesh = scene.meshes[m];
    if (mesh.positions.empty()) continue;
    std::vector<std::uint8_t> tags = ownerTags(scene, mesh, tagOfNode);
    for (int side : {LEFT, RIGHT}) {
      for (bool toe : {false, true}) {
        MeshPart part{static_cast<int>(m), {}};
        const std::uint8_t want = tagOf(side, toe);
        for (std::size_t v = 0; v < tags.size(); ++v) {
          if (tags[v] == want) part.idx.push_back(static_cast<std::uint32_t>(v));
        }
        if (!part.idx.empty()) (toe ? sets.toe : sets.foot)[side].push_back(std::move(part));
      }
    }
    // Only meshes with a foot vertex keep their tags. An empty tag list therefore means "no foot
    // here", and buildSampler tests for that before it reads inFoot.
    if (std::any_of(tags.begin(), tags.end(), [](std::uint8_t t) { return t != NOT_FOOT; })) {
      sets.tag[m] = std::move(tags);
      sets.inFoot[m].assign(sets.tag[m].size(), 0);
    }
  }
  // Each foot keeps about FOOT_SAMPLE_BUDGET vertices in every sample, evenly over its parts.
  for (int side : {LEFT, RIGHT}) {
    std::size_t n = 0;
    for (const auto* parts : {&sets.foot[side], &sets.toe[side]}) {
      for (const MeshPart& p : *parts) n += p.idx.size();
    }
    // Division rounded up, so the budget is not exceeded: with 2000 vertices and a budget of 800
    // the step is 3, which keeps 667.
    const std::size_t step =
        std::max<std::size_t>(1, (n + FOOT_SAMPLE_BUDGET - 1) / FOOT_SAMPLE_BUDGET);
    // One counter runs through the foot parts and on into the toe parts, so the spacing does not
    // restart at each part.
    std::size_t counter = 0;
    for (const auto* parts : {&sets.foot[side], &sets.toe[side]}) {
      for (const MeshPart& p : *parts) {
        for (std::uint32_t v : p.idx) {
          if (counter++ % step == 0) sets.inFoot[p.mesh][v] = 1;
        }
      }
    }
  }
  return sets;
}

std::vector<MeshSample> buildSampler(const Scene& scene, const FootVertexSets& feet) {
  std::size_t total = 0;
  for (const SceneMesh& m : scene.meshes) total += m.vertexCount();
  // Rounded up in the same way, over all meshes together. The stride starts again at vertex 0 of
  // each mesh, so even a tiny mesh gives at least one vertex.
  const std::size_t step = std::max<std::size_t>(1, (total + SAMPLE_BUDGET - 1) / SAMPLE_BUDGET);
  std::vector<MeshSample> sampler;
  for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
    const std::size_t n = scene.meshes[m].vertexCount();
    if (n == 0) continue;
    const std::vector<std::uint8_t>& tags = feet.tag[m];
    MeshSample sample{static_cast<int>(m), {}, {}};
    for (std::size_t v = 0; v < n; ++v) {
      const bool foot = !tags.empty() && feet.inFoot[m][v];
      // The chosen foot vertices come in on top of the stride, which makes the feet denser than
      // the rest of the body.
      if (v % step != 0 && !foot) continue;
      sample.idx.push_back(static_cast<std::uint32_t>(v));
      // The tag list is either empty or as long as idx, entry for entry.
      if (!tags.empty()) sample.tag.push_back(tags[v]);
    }
    sampler.push_back(std::move(sample));
  }
  return sampler;
}

FloorSample& readyFloor(Character& c) {
  // This call has to come first: it drops fs.sample when the foot slots have changed, and the
  // missing sample is what makes the block below rebuild all the clusters, those of feet and toes
  // included.
  const FootVertexSets& feet = footVertices(c);
  FloorSample& fs = c.ground.floor;
  if (!fs.sample) {
    fs.sample = clusterVertices(*c.scene, buildSampler(*c.scene, feet));
    for (Side side : {LEFT, RIGHT}) {
      fs.footClusters[side] = clusterVertices(*c.scene, untaggedSamples(footParts(feet, side)));
      fs.toeClusters[side] = clusterVertices(*c.scene, untaggedSamples(feet.toe[side]));
    }
  }
  prepareSkin(*c.scene, fs.skin);
  return fs;
}

// The tags a planted-feet measure leaves out, as a bit per tag.
unsigned skippedTags(const std::optional<PlantedFlags>& planted, bool wholeFoot) {
  unsigned skip = 0;
  if (!planted) return skip;
  // Shifts bind tighter than the bitwise or, so each tag gives one bit. With only the left foot
  // planted and wholeFoot false, just the left toe's bit is set.
  if ((*planted)[LEFT]) skip |= 1u << LEFT_TOE_TAG | (wholeFoot ? 1u << LEFT_FOOT_TAG : 0u);
  if ((*planted)[RIGHT]) skip |= 1u << RIGHT_TOE_TAG | (wholeFoot ? 1u << RIGHT_FOOT_TAG : 0u);
  return skip;
}

bool hasHips(const Character& c) { return c.scene && c.slotToBone[HIPS] >= 0; }

}  // namespace

std::optional<PlantedTable> plantedTable(const ContactsRecord* record) {
  if (!hasPlants(record)) return std::nullopt;
  PlantedTable table;
  table.F = std::max(0, record->F);
  for (int side : {LEFT, RIGHT}) {
    table.planted[side].assign(static_cast<std::size_t>(table.F), 0);
    for (const FrameSpan& span : record->spans[side]) {
      // Span ends are inclusive. In a table of 10 frames a span from 3 to 12 marks frames 3 to 9.
      for (int f = std::max(0, span[0]); f <= span[1] && f < table.F; ++f)
        table.planted[side][f] = 1;
    }
  }
  return table;
}

const FrameSpan* plantContaining(const Spans& spans, long long f) {
  // Finds the first plant that starts after f; only the one before it can hold f. With plants 2 to
  // 5 and 9 to 12, frame 7 steps back to the first and fails its end test. The returned pointer
  // refers into the caller's list.
  auto it = std::upper_bound(spans.begin(), spans.end(), f,
                             [](long long frame, const FrameSpan& s) { return frame < s[0]; });
  if (it == spans.begin()) return nullptr;
  --it;
  return f <= (*it)[1] ? &*it : nullptr;
}

std::optional<PlantedFlags> plantedFlagsAt(const ContactsRecord* det, long long f) {
  if (!det || f < 0) return std::nullopt;
  return PlantedFlags{plantContaining(det->spans[LEFT], f) != nullptr,
                      plantContaining(det->spans[RIGHT], f) != nullptr};
}

std::vector<MeshPart> footParts(const FootVertexSets& sets, Side side) {
  std::vector<MeshPart> parts = sets.foot[side];
  parts.insert(parts.end(), sets.toe[side].begin(), sets.toe[side].end());
  return parts;
}

const FootVertexSets& footVertices(Character& c) {
  FloorSample& fs = c.ground.floor;
  std::string sig = slotSignature(c);
  // New foot slots change the tags, so the sample built from the old ones is reset with them. The
  // returned reference is into the character and its contents change at the next rebuild.
  if (!fs.feet || fs.feet->sig != sig) {
    fs.feet = buildFootVertices(c, std::move(sig));
    fs.sample.reset();
  }
  return *fs.feet;
}

void prepareFloor(Character& c) {
  if (c.scene) readyFloor(c);
}

double lowestOfParts(Character& c, const std::vector<MeshPart>& parts) {
  if (!c.scene) return std::numeric_limits<double>::infinity();
  FloorSample& fs = readyFloor(c);
  // Clusters for these parts are made anew on every call, whereas lowestOfFoot reuses the kept
  // ones.
  return lowestOfClusters(*c.scene, fs.skin, clusterVertices(*c.scene, untaggedSamples(parts)));
}

double lowestOfFoot(Character& c, Side side) {
  if (!c.scene) return std::numeric_limits<double>::infinity();
  FloorSample& fs = readyFloor(c);
  return lowestOfClusters(*c.scene, fs.skin, fs.footClusters[side]);
}

const VertexClusters& toeClusters(Character& c, Side side) {
  // Needs a character with a scene; there is no infinity to fall back on here as in the measures.
  return readyFloor(c).toeClusters[side];
}

double lowestMeshY(Character& c, const std::optional<PlantedFlags>& planted, bool wholeFoot) {
  if (!c.scene) return std::numeric_limits<double>::infinity();
  FloorSample& fs = readyFloor(c);
  return lowestOfClusters(*c.scene, fs.skin, *fs.sample, skippedTags(planted, wholeFoot));
}

void moveBody(Character& c, double dy) {
  if (!hasHips(c) || dy == 0) return;
  translateBoneWorld(c, c.slotToBone[HIPS], Vec3(0, dy, 0));
  // Feet or hands hung above the hips (from the armature root) stay with their limbs.
  followChainEnds(c);
}

namespace {

struct PerFrameGuard {
  double lift = 0;
  double pull = 0;
  double lowest = 0;
};

// The per-frame guard's lift and pull at strength s (0 < s ≤ 1) for the body's lowest point
// (planted toes left out).
std::optional<PerFrameGuard> perFrameGuardAt(double lowest, double s, const GuardContext& ctx) {
  // An infinite height means that nothing was measured, and no offset can be derived from it.
  if (!std::isfinite(lowest)) return std::nullopt;
  PerFrameGuard g;
  g.lowest = lowest;
  g.lift = std::max(0.0, FLOOR_Y - lowest) * s;
  // Dividing by s gives the height a full lift would leave. At lowest -0.03 and s = 0.5 the lift
  // is 0.015, yet above is -0.03 + 0.03 = 0, so a sunk body is not pulled as well.
  const double above = std::max(0.0, lowest + g.lift / s);
  if (above > 0) {
    const double a = ctx.holdBelow.value_or(HOLD_BELOW);
    const double b = ctx.freeAbove.value_or(FREE_ABOVE);
    const bool anyPlanted = ctx.planted && ((*ctx.planted)[LEFT] || (*ctx.planted)[RIGHT]);
    double target;
    // A planted foot means that the body is not in a jump, so it is pulled down from any height.
    if (anyPlanted || above <= a) {
      target = 0;
    } else if (above >= b) {
      target = above;
    } else {
      // Blends between the two limits without a jump at either: target is 0 at a and equals above
      // at b. With limits 0.04 and 0.20, a height of 0.12 gives 0.12 * 0.08 / 0.16 = 0.06, a pull
      // of 0.06 at full strength.
      target = above * (above - a) / (b - a);
    }
    g.pull = (above - target) * s;
  }
  return g;
}

std::optional<PerFrameGuard> perFrameGuard(Character& c, double s, const GuardContext& ctx) {
  if (!hasHips(c)) return std::nullopt;
  return perFrameGuardAt(lowestMeshY(c, ctx.planted, false), s, ctx);
}

// Whether `node` moves with the Hips: under them, or under a chain end that follows its limb.
bool movesWithHips(const Character& c, int node) {
  const int hips = c.bones[c.slotToBone[HIPS]].obj;
  for (int n = node; n >= 0; n = c.scene->nodes[n].parent) {
    if (n == hips) return true;
    for (const ChainEnd& end : c.chainEnds) {
      // A chain end takes its motion from the bone it follows, not from its parent, so the search
      // goes on from that bone.
      if (n == c.bones[end.bone].obj) return movesWithHips(c, c.bones[end.chainBone].obj);
    }
  }
  return false;
}

}  // namespace

GuardResult applyFloorGuard(Character& c, std::optional<double> strength, const GuardContext& ctx) {
  GuardResult result;
  if (ctx.dy) {
    result.steady = true;
    if (!hasHips(c)) return result;
    // In steady mode the strength is ignored. The offset goes in first and the pose is measured
    // again, because a smoothed offset may still leave this frame below the floor.
    moveBody(c, *ctx.dy);
    const double low =
        lowestMeshY(c, ctx.feetByPin ? std::optional<PlantedFlags>(ALL_FEET) : ctx.planted, true);
    // Only ever upwards. With dy = 0.02 and a lowest point of -0.01 after it, extra is 0.01 and
    // the reported lift 0.03.
    const double extra = std::isfinite(low) ? std::max(0.0, FLOOR_Y - low) : 0.0;
    moveBody(c, extra);
    result.lift = std::max(0.0, *ctx.dy) + extra;
    result.pull = std::max(0.0, -*ctx.dy);
    // Taken between the two moves, so it can be below the floor although the body no longer is.
    if (std::isfinite(low)) result.lowest = low;
    return result;
  }
  const double s = std::clamp(strength.value_or(100.0) / 100.0, 0.0, 1.0);
  // Written as a negation so that a NaN strength, which clamp passes through, also leaves the body
  // alone.
  if (!(s > 0)) return result;
  const std::optional<PerFrameGuard> g = perFrameGuard(c, s, ctx);
  if (!g) return result;
  // Lift and pull were measured before this move, and result.lowest keeps that earlier height.
  moveBody(c, g->lift - g->pull);
  result.lift = g->lift;
  result.pull = g->pull;
  result.lowest = g->lowest;
  return result;
}

double guardDy(Character& c, const GuardContext& ctx) {
  const std::optional<PerFrameGuard> g = perFrameGuard(c, 1.0, ctx);
  return g ? g->lift - g->pull : 0.0;
}

CurveMeasure measureForCurve(Character& c, const GuardContext& ctx,
                             const std::optional<PlantedFlags>& pinnedFeet) {
  CurveMeasure m;
  if (!hasHips(c)) return m;
  FloorSample& fs = readyFloor(c);
  // The first set leaves out foot and toes of each pinned foot, the second only the toes of
  // planted feet; both heights come from the same pose.
  const auto [body, lowest] =
      lowestOfClustersNested(*c.scene, fs.skin, *fs.sample, skippedTags(pinnedFeet, true),
                             skippedTags(ctx.planted, false));
  const std::optional<PerFrameGuard> g = perFrameGuardAt(lowest, 1.0, ctx);
  m.guardDy = g ? g->lift - g->pull : 0.0;
  m.bodyLow = body;
  return m;
}

bool sampleMovesWithHips(Character& c) {
  if (!hasHips(c)) return false;
  const Scene& scene = *c.scene;
  for (const auto& [m, joints] : readyFloor(c).sample->meshJoints) {
    const SceneMesh& mesh = scene.meshes[m];
    if (!mesh.skinned) {
      if (!movesWithHips(c, mesh.node)) return false;
      continue;
    }
    for (std::uint16_t j : joints) {
      // A joint index outside the skeleton counts as not moving with the hips, so a doubtful mesh
      // makes the answer no.
      if (j >= mesh.skeleton.joints.size() || !movesWithHips(c, mesh.skeleton.joints[j])) {
        return false;
      }
    }
  }
  return true;
}

std::vector<float> steadyGuardCurve(const std::vector<double>& raw,
                                    const std::function<bool(int)>& plantedAt, double fps,
                                    double window, double q) {
  const int F = static_cast<int>(raw.size());
  std::vector<double> steady = raw;
  // Half the window in frames, rounded and at least 1: one second at 30 fps gives 15 frames on
  // each side.
  const int h = std::max(1, static_cast<int>(std::floor(window * fps / 2 + 0.5)));
  std::vector<std::uint8_t> planted(raw.size());
  for (int f = 0; f < F; ++f) planted[f] = plantedAt(f) ? 1 : 0;
  std::vector<double> near;
  for (int f = 0; f < F; ++f) {
    if (!planted[f]) continue;
    near.clear();
    for (int k = std::max(0, f - h); k <= std::min(F - 1, f + h); ++k) {
      // Neighbours are read from raw, not from steady, so frames already smoothed do not feed into
      // later ones. Frames that are not planted keep their raw offset.
      if (planted[k]) near.push_back(raw[k]);
    }
    const std::size_t n = near.size();
    // Rounded rank of the quantile: five neighbours and q = 0.75 give floor(3 + 0.5) = 3, the
    // fourth smallest. n is at least 1, since frame f is itself planted.
    const std::size_t at =
        std::min(n - 1, static_cast<std::size_t>(std::floor(q * static_cast<double>(n - 1) + 0.5)));
    // Only the one order statistic is needed, not the whole order.
    std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(at), near.end());
    steady[f] = near[at];
  }
  // At 60 fps this is 3 frames on each side, an average over seven.
  const int b = std::max(1, static_cast<int>(std::floor(0.05 * fps + 0.5)));
  std::vector<float> out(raw.size());
  for (int f = 0; f < F; ++f) {
    double sum = 0;
    const int lo = std::max(0, f - b);
    const int hi = std::min(F - 1, f + b);
    for (int k = lo; k <= hi; ++k) sum += steady[k];
    // Near the ends the window is cut short, so the sum is divided by the frames really added.
    out[f] = static_cast<float>(sum / (hi - lo + 1));
  }
  return out;
}

}  // namespace takeforge
