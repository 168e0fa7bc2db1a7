// Clean-up: the recipe, foot contacts, the fix feet and smoothing passes, and the pass registry.
// Records cross as plain objects; per-frame lists as typed arrays copied out of wasm memory.
#include "clean.h"

#include <emscripten/bind.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "clean_feet.h"
#include "clean_smooth.h"
#include "contacts.h"
#include "convert.h"
#include "passes.h"
#include "refresh.h"
#include "takes.h"

namespace takeforge::wasm {
namespace {

// SIDE_KEYS gives one character per side, and the same key reads the edits and names the results,
// so both directions stay in step. side must be a valid index into it; the loops here run from
// LEFT to RIGHT.
std::string sideKey(int side) { return std::string(1, SIDE_KEYS[side]); }

// {L: [{a, b, on}], R: [...]}; a missing object or side has no edits.
PlantEdits plantEditsFromJs(const val& edits) {
  PlantEdits out;
  if (!present(edits)) return out;
  for (int side = LEFT; side <= RIGHT; ++side) {
    const val list = edits[sideKey(side)];
    // A side left out is skipped on its own, so edits given for the other side still count.
    if (!present(list)) continue;
    const int count = list["length"].as<int>();
    for (int i = 0; i < count; ++i) {
      const val edit = list[i];
      // Frame numbers arrive as JS numbers, so they are read as double and then cast, which drops
      // any fraction: a = 12.9 becomes frame 12.
      out[side].push_back({static_cast<long long>(edit["a"].as<double>()),
                           static_cast<long long>(edit["b"].as<double>()), flagOf(edit, "on")});
    }
  }
  return out;
}

// [{op: "makeLoop", blend, crop: [a, b] | null} | {op: "retime", k} | {op: ...}].
std::vector<PostOp> postFromJs(const val& post) {
  std::vector<PostOp> out;
  if (!present(post)) return out;
  const int count = post["length"].as<int>();
  for (int i = 0; i < count; ++i) {
    const val item = post[i];
    PostOp op;
    op.op = present(item["op"]) ? item["op"].as<std::string>() : std::string();
    // blend and k are read for each item whatever its op, with LOOP_BLEND_SECONDS and 1 as the
    // fallbacks, so an item need only carry the fields its own op uses.
    op.blend = numberOr(item, "blend", LOOP_BLEND_SECONDS);
    op.k = numberOr(item, "k", 1);
    const val crop = item["crop"];
    // A null or missing crop leaves op.crop as PostOp initialises it. Given [10, 50.7], the casts
    // store frames 10 and 50.
    if (present(crop)) {
      op.crop = std::array<long long, 2>{static_cast<long long>(crop[0].as<double>()),
                                         static_cast<long long>(crop[1].as<double>())};
    }
    out.push_back(std::move(op));
  }
  return out;
}

// [[a, b], ...].
val spansToJs(const Spans& spans) {
  // Span order is kept, and no spans give an empty array rather than null.
  val list = val::array();
  for (const FrameSpan& span : spans) {
    val pair = val::array();
    pair.call<void>("push", span[0]);
    pair.call<void>("push", span[1]);
    list.call<void>("push", pair);
  }
  return list;
}

// Both side keys are set even when a side has no spans, so JS can index either one without a
// check.
val perSideSpansToJs(const PerSide<Spans>& spans) {
  val out = val::object();
  for (int side = LEFT; side <= RIGHT; ++side) out.set(sideKey(side), spansToJs(spans[side]));
  return out;
}

// A copy, not a view: the caller keeps it across later engine calls.
val float64Copy(const std::vector<double>& values) {
  // Float64Array built from another typed array allocates its own buffer and copies the elements,
  // so the result no longer depends on wasm memory.
  return val::global("Float64Array").new_(arrayView(values));
}

val reportToJs(const std::optional<PassReport>& report) {
  if (!report) return val::null();
  val out = val::object();
  out.set("kind", report->kind);
  out.set("text", report->text);
  out.set("failed", report->failed);
  return out;
}

// Shared by fixFeetJs and smoothChannelsJs, which pass their own results as the ConstraintResult,
// so both objects carry these fields under the same names. out refers to a JS object the caller
// has already created, and the fields are added to it in place.
void setConstraintFields(val& out, const ConstraintResult& result) {
  out.set("limited", result.limited);
  out.set("maxResidual", result.maxResidual);
  out.set("maxCapResidual", result.maxCapResidual);
  out.set("maxReachResidual", result.maxReachResidual);
  out.set("maxPelvisDrop", result.maxPelvisDrop);
  out.set("maxYawFix", result.maxYawFix);
  val legs = val::array();
  for (Side side : result.supportedLegs) legs.call<void>("push", sideKey(side));
  out.set("supportedLegs", legs);
}

// Runs the whole recipe in one call: the JS arguments are converted, computeRecipe does the work,
// and the new take, its contacts and the two pass reports come back together. plantEdits is a
// named local because the engine takes it by pointer.
val computeRecipeJs(const Take& take, const val& recipe, const val& post, const val& edits) {
  const PlantEdits plantEdits = plantEditsFromJs(edits);
  // Not const, so that the take data can be moved out below.
  RecipeResult result =
      computeRecipe(*take.data(), recipeFromJs(recipe), postFromJs(post), &plantEdits);
  val reports = val::object();
  reports.set("fixFeet", reportToJs(result.fixFeet));
  reports.set("smooth", reportToJs(result.smooth));
  val out = val::object();
  // The data move into a new Take handle owned by the JS side, which releases it with delete().
  // result.data must not be read after this line; contacts is a separate member and stays valid.
  out.set("take", val(Take(std::move(result.data))));
  out.set("contacts", result.contacts ? perSideSpansToJs(*result.contacts) : val::null());
  out.set("reports", reports);
  return out;
}

// The take's plants as a handle for the frame call; null when the take has no feet.
val takeContactsJs(const Take& take, const val& edits) {
  const PlantEdits plantEdits = plantEditsFromJs(edits);
  std::shared_ptr<const ContactsRecord> record = takeContacts(*take.data(), &plantEdits);
  // The handle shares ownership of the record, so the plants live at least as long as JS holds it.
  // Like a Take, it is released with delete().
  return record ? val(TakeContacts(std::move(record))) : val::null();
}

// The plants a contacts handle holds, {L: [[a, b]], R}, as detection found them with the edits.
val takeContactsSpans(const TakeContacts& contacts) {
  // Reads the record already held by the handle; no detection runs here.
  return perSideSpansToJs(contacts.record()->spans);
}

// Unlike takeContactsJs, this detects directly and returns plain JS data, with nothing for the
// caller to release.
val detectContactsJs(const Take& take, const val& edits) {
  const PlantEdits plantEdits = plantEditsFromJs(edits);
  const std::optional<ContactsRecord> record = detectContacts(*take.data(), &plantEdits);
  if (!record) return val::null();
  int airborne = 0;
  // Counts frames rather than adding flag values: flags 0, 1, 1, 0 give 2, and any nonzero flag
  // adds one.
  for (std::uint8_t flag : record->airborne) airborne += flag ? 1 : 0;
  val weights = val::object();
  for (int side = LEFT; side <= RIGHT; ++side) {
    // The record is a local that dies on return, so a view of its weights would point at freed
    // memory; hence the copies.
    weights.set(sideKey(side), float64Copy(record->weights[side]));
  }
  val out = val::object();
  out.set("height", record->height);
  out.set("F", record->F);
  out.set("floor", record->floor);
  out.set("spans", perSideSpansToJs(record->spans));
  out.set("motionReleases", perSideSpansToJs(record->motionReleases));
  out.set("airborne", airborne);
  out.set("weights", weights);
  return out;
}

// The slide of the detected plants; null for a take without feet.
val slideMetricJs(const Take& take, const val& edits) {
  const PlantEdits plantEdits = plantEditsFromJs(edits);
  const std::optional<ContactsRecord> record = detectContacts(*take.data(), &plantEdits);
  // null keeps a take without feet distinct from one whose plants show no slide.
  return record ? val(slideMetric(*record)) : val::null();
}

// The pass's measures without its rows; {error} alone on failure.
val fixFeetJs(const Take& take, const val& edits) {
  const PlantEdits plantEdits = plantEditsFromJs(edits);
  const FixResult fix = fixFeet(*take.data(), &plantEdits);
  val out = val::object();
  // Returns before any measure is set, so callers must check error first; on success the key is
  // absent.
  if (!fix.error.empty()) {
    out.set("error", fix.error);
    return out;
  }
  setConstraintFields(out, fix);
  out.set("contacts", perSideSpansToJs(fix.contacts));
  out.set("before", fix.before);
  out.set("after", fix.after);
  out.set("toeBefore", fix.toeBefore);
  out.set("toeAfter", fix.toeAfter);
  out.set("heelBefore", fix.heelBefore);
  out.set("heelAfter", fix.heelAfter);
  out.set("height", fix.height);
  out.set("F", fix.F);
  out.set("changed", fix.changed);
  out.set("airborneFrames", fix.airborneFrames);
  return out;
}

val smoothChannelsJs(const Take& take, double strengthPct, const val& edits) {
  const PlantEdits plantEdits = plantEditsFromJs(edits);
  const SmoothResult smoothed = smoothChannels(*take.data(), strengthPct, &plantEdits);
  val out = val::object();
  setConstraintFields(out, smoothed);
  out.set("sigma", smoothed.sigma);
  out.set("minPct", smoothed.minPct);
  out.set("changed", smoothed.changed);
  out.set("ran", smoothed.ran);
  out.set("rad", smoothed.rad);
  out.set("protectedFrames", smoothed.protectedFrames);
  // Contacts are optional here and become null when absent, whereas fixFeetJs sets them on each
  // success.
  out.set("contacts", smoothed.contacts ? perSideSpansToJs(*smoothed.contacts) : val::null());
  return out;
}

// Any stage other than Clip reads as "character", so a new PassStage value needs its own case
// here.
const char* stageName(PassStage stage) { return stage == PassStage::Clip ? "clip" : "character"; }

val passToJs(const PassInfo& pass) {
  val out = val::object();
  out.set("id", std::string(pass.id));
  out.set("label", std::string(pass.label));
  out.set("stage", std::string(stageName(pass.stage)));
  out.set("order", pass.order);
  out.set("defaultOn", pass.defaultOn);
  if (pass.strength) {
    val strength = val::object();
    strength.set("unit", std::string(pass.strength->unit));
    strength.set("min", pass.strength->min);
    strength.set("max", pass.strength->max);
    strength.set("step", pass.strength->step);
    strength.set("default", pass.strength->def);
    out.set("strength", strength);
  } else {
    // Set to null explicitly, so the strength key exists on each pass and JS can test its value.
    out.set("strength", val::null());
  }
  return out;
}

val passesJs() {
  val list = val::array();
  // Passes are listed as they stand in PASSES, without sorting by their order field.
  for (const PassInfo& pass : PASSES) list.call<void>("push", passToJs(pass));
  return list;
}

// An unknown id throws a JS Error with the engine's message.
val passByIdJs(const std::string& id) {
  // Lookup and conversion both run inside the lambda, so guarded covers a std::invalid_argument
  // from either.
  return guarded<std::invalid_argument>([&] { return passToJs(passById(id)); });
}

}  // namespace
}  // namespace takeforge::wasm

// The quoted names are what JS calls; they are independent of the C++ function names, so changing
// one breaks its callers.
EMSCRIPTEN_BINDINGS(takeforge_clean) {
  using namespace takeforge::wasm;
  emscripten::function("computeRecipe", &computeRecipeJs);
  emscripten::function("detectContacts", &detectContactsJs);
  // No constructor is registered here, so JS obtains these handles from takeContacts. The free
  // function serves as a method because its first parameter receives the object.
  emscripten::class_<TakeContacts>("TakeContacts").function("spans", &takeContactsSpans);
  emscripten::function("takeContacts", &takeContactsJs);
  emscripten::function("slideMetric", &slideMetricJs);
  emscripten::function("fixFeet", &fixFeetJs);
  emscripten::function("smoothChannels", &smoothChannelsJs);
  emscripten::function("passes", &passesJs);
  emscripten::function("passById", &passByIdJs);
}
