// kn_recover without the recovery program's controller (a build without the toolkit).
#include "recovery/bench/ProgramRoad.h"

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdio>
#include <cstring>

// Keeps --program a known option where its road is not built, so that choosing it ends in a plain
// message and the status resNotImplemented. The option has no value, so at stays put.
bool parseProgramRoadOption(int& at, int, char** argv, ProgramRoadOptions& options)
{
    if (std::strcmp(argv[at], "--program") != 0)
        return false;
    options.Program = true;
    return true;
}

int runProgramRoad(
    const std::string&, const std::string&, const std::string&, const ProgramRoadOptions&, std::atomic<bool>&)
{
    std::fprintf(stderr, "kn_recover: --program is not built here (no toolkit)\n");
    return ErrorCodes::resNotImplemented;
}
