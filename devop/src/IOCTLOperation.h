// DevOp::IOCTLOperation: an operation sent through a pass-through ioctl, dumpable into logs.
#pragma once

#include "devop/src/Operation.h"

namespace Log {
class ObjectDumper;
}

namespace DevOp {

class IOCTLOperation : public Operation {
public:
    using Operation::Operation;

    /// Writes the operation's fields.
    virtual void debugPrint(Log::ObjectDumper& dumper) const = 0;
};

} // namespace DevOp
