// KN::CutBootRecordView: a view of a source that ends inside a block, in which the boot-record
// signature of that block, where it lies past the source's end, reads as present. Only the
// question whether the source's last bytes hold the start of a volume is asked through it: a
// boot record cut off just before its signature still shows the volume it begins.
#pragma once

#include "foundation/src/Utils/DataViewDelegate.h"

#include <cstdint>
#include <vector>

namespace KN {

class CutBootRecordView : public Utils::DataViewDelegate {
public:
    /// target: not owned. sourceEnd: the bytes of the view the source holds.
    CutBootRecordView(Utils::DataView* target, uint64_t sourceEnd);

    const uint8_t* data(uint64_t offset, uint32_t length) override;

private:
    uint64_t FSourceEnd;
    std::vector<uint8_t> FCopy; // the bytes handed out where a read covers the signature
};

} // namespace KN
