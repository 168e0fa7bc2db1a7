// The clean-up commands: clean (the take's recipe run and written) and contacts (the foot
// contacts it finds). Each takes the arguments after the command's name.
#pragma once

#include "args.h"

namespace cli {

// clean IN OUT [--no-fix-feet] [--smooth PCT] [--edits EDITS.json]
int clean(const Args& args);
// contacts IN [--edits EDITS.json] [--weights]
int contacts(const Args& args);

}  // namespace cli
