// Utils::buildModeName.
#include "foundation/src/Utils/BuildMode.h"

// Answers a string literal, so the pointer stays valid throughout.
const char* Utils::buildModeName() { return "Release"; }
