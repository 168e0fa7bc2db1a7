/*
 * Runs the cleaning passes by id and applies a whole recipe to a take. Foot fixing comes first,
 * smoothing works on its result, and the post-operations follow in their given order. Each step
 * reads the newest take, and the base itself is never modified. A pass returns its rows and
 * measures together; the rows are built into the next take, while the measures and a short report
 * for the user go into the result.
 */
#include "passes.h"

#include <stdexcept>

#include "numbers.h"

namespace takeforge {
namespace {

// Tests whether a strength was given, not its value, so an explicit 0 is kept and does not fall
// back to the pass's default.
double strengthOf(const PassInfo& pass, std::optional<double> strength) {
  return strength ? *strength : pass.strength ? pass.strength->def : 0.0;
}

std::string percent(double fraction) { return fixedDecimals(fraction * 100, 1); }

// The error must be tested first, because a failed fix sets no other field and would otherwise
// read as having nothing to fix.
PassReport fixReport(const FixResult& r) {
  if (!r.error.empty()) return {"error", r.error, true};
  if (!r.changed) {
    return {"none", "On. Nothing to fix: no sliding found, or no reliable foot contacts.", false};
  }
  const std::size_t n = r.contacts[LEFT].size() + r.contacts[RIGHT].size();
  return {"changed",
          std::to_string(n) + (n == 1 ? " plant" : " plants") + " · slide " + percent(r.before) +
              "% → " + percent(r.after) + "%",
          false};
}

PassReport smoothReport(const SmoothResult& r, double strength) {
  const std::string s = shortestNumber(strength);
  if (!r.changed) {
    // Tells a strength too low to act from a take that is already steady. At 30 fps minPct is 8,
    // so a strength of 5 gets the advice to try 8.
    if (strength < r.minPct) {
      return {"none",
              "On, but no change at " + s + " %; try at least " + std::to_string(r.minPct) + " %.",
              false};
    }
    return {"none", "On. The motion is already steady here.", false};
  }
  return {"changed",
          "Smoothed " + s + "% · " + std::to_string(r.protectedFrames) + " fast frames kept",
          false};
}

// The take after one post-operation; an operation that changes nothing returns a copy.
BvhData replay(const BvhData& d, const PostOp& post) {
  if (post.op == "makeLoop") {
    if (post.crop) {
      const long long last = static_cast<long long>(d.frames.rows()) - 1;
      // The crop's end is inclusive and held to the last row: for a take of 100 rows, an end of
      // 120 becomes 99.
      BvhData cut = sliceClip(d, (*post.crop)[0], std::min((*post.crop)[1], last));
      LoopedTake looped = loopTake(cut, post.blend);
      // When no loop can be made the crop still applies, so the cut is returned and not the full
      // take.
      return looped.take ? std::move(*looped.take) : cut;
    }
    LoopedTake looped = loopTake(d, post.blend);
    return looped.take ? std::move(*looped.take) : d;
  }
  if (post.op == "retime") return rebuildWithSpeed(d, post.k);
  return d;
}

}  // namespace

const PassInfo& passById(std::string_view id) {
  for (const PassInfo& pass : PASSES) {
    if (pass.id == id) return pass;
  }
  // An unknown id throws, so callers can use the returned reference without a check.
  throw std::invalid_argument("unknown cleaning pass: " + std::string(id));
}

ClipPassResult runPass(std::string_view id, const BvhData& take, std::optional<double> strength,
                       const PassContext& context) {
  const PassInfo& pass = passById(id);
  if (pass.id == "fixFeet") return fixFeet(take, context.contactEdits);
  if (pass.id == "smooth") {
    return smoothChannels(take, strengthOf(pass, strength), context.contactEdits);
  }
  if (pass.id == "makeLoop") return makeLoop(take, strengthOf(pass, strength));
  // Reached by a pass that is listed in PASSES but has no branch above.
  throw std::invalid_argument("not a clip pass: " + std::string(id));
}

BvhData framesToData(const BvhData& take, const FrameTable& rows) {
  return rebuildWithFrames(take, rows);
}

// Takes over the caller's rows, which must not be read afterwards; the overload above leaves them
// as they were.
BvhData framesToData(const BvhData& take, FrameTable&& rows) {
  return rebuildWithFrames(take, std::move(rows));
}

RecipeResult computeRecipe(const BvhData& base, const Recipe& recipe,
                           const std::vector<PostOp>& post, const PlantEdits* edits) {
  RecipeResult out;
  // The base is copied only if no step replaces it.
  std::optional<BvhData> changed;
  // Looks at `changed` on every call, so each step gets the latest take. Assigning to `changed`
  // from a call that reads current() works because the new take is complete before the old one is
  // replaced.
  auto current = [&]() -> const BvhData& { return changed ? *changed : base; };
  const PassContext context{edits};
  if (recipe.fixFeet) {
    FixResult fix = std::get<FixResult>(runPass("fixFeet", current(), std::nullopt, context));
    out.fixFeet = fixReport(fix);
    if (fix.error.empty() && fix.changed) {
      changed = framesToData(current(), std::move(fix.frames));
      out.contacts = fix.contacts;
    }
    // Drops the row table before the result is stored, so the recipe's result keeps the measures
    // without a second copy of the motion.
    fix.frames = FrameTable();
    out.fix = std::move(fix);
  }
  if (recipe.smooth) {
    SmoothResult smoothed =
        std::get<SmoothResult>(runPass("smooth", current(), recipe.smoothStrength, context));
    out.smooth = smoothReport(smoothed, recipe.smoothStrength);
    if (smoothed.changed) {
      changed = framesToData(current(), std::move(smoothed.frames));
      // Replaces the plants from the foot fix, since smoothing detected its own on the take as it
      // was after that fix.
      if (smoothed.contacts) out.contacts = smoothed.contacts;
    }
    smoothed.frames = FrameTable();
    out.smoothed = std::move(smoothed);
  }
  // A crop's frame numbers refer to the take left by the operations before it. A BvhError is
  // thrown before the assignment, so `changed` keeps its value and the next operation still runs;
  // other exceptions leave the function.
  for (const PostOp& op : post) {
    try {
      changed = replay(current(), op);
    } catch (const BvhError&) {
      // An operation that cannot rebuild the take leaves it as it was at this point.
    }
  }
  out.data = changed ? std::move(*changed) : base;
  return out;
}

}  // namespace takeforge
