// Image::ImageLoader: the decoder table, the per-file lock, and the converter protocol: the
// converter runs as a child per attempt, and its output alone decides the result.
#include "recovery/src/Image/ImageLoader.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Process.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/src/Image/ImageKit.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

using namespace Image;
using namespace FileInf;

namespace {

// Decodes one file at a time into an ImageData, with the in-process kit, with a converter child,
// or with one after the other has failed. load picks the decoders by type, claims the path in a
// set shared by the loaders of the process, runs the decoders in an order set by the mode, and
// releases the path. Each converter attempt goes through a ConverterRun, which adds a deadline and
// the loader's cancel flag to the child; the reading loops poll it while they drain the output.
constexpr uint32_t PollMilliseconds = 10;
// A thumbnail pixmap's header has to end within this block and leave at least one pixel byte in
// it.
constexpr uint64_t HeaderBytes = 256;
// Longest header line the converted picture's header may have before its line end arrives.
constexpr uint64_t MaxHeaderLineBytes = 256;

// A path is in the set while one load holds it. Paths are compared as text.
struct LockedFiles {
    std::mutex FLock;
    std::set<std::string> FPaths;
};

LockedFiles& lockedFiles()
{
    static LockedFiles files;
    return files;
}

// Decimal value of the leading digits; none gives 0; large values saturate.
uint64_t leadingDecimal(const std::string& text)
{
    // Stopping at the first non-digit reads "480" followed by a carriage return as 480. The value
    // is at most UINT32_MAX before each multiplication, so 64 bits suffice; 4294967296 comes back
    // as 4294967295.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + uint64_t(c - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return value;
}

// "width height": exactly two parts at blanks, both at least 1, within the pixel-byte limit.
bool parseDimensions(const std::string& line, uint32_t& width, uint32_t& height)
{
    // Each blank cuts a part: "640 480" gives two, while a doubled or trailing blank adds an empty
    // part and the line is refused.
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t blank = line.find(' ', begin);
        parts.push_back(line.substr(begin, blank == std::string::npos ? std::string::npos : blank - begin));
        if (blank == std::string::npos)
            break;
        begin = blank + 1;
    }
    if (parts.size() != 2)
        return false;
    const uint64_t w = leadingDecimal(parts[0]);
    const uint64_t h = leadingDecimal(parts[1]);
    if (w < 1 || h < 1 || w * h * 3 >= ImageLoader::MaxConverterPixelBytes)
        return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

} // namespace

// One converter child with the loader's cancel flag and the run's time limit.
class ImageLoader::ConverterRun {
public:
    ConverterRun(const ImageLoader& loader)
        : FLoader(loader)
    {
    }

    bool start(const std::vector<std::string>& arguments)
    {
        FProcess.setProgram(FLoader.FConverterPath);
        for (const std::string& argument : arguments)
            FProcess.addArgument(argument);
        // The clock starts before the child does, so a slow start counts against the limit. A
        // timed-out thumbnail run takes no time from the run after it, which sets its own
        // deadline.
        FDeadline = Clock::now() + std::chrono::milliseconds(FLoader.FConverterTimeLimit);
        return FProcess.start();
    }

    /// Waits up to one poll for output or the child's end, collecting what it writes. False,
    /// with the child terminated, once the loader is cancelled or the time limit has passed.
    bool pause()
    {
        FProcess.wait(PollMilliseconds);
        return !stopped();
    }

    // Looks at the cancel flag first, so an abandoned run is not logged as a timeout. A child that
    // has already ended by the deadline gives no warning, but its run still counts as stopped.
    bool stopped()
    {
        if (FLoader.FCancel) {
            FProcess.terminate();
            FStopped = true;
        } else if (Clock::now() >= FDeadline) {
            if (FProcess.isRunning())
                LOG_WARNING(&FLoader) << "rawvex did not finish within " << FLoader.FConverterTimeLimit
                                      << " ms; terminated";
            FProcess.terminate();
            FStopped = true;
        }
        return FStopped;
    }

    /// The run was cancelled or ran out of time: whatever it printed does not count.
    bool wasStopped() const { return FStopped; }

    Utils::Process& process() { return FProcess; }

private:
    using Clock = std::chrono::steady_clock;
    const ImageLoader& FLoader;
    Utils::Process FProcess;
    Clock::time_point FDeadline;
    bool FStopped = false;
};

