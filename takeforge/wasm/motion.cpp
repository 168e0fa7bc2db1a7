// Takes: opening a file (in steps, with progress), the take handle and its skeleton.
#include <emscripten/bind.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "clean.h"
#include "convert.h"
#include "slot_mapping.h"
#include "takes.h"

namespace takeforge::wasm {

val Take::jointNames() const {
  val names = val::array();
  for (const auto& node : data_->nodes) {
    if (!node.isEnd) names.call<void>("push", node.name);
  }
  return names;
}

val Take::jointNodes() const {
  val nodes = val::array();
  for (std::size_t i = 0; i < data_->nodes.size(); ++i) {
    if (!data_->nodes[i].isEnd) nodes.call<void>("push", static_cast<int>(i));
  }
  return nodes;
}

val Take::text() const { return jsFromUtf8(clipToText(*data_)); }

val Take::textBytes() const { return jsBytesFromUtf8(clipToText(*data_)); }

val Take::mirrorText(double f0, double f1, double speed) const {
  return jsFromUtf8(
      mirrorBVH(*data_, static_cast<long long>(f0), static_cast<long long>(f1), speed));
}

Take Take::slice(double a, double b) const {
  return Take(sliceClip(*data_, static_cast<long long>(a), static_cast<long long>(b)));
}

val Take::makeLoop(double blend) const {
  LoopedTake loop = loopTake(*data_, blend);
  val result = val::object();
  if (!loop.take) {
    result.set("error", loop.error);
    return result;
  }
  result.set("take", val(Take(std::move(*loop.take))));
  result.set("blend", loop.blend);
  result.set("dropped", loop.dropped);
  return result;
}

double Take::seamMetric() const { return takeforge::seamMetric(*data_); }

namespace {

val slotObject(const SlotMap& slots) {
  val out = val::object();
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (slots[s] >= 0) out.set(std::string(SLOTS[s]), slots[s]);
  }
  return out;
}

}  // namespace

val Take::slotMaps() const {
  const Recognition recognized = takeSlots(*data_, true);
  val why = val::object();
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (!recognized.why[s].empty()) why.set(std::string(SLOTS[s]), std::string(recognized.why[s]));
  }
  val out = val::object();
  out.set("rules", slotObject(takeSlots(*data_, false).slots));
  out.set("auto", slotObject(recognized.slots));
  out.set("recognized", why);
  out.set("current", slotObject(takeSlotMap(*data_)));
  return out;
}

void Take::setJointMap(const val& map) {
  if (map.isNull() || map.isUndefined()) {
    data_->jointMap.reset();
    return;
  }
  SlotMap slots = NO_SLOTS;
  const int nodes = static_cast<int>(data_->nodes.size());
  for (int s = 0; s < SLOT_COUNT; ++s) {
    const val node = map[std::string(SLOTS[s])];
    if (!node.isNumber()) continue;
    const int index = node.as<int>();
    if (index >= 0 && index < nodes && !data_->nodes[index].isEnd) slots[s] = index;
  }
  data_->jointMap = slots;
}

SourceRigHandle::SourceRigHandle(const Take& take)
    : rig_(makeSourceRig(take.data())),
      positions_(rig_.worldPos.size() * 3),
      sticks_(rig_.sticks.size() * 2) {
  for (std::size_t i = 0; i < rig_.sticks.size(); ++i) {
    sticks_[2 * i] = rig_.sticks[i].from;
    sticks_[2 * i + 1] = rig_.sticks[i].to;
  }
  positionsChanged();
}

void SourceRigHandle::pose(double frame, bool inPlace) {
  poseSource(rig_, wholeFrame(frame), inPlace);
  positionsChanged();
}

void SourceRigHandle::ground() {
  groundSource(rig_);
  positionsChanged();
}

val SourceRigHandle::positions() const { return arrayView(positions_); }

val SourceRigHandle::sticks() const { return arrayView(sticks_); }

