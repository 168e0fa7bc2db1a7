/*
 * Walks a command's arguments once, matching each against a table whose callbacks store what they
 * are given, and turns value texts into numbers, frame ranges and choices. A converter called from
 * such a callback can end the walk by throwing, with the earlier options already applied. Frame
 * texts go through one whole-number reader, after a split at colons where a range is expected.
 */
#include "args.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cli_error.h"

namespace cli {

namespace {

// The whole of text as a whole number, as std::stoll reads it; none when it is not one or does
// not fit.
std::optional<long long> wholeNumber(const std::string& text) {
  std::size_t used = 0;
  long long v = 0;
  try {
    // stoll stops at the first character it can't use, so "12x" gives 12 with used at 2 of 3 and
    // is refused below; a number too large throws and is caught like text that is no number.
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size()) return std::nullopt;
  return v;
}

// Starts with one empty part, so the result is never empty and n colons give n + 1 parts: "::5"
// becomes "", "" and "5".
std::vector<std::string> colonParts(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char ch : text) {
    if (ch == ':') {
      parts.emplace_back();
    } else {
      parts.back() += ch;
    }
  }
  return parts;
}

CliError badValue(const std::string& option, const std::string& text) {
  return CliError("bad " + option + " value: " + text);
}

}  // namespace

Option::Option(std::string name, std::function<void()> flag)
    : name(std::move(name)), flag(std::move(flag)) {}

Option::Option(std::string name, std::function<void(const std::string& value)> withValue)
    : name(std::move(name)), withValue(std::move(withValue)) {}

void readOptions(const Args& args, std::size_t from, const std::vector<Option>& options,
                 const std::string& unknown) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto option =
        std::find_if(options.begin(), options.end(), [&a](const Option& o) { return o.name == a; });
    if (option == options.end()) throw CliError(unknown + a);
    if (option->flag) {
      option->flag();
    } else if (i + 1 < args.size()) {
      // The value is taken whatever it looks like, even another option's name, and the extra step
      // keeps the loop from reading it as an option.
      option->withValue(args[++i]);
    } else {
      throw CliError(unknown + a);
    }
  }
}

double number(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Empty text needs its own test, since a failed read leaves used at 0, which equals its size;
  // the last test turns away "inf" and "nan", which stod reads.
  if (text.empty() || used != text.size() || !std::isfinite(v)) {
    throw CliError("bad " + what + ": " + text);
  }
  return v;
}

long long frameNumber(const std::string& text, const std::string& what) {
  const std::optional<long long> v = wholeNumber(text);
  if (!v || *v < 0) {
    throw CliError("bad " + what + " frame: " + text + " (a frame number from 0)");
  }
  return *v;
}

FrameSteps frameSteps(const std::string& text, const std::string& option) {
  const std::vector<std::string> parts = colonParts(text);
  if (parts.size() > 3) throw badValue(option, text);
  auto part = [&](std::size_t k, long long fallback) {
    if (parts[k].empty()) return fallback;
    const std::optional<long long> v = wholeNumber(parts[k]);
    if (!v || *v < 0) throw badValue(option, text);
    return *v;
  };
  FrameSteps r;
  r.first = part(0, 0);
  // "12" gives last 12, while "12:" gives -1. A typed -1 is refused by part, so -1 can only mean
  // that the end was left out.
  r.last = parts.size() == 1 ? r.first : part(1, -1);
  if (parts.size() == 3) r.step = part(2, 1);
  if (r.step < 1) throw badValue(option, text);
  return r;
}

FramePair framePair(const std::string& text, const std::string& option) {
  const std::vector<std::string> parts = colonParts(text);
  if (parts.size() != 2) throw badValue(option, text);
  const std::optional<long long> first = wholeNumber(parts[0]);
  const std::optional<long long> last = wholeNumber(parts[1]);
  if (!first || !last) throw badValue(option, text);
  return {*first, *last};
}

const std::string& choice(const std::string& text, const std::string& option,
                          std::initializer_list<const char*> choices) {
  for (const char* c : choices) {
    if (text == c) return text;
  }
  throw badValue(option, text);
}

}  // namespace cli
