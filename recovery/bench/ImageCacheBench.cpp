// image_cache_bench: thumbnails and previews of a folder of camera-size pictures through two
// image caches, as the scan result asks for them: a thumbnail cache (fixed box, thumbnails
// preferred) and a preview cache (maximum box, full images), one producer thread each, ticked
// every 50 ms. Prints pictures per second, the most decoded data the caches held and the
// process's peak memory.
//
//   image_cache_bench [--photos N] [--raws N] [--raw FILE] [--converter PROGRAM]
//                     [--thumb-mb N] [--preview-mb N] [--folder DIR]
//
// Without --folder it writes N camera-size JPEGs (4000 × 3000) and N links to the raw sample
// into a scratch folder. The converter defaults to Debian's dcraw, which takes the arguments
// of rawvex.
#include "recovery/src/Image/ImageCache.h"
#include "recovery/src/Image/ImageCacheEventHandler.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/src/Image/ImageKit.h"

#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times two image caches side by side over the same list of files. main reads the options, fills a
// scratch folder or takes the one named, gathers the files whose extension typeOf knows, and
// requests each of them from both caches. It then ticks the caches until each Counter has one
// delivery per file, sampling after each round how much data they hold. The counters carry the
// results back: FDelivered tells main when to stop, and FLast ends the measured time of its cache.
struct Options {
    int32_t photos = 12;
    int32_t raws = 12;
    std::string raw = "/usr/share/doc/rawtran/IMG_5952.CR2";
    std::string converter = "/usr/bin/dcraw";
    uint32_t thumbnailMiB = 16;
    uint32_t previewMiB = 64;
    std::string folder;
};

// Peak resident memory of this process in KiB (VmHWM).
uint64_t peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    // The line looks like "VmHWM:   20480 kB": past the six characters of the label, stoull skips
    // the blanks and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

class Counter : public Image::ImageCacheEventHandler {
public:
    void handleImageData(Image::ImageCache*, const std::string&, Image::EImageParseResult result,
        const Image::ImageData*) override
    {
        // A cancelled request brings no picture, so it does not count towards the deliveries main
        // waits for.
        if (result == Image::ipCanceled)
            return;
        // Failures count too: main waits for one delivery per file, and a picture that does not
        // decode would otherwise keep it waiting for ever.
        ++FDelivered;
        if (result == Image::ipSuccess)
            ++FSucceeded;
        FLast = Clock::now();
    }
    void handleImageDataExpired(Image::ImageCache*, const std::string&) override { ++FExpired; }

    uint32_t FDelivered = 0;
    uint32_t FSucceeded = 0;
    uint32_t FExpired = 0;
    Clock::time_point FLast {};
};

// A 4000 × 3000 picture with detail everywhere (smooth gradients would compress to nothing).
bool writePhoto(const std::string& path, uint32_t seed)
{
    const int width = 4000;
    const int height = 3000;
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    // The same seed gives the same picture in every run. minstd_rand turns seed 0 into 1, so
    // photos 0 and 1 share their noise and differ in blue alone.
    std::minstd_rand random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, rgb += 3) {
            const uint32_t noise = random() & 31;
            // The mask wraps each sum into a byte: at x 3999, y 2999 and noise 31, red is 499 +
            // 187 + 31 = 717, stored as 205.
            rgb[0] = static_cast<unsigned char>((x / 8 + y / 16 + noise) & 255);
            rgb[1] = static_cast<unsigned char>((x * y / 4096 + noise * 2) & 255);
            rgb[2] = static_cast<unsigned char>((y / 6 + seed * 40 + noise) & 255);
        }
    image.SetOption(wxIMAGE_OPTION_QUALITY, 90);
    return image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_JPEG);
}

// Goes by the extension alone, whatever the content; ftUnknown makes main leave the file out.
FileInf::EFileType typeOf(const fs::path& path)
{
    std::string extension = path.extension().string();
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // become, hence the unsigned parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".jpg" || extension == ".jpeg")
        return FileInf::ftExifJPEG;
    if (extension == ".cr2")
        return FileInf::ftCR2;
    if (extension == ".png")
        return FileInf::ftPNG;
    if (extension == ".tif" || extension == ".tiff")
        return FileInf::ftTIFF;
    return FileInf::ftUnknown;
}