ImageLoader::ImageLoader(std::string converterPath)
    : FConverterPath(std::move(converterPath))
{
}

ImageLoader::Decoders ImageLoader::decodersFor(EFileType type)
{
    // The range test stands before fileTypeDefinition, so a value past the last type is not looked
    // up.
    if (type == ftUnknown || type >= FileTypeCount || fileTypeDefinition(type).FCategory != fcImage)
        return {};
    switch (type) {
    case ftBMP:
    case ftPNG:
    case ftGIF:
    case ftWMF:
    case ftEMF:
        return { true, false };
    case ftExifJPEG:
    case ftJFIFJPEG:
    case ftGenericJPEG:
    case ftMPO:
    case ftTIFF:
        return { true, true };
    case ftPCX:
    case ftNDF:
    case ftPSD:
    case ftCDR:
    case ftANI:
    case ftWEBP:
    case ftICO:
    case ftCUR:
    case ftPSP:
        return {};
    default:
        // An image type without a case above is tried with the converter, so a new type that
        // neither decoder reads needs its own case.
        return { false, true };
    }
}

EImageParseResult ImageLoader::load(
    const std::string& path, EFileType type, ImageData& data, int32_t mode, int32_t fitWidth, int32_t fitHeight)
{
    // The reset must come before the FAborted test. abort sets FAborted first and FCancel second,
    // so even a reset that falls between the two leaves FCancel true in the end. A plain cancel
    // made before the load is forgotten.
    FCancel = false;
    // An abort that came just before this load still stops it.
    if (FAborted)
        FCancel = true;
    if (type == ftUnknown)
        return ipUnsupported;
    const Decoders decoders = decodersFor(type);
    if (!decoders.FImageKit && !decoders.FConverter)
        return ipUnsupported;
    // lockFile gives up only on a cancellation and then holds nothing, so this way out needs no
    // unlock.
    if (!lockFile(path))
        return ipFailed;
    EImageParseResult result = ipUnsupported;
    try {
        if (mode == ThumbnailMode) {
            // For a thumbnail the converter goes first, as it may print a ready one; the kit is
            // the fallback and the decoder that gets the box.
            if (decoders.FConverter && !FCancel)
                result = readDataDCRAW(path, data, ThumbnailMode);
            if (decoders.FImageKit && result != ipSuccess && !FCancel)
                result = readDataCxImage(path, data, fitWidth, fitHeight);
        } else {
            // For other modes the order is reversed: the converter steps in when the kit fails or
            // does not handle the type.
            if (decoders.FImageKit && !FCancel)
                result = readDataCxImage(path, data);
            if (decoders.FConverter && (!decoders.FImageKit || result != ipSuccess) && !FCancel)
                result = readDataDCRAW(path, data, mode);
        }
    } catch (const std::bad_alloc&) {
        // Caught here so that unlockFile is still reached; a path left in the set would keep later
        // loads of it waiting until they are cancelled.
        data.clear();
        result = ipFailed;
    }
    unlockFile(path);
    // A decoder skipped because of a cancellation is no verdict on the file.
    if (result == ipUnsupported && FCancel)
        result = ipFailed;
    return result;
}

bool ImageLoader::lockFile(const std::string& path)
{
    LockedFiles& files = lockedFiles();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(files.FLock);
            // Test and claim are one step under the mutex. A free path is granted even after a
            // cancellation, and load then skips its decoders. A thread that already holds the path
            // would wait here for itself.
            if (files.FPaths.insert(path).second)
                return true;
        }
        // The holder ends within the converter's time limit; an abort need not wait for it.
        if (FCancel)
            return false;
        LOG_DEBUG(this) << "Waiting for " << path;
        // Sleeps with the mutex released; otherwise the holder could not get into unlockFile.
        std::this_thread::sleep_for(std::chrono::milliseconds(PollMilliseconds));
    }
}

// Erases the path whoever claimed it, so call it only after a lockFile that returned true.
void ImageLoader::unlockFile(const std::string& path)
{
    LockedFiles& files = lockedFiles();
    std::lock_guard<std::mutex> lock(files.FLock);
    files.FPaths.erase(path);
}

EImageParseResult ImageLoader::readDataCxImage(
    const std::string& path, ImageData& data, int32_t fitWidth, int32_t fitHeight)
{
    return ImageKit::decodeFile(path, data, FCancel, fitWidth, fitHeight);
}

