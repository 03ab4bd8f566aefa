// ContentRecognition::ContentTypeDefinition: the constant description of one content type: the
// header patterns that open a file of the type, how a match becomes a candidate, how the file's
// size is found, the plausible sizes, the file types it can turn out to be and the patterns its
// recognizer searches for. The built-in rows are generated (ContentTypeDefinitions.cpp).
#pragma once

#include "fileinf/src/FileTypes.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

enum EValidationMethod : uint32_t {
    /// The header match alone makes the type a candidate; its recognizer runs later, in
    /// priority order.
    vmHeaderMatch = 0,
    /// The recognizer runs while the candidates are collected; only a recognizer that finds a
    /// file makes the type a candidate.
    vmRecognizerMatch = 1,
};

enum ESizeCalculationMethod : uint32_t {
    /// The recognizer's format walk gives the size and layout.
    scmRecognizer = 0,
    /// No walk: the file ends where the scan next queues or accepts a candidate.
    scmNextHeader = 1,
};

/// Bits of ContentTypeDefinition::ScanFlags.
enum EContentTypeFlags : uint32_t {
    /// Not considered again inside a file of the type that was recognized with a size.
    ctfDisableInsideFile = 2,
    /// Left to the reassembly manager while reassembly is on.
    ctfDefragmentable = 4,
};

struct HeaderPattern {
    static constexpr uint32_t MaxLength = 32;

    uint32_t Offset; // of the first byte, from the candidate position (the file's start)
    uint8_t Length; // 0 ends the list
    uint8_t Bytes[MaxLength];
};

struct PropertyDefault {
    const char* Name; // null: the slot is empty
    const char* Value;
};

struct SearchPattern {
    static constexpr uint32_t MaxLength = 16;

    uint8_t Length; // 0 ends the list
    uint8_t Bytes[MaxLength];
};

/// The fields keep the order of the record; they are not packed, since nothing outside the
/// program sees their layout and packed pointers and 64-bit sizes would be read unaligned.
struct ContentTypeDefinition {
    static constexpr uint32_t NameSize = 48;
    static constexpr uint32_t HeaderPatternSlots = 12;
    static constexpr uint32_t FileTypeSlots = 32;
    static constexpr uint32_t PropertyDefaultSlots = 8;
    static constexpr uint32_t SearchPatternSlots = 8;

    char Name[NameSize]; // display name; not unique
    uint8_t Priority; // lower is tried first
    EValidationMethod ValidationMethod;
    ESizeCalculationMethod SizeCalculationMethod;
    HeaderPattern HeaderPatterns[HeaderPatternSlots];
    uint32_t NameFromRecognizer; // 1: the recognized file takes the recognizer's name hint
    uint32_t ScanFlags; // EContentTypeFlags bits
    uint64_t MinAllowedSize; // of a recognizer result, inclusive
    uint64_t MaxAllowedSize; // of a recognizer result, inclusive; how far a pending file reaches
    FileInf::EFileType FileTypes[FileTypeSlots]; // primary type first; ends at the first 0
    PropertyDefault PropertyDefaults[PropertyDefaultSlots];
    SearchPattern SearchPatterns[SearchPatternSlots];

    /// Number of header patterns: the slots before the first of length 0.
    uint32_t headerPatternCount() const;
    /// Number of file types: the slots before the first 0.
    uint32_t fileTypeCount() const;
    /// Number of search patterns: the slots before the first of length 0.
    uint32_t searchPatternCount() const;
    FileInf::EFileType primaryFileType() const { return FileTypes[0]; }
    bool hasFlag(EContentTypeFlags flag) const { return (ScanFlags & flag) != 0; }

    /// Name, Priority (its byte as a character, escaped when it is not printable),
    /// ValidationMethod, SizeCalculationMethod, ScanFlags, MinAllowedSize, MaxAllowedSize.
    void dumpMembers(Log::ObjectDumper& dumper) const;
};

} // namespace ContentRecognition
