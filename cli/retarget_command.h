// retarget TAKE CHARACTER [options]: the character's slot-mapped bones, frame by frame, as the
// studio shows them.
#pragma once

#include "args.h"

namespace cli {

// Takes the arguments after the command's name.
int retarget(const Args& args);

}  // namespace cli
