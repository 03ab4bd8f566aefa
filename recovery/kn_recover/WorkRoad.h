// kn_recover --work DIR [--keep-work]: the recovery program's road instead of the folder
// host. The scan runs on KNApp::ScanThread, every found file goes into a private work file in
// a scratch folder in DIR, and the main thread takes the scan thread's events as the GUI's
// tick would (without its limit of events per tick), printing one TSV line per file with the
// type identified from its work file. The work files are removed at exit unless --keep-work.
#pragma once

#include <atomic>
#include <string>

namespace CLI {
class App;
}
namespace KN {
class DeviceRef;
class Korvane;
}

struct WorkRoadOptions {
    std::string WorkFolder; // empty: the folder host's road
    bool KeepWork = false;
};

/// Adds the work road's options (--work DIR, --keep-work) to the command line, into options.
void addWorkRoadOptions(CLI::App& app, WorkRoadOptions& options);

/// The whole scan of the device on the work road; answers the engine's result code.
int runWorkRoad(KN::Korvane& engine, KN::DeviceRef& device, const WorkRoadOptions& options,
    std::atomic<bool>& interrupted);