val SourceRigHandle::srcSlots() const {
  val slots = val::object();
  for (int s = 0; s < SLOT_COUNT; ++s) {
    if (rig_.srcSlots[s] >= 0) slots.set(std::string(SLOTS[s]), rig_.srcSlots[s]);
  }
  return slots;
}

val SourceRigHandle::slotCounts() const {
  const SlotCounts counts = countSlots(rig_.srcSlots);
  val out = val::object();
  out.set("body", counts.body);
  out.set("fingers", counts.fingers);
  return out;
}

val SourceRigHandle::footMapping() const {
  const std::array<FootMapping, 2> sides = takeforge::footMapping(rig_);
  val out = val::object();
  for (std::size_t side = 0; side < sides.size(); ++side) {
    val entry = val::object();
    entry.set("ankle", sides[side].ankle);
    entry.set("toe", sides[side].toe);
    out.set(side == 0 ? "L" : "R", entry);
  }
  return out;
}

val SourceRigHandle::nodeNames() const {
  val names = val::array();
  for (const auto& bone : rig_.boneMap) names.call<void>("push", bone.name);
  return names;
}

val SourceRigHandle::stickColors() const {
  val colors = val::array();
  for (const auto& stick : rig_.sticks) colors.call<void>("push", colorText(stick.color));
  return colors;
}

val SourceRigHandle::rootStartXZ() const {
  if (!rig_.rootStartXZ) return val::null();
  val xz = val::array();
  xz.call<void>("push", (*rig_.rootStartXZ)[0]);
  xz.call<void>("push", (*rig_.rootStartXZ)[1]);
  return xz;
}

void SourceRigHandle::positionsChanged() {
  for (std::size_t i = 0; i < rig_.worldPos.size(); ++i) {
    positions_[3 * i] = static_cast<float>(rig_.worldPos[i].x);
    positions_[3 * i + 1] = static_cast<float>(rig_.worldPos[i].y);
    positions_[3 * i + 2] = static_cast<float>(rig_.worldPos[i].z);
  }
}

namespace {

// A step budget that covers any text wasm memory can hold.
constexpr double WHOLE_TEXT = std::numeric_limits<std::uint32_t>::max();
// Copying a byte into fresh wasm memory costs about a quarter of reading it (under node, 2 MB:
// copied in 6-8 ms, read in 23-31 ms), so a step's budget copies four times as many bytes.
constexpr double COPIED_PER_READ = 4;

// Opening a file as a take, in steps so that the studio can show progress and keep painting
// between them. Refusals and notices are plain texts, never exceptions. The text comes into wasm
// memory a step's bytes at a time before it is read: a long take's first touch of fresh memory
// costs milliseconds a megabyte, too long for one pause.
class BvhOpening {
 public:
  BvhOpening(const std::string& fileName, const val& text)
      : fileName_(fileName),
        bytes_(utf8BytesOf(text)),
        size_(bytes_["length"].as<std::size_t>()),
        // Left uninitialised: the copy steps are its first touch.
        text_(new char[size_]) {}

  // Copies in or reads about `budget` more bytes' worth; true once the outcome is known. The step
  // that copies the last bytes in reads on with what its copy left of the budget, and a text of
  // up to `budget` bytes is read whole in it: such a text opens in one step.
  bool step(double budget) {
    const double bytes = std::clamp(budget, 1.0, WHOLE_TEXT);
    double toRead = bytes;
    if (!bytes_.isUndefined()) {
      const std::size_t count =
          copy(static_cast<std::size_t>(std::min(bytes * COPIED_PER_READ, WHOLE_TEXT)));
      if (!bytes_.isUndefined()) return false;
      if (static_cast<double>(size_) > bytes) toRead = bytes - count / COPIED_PER_READ;
    }
    if (!reader_) return true;
    if (toRead < 1) return false;
    return reader_->step(static_cast<std::size_t>(toRead));
  }

  // The share of the text read; copying counts as not yet read.
  double progress() const {
    if (reader_) return reader_->progress();
    return bytes_.isUndefined() ? 1.0 : 0.0;
  }

