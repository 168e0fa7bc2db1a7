// JavaScript bindings of the engine. Logic lives in the engine modules; this file only converts.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <memory>
#include <string>

#include "bvh.h"

namespace {

using emscripten::val;
using takeforge::BvhData;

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
  std::string text() const { return takeforge::clipToText(*data_); }
  std::string mirrorText(double f0, double f1, double speed) const {
    return takeforge::mirrorBVH(*data_, static_cast<long long>(f0), static_cast<long long>(f1),
                                speed);
  }

 private:
  std::shared_ptr<const BvhData> data_;
};

// Parsing and acceptance in one call; refusals and notices are plain texts, never exceptions.
val openBVH(const std::string& fileName, const std::string& text) {
  takeforge::BvhAcceptance accepted = takeforge::acceptBVH(fileName, text);
  val result = val::object();
  result.set("refusal", accepted.refusal);
  result.set("notice", accepted.notice);
  result.set("take", accepted.data ? val(Take(std::move(*accepted.data))) : val::null());
  return result;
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
  emscripten::function("openBVH", &openBVH);
  emscripten::function("exceptionMessage", &exceptionMessage);
}
