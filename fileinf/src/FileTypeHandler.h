// FileInf::FileTypeHandler: base of the identification handlers. A handler is a data view that
// presents the file being identified unchanged, with its size and the record to fill.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <cstdint>

namespace FileInf {

class FileInfo;

class FileTypeHandler : public Utils::DataView {
public:
    /// source and info are not owned; both outlive the handler. size is the file's size as the
    /// caller knows it.
    FileTypeHandler(Utils::DataView& source, uint64_t size, FileInfo& info);

    uint64_t absolutePosition(uint64_t offset) const override { return FSource.absolutePosition(offset); }
    void hint(uint64_t offset) override { FSource.hint(offset); }
    uint32_t blockSize() const override { return FSource.blockSize(); }
    uint64_t blockCount() const override { return FSource.blockCount(); }
    uint32_t maxSpan() const override { return FSource.maxSpan(); }
    uint64_t spanStart(uint64_t offset) const override { return FSource.spanStart(offset); }
    const uint8_t* data(uint64_t offset, uint32_t length) override { return FSource.data(offset, length); }
    /// Size, and nothing else.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

    /// True when the file is of the handler's format; the record then holds the exact type and
    /// whatever details the handler could read. False, or a throw (a read outside the data
    /// throws Utils::DataAccessError), declines: identification then clears the record.
    virtual bool identify() = 0;

    uint64_t fileSize() const { return FSize; }
    FileInfo& info() { return FInfo; }

protected:
    FileInfo& FInfo; // not owned
    Utils::DataView& FSource; // not owned
    uint64_t FSize;
};

} // namespace FileInf
