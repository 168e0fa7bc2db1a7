// The Export tab's files from the command line: export-bvh, export-blender, export-glb,
// export-unity and unity-package. Each takes the arguments after the command's name and prints
// one JSON line: the file written, the studio's name for it, and the studio's message.
#pragma once

#include "args.h"

namespace cli {

// export-bvh TAKE OUT [--range A:B]
int exportBvh(const Args& args);
// export-blender TAKE OUT [--range A:B]
int exportBlender(const Args& args);
// export-glb TAKE CHARACTER OUT [--range A:B] [--skeleton-only] [--floor guard|off]
int exportGlb(const Args& args);
// export-unity TAKE CHARACTER OUT [--range A:B] [--floor guard|off]
int exportUnity(const Args& args);
// unity-package OUT
int unityPackage(const Args& args);

}  // namespace cli
