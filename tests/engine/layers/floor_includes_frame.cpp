// A floor source that includes the frame stage, a layer above it: must not compile.
#include "refresh.h"