// Takes the arguments in pairs of name and value; false for an unknown name or a name without a
// value. Of an option given twice the later value counts.
bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (name == "--photos")
            options.photos = std::stoi(value);
        else if (name == "--raws")
            options.raws = std::stoi(value);
        else if (name == "--raw")
            options.raw = value;
        else if (name == "--converter")
            options.converter = value;
        else if (name == "--thumb-mb")
            options.thumbnailMiB = uint32_t(std::stoul(value));
        else if (name == "--preview-mb")
            options.previewMiB = uint32_t(std::stoul(value));
        else if (name == "--folder")
            options.folder = value;
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
            "usage: image_cache_bench [--photos N] [--raws N] [--raw FILE] [--converter PROGRAM] "
            "[--thumb-mb N] [--preview-mb N] [--folder DIR]\n");
        return 2;
    }
    // Declared before the caches, so the toolkit shuts down only after they are gone.
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    Image::ImageKit::initialize();

    fs::path folder = options.folder;
    fs::path scratch;
    if (folder.empty()) {
        scratch = fs::temp_directory_path() / ("image_cache_bench_" + std::to_string(std::random_device()()));
        fs::create_directories(scratch);
        folder = scratch;
        for (int32_t i = 0; i < options.photos; ++i)
            if (!writePhoto((folder / ("photo" + std::to_string(i) + ".jpg")).string(), uint32_t(i))) {
                std::fprintf(stderr, "could not write the sample photos\n");
                return 1;
            }
        // Links cost next to no disk space. The target is made absolute because a relative one
        // would be resolved from the scratch folder, and the .cr2 name makes typeOf accept the
        // link whatever the sample is called.
        if (fs::exists(options.raw))
            for (int32_t i = 0; i < options.raws; ++i)
                fs::create_symlink(fs::absolute(options.raw), folder / ("raw" + std::to_string(i) + ".cr2"));
        else
            std::fprintf(stderr, "no raw sample at %s: photos only\n", options.raw.c_str());
    }

    std::vector<std::pair<std::string, FileInf::EFileType>> files;
    uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const FileInf::EFileType type = typeOf(entry.path());
        if (type == FileInf::ftUnknown)
            continue;
        files.emplace_back(entry.path().string(), type);
        // file_size follows links, so 12 links to a 20 MiB sample add 240 MiB.
        bytes += fs::file_size(entry.path());
    }
    // Directory order is unspecified; sorting makes runs over the same names request them in the
    // same order. It is text order: photo10.jpg comes before photo2.jpg.
    std::sort(files.begin(), files.end());
    // Writing the samples took memory of its own: the peak counts from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t baseKiB = peakResidentKiB();

    // As the scan result: two caches, one producer thread each.
    Image::ImageCache thumbnails(options.converter, 160, 120, true);
    Image::ImageCache previews(options.converter, 1024, 768, false);
    thumbnails.setThreadCount(1);
    previews.setThreadCount(1);
    // The limits are in MiB, while currentSize() counts bytes: the report divides only the latter
    // by 1048576.
    thumbnails.setMaxSize(options.thumbnailMiB);
    previews.setMaxSize(options.previewMiB);
    Counter thumbnailCounter;
    Counter previewCounter;
    thumbnails.setEventHandler(&thumbnailCounter);
    previews.setEventHandler(&previewCounter);

    const auto start = Clock::now();
    for (const auto& [path, type] : files) {
        thumbnails.addImage(path, path, type);
        previews.addImage(path, path, type);
        thumbnails.requestImageData(path);
        previews.requestImageData(path);
    }
    uint64_t peakThumbnailData = 0;
    uint64_t peakPreviewData = 0;
    const uint32_t count = uint32_t(files.size());
    while (thumbnailCounter.FDelivered < count || previewCounter.FDelivered < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        thumbnails.tick();
        previews.tick();
        // Sampled once per round, so a peak between two samples can go unseen.
        peakThumbnailData = std::max(peakThumbnailData, thumbnails.currentSize());
        peakPreviewData = std::max(peakPreviewData, previews.currentSize());
    }
    // Each cache is timed to its own last delivery, so slower previews do not lower the thumbnail
    // rate: 24 files with the last after 6 s make 4.00 pictures/s.
    auto seconds = [&](const Counter& counter) {
        return std::chrono::duration<double>(counter.FLast - start).count();
    };
    std::printf("files: %u (%.1f MiB), converter %s\n", count, double(bytes) / 1048576, options.converter.c_str());
    std::printf("thumbnails: %u decoded (%u ok) in %.2f s: %.2f pictures/s; peak data %.1f MiB of %u MiB; %u expired\n",
        count, thumbnailCounter.FSucceeded, seconds(thumbnailCounter), count / seconds(thumbnailCounter),
        double(peakThumbnailData) / 1048576, thumbnails.maxSize(), thumbnailCounter.FExpired);
    std::printf("previews:   %u decoded (%u ok) in %.2f s: %.2f pictures/s; peak data %.1f MiB of %u MiB; %u expired\n",
        count, previewCounter.FSucceeded, seconds(previewCounter), count / seconds(previewCounter),
        double(peakPreviewData) / 1048576, previews.maxSize(), previewCounter.FExpired);
    std::printf("peak resident memory: %.1f MiB (%.1f MiB before the caches)\n", double(peakResidentKiB()) / 1024,
        double(baseKiB) / 1024);

    // scratch stays empty when --folder was given, so a user's folder is never deleted. remove_all
    // removes the links themselves, not the raw sample they point to.
    if (!scratch.empty())
        fs::remove_all(scratch);
    return 0;
}
