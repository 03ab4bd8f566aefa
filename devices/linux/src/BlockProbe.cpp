/*
 * Runs libblkid's superblock probe over a read-only descriptor and keeps type, label and UUID
 * until the next probe clears them; a static helper derives a volume serial from a UUID.
 */
#include "devices/linux/src/BlockProbe.h"

#include "devices/linux/src/BlockNode.h"
#include "foundation/linux/src/DescriptorIO.h"

#include <blkid/blkid.h>

#include <cctype>

using namespace Devices::Linux;

namespace {

std::string valueOf(blkid_probe probe, const char* name)
{
    const char* data = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || !data)
        return {};
    std::string text(data, length);
    // The length may count a terminating zero, which would otherwise stay in the text and spoil
    // comparisons.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace

bool BlockProbe::probe(const std::string& node)
{
    FType.clear();
    FLabel.clear();
    FUUID.clear();
    FOpenError = 0;
    const int handle = BlockNode::openReadOnly(node, FOpenError);
    if (handle < 0)
        return false;
    bool found = false;
    if (blkid_probe probe = blkid_new_probe()) {
        if (blkid_probe_set_device(probe, handle, 0, 0) == 0) {
            blkid_probe_enable_superblocks(probe, 1);
            blkid_probe_set_superblocks_flags(
                probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
            blkid_probe_enable_partitions(probe, 0);
            // Only zero means one clear result. Nothing found, several conflicting signatures and
            // read errors are all non-zero and leave the three fields empty.
            if (blkid_do_safeprobe(probe) == 0) {
                FType = valueOf(probe, "TYPE");
                FLabel = valueOf(probe, "LABEL");
                FUUID = valueOf(probe, "UUID");
                found = !FType.empty();
            }
        }
        blkid_free_probe(probe);
    }
    // The probe only borrows the descriptor, so freeing the probe does not close it.
    Utils::Linux::closeHandle(handle);
    return found;
}

std::string BlockProbe::serialOfUUID(const std::string& uuid)
{
    std::string digits;
    for (const char c : uuid) {
        if (c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        digits += char(std::toupper(static_cast<unsigned char>(c)));
    }
    // The 16 digits 01D3A2B41A2B3C4D keep their last eight and give "1A2B:3C4D"; a 32-digit UUID
    // fails the length check below.
    if (digits.size() == 16)
        digits = digits.substr(8);
    if (digits.size() != 8)
        return {};
    return digits.substr(0, 4) + ":" + digits.substr(4);
}
