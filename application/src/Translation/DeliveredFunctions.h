// Translation::deliveredFunctions: the source of the helper script the programs ship as
// lng/functions.lua, built into the program. A translation folder whose own script fails gets
// these helpers instead, so that its texts still show.
#pragma once

namespace Translation {

const char* deliveredFunctions();

} // namespace Translation
