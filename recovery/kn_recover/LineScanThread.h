// LineScanThread: the recovery program's scan thread on kn_recover's program road. The program
// passes over an entry whose data another entry before it names without a word; here each such
// entry gets its line on standard output, so that every file found is accounted for.
#pragma once

#include "recovery/src/KNApp/ScanThread.h"

class LineScanThread : public KNApp::ScanThread {
public:
    using KNApp::ScanThread::ScanThread;

    /// Called on the scan thread; the line is written whole, in one call.
    void fileSkipped(KN::RecoverableFile* file) override;
};
