// The process-wide defrag block size: the unit in which reassembly steps gap sizes and aligns
// gap positions (16384 unless set otherwise).
#pragma once

#include <cstdint>

namespace ContentRecognition {

/// The current defrag block size.
uint32_t defragBlockSize();
/// Stores max(size, 4096) when size is a power of two (0 counts as one); any other size is
/// ignored.
void setDefragBlockSize(uint32_t size);

} // namespace ContentRecognition