// Reads a first block and lets its leading bytes decide: a JPEG stream is collected whole and
// handed to the kit, a pixmap goes straight into data, anything else fails.
EImageParseResult ImageLoader::readThumbnailDCRAW(const std::string& path, ImageData& data)
{
    LOG_DEBUG(this) << "File: " << path;
    ConverterRun run(*this);
    if (!run.start({ "-c", "-e", "-o", "2", "-p", "embed", path })) {
        LOG_DEBUG(this) << "Could not start rawvex process:" << run.process().exitCode();
        return ipFailed;
    }
    Utils::Process& process = run.process();

    // The first 256 bytes decide what follows; shorter output always fails.
    uint8_t header[HeaderBytes];
    uint64_t got = 0;
    while (got < HeaderBytes) {
        // Sampled before the read: a child that writes its last bytes and ends in between is then
        // read once more instead of being taken for short output.
        const bool running = process.isRunning();
        const uint64_t moved = process.output().read(header + got, HeaderBytes - got);
        got += moved;
        if (moved != 0)
            continue;
        if (!running) {
            data.clear();
            LOG_DEBUG(this) << "Didn't get enough data from rawvex: " << got << " " << HeaderBytes;
            return ipFailed;
        }
        if (!run.pause()) {
            data.clear();
            return ipFailed;
        }
    }

    if (header[0] == 0xFF && header[1] == 0xD8) {
        std::vector<uint8_t> stream;
        stream.reserve(1u << 20);
        // The block was already taken out of the child's output, so it has to go back in front of
        // the stream.
        stream.insert(stream.end(), header, header + HeaderBytes);
        for (;;) {
            const bool running = process.isRunning();
            const uint64_t available = process.output().size();
            if (available != 0) {
                // Tested before the buffer grows, so the stream stays within 67108864 bytes
                // however much the child prints.
                if (stream.size() + available > MaxConverterJPEGBytes) {
                    LOG_DEBUG(this) << "rawvex thumbnail exceeds " << MaxConverterJPEGBytes << " bytes";
                    process.terminate();
                    data.clear();
                    return ipFailed;
                }
                const size_t at = stream.size();
                stream.resize(at + available);
                process.output().read(stream.data() + at, available);
                continue;
            }
            if (!running)
                break;
            if (!run.pause()) {
                data.clear();
                return ipFailed;
            }
        }
        if (FCancel || run.wasStopped())
            return ipFailed;
        // 4 bytes a pixel bound the kit's picture; our copy is 32-bit.
        const EImageParseResult result
            = ImageKit::decodeJPEG(stream.data(), stream.size(), (MaxConverterPixelBytes - 1) / 3, data, FCancel);
        if (result != ipSuccess)
            data.clear();
        return result;
    }

    if (header[0] == 'P' && (header[1] == '6' || header[1] == '5')) {
        // Lines end at line feeds only; a carriage return stays part of its line.
        std::string lines[3];
        uint64_t position = 0;
        bool complete = true;
        // With "P6", "640 480" and "255" the line feeds are at 2, 10 and 14, so position ends at
        // 15 and the block holds 241 pixel bytes.
        for (std::string& line : lines) {
            const void* end = std::memchr(header + position, '\n', HeaderBytes - position);
            if (!end) {
                complete = false;
                break;
            }
            const uint64_t lineEnd = uint64_t(static_cast<const uint8_t*>(end) - header);
            line.assign(reinterpret_cast<const char*>(header + position), lineEnd - position);
            position = lineEnd + 1;
        }
        uint32_t width = 0;
        uint32_t height = 0;
        // setSize stands last, so data is sized only for a header that passed the other tests.
        if (!complete || lines[0] != "P6" || !parseDimensions(lines[1], width, height) || lines[2] != "255"
            || position > HeaderBytes - 1 || !data.setSize(width, height, 24)) {
            process.terminate();
            data.clear();
            return ipFailed;
        }
        const uint64_t total = data.byteSize();
        const uint64_t inHeader = HeaderBytes - position;
        // Guards the copy below. An 8 by 8 picture has 192 pixel bytes, but its 11-byte header
        // leaves 245 in the block, so the output is longer than the picture.
        if (inHeader > total) {
            process.terminate();
            data.clear();
            return ipFailed;
        }
        std::memcpy(data.pixels(), header + position, inHeader);
        return readPixels(run, data, inHeader);
    }

    process.terminate();
    data.clear();
    return ipFailed;
}

