// The commands that read a take and write it back changed: inspect, mirror, loop, slice.
// Each takes the arguments after the command's name.
#pragma once

#include "args.h"

namespace cli {

// One JSON line per file; a file that cannot be read or described goes to stderr and makes the
// status 1.
int inspect(const Args& paths);
int mirror(const Args& args);
int loop(const Args& args);
int slice(const Args& args);

}  // namespace cli
