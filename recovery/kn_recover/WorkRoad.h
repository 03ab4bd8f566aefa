// kn_recover --work DIR [--keep-work]: the recovery program's road instead of the folder
// host. The scan runs on KNApp::ScanThread, every found file goes into a private work file in
// a scratch folder in DIR, and the main thread takes the scan thread's events as the GUI's
// tick would (without its limit of events per tick), printing one TSV line per file, the plain
// road's columns with the work file in place of the saved path and the type identified from
// the work file after them. The work files are removed at exit unless --keep-work.
#pragma once

#include <atomic>
#include <cstdint>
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

/// The whole scan of the device (sourceBytes long) on the work road; answers the exit status
/// the plain road would for the same scan.
int runWorkRoad(KN::Korvane& engine, KN::DeviceRef& device, uint64_t sourceBytes, const WorkRoadOptions& options,
    std::atomic<bool>& interrupted);
