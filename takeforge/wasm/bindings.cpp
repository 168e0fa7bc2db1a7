// JavaScript bindings of the engine. Logic lives in the engine modules; this file only converts.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bvh.h"
#include "rig.h"

namespace {

using emscripten::val;
using takeforge::BvhData;

// Large texts cross the boundary through the browser's own encoder and decoder: embind's
// string conversion walks the text in script, which takes seconds for a 100 MB take. Bytes
// (a Uint8Array of UTF-8) are taken as they are.
std::string utf8FromJs(const val& text) {
  val bytes = text.typeOf().as<std::string>() == "string"
                  ? val::global("TextEncoder").new_().call<val>("encode", text)
                  : text;
  std::string out(bytes["length"].as<std::size_t>(), '\0');
  val(emscripten::typed_memory_view(out.size(), reinterpret_cast<unsigned char*>(out.data())))
      .call<void>("set", bytes);
  return out;
}

val jsFromUtf8(const std::string& text) {
  val view(emscripten::typed_memory_view(text.size(),
                                         reinterpret_cast<const unsigned char*>(text.data())));
  return val::global("TextDecoder").new_().call<val>("decode", view);
}

// An accepted take held for the studio. The studio frees it with delete() when it drops the take.
class Take {
 public:
  explicit Take(BvhData data) : data_(std::make_shared<const BvhData>(std::move(data))) {}

  double numFrames() const { return static_cast<double>(data_->numFrames); }
  double frameTime() const { return data_->frameTime; }
  int channelCount() const { return data_->channelCount; }
  val jointNames() const {
    val names = val::array();
    for (const auto& node : data_->nodes) {
      if (!node.isEnd) names.call<void>("push", node.name);
    }
    return names;
  }
  val text() const { return jsFromUtf8(takeforge::clipToText(*data_)); }
  val mirrorText(double f0, double f1, double speed) const {
    return jsFromUtf8(takeforge::mirrorBVH(*data_, static_cast<long long>(f0),
                                           static_cast<long long>(f1), speed));
  }
  // Shared with every rig built from the take, so a rig outlives neither copy nor edit of it.
  const std::shared_ptr<const BvhData>& data() const { return data_; }

 private:
  std::shared_ptr<const BvhData> data_;
};

std::string colorText(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
  return text;
}

// A take's posable skeleton. The studio makes one call per displayed frame (pose) and then reads
// positions(), a view into wasm memory that is rewritten in place by every pose. A view goes
// stale when wasm memory grows, so it is fetched again after each pose rather than kept.
class SourceRigHandle {
 public:
  explicit SourceRigHandle(const Take& take)
      : rig_(takeforge::makeSourceRig(take.data())),
        positions_(rig_.worldPos.size() * 3),
        sticks_(rig_.sticks.size() * 2) {
    for (std::size_t i = 0; i < rig_.sticks.size(); ++i) {
      sticks_[2 * i] = rig_.sticks[i].from;
      sticks_[2 * i + 1] = rig_.sticks[i].to;
    }
    copyPositions();
  }

  // A fractional frame (the playhead between frames) poses its whole part; frames outside the
  // take change nothing.
  void pose(double frame, bool inPlace) {
    if (!(frame >= 0) || !std::isfinite(frame)) return;
    takeforge::poseSource(rig_, static_cast<long long>(std::floor(frame)), inPlace);
    copyPositions();
  }
  void ground() {
    takeforge::groundSource(rig_);
    copyPositions();
  }

  val positions() const {
    return val(emscripten::typed_memory_view(positions_.size(), positions_.data()));
  }
  val sticks() const { return val(emscripten::typed_memory_view(sticks_.size(), sticks_.data())); }
  val srcSlots() const {
    val slots = val::object();
    for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
      if (rig_.srcSlots[s] >= 0) slots.set(std::string(takeforge::SLOTS[s]), rig_.srcSlots[s]);
    }
    return slots;
  }

