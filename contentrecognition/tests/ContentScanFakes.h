// Test helpers of the content scan: a stand-in recognizer whose candidate bytes say what it
// finds, registers made of the built-in definitions with stand-ins for the types that walk their
// files, and a driver that runs a whole scan and collects what it reports.
#pragma once

#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentType.h"
#include "contentrecognition/src/ContentTypeRegister.h"
#include "contentrecognition/src/ContentTypeRegisterEntries.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ScanFakes {

using namespace ContentRecognition;

/// Where a command stands in a candidate: after every header the tests use.
constexpr uint64_t CommandOffset = 16;

/// The classes whose recognizers ran, in order.
inline std::vector<std::string>& analyzed()
{
    static std::vector<std::string> names;
    return names;
}

/// Writes a command at CommandOffset after `at`: the 4-letter verb, a 64-bit size, a second
/// size, and the class suffix of the one type that obeys it (empty: every stand-in obeys).
///   SIZE  one result of the size
///   TWO!  two results, of the size and of the second size
///   GAPS  one result of two extents, [0, size) and [2 × size, 3 × size)
///   FAIL  resInternalError
///   THRW  std::runtime_error
///   DACC  one result of the size, then a read past the view's end
inline void putCommand(std::vector<uint8_t>& bytes, uint64_t at, const char* verb, uint64_t size,
    const std::string& target = std::string(), uint64_t second = 0)
{
    uint8_t* command = bytes.data() + at + CommandOffset;
    std::memcpy(command, verb, 4);
    for (int i = 0; i < 8; ++i) {
        command[4 + i] = uint8_t(size >> (8 * i));
        command[12 + i] = uint8_t(second >> (8 * i));
    }
    std::memset(command + 20, 0, 32);
    std::memcpy(command + 20, target.data(), std::min<size_t>(target.size(), 31));
}

inline void put(std::vector<uint8_t>& bytes, uint64_t at, const std::string& data)
{
    std::memcpy(bytes.data() + at, data.data(), data.size());
}

class FakeRecognizer : public ContentRecognizer {
public:
    FakeRecognizer(Utils::DataView* view, const ContentTypeDefinition* definition, const char* className)
        : ContentRecognizer(view, definition)
        , FClassName(className)
    {
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        analyzed().push_back(FClassName);
        const uint8_t* command = FView->data(CommandOffset, 52);
        if (!command)
            return ErrorCodes::resOK;
        const std::string target(reinterpret_cast<const char*>(command + 20));
        if (!target.empty() && std::string("ContentRecognizer") + target != FClassName)
            return ErrorCodes::resOK;
        uint64_t size = 0, second = 0;
        for (int i = 7; i >= 0; --i) {
            size = size << 8 | command[4 + i];
            second = second << 8 | command[12 + i];
        }
        const std::string verb(reinterpret_cast<const char*>(command), 4);
        const FileInf::EFileType type = FDefinition->primaryFileType();
        if (verb == "SIZE") {
            addResult(type, size);
        } else if (verb == "TWO!") {
            addResult(type, size);
            addResult(type, second);
        } else if (verb == "GAPS") {
            Utils::ExtentSet layout;
            layout.append(0, size);
            layout.append(2 * size, 3 * size);
            addResult(type, layout);
        } else if (verb == "FAIL") {
            return ErrorCodes::resInternalError;
        } else if (verb == "THRW") {
            throw std::runtime_error("broken walk");
        } else if (verb == "THRX") {
            throw 42; // not a std::exception
        } else if (verb == "DACC") {
            addResult(type, size);
            (void)FView->requireData(FView->size(), 4);
        }
        return ErrorCodes::resOK;
    }

private:
    std::string FClassName;
};

template <size_t I> std::shared_ptr<ContentRecognizer> fakeFactory(Utils::DataView* view)
{
    const ContentTypeRegisterEntry& entry = builtInContentTypeEntries()[I];
    return std::make_shared<FakeRecognizer>(view, entry.definition, entry.className);
}

template <size_t... I> std::array<RecognizerFactory, sizeof...(I)> fakeFactories(std::index_sequence<I...>)
{
    return { &fakeFactory<I>... };
}

/// The built-in entries, the walking types' recognizers replaced by stand-ins.
inline const std::vector<ContentTypeRegisterEntry>& fakeRegisterEntries()
{
    static const std::vector<ContentTypeRegisterEntry> entries = [] {
        const auto builtIn = builtInContentTypeEntries();
        const auto factories = fakeFactories(std::make_index_sequence<183>());
        std::vector<ContentTypeRegisterEntry> list(builtIn.begin(), builtIn.end());
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].definition->SizeCalculationMethod == scmRecognizer) {
                // A stand-in obeys its command wherever its pattern matches.
                list[i].factory = factories.at(i);
                list[i].mayStartAt = nullptr;
            }
        }
        return list;
    }();
    return entries;
}

/// The built-in types, the walking ones with stand-ins.
inline const ContentTypeRegister& fakeRegister()
{
    static const ContentTypeRegister types(fakeRegisterEntries());
    return types;
}

/// What the scan reported of one file.
struct Found {
    std::string ClassName; // of the content type's recognizer
    uint64_t Begin = 0;
    uint64_t End = 0; // of the last extent
    uint64_t Size = 0;
    FileInf::EFileType Type = FileInf::ftUnknown;

    friend bool operator==(const Found&, const Found&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Found& found)
    {
        return out << "{" << found.ClassName << " [" << found.Begin << "," << found.End << ") size "
                   << found.Size << " type " << FileInf::fileTypeName(found.Type) << "}";
    }
};

inline Found found(const std::string& suffix, uint64_t begin, uint64_t end, FileInf::EFileType type)
{
    return Found { "ContentRecognizer" + suffix, begin, end, end - begin, type };
}

inline std::string classNameOf(const ContentTypeRegister& types, const ContentType* contentType)
{
    for (const ContentTypeRegister::Entry& entry : types.entries()) {
        if (contentType && entry.Definition == contentType->definition())
            return entry.ClassName;
    }
    return "<none>";
}

inline void popAll(ContentAnalyzer& analyzer, const ContentTypeRegister& types, std::vector<Found>& files,
    std::vector<RecognizedFile>* records = nullptr)
{
    RecognizedFile file;
    while (analyzer.popResult(file)) {
        Found entry;
        entry.ClassName = classNameOf(types, file.FContentType);
        entry.Begin = file.FLayout.beginPos();
        entry.End = file.FLayout.endPos();
        entry.Size = file.FLayout.sum();
        entry.Type = file.FFileType;
        files.push_back(entry);
        if (records)
            records->push_back(file);
    }
}

/// Runs a whole scan of blockCount blocks (all of the view when 0 is not meant: pass it).
inline std::vector<Found> scanAll(ContentAnalyzer& analyzer, const ContentTypeRegister& types,
    Utils::DataView& view, uint64_t blockCount, uint32_t sectorBegin = 0, uint32_t sectorEnd = 1,
    std::vector<RecognizedFile>* records = nullptr)
{
    std::vector<Found> files;
    EXPECT_EQ(analyzer.begin(view, blockCount, sectorBegin, sectorEnd), ErrorCodes::resOK);
    while (!analyzer.isFinished()) {
        const ErrorCodes::EResult result = analyzer.scanStep();
        EXPECT_EQ(result, ErrorCodes::resOK);
        if (result != ErrorCodes::resOK)
            break;
        popAll(analyzer, types, files, records);
    }
    EXPECT_EQ(analyzer.end(), ErrorCodes::resOK);
    return files;
}

} // namespace ScanFakes
