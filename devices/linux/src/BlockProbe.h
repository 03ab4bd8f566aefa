// Devices::Linux::BlockProbe: the file system on a block device, found by libblkid's
// superblock probe over a descriptor that we open read-only, so probing never writes.
#pragma once

#include <string>

namespace Devices::Linux {

class BlockProbe {
public:
    /// Probes the node; false when it cannot be opened or holds no known file system.
    bool probe(const std::string& node);

    const std::string& type() const { return FType; }
    const std::string& label() const { return FLabel; }
    const std::string& uuid() const { return FUUID; }
    /// The errno of a failed open, 0 otherwise.
    int openError() const { return FOpenError; }

    /// The volume serial of a UUID as "XXXX:XXXX": FAT and exFAT ("1A2B-3C4D") as they
    /// are, NTFS (16 digits) by its low 32 bits; empty for UUIDs of other forms.
    static std::string serialOfUUID(const std::string& uuid);

private:
    std::string FType, FLabel, FUUID;
    int FOpenError = 0;
};

} // namespace Devices::Linux
