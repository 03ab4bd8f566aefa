// Utils::SequentialDuplexStream: a stream that is read and written.
#pragma once

#include "foundation/src/Utils/SequentialInStream.h"
#include "foundation/src/Utils/SequentialOutStream.h"

namespace Utils {

class SequentialDuplexStream : public SequentialInStream, public SequentialOutStream { };

} // namespace Utils
