// Built beside the image library's header only (see ImageImpl.cpp): the stream record is the
// image library's own declaration here.
#include "discrec/linux/src/FileSystemImpl.h"

#include "discrec/linux/src/ImageImpl.h"
#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/Image.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/StringUtils.h"

#include <cstdint>
// Has to stand before the include: it makes libisofs.h declare burn_source itself instead of
// relying on libburn's header.
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

using namespace DiscRec;
using namespace DiscRec::Linux;

namespace {

constexpr uint64_t BlockSize = 2048;

// The static initializer runs once, even when several threads build their first image together. A
// failed start is remembered too and not tried again.
bool libraryReady()
{
    static const bool ready = [] {
        if (iso_init() < 0) {
            LOG_ERROR_GLOBAL() << "iso_init failed";
            return false;
        }
        // Names are UTF-8 whatever the process's locale says; failures come back as results,
        // which are logged where they happen.
        iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
        iso_set_msgs_severities(
            const_cast<char*>("NEVER"), const_cast<char*>("NEVER"), const_cast<char*>("libisofs : "));
        return true;
    }();
    return ready;
}

std::string isoError(int code)
{
    return std::string(iso_error_to_msg(code)) + " (" + std::to_string(code) + ")";
}

// The library defines its error codes as hexadecimal literals too large for int, while its
// functions return them as negative ints; the cast brings both to the same value.
bool isError(int result, uint32_t code) { return result == int(code); }

// Frees the options on every way out of a function, also when a later library call fails. The
// library copies what it needs, so a stream may outlive them.
struct WriteOptions {
    IsoWriteOpts* FOptions = nullptr;
    ~WriteOptions()
    {
        if (FOptions)
            iso_write_opts_free(FOptions);
    }
};

// Level 3 for files of 4 GiB and more; Joliet and Rock Ridge keep the names as they are.
int makeOptions(WriteOptions& options, bool sizeOnly)
{
    int result = iso_write_opts_new(&options.FOptions, 0);
    if (result < 0)
        return result;
    iso_write_opts_set_iso_level(options.FOptions, 3);
    iso_write_opts_set_rockridge(options.FOptions, 1);
    iso_write_opts_set_joliet(options.FOptions, 1);
    iso_write_opts_set_joliet_long_names(options.FOptions, 1);
    // With sizeOnly the library computes the layout but starts no writing thread, so cancelling
    // the unread stream is not reported as a mishap. Such a stream can only be asked for its size.
    iso_write_opts_set_will_cancel(options.FOptions, sizeOnly ? 1 : 0);
    return 1;
}

// What the drive library's burn_source_free does for a stream it never saw.
void releaseUnused(::burn_source* source)
{
    // Cancel comes first: it ends the producing thread, which would otherwise still use the data
    // that free_data releases. The record itself is allocated by the C library, hence std::free.
    source->cancel(source);
    if (--source->refcount < 1) {
        if (source->free_data)
            source->free_data(source);
        std::free(source);
    }
}

// "name (n).ext", or "name (n)" without an extension.
std::string numberedName(const std::string& name, int number)
{
    // Only the last dot counts: "a.tar.gz" with 2 becomes "a.tar (2).gz". A leading dot starts no
    // extension, so ".profile" becomes ".profile (2)".
    const size_t dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(number) + ")";
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Local time to the minute as 13 characters, digits and one underscore, which ISO 9660 permits in
// a volume identifier.
std::string volumeId()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M", &local);
    return text;
}

} // namespace

FileSystemImpl::FileSystemImpl()
{
    // A constructor has no result to return, so a failure leaves FImage null; the methods that
    // need the image then answer resUnhandledOSError or 0.
    if (!libraryReady())
        return;
    const int result = iso_image_new(volumeId().c_str(), &FImage);
    if (result < 0) {
        LOG_ERROR(this) << "CoCreateInstance failed: " << isoError(result);
        FImage = nullptr;
        return;
    }
    // Saved files are regular files; anything else found at a path is refused when added.
    iso_tree_set_follow_symlinks(FImage, 0);
}

FileSystemImpl::~FileSystemImpl()
{
    if (FImage)
        iso_image_unref(FImage);
}

