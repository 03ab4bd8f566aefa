// FileInf::Parser: the window and the calling contract of every format walk.
#include "fileinf/src/Parser.h"

#include "fileinf/src/WalkTally.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataAccessError.h"

#include <algorithm>
#include <atomic>

using namespace FileInf;

namespace {
uint64_t windowEndIn(const Utils::DataView& view, uint64_t end) { return std::min(end, view.size()); }
} // namespace

Parser::Parser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Utils::SubsetDataView(&view, std::min(begin, windowEndIn(view, end)), windowEndIn(view, end))
{
}

namespace {
std::atomic<uint64_t> GWalksDone { 0 };
thread_local uint64_t TWalksOnThisThread = 0;
} // namespace

uint64_t Parser::walksDone() { return GWalksDone.load(std::memory_order_relaxed); }

uint64_t FileInf::walksOnThisThread() { return TWalksOnThisThread; }

EParseStatus Parser::parse(uint32_t flags)
{
    FFileSize = 0;
    FNeededPastEnd = 0;
    FFileType = ftNone;
    FParseFlags = flags;
    reset();
    FLimit = std::min(size(), FMaxFileSize);
    try {
        const EParseStatus status = doParse();
        if (status != psFailed) {
            GWalksDone.fetch_add(1, std::memory_order_relaxed);
            ++TWalksOnThisThread;
        }
        return status;
    } catch (const Utils::DataAccessError& error) {
        if (error.offset() + error.length() > size())
            FNeededPastEnd = error.offset() + error.length();
        return psFailed;
    } catch (...) {
        // A short or damaged file must end as a failed parse, never as an error that escapes:
        // reads outside the data throw, and so does an allocation sized by a damaged field.
        return psFailed;
    }
}

const uint8_t* Parser::readInLimit(uint64_t offset, uint32_t length)
{
    if (!fits(offset, length))
        throw Utils::DataAccessError(offset, length);
    return requireData(offset, length);
}

void Parser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Utils::SubsetDataView::dumpMembers(dumper);
    dumper.member("AbsolutePosition", absolutePosition(0))
        .member("FFileSize", FFileSize)
        .member("FFileType", uint32_t(FFileType))
        .member("FParseFlags", FParseFlags);
}
