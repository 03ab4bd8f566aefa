// kn_recover --program: the whole recovery on the recovery program's own road, without
// windows. A KNApp::KNBaseController on the built KN5.OEM and translations, with private
// settings and temporary folders for the run (below the temporary folder), opens SOURCE as the device page does (findDeviceRescan), turns
// every data category on, starts the scan as the scan page does (content with overlapping
// files, or the file-system modes), keeps every item and saves them below FOLDER as startSave
// lays them out ("<FOLDER>/<YYYY-MM-DD HH.MM>[ (n)]/<Category>"). The toolkit's loop runs the
// controller's 50 ms tick, so events are taken as in the program. The toolkit needs an X
// display: run it under xvfb-run.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace CLI {
class App;
}

struct ProgramRoadOptions {
    bool Program = false;
    /// Where to save from the first out-of-space or write-error question on, answered yes;
    /// empty: every such question is answered no.
    std::string RetryFolder;
};

/// Adds the program road's options (--program, --retry-folder DIR) to the command line, into
/// options.
void addProgramRoadOptions(CLI::App& app, ProgramRoadOptions& options);

/// One line per saved or failed file on standard output (size, identified type, "saved",
/// "partial", "failed" or "cancelled" and the result code, deleted or present, original path,
/// name on the medium, saved path ("-" for a file not saved), and why a file is partial or not
/// saved, or "-"), progress and a summary on standard error. A stop (interrupted set) during
/// the scan ends the scan, and what it found is still saved: the flag is taken back, so that
/// only another stop ends the save, whose files not saved yet are "cancelled". Answers the
/// scan's result code when it failed (resConnectionLost when the source went away), else the
/// save run's (resCancelled for a stopped save), or when that is 0 resIOError when a file was
/// lost, else resIncompleteIO when a saved file is partial or folder entries could not be read,
/// else resCancelled after a stop.
/// makeFolder runs once the toolkit has started, before the scan: a status other than 0 ends
/// the run with it.
int runProgramRoad(const std::string& source, const std::string& folder, const std::string& mode,
    const ProgramRoadOptions& options, std::atomic<bool>& interrupted, const std::function<int()>& makeFolder);