  int nodeCount() const { return static_cast<int>(rig_.boneMap.size()); }
  val nodeNames() const {
    val names = val::array();
    for (const auto& bone : rig_.boneMap) names.call<void>("push", bone.name);
    return names;
  }
  val stickColors() const {
    val colors = val::array();
    for (const auto& stick : rig_.sticks) colors.call<void>("push", colorText(stick.color));
    return colors;
  }
  double scale() const { return rig_.group.scale; }
  double groundY() const { return rig_.group.y; }
  double restHeight() const { return rig_.restHeight; }
  val rootStartXZ() const {
    if (!rig_.rootStartXZ) return val::null();
    val xz = val::array();
    xz.call<void>("push", (*rig_.rootStartXZ)[0]);
    xz.call<void>("push", (*rig_.rootStartXZ)[1]);
    return xz;
  }

 private:
  void copyPositions() {
    for (std::size_t i = 0; i < rig_.worldPos.size(); ++i) {
      positions_[3 * i] = static_cast<float>(rig_.worldPos[i].x);
      positions_[3 * i + 1] = static_cast<float>(rig_.worldPos[i].y);
      positions_[3 * i + 2] = static_cast<float>(rig_.worldPos[i].z);
    }
  }

  takeforge::SourceRig rig_;
  std::vector<float> positions_;
  std::vector<std::int32_t> sticks_;
};

// A step budget that covers any text wasm memory can hold.
constexpr double WHOLE_TEXT = std::numeric_limits<std::uint32_t>::max();

// Opening a file as a take, in steps so that the studio can show progress and keep painting
// between them. Refusals and notices are plain texts, never exceptions.
class BvhOpening {
 public:
  BvhOpening(const std::string& fileName, const val& text)
      : fileName_(fileName), text_(utf8FromJs(text)) {
    try {
      reader_ = std::make_unique<takeforge::BvhReader>(text_);
    } catch (const takeforge::BvhError& e) {
      outcome_ = takeforge::refuseBVH(fileName_, e);
    }
  }

  // Reads about `budget` more bytes; true once the outcome is known.
  bool step(double budget) {
    if (!reader_) return true;
    return reader_->step(static_cast<std::size_t>(std::clamp(budget, 1.0, WHOLE_TEXT)));
  }

  double progress() const { return reader_ ? reader_->progress() : 1.0; }

  // {refusal, notice, take}: the outcome once step has returned true.
  val finish() {
    if (reader_) {
      outcome_ = takeforge::acceptParsedBVH(fileName_, reader_->take());
      reader_.reset();
      text_ = std::string();
    }
    val result = val::object();
    result.set("refusal", outcome_.refusal);
    result.set("notice", outcome_.notice);
    result.set("take", outcome_.data ? val(Take(std::move(*outcome_.data))) : val::null());
    outcome_.data.reset();
    return result;
  }

 private:
  std::string fileName_;
  std::string text_;
  std::unique_ptr<takeforge::BvhReader> reader_;
  takeforge::BvhAcceptance outcome_;
};

// The whole opening in one call, for small texts and scripts.
val openBVH(const std::string& fileName, const val& text) {
  BvhOpening opening(fileName, text);
  opening.step(WHOLE_TEXT);
  return opening.finish();
}

// A C++ exception reaches JavaScript as a pointer; this turns it back into its message.
std::string exceptionMessage(std::intptr_t pointer) {
  return reinterpret_cast<const std::exception*>(pointer)->what();
}

}  // namespace

EMSCRIPTEN_BINDINGS(takeforge_engine) {
  emscripten::class_<Take>("Take")
      .property("numFrames", &Take::numFrames)
      .property("frameTime", &Take::frameTime)
      .property("channelCount", &Take::channelCount)
      .property("jointNames", &Take::jointNames)
      .function("text", &Take::text)
      .function("mirrorText", &Take::mirrorText);
  emscripten::class_<SourceRigHandle>("SourceRig")
      .constructor<const Take&>()
      .function("pose", &SourceRigHandle::pose)
      .function("ground", &SourceRigHandle::ground)
      .function("positions", &SourceRigHandle::positions)
      .function("sticks", &SourceRigHandle::sticks)
      .function("srcSlots", &SourceRigHandle::srcSlots)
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
  emscripten::function("exceptionMessage", &exceptionMessage);
}
