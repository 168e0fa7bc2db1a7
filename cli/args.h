// A command's arguments: options looked up in a table, and values read whole into numbers,
// frame numbers, frame ranges and choices, each refusal a CliError that says what was wrong.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

// One option of a command: a flag, or an option followed by its value.
struct Option {
  Option(std::string name, std::function<void()> flag);
  Option(std::string name, std::function<void(const std::string& value)> withValue);

  std::string name;
  std::function<void()> flag;
  std::function<void(const std::string&)> withValue;
};

// Applies args[from...] in order; an argument that is none of the options, or an option whose
// value is missing, fails with `unknown` followed by that argument.
void readOptions(const Args& args, std::size_t from, const std::vector<Option>& options,
                 const std::string& unknown);

// The whole of text as a finite number; else "bad WHAT: TEXT".
double number(const std::string& text, const std::string& what);

// The whole of text as a frame number from 0; else "bad WHAT frame: TEXT (...)".
long long frameNumber(const std::string& text, const std::string& what);

struct FrameSteps {
  long long first = 0;
  long long last = -1;  // inclusive; -1 for the take's last frame
  long long step = 1;
};

// "A:B:STEP", each part optional ("10:", ":50", "::5"), B inclusive, "A" alone one frame;
// else "bad OPTION value: TEXT".
FrameSteps frameSteps(const std::string& text, const std::string& option);

struct FramePair {
  long long first = 0;
  long long last = 0;
};

// "A:B", two whole numbers, either may be negative; else "bad OPTION value: TEXT".
FramePair framePair(const std::string& text, const std::string& option);

// text when it is one of `choices`; else "bad OPTION value: TEXT".
const std::string& choice(const std::string& text, const std::string& option,
                          std::initializer_list<const char*> choices);

}  // namespace cli
