// kn_recover without the recovery program's controller (a build without the toolkit).
#include "recovery/kn_recover/ProgramRoad.h"
#include "recovery/kn_recover/CommandLine.h"

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdio>

// The flag is registered here too, so the parser knows --program and the run can answer it with a
// reason.
void addProgramRoadOptions(CLI::App& app, ProgramRoadOptions& options)
{
    app.add_flag("--program", options.Program, "scan and save as KN5 does (not built here: no toolkit)");
}

// Ends before anything starts: makeFolder is never called and the interrupted flag is left as it
// was.
int runProgramRoad(const std::string&, const std::string&, const std::string&, const ProgramRoadOptions&,
    std::atomic<bool>&, const std::function<int()>&)
{
    std::fprintf(stderr, "kn_recover: --program is not built here (no toolkit)\n");
    return ErrorCodes::resNotImplemented;
}