ErrorCodes::EResult FileSystemImpl::initializeFromDevice(Device& device)
{
    if (!FImage)
        return ErrorCodes::resUnhandledOSError;
    // The free space may change only while the image is empty, because addFile has measured each
    // entry against the earlier value.
    if (FEntryCount != 0)
        return ErrorCodes::resNotEmpty;
    const int64_t free = device.freeSectors();
    // A negative count becomes 0, and one beyond 32 bits becomes UINT32_MAX instead of wrapping to
    // a small number.
    FFreeBlocks = uint32_t(std::clamp<int64_t>(free, 0, UINT32_MAX));
    return ErrorCodes::resOK;
}

uint32_t FileSystemImpl::getUsedBlocks() const
{
    if (!FImage)
        return 0;
    // Measured on first use and then kept. A failed measurement leaves 0, so the next call tries
    // again.
    if (FBaseBlocks == 0) {
        // The empty image's size (system area, descriptors, path tables, root records) as the
        // library lays it out, measured without producing it.
        IsoImage* empty = nullptr;
        WriteOptions options;
        ::burn_source* source = nullptr;
        int result = iso_image_new("", &empty);
        if (result >= 0)
            result = makeOptions(options, true);
        if (result >= 0)
            result = iso_image_create_burn_source(empty, options.FOptions, &source);
        if (result >= 0) {
            // Rounded up to whole blocks: 4097 bytes give (4097 + 2047) / 2048 = 3.
            FBaseBlocks = uint32_t((uint64_t(source->get_size(source)) + BlockSize - 1) / BlockSize);
            releaseUnused(source);
        } else {
            LOG_ERROR(this) << "get_UsedBlocks failed: " << isoError(result);
        }
        if (empty)
            iso_image_unref(empty);
    }
    // Summed in 64 bits, so that large totals are capped at UINT32_MAX below rather than wrapped.
    const uint64_t used = FBaseBlocks + FDataBlocks + 2 * uint64_t(FFolderCount);
    return uint32_t(std::min<uint64_t>(used, UINT32_MAX));
}

