#include "recovery/kn_recover/LineScanThread.h"

#include "recovery/kn_recover/TsvField.h"
#include "recovery/src/RecoverableFile.h"

#include <cinttypes>
#include <cstdio>

void LineScanThread::fileSkipped(KN::RecoverableFile* file)
{
    // The fields of the road's other lines: its data has no work file of its own, so no type
    // is identified and nothing is saved for it.
    std::printf("%" PRIu64 "\t-\tskipped\t0\t%s\t%s\t%s\t-\t%s\n", file->getSize(),
        file->isOriginalDeleted() ? "deleted" : "present", tsvField(file->getOriginalPath()).c_str(),
        tsvField(file->getName()).c_str(),
        "its data is named by an entry before it; that entry's line says what became of it");
    std::fflush(stdout);
}
