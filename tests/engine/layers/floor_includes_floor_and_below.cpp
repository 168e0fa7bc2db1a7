// A floor source may include its own layer's headers and those of every layer below.
#include "bvh.h"
#include "character.h"
#include "clean.h"
#include "footplant.h"
#include "retarget.h"
#include "rotation.h"
