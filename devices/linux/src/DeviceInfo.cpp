/*
 * Gives each interface class its log name and its path set within a device record, and writes a
 * record's fields to a log dumper.
 */
#include "devices/linux/src/DeviceInfo.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Devices::Linux;

const char* Devices::Linux::interfaceClassName(EInterfaceClass value)
{
    switch (value) {
    case icDisk:
        return "disk";
    case icCDROM:
        return "cdrom";
    case icWriteOnceDisk:
        return "writeonce";
    case icFloppy:
        return "floppy";
    case icVolume:
        return "volume";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

// The result refers into this record, so it must not be used after the record is moved or
// destroyed.
const std::set<std::string>& DeviceInfo::pathsOf(EInterfaceClass value) const
{
    switch (value) {
    case icDisk:
        return FDiskDIPaths;
    case icCDROM:
        return FCDROMDIPaths;
    case icWriteOnceDisk:
        return FWriteOnceDiskDIPaths;
    case icFloppy:
        return FFloppyDIPaths;
    case icVolume:
        return FVolumeDIPaths;
    }
    // The return type is a reference, so an unlisted value needs a set that outlives the call.
    // Being empty, it reads as a class the device does not serve.
    static const std::set<std::string> none;
    return none;
}

void DeviceInfo::debugPrint(Log::ObjectDumper& dumper) const
{
    // The class goes out as its name, so a log line needs no lookup of enum numbers.
    dumper.member("FClass", std::string(interfaceClassName(FClass)))
        .member("FInstanceID", FInstanceID)
        .member("FName", FName)
        .member("FDeviceNumber", FDeviceNumber)
        .member("FEnumeratorName", FEnumeratorName)
        .member("FDeviceType", FDeviceType)
        .member("FDriverName", FDriverName)
        .member("FModule", FModule)
        .member("FDriverVersion", FDriverVersion)
        .member("FVolumeDIPaths", FVolumeDIPaths)
        .member("FDiskDIPaths", FDiskDIPaths)
        .member("FCDROMDIPaths", FCDROMDIPaths)
        .member("FWriteOnceDiskDIPaths", FWriteOnceDiskDIPaths)
        .member("FFloppyDIPaths", FFloppyDIPaths)
        .member("FSections", FSections)
        .member("FParentAddress", FParentAddress)
        .member("FParentID", FParentID)
        .member("FUSBVendorID", uint32_t(FUSBVendorID))
        .member("FUSBProductID", uint32_t(FUSBProductID));
}
