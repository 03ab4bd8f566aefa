// Test doubles of the reassembly formats: a handler that reports header positions from a list
// and an analyzer that reports a prepared result and layout.
#pragma once

#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"
#include "defragmenter/src/Defragmenter/DefragContentHandler.h"
#include "defragmenter/src/Defragmenter/DefragManager.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataViewSearchDb.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace DefragTest {

using namespace ContentRecognition;

// Replays a prepared reassembly in place of a real one. A test fills the handler's position map,
// the handler reports those positions as headers, and the analyzer it creates for a position
// carries that entry's result, layout and failure flag. Nothing is read from the source. Counters
// and the list of started positions let the test check what was called and in what order.
class FakeAnalyzer : public DefragContentAnalyzer {
public:
    FakeAnalyzer(Utils::DataView& source, uint64_t position, uint64_t maxFileSize, EAssembleResult result,
        FileLayout layout, FileInf::EFileType type, bool throws = false)
        : DefragContentAnalyzer(source, position, maxFileSize)
        , FResult(result)
        , FPrepared(std::move(layout))
        , FType(type)
        , FThrows(throws)
    {
    }

    // The layout reaches the inherited FLayout only here, so it is not visible before assembly,
    // and a throwing entry leaves FLayout untouched.
    EAssembleResult assembleFile() override
    {
        if (FThrows)
            throw Utils::DataAccessError(0, 1);
        FLayout = FPrepared;
        return FResult;
    }
    FileInf::EFileType fileType() const override { return FType; }

private:
    EAssembleResult FResult;
    FileLayout FPrepared;
    FileInf::EFileType FType;
    bool FThrows;
};

/// What the fake analyzer at one header position does.
struct FakeFile {
    EAssembleResult result = arExact;
    FileLayout layout;
    /// Assembly ends in a read failure.
    bool throws = false;
};

class FakeHandler : public DefragContentHandler {
public:
    FakeHandler(DefragManager& manager, std::string pattern, FileInf::EFileType type)
        : DefragContentHandler(manager)
        , FPattern(std::move(pattern))
        , FType(type)
    {
    }

    // Counters and FStarted survive a reset, so they cover the handler's whole life.
    void reset() override { }
    // The map is sorted, so the first hit is the lowest position in [from, to). With entries at
    // 100 and 500, the range 101 to 500 finds nothing and yields all ones.
    uint64_t findNextHeader(Utils::DataView&, uint64_t from, uint64_t to) override
    {
        ++FSearches;
        for (const auto& [position, file] : FFiles) {
            if (position >= from && position < to)
                return position;
        }
        return ~uint64_t(0);
    }
    std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t position) override
    {
        FStarted.push_back(position);
        // A position without an entry makes at() throw std::out_of_range, after the position has
        // been recorded in FStarted.
        const FakeFile& file = FFiles.at(position);
        auto analyzer = std::make_shared<FakeAnalyzer>(
            FManager.source(), position, FMaxFileSize, file.result, file.layout, FType, file.throws);
        analyzer->setVerbose(FVerbose);
        return analyzer;
    }
    bool assemblesOnAnyThread() const override { return FAnyThread; }
    void registerPatterns(Utils::DataViewSearchDb& searchDb) override
    {
        std::ignore = searchDb.registerPattern(FPattern.data(), uint32_t(FPattern.size()));
        ++FRegistered;
    }

    std::map<uint64_t, FakeFile> FFiles;
    std::vector<uint64_t> FStarted;
    int FSearches = 0;
    int FRegistered = 0;
    bool FAnyThread = false;

private:
    std::string FPattern;
    FileInf::EFileType FType;
};

} // namespace DefragTest
