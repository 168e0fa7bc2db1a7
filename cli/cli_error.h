// The one kind of failure a command reports: main prints its text after "takeforge-cli: ".
#pragma once

#include <stdexcept>

namespace cli {

struct CliError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace cli
