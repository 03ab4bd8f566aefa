/*
 * Renders a device identity as text for the log and for object dumps, both with the device number
 * in the form deviceNumber gives it. describe adds the partition and loop parts only when their
 * flags are set, while dumpMembers lists those fields regardless.
 */
#include "tsl/src/DeviceIdentity.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <sstream>

std::string DeviceIdentity::deviceNumber() const
{
    // Major 8 and minor 1 give "8:1".
    return std::to_string(FMajor) + ":" + std::to_string(FMinor);
}

std::string DeviceIdentity::describe() const
{
    std::ostringstream text;
    text << deviceNumber() << " size " << FSize << " block " << FLogicalBlockSize << " model '" << FModel
         << "' serial '" << FSerial << "' wwn '" << FWWN << "'";
    if (FPartition)
        text << " partition " << FPartitionStart << "+" << FPartitionSize;
    if (FLoop)
        text << " loop file " << FLoopBackingDevice << "/" << FLoopBackingInode << " offset " << FLoopOffset
             << " limit " << FLoopSizeLimit;
    return text.str();
}

void DeviceIdentity::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Device", deviceNumber());
    dumper.member("FSize", FSize);
    dumper.member("FLogicalBlockSize", FLogicalBlockSize);
    dumper.member("FModel", FModel);
    dumper.member("FSerial", FSerial);
    dumper.member("FWWN", FWWN);
    dumper.member("FPartition", FPartition);
    dumper.member("FPartitionStart", FPartitionStart);
    dumper.member("FPartitionSize", FPartitionSize);
    dumper.member("FLoop", FLoop);
    dumper.member("FLoopBackingDevice", FLoopBackingDevice);
    dumper.member("FLoopBackingInode", FLoopBackingInode);
    dumper.member("FLoopOffset", FLoopOffset);
    dumper.member("FLoopSizeLimit", FLoopSizeLimit);
}