EImageParseResult ImageLoader::readDataDCRAW(const std::string& path, ImageData& data, int32_t mode)
{
    if (mode == ThumbnailMode && readThumbnailDCRAW(path, data) == ipSuccess)
        return ipSuccess;
    // The thumbnail run may have failed because of a cancellation; without this test another child
    // would be started for nothing.
    if (FCancel) {
        data.clear();
        return ipFailed;
    }
    LOG_DEBUG(this) << "File: " << path;
    // Tells the two ways out of the block below apart. The block also ends the first run's life
    // before the call after it starts another child.
    bool retryWithoutThumbnail = false;
    {
        ConverterRun run(*this);
        std::vector<std::string> arguments { "-c" };
        if (mode == FullImageMode || mode == ThumbnailMode)
            arguments.push_back("-h");
        for (const char* argument : { "-o", "2", "-p", "embed" })
            arguments.push_back(argument);
        arguments.push_back(path);
        if (!run.start(arguments)) {
            data.clear();
            return ipFailed;
        }
        Utils::Process& process = run.process();
        int32_t lineCount = 0;
        while (lineCount < 3) {
            const bool running = process.isRunning();
            std::string line;
            if (process.output().takeLine(line)) {
                if (line == "setDispatcher")
                    continue;
                ++lineCount;
                LOG_DEBUG(this) << "Header: " << line;
                bool valid = true;
                if (lineCount == 1) {
                    if (line != "P6" && line != "P5") {
                        // Only a wrong first line in thumbnail mode earns another run; bad
                        // dimensions or a third line other than 255 fail at once.
                        retryWithoutThumbnail = mode == ThumbnailMode;
                        valid = false;
                    }
                } else if (lineCount == 2) {
                    uint32_t width = 0;
                    uint32_t height = 0;
                    valid = parseDimensions(line, width, height) && data.setSize(width, height, 24);
                } else {
                    valid = line == "255";
                }
                if (!valid) {
                    process.terminate();
                    data.clear();
                    if (!retryWithoutThumbnail)
                        return ipFailed;
                    break;
                }
                continue;
            }
            if (!running) {
                std::string ignored;
                process.errors().takeLine(ignored);
                data.clear();
                return ipFailed;
            }
            // No header line is this long: the output is not a picture.
            if (process.output().size() > MaxHeaderLineBytes || !run.pause()) {
                process.terminate();
                data.clear();
                return ipFailed;
            }
        }
        // Taking the three lines leaves the output at the first pixel byte, so nothing is stored
        // yet.
        if (!retryWithoutThumbnail)
            return readPixels(run, data, 0);
    }
    // Goes one level deep at most, since the retry flag stays false in FullImageMode.
    return readDataDCRAW(path, data, FullImageMode);
}

// The pixel data of a pixmap: exactly width × height × 3 bytes, top row first, red-green-blue,
// and nothing after them.
EImageParseResult ImageLoader::readPixels(ConverterRun& run, ImageData& data, uint64_t have)
{
    Utils::Process& process = run.process();
    const uint64_t total = data.byteSize();
    for (;;) {
        const bool running = process.isRunning();
        // Once the picture is complete this asks for 0 bytes, and anything further stays in the
        // output for the next test to find.
        const uint64_t moved = process.output().read(data.pixels() + have, total - have);
        have += moved;
        // More than the picture: fail now rather than hold what a runaway child keeps writing.
        if (have == total && !process.output().empty())
            break;
        if (!running)
            break;
        // While bytes of an unfinished picture keep coming, the loop reads on without waiting. A
        // complete picture still waits for the child's end, as more output could follow until
        // then.
        if ((moved == 0 || have == total) && !run.pause())
            break;
    }
    std::string ignored;
    process.errors().takeLine(ignored);
    // Complete pixels are not enough: extra bytes, a cancellation, a timeout or a child still
    // running also discard the picture.
    if (have != total || !process.output().empty() || FCancel || run.wasStopped() || process.isRunning()) {
        process.terminate();
        data.clear();
        return ipFailed;
    }
    // A cancellation between these steps leaves the picture half converted, which is why it is
    // cleared below.
    data.to32Bit();
    if (!FCancel)
        data.swapRedBlue();
    if (!FCancel)
        data.flipVertical();
    if (FCancel) {
        data.clear();
        return ipFailed;
    }
    return ipSuccess;
}

void ImageLoader::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FConverterPath", FConverterPath).member("FCancel", FCancel.load());
}
