// DevOp::Operation: one pass-through command with the hooks the manager calls around its
// execution. Operations are plain data; they do no input or output themselves.
#pragma once

#include "devop/src/EOperationType.h"

namespace DevOp {

class Operation {
public:
    explicit Operation(EOperationType type)
        : FType(type)
    {
    }
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    /// Called before execution; builds what the request carries.
    virtual void prepare() { }
    /// Called after the request reached the device.
    virtual void executionCompleted() { }
    /// Called after the request failed.
    virtual void executionFailed() { }

    EOperationType getType() const { return FType; }

private:
    const EOperationType FType;
};

} // namespace DevOp