  // {refusal, notice, take}: the outcome once step has returned true.
  val finish() {
    if (reader_) {
      outcome_ = acceptParsedBVH(fileName_, reader_->take());
      reader_.reset();
      text_.reset();
    }
    val result = val::object();
    result.set("refusal", outcome_.refusal);
    result.set("notice", outcome_.notice);
    result.set("take", outcome_.data ? val(Take(std::move(*outcome_.data))) : val::null());
    outcome_.data.reset();
    return result;
  }

 private:
  // Copies up to `budget` more bytes and answers how many; once all are in, reads the header (a
  // refusal is the outcome).
  std::size_t copy(std::size_t budget) {
    const std::size_t count = std::min(budget, size_ - copied_);
    val(emscripten::typed_memory_view(count,
                                      reinterpret_cast<unsigned char*>(text_.get() + copied_)))
        .call<void>("set", bytes_.call<val>("subarray", copied_, copied_ + count));
    copied_ += count;
    if (copied_ < size_) return count;
    bytes_ = val::undefined();
    try {
      reader_ = std::make_unique<BvhReader>(std::string_view(text_.get(), size_));
    } catch (const BvhError& e) {
      outcome_ = refuseBVH(fileName_, e);
    }
    return count;
  }

  std::string fileName_;
  // The text's bytes on the script side, undefined once they are all copied.
  val bytes_;
  std::size_t size_;
  std::unique_ptr<char[]> text_;
  std::size_t copied_ = 0;
  std::unique_ptr<BvhReader> reader_;
  BvhAcceptance outcome_;
};

// The whole opening in one call, for small texts and scripts.
val openBVH(const std::string& fileName, const val& text) {
  BvhOpening opening(fileName, text);
  while (!opening.step(WHOLE_TEXT)) {
  }
  return opening.finish();
}

}  // namespace
}  // namespace takeforge::wasm

EMSCRIPTEN_BINDINGS(takeforge_takes) {
  using namespace takeforge::wasm;
  emscripten::class_<Take>("Take")
      .property("numFrames", &Take::numFrames)
      .property("frameTime", &Take::frameTime)
      .property("channelCount", &Take::channelCount)
      .property("jointNames", &Take::jointNames)
      .property("jointNodes", &Take::jointNodes)
      .function("text", &Take::text)
      .function("textBytes", &Take::textBytes)
      .function("mirrorText", &Take::mirrorText)
      .function("makeLoop", &Take::makeLoop)
      .function("seamMetric", &Take::seamMetric)
      .function("slotMaps", &Take::slotMaps)
      .function("setJointMap", &Take::setJointMap)
      .function("slice", &Take::slice);
  emscripten::class_<SourceRigHandle>("SourceRig")
      .constructor<const Take&>()
      .function("pose", &SourceRigHandle::pose)
      .function("ground", &SourceRigHandle::ground)
      .function("positions", &SourceRigHandle::positions)
      .function("sticks", &SourceRigHandle::sticks)
      .function("srcSlots", &SourceRigHandle::srcSlots)
      .property("slotCounts", &SourceRigHandle::slotCounts)
      .function("footMapping", &SourceRigHandle::footMapping)
      .property("nodeCount", &SourceRigHandle::nodeCount)
      .property("nodeNames", &SourceRigHandle::nodeNames)
      .property("stickColors", &SourceRigHandle::stickColors)
      .property("scale", &SourceRigHandle::scale)
      .property("groundY", &SourceRigHandle::groundY)
      .property("restHeight", &SourceRigHandle::restHeight)
      .property("rootStartXZ", &SourceRigHandle::rootStartXZ);
  emscripten::class_<BvhOpening>("BvhOpening")
      .constructor<const std::string&, const val&>()
      .function("step", &BvhOpening::step)
      .function("finish", &BvhOpening::finish)
      .property("progress", &BvhOpening::progress);
  emscripten::function("openBVH", &openBVH);
}
