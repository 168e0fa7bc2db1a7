// Vire's hair: one closed shell. The outer surface runs from the crown down to the hairline
// (bangs over the forehead, locks beside the face, a bob at the back), rolls under at the edge
// and returns inside the head.
#pragma once

#include "surfaces.h"
#include "vire_rig.h"

namespace gen_characters {

Part vireHair(const VireRig& rig);

}  // namespace gen_characters