ErrorCodes::EResult FileSystemImpl::addFile(const std::string& sourcePath, const std::string& targetPath)
{
    if (!FImage)
        return ErrorCodes::resUnhandledOSError;
    // '\' is a character of a Linux name, not a separator.
    const std::vector<std::string> parts = Utils::split(targetPath, "/", "");
    if (parts.empty())
        return ErrorCodes::resInvalidParameter;
    // Checked before any folder is created, so a refused path leaves the image unchanged.
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..")
            return ErrorCodes::resInvalidParameter;
    }

    // Opening shows that this process can read the file, and O_NOFOLLOW makes a symbolic link fail
    // here. The descriptor serves only for the type and size; the library gets the path and opens
    // the file itself.
    const int descriptor = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat status { };
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        // A folder opens without error and only then proves to be no regular file, so EINVAL
        // stands in where open left no errno.
        const int error = descriptor < 0 ? errno : EINVAL;
        if (descriptor >= 0)
            ::close(descriptor);
        LOG_ERROR(this) << "OpenFile " << sourcePath << ": " << std::strerror(error);
        return ErrorCodes::resUnhandledOSError;
    }
    ::close(descriptor);
    const uint64_t size = uint64_t(status.st_size);

    IsoDir* directory = iso_image_get_root(FImage);
    // 5000 bytes take 3 blocks; an empty file takes none, but still counts as an entry once added.
    const uint64_t fileBlocks = (size + BlockSize - 1) / BlockSize;
    const uint64_t used = getUsedBlocks();
    // With 200 base blocks, one folder and ten files of 3 blocks, used is 200 + 30 + 2 = 232 and
    // FEntryCount is 11, so another 3-block file needs 246. Exactly FFreeBlocks still fits.
    const uint64_t needed = FEntryCount + fileBlocks + used;
    if (needed > FFreeBlocks) {
        LOG_DEBUG(this) << "Not adding " << sourcePath << " size " << fileBlocks << " EC " << FEntryCount
                        << " FB " << FFreeBlocks << " UB " << used << " NS " << needed;
        return ErrorCodes::resOutOfSpace;
    }

    // Walks every part but the last, creating the folders that are missing. Each is counted as
    // soon as it exists, because it stays in the tree even when a later step fails.
    for (size_t index = 0; index + 1 < parts.size(); ++index) {
        IsoNode* node = nullptr;
        int result = iso_dir_get_node(directory, parts[index].c_str(), &node);
        if (result == 0) {
            IsoDir* created = nullptr;
            result = iso_tree_add_new_dir(directory, parts[index].c_str(), &created);
            if (result < 0) {
                LOG_ERROR(this) << "AddDirectory failed: " << isoError(result);
                return ErrorCodes::resUnhandledOSError;
            }
            ++FEntryCount;
            ++FFolderCount;
            node = reinterpret_cast<IsoNode*>(created);
        } else if (result < 0) {
            LOG_ERROR(this) << "get_Item failed: " << isoError(result);
            return ErrorCodes::resUnhandledOSError;
        }
        // Happens when an earlier file has the folder's name: after "a" was added as a file, "a/b"
        // ends here.
        if (!ISO_NODE_IS_DIR(node)) {
            LOG_ERROR(this) << "QueryInterface failed: " << parts[index] << " is not a folder";
            return ErrorCodes::resUnhandledOSError;
        }
        directory = reinterpret_cast<IsoDir*>(node);
    }

    // Two saved files of one name in one folder: the later one is numbered, as a file
    // manager would, instead of failing the disc.
    std::string name = parts.back();
    // Each try numbers the original name, giving "a (2).txt", then "a (3).txt", not "a (2)
    // (3).txt". A lookup error also ends the loop and leaves the verdict to the adding call.
    for (int number = 2;; ++number) {
        IsoNode* existing = nullptr;
        if (iso_dir_get_node(directory, name.c_str(), &existing) != 1)
            break;
        name = numberedName(parts.back(), number);
    }
    // The path is used again when the image is produced and when ImageImpl::changedSources checks
    // it, so it must not depend on the working directory of that moment.
    const std::string absolute = std::filesystem::absolute(sourcePath).string();
    const int result = iso_tree_add_new_node(FImage, directory, name.c_str(), absolute.c_str(), nullptr);
    if (result < 0) {
        // These codes blame the name or path, not the system, so the caller gets a result that
        // sets them apart.
        if (isError(result, ISO_RR_NAME_TOO_LONG) || isError(result, ISO_RR_NAME_RESERVED)
            || isError(result, ISO_RR_PATH_TOO_LONG) || isError(result, ISO_WRONG_ARG_VALUE)) {
            LOG_WARNING(this) << "AddFile " << targetPath << ": " << isoError(result);
            return ErrorCodes::resInvalidParameter;
        }
        if (isError(result, ISO_FILE_TOO_BIG))
            return ErrorCodes::resOutOfSpace;
        LOG_ERROR(this) << "AddFile failed: " << isoError(result);
        return ErrorCodes::resUnhandledOSError;
    }
    // Counted only after the library took the file, so a refused one uses no space and is not
    // checked for changes later.
    FDataBlocks += fileBlocks;
    // changedSources compares these values with a fresh lstat and must pack the time in the same
    // way: 5 s and 7 ns give 5000000007.
    FSources.push_back({ absolute, uint64_t(status.st_dev), uint64_t(status.st_ino), size,
        int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec });
    ++FEntryCount;
    LOG_DEBUG(this) << "Added " << targetPath << " - used blocks " << getUsedBlocks() << " free sectors "
                    << FFreeBlocks;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult FileSystemImpl::createImage(std::unique_ptr<Image>& image)
{
    if (!FImage)
        return ErrorCodes::resUnhandledOSError;
    WriteOptions options;
    ::burn_source* source = nullptr;
    int result = makeOptions(options, false);
    if (result >= 0)
        result = iso_image_create_burn_source(FImage, options.FOptions, &source);
    if (result < 0) {
        LOG_ERROR(this) << "CreateResultImage failed: " << isoError(result);
        return ErrorCodes::resUnhandledOSError;
    }
    const uint64_t blocks = (uint64_t(source->get_size(source)) + BlockSize - 1) / BlockSize;
    // The sums in addFile are an estimate; this is the size the library really laid out. Passing
    // the check also means that blocks fits the 32-bit count below.
    if (blocks > FFreeBlocks) {
        LOG_ERROR(this) << "CreateResultImage failed: " << blocks << " blocks, the medium has "
                        << FFreeBlocks;
        // No Image owns the stream yet, so it has to be released here.
        releaseUnused(source);
        return ErrorCodes::resOutOfSpace;
    }
    LOG_DEBUG(this) << "Created FSIR, total blocks " << blocks;
    // The image takes over the stream's reference and gets its own copy of the source list, so
    // files added afterwards do not alter it.
    image = std::make_unique<Image>(std::make_unique<ImageImpl>(source, uint32_t(blocks), FSources));
    return ErrorCodes::resOK;
}

void FileSystemImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FEntryCount", FEntryCount);
}
