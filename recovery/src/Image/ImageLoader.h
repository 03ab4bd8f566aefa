// Image::ImageLoader: one producer thread's decoder. Chooses by file type between the image
// kit and the raw converter (a child process that prints the picture), keeps two threads from
// decoding one file at once, and leaves a 32-bit, bottom-row-first picture in an ImageData.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "recovery/src/Image/EImageParseResult.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Image {

class ImageData;

class ImageLoader {
public:
    /// load's modes.
    static constexpr int32_t FullImageMode = 1;
    static constexpr int32_t ThumbnailMode = 2;

    /// The converter's JPEG thumbnail may not exceed this: its output is held in memory whole.
    static constexpr uint64_t MaxConverterJPEGBytes = uint64_t(64) << 20;
    /// Pixel data of a converter picture stays below this (3 bytes a pixel; 4 for the JPEG
    /// thumbnail when decoded at other depths).
    static constexpr uint64_t MaxConverterPixelBytes = uint64_t(1) << 25;
    /// Longest run of the converter; a child still running then is terminated and the attempt
    /// fails, which also frees a thread of the other cache waiting for the same file.
    static constexpr uint32_t DefaultConverterTimeLimitMilliseconds = 30000;

    /// Which decoders a file type has.
    struct Decoders {
        bool FImageKit = false;
        bool FConverter = false;
    };

    explicit ImageLoader(std::string converterPath);
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    static Decoders decodersFor(FileInf::EFileType type);

    /// Mode 2 asks for a thumbnail, mode 1 for the full image. Clears the cancel flag first.
    /// A thumbnail to be fitted into a box (fitWidth by fitHeight) may come at a smaller size
    /// than the file's where the decoder can scale while it decodes, never smaller than fits
    /// the box.
    EImageParseResult load(const std::string& path, FileInf::EFileType type, ImageData& data, int32_t mode,
        int32_t fitWidth = 0, int32_t fitHeight = 0);

    /// Makes the decoding under way give up (the converter's child is terminated at its next
    /// poll); safe from any thread.
    void cancel() { FCancel = true; }
    /// cancel, for this and every later load: the thread that owns the loader is ending.
    void abort()
    {
        FAborted = true;
        FCancel = true;
    }
    bool cancelled() const { return FCancel; }

    /// Waits while another loader decodes the path; false when cancelled meanwhile.
    bool lockFile(const std::string& path);
    static void unlockFile(const std::string& path);

    EImageParseResult readDataCxImage(const std::string& path, ImageData& data, int32_t fitWidth = 0,
        int32_t fitHeight = 0);
    EImageParseResult readThumbnailDCRAW(const std::string& path, ImageData& data);
    EImageParseResult readDataDCRAW(const std::string& path, ImageData& data, int32_t mode);

    void setConverterTimeLimit(uint32_t milliseconds) { FConverterTimeLimit = milliseconds; }
    const std::string& converterPath() const { return FConverterPath; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    class ConverterRun;

    EImageParseResult readPixels(ConverterRun& run, ImageData& data, uint64_t have);

    std::string FConverterPath;
    std::atomic<bool> FCancel { false };
    std::atomic<bool> FAborted { false };
    uint32_t FConverterTimeLimit = DefaultConverterTimeLimitMilliseconds;
};

} // namespace Image
