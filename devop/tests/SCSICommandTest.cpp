/*
 * Checks the bytes of SCSI commands, and how an ATA command travels inside one and gets its result
 * back. A wrapper is built around an ATA command, prepare() forms the CDB and takes over the data
 * buffer, and setSense() plays the part of the device's answer. After that executionCompleted()
 * writes the output registers of the wrapped ATA command, while executionFailed() only gives the
 * buffer back. The ATA command is therefore declared before its wrapper and is inspected after the
 * wrapper has finished.
 */
#include "devop/src/ATACommandIdentifyDevice.h"
#include "devop/src/SCSICommand.h"
#include "devop/src/SCSICommandATAPassThrough.h"
#include "devop/src/SCSICommandATAPassThroughCC.h"
#include "devop/src/SCSICommandInquiry.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace DevOp;

namespace {

// Copies exactly getCDBSize() bytes, so comparing the result checks the length of the CDB along
// with its contents.
std::vector<uint8_t> cdbOf(const SCSICommand& command)
{
    return std::vector<uint8_t>(command.getCDB(), command.getCDB() + command.getCDBSize());
}

// An ATA command that moves no data. The code is entered both as the command code and in the
// command register, and ddNone is what leads the wrappers to a CDB without a transfer.
class NonDataCommand : public ATACommand {
public:
    explicit NonDataCommand(uint8_t code)
    {
        setCommandCode(EATACommandCode(code));
        tfInCurrent()[trCommand] = code;
        setDataDirection(ddNone);
    }
    bool isReadOnlyCommand() const override { return false; }
};

} // namespace

TEST(SCSICommandTest, InquiryAsSent)
{
    SCSICommandInquiry inquiry;
    EXPECT_EQ(inquiry.getType(), otSCSICommand);
    // The allocation length stands in bytes 3 and 4 with the high byte first: 04 00 is 1024, the
    // size of the buffer.
    EXPECT_EQ(cdbOf(inquiry), (std::vector<uint8_t> { 0x12, 0x00, 0x00, 0x04, 0x00, 0x00 }));
    EXPECT_EQ(inquiry.getDataBufferSize(), 1024u);
    EXPECT_EQ(inquiry.getDataDirection(), ddIn);
    EXPECT_EQ(inquiry.getTimeout(), 4u);
    // A page code other than 0 also needs bit 0 of byte 1, which asks for a vital product data
    // page; going back to page 0 clears it again.
    inquiry.setPageCode(0x80);
    // Changes the CDB and the buffer together: 38 is 0x26 in byte 4, and the buffer shrinks to 38
    // bytes.
    ASSERT_TRUE(inquiry.setAllocationLength(38));
    EXPECT_EQ(cdbOf(inquiry), (std::vector<uint8_t> { 0x12, 0x01, 0x80, 0x00, 0x26, 0x00 }));
    EXPECT_EQ(inquiry.getDataBufferSize(), 38u);
    inquiry.setPageCode(0);
    EXPECT_EQ(inquiry.getCDB()[1], 0);
}

TEST(SCSICommandTest, FieldsBeyondTheCDBAreNeitherWrittenNorRead)
{
    SCSICommand command(ESCSICommandCode(0x28), ddIn, SCSICommand::cs10);
    // Values of several bytes go into the CDB with the highest byte first, so 0x11 lands in byte 2
    // and 0x44 in byte 5.
    command.setCDB32(2, 0x11223344);
    command.setCDB16(7, 0x0008);
    EXPECT_EQ(cdbOf(command), (std::vector<uint8_t> { 0x28, 0, 0x11, 0x22, 0x33, 0x44, 0, 0x00, 0x08, 0 }));
    EXPECT_EQ(command.getCDB32(2), 0x11223344u);
    command.setCDB64(4, ~uint64_t(0)); // bytes 4 to 11: two beyond a 10-byte CDB
    // Covers bytes 9 and 10 of a CDB that ends at byte 9. Byte 9 could take its half, so the 0
    // read back shows that a field which does not fit is left out as a whole.
    command.setCDB16(9, 0xFFFF);
    EXPECT_EQ(command.getCDB8(9), 0);
    EXPECT_EQ(command.getCDB16(9), 0);
    EXPECT_EQ(command.getCDB8(10), 0);
    // The arguments are the byte, the lowest bit, the width and the value: 7 shifted up by 5 gives
    // 0xE0. Clearing bit 6, worth 0x40, then leaves 0xA0.
    command.setCDBBits(1, 5, 3, 0x7);
    EXPECT_EQ(command.getCDB8(1), 0xE0);
    EXPECT_EQ(command.getCDBBits(1, 5, 3), 0x7);
    command.setCDBBit(1, 6, false);
    EXPECT_EQ(command.getCDB8(1), 0xA0);
    EXPECT_TRUE(command.getCDBBit(1, 7));

    // A CDB of 9 bytes is not a supported size, and the command ends up with size 0.
    SCSICommand unknownSize(ESCSICommandCode(0x12), ddIn, 9);
    EXPECT_EQ(unknownSize.getCDBSize(), 0u);
    EXPECT_EQ(SCSICommand(ESCSICommandCode(0x7F), ddIn, SCSICommand::cs32).getCDBSize(), 32u);
}

TEST(SCSICommandTest, ATAPassThroughCDBs)
{
    ATACommandIdentifyDevice master;
    master.setMasterSlave(msMaster);
    SCSICommandATAPassThrough masterWrapper(master);
    masterWrapper.prepare();
    // Byte 1 holds the protocol shifted left by one: 4, PIO data-in, gives 0x08. Byte 2 is 0x0E: a
    // transfer from the device, counted in blocks, with its length in the count field. That count
    // is the 01 in byte 6, and the opcode EC is in byte 14.
    EXPECT_EQ(cdbOf(masterWrapper),
        (std::vector<uint8_t> { 0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0xEC, 0x00 }));
    EXPECT_EQ(masterWrapper.getDataBufferSize(), 512u);
    EXPECT_EQ(masterWrapper.getTimeout(), 10u);
    EXPECT_EQ(masterWrapper.getDataDirection(), ddIn);

    ATACommandIdentifyDevice slave;
    slave.setMasterSlave(msSlave);
    SCSICommandATAPassThrough slaveWrapper(slave);
    slaveWrapper.prepare();
    // The device register is carried in byte 13, and a slave sets its bit 4.
    EXPECT_EQ(slaveWrapper.getCDB()[13], 0x10);

    // Two sectors of buffer while the count register says one: length in the STPSIU.
    ATACommandIdentifyDevice twoSectors;
    // Resizing the buffer leaves the count register at 1, so the two disagree and the low two bits
    // of byte 2 change from 2 to 3.
    ASSERT_TRUE(twoSectors.setDataBufferSectors(2));
    SCSICommandATAPassThrough twoSectorWrapper(twoSectors);
    twoSectorWrapper.prepare();
    EXPECT_EQ(twoSectorWrapper.getCDB()[2], 0x0F);
    EXPECT_EQ(twoSectorWrapper.getDataBufferSize(), 1024u);

    // Opcode 0x08 is DEVICE RESET, which has protocol number 9 of its own, and 9 shifted by one is
    // 0x12.
    NonDataCommand reset(0x08);
    SCSICommandATAPassThrough resetWrapper(reset);
    resetWrapper.prepare();
    EXPECT_EQ(resetWrapper.getCDB()[1], 0x12);
    // 0x20 is CK_COND, the request to return the output registers as sense data. The length bits
    // are 0 because nothing is transferred.
    EXPECT_EQ(resetWrapper.getCDB()[2], 0x24);
    EXPECT_EQ(resetWrapper.getDataBufferSize(), 0u);

    NonDataCommand other(0xE5);
    SCSICommandATAPassThrough otherWrapper(other);
    otherWrapper.prepare();
    // Other commands without data use protocol 3, which shifted by one is 0x06.
    EXPECT_EQ(otherWrapper.getCDB()[1], 0x06);
    EXPECT_EQ(otherWrapper.getCDB()[2], 0x24);

    // A 48-bit read: EXTEND set, previous registers in the even bytes.
    ATACommandIdentifyDevice wide;
    wide.set48Bit(true);
    wide.setDMA(true);
    ASSERT_TRUE(wide.setTFLBA(0x665544332211));
    ASSERT_TRUE(wide.setTFCount(0x0201));
    SCSICommandATAPassThrough wideWrapper(wide);
    wideWrapper.prepare();
    // 0x15 is protocol 10, Ultra DMA data-in, shifted by one plus the EXTEND bit. Count 0x0201
    // puts 02 in byte 5 and 01 in byte 6, and the LBA follows as the pairs 44 11, 55 22 and 66 33.
    // Since 0x0201 sectors do not match the one-sector buffer, byte 2 is 0x0F here as well.
    EXPECT_EQ(cdbOf(wideWrapper),
        (std::vector<uint8_t> { 0x85, 0x15, 0x0F, 0x00, 0x00, 0x02, 0x01, 0x44, 0x11, 0x55, 0x22, 0x66, 0x33, 0x00,
            0xEC, 0x00 }));

    ATACommandIdentifyDevice vendor;
    SCSICommandATAPassThroughCC vendorWrapper(vendor);
    vendorWrapper.prepare();
    EXPECT_EQ(cdbOf(vendorWrapper), (std::vector<uint8_t> { 0xCC, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00 }));
    // This form keeps a timeout of 4, where the 16-byte form takes over the 10 of the ATA command.
    EXPECT_EQ(vendorWrapper.getTimeout(), 4u);
}

namespace {

// The sense of a CK_COND register return in descriptor format: status 0x50, device 0xA0.
const uint8_t RegisterReturn[] = { 0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00, 0x00, 0x00,
    0x05, 0x00, 0x11, 0x00, 0x22, 0x00, 0x33, 0xA0, 0x50 };

} // namespace

TEST(SCSICommandTest, RegisterReturnBecomesTheOutputTaskFile)
{
    ATACommandIdentifyDevice identify;
    SCSICommandATAPassThrough wrapper(identify);
    wrapper.prepare();
    // Plays the device by writing through the wrapper after prepare(); the last byte is looked for
    // in the ATA command afterwards. This holds whether the buffer is lent or copied.
    std::memset(wrapper.getDataBuffer(), 0xAB, wrapper.getDataBufferSize());
    wrapper.setSense(SCSISense(ssCheckCondition, RegisterReturn, sizeof RegisterReturn));
    wrapper.executionCompleted();
    EXPECT_EQ(identify.getTFOutStatus(), 0x50);
    EXPECT_EQ(identify.tfOutCurrent()[ATACommand::trDevice], 0xA0);
    EXPECT_EQ(identify.tfOutCurrent()[ATACommand::trCount], 0x05);
    // The descriptor carries LBA low 11, mid 22 and high 33, which together make 0x332211.
    EXPECT_EQ(identify.getTFOutLBA(), 0x332211u);
    // The register return is no error: the sense is reset.
    EXPECT_EQ(wrapper.getSense().getKey(), skNoSense);
    EXPECT_EQ(identify.getDataBuffer()[511], 0xAB);
    // Completion also takes the buffer away from the wrapper.
    EXPECT_EQ(wrapper.getDataBufferSize(), 0u);
}

TEST(SCSICommandTest, OtherSenseKeyMarksTheATACommandFailed)
{
    const uint8_t illegalRequest[] = { 0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x24,
        0x00, 0x00, 0x00, 0x00, 0x00 };
    // Both wrapper classes have to treat a real error alike, so the same sense goes through each
    // of them.
    for (const bool vendorForm : { false, true }) {
        ATACommandIdentifyDevice identify;
        std::unique_ptr<SCSICommand> wrapper;
        if (vendorForm)
            wrapper = std::make_unique<SCSICommandATAPassThroughCC>(identify);
        else
            wrapper = std::make_unique<SCSICommandATAPassThrough>(identify);
        wrapper->prepare();
        wrapper->setSense(SCSISense(ssCheckCondition, illegalRequest, sizeof illegalRequest));
        LogTest::LogCapture capture;
        wrapper->executionCompleted();
        // This sense carries no ATA registers, so the wrapper supplies a status itself. Bit 0 in
        // 0x81 is the error bit, which lets callers find the failure through hasError() as they
        // would with a status from the device.
        EXPECT_EQ(identify.getTFOutStatus(), 0x81);
        EXPECT_TRUE(identify.hasError());
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(" returned sense "), std::string::npos) << messages[0];
    }
}

TEST(SCSICommandTest, VendorFormTakesNoRegisterReturnAndWarnsOfNoSense)
{
    // Takes the log of the first command, whose contents are not checked.
    LogTest::LogCapture quietRun;
    ATACommandIdentifyDevice identify;
    SCSICommandATAPassThroughCC wrapper(identify);
    wrapper.prepare();
    // The same bytes count as success in the 16-byte form, which reads the registers out of them.
    wrapper.setSense(SCSISense(ssCheckCondition, RegisterReturn, sizeof RegisterReturn));
    wrapper.executionCompleted();
    // RECOVERED ERROR is a sense key like any other here.
    EXPECT_EQ(identify.getTFOutStatus(), 0x81);

    ATACommandIdentifyDevice quiet;
    SCSICommandATAPassThroughCC quietWrapper(quiet);
    quietWrapper.prepare();
    LogTest::LogCapture capture;
    quietWrapper.executionCompleted();
    // Whole lines are read here and not bare messages, because the severity has to be checked too.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(warning)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" returned no sense"), std::string::npos);
}

TEST(SCSICommandTest, FailedExecutionReleasesTheBufferOnly)
{
    ATACommandIdentifyDevice identify;
    identify.getDataBuffer()[0] = 0x42;
    SCSICommandATAPassThrough wrapper(identify);
    wrapper.prepare();
    wrapper.executionFailed();
    // A failed execution must still give up the buffer, but the data in the ATA command survives
    // and its output status stays 0, so the ATA command itself shows no sign of the failure.
    EXPECT_EQ(wrapper.getDataBufferSize(), 0u);
    EXPECT_EQ(identify.getDataBuffer()[0], 0x42);
    EXPECT_EQ(identify.getTFOutStatus(), 0);
}

TEST(SCSICommandTest, DumpShowsSenseAndCDB)
{
    SCSICommandInquiry inquiry;
    LogTest::LogCapture capture;
    // The command has not been sent, so the dump shows the status OK and the CDB as it would go
    // out.
    LOG_WARNING_GLOBAL() << inquiry;
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Name=INQUIRY"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("CDBSize=6"), std::string::npos);
    EXPECT_NE(messages[0].find("Status=OK"), std::string::npos);
    EXPECT_NE(messages[0].find("CDB='12 00 00 04 00 00'"), std::string::npos);
}

TEST(SCSICommandTest, NameTablesAnswerUnknown)
{
    EXPECT_STREQ(scsiCommandName(ESCSICommandCode(0x85)), "ATA PASS THROUGH 16");
    EXPECT_STREQ(scsiCommandName(ESCSICommandCode(0x00)), "<UNKNOWN>");
    EXPECT_STREQ(scsiStatusName(ESCSIStatus(0x40)), "TASK ABORTED");
    EXPECT_STREQ(scsiStatusName(ESCSIStatus(0x01)), "<UNKNOWN>");
    EXPECT_STREQ(scsiSenseResponseName(ESCSISenseResponse(0x73)), "DEFERRED DESCRIPTOR");
    EXPECT_STREQ(scsiSenseResponseName(ESCSISenseResponse(0x74)), "<UNKNOWN>");
    EXPECT_STREQ(scsiSenseKeyName(ESCSISenseKey(14)), "MISCOMPARE");
    // Keys 12 and 15 fit into the four bits of a sense key but have no name in the table.
    EXPECT_STREQ(scsiSenseKeyName(ESCSISenseKey(12)), "<UNKNOWN>");
    EXPECT_STREQ(scsiSenseKeyName(ESCSISenseKey(15)), "<UNKNOWN>");
}

TEST(SCSICommandTest, FixedFormatRegisterReturnFillsTheTaskFileToo)
{
    // libata answers CK_COND in fixed format unless descriptor sense is switched on: the
    // registers sit in the information and command-specific fields.
    const uint8_t fixedReturn[] = { 0xF0, 0x00, 0x01, 0x04, 0x51, 0xA0, 0x01, 0x0A, 0x00, 0x33, 0x22, 0x11, 0x00, 0x1D,
        0x00, 0x00, 0x00, 0x00 };
    // The bytes used are 3 to 6 for error 04, status 51, device A0 and count 01, and 9 to 11 for
    // the LBA, low byte first: 33 22 11 is 0x112233. Status 0x51 has the error bit set, so
    // getTFOutError() gives the 04.
    NonDataCommand check(0xE5);
    SCSICommandATAPassThrough wrapper(check);
    wrapper.prepare();
    wrapper.setSense(SCSISense(ssCheckCondition, fixedReturn, sizeof fixedReturn));
    wrapper.executionCompleted();
    EXPECT_EQ(check.getTFOutStatus(), 0x51);
    EXPECT_EQ(check.getTFOutError(), 0x04);
    EXPECT_EQ(check.tfOutCurrent()[ATACommand::trDevice], 0xA0);
    EXPECT_EQ(check.getTFOutCount(), 1u);
    EXPECT_EQ(check.getTFOutLBA(), 0x112233u);
}

TEST(SCSICommandTest, BufferThatCannotBeHadIsRefused)
{
    SCSICommandInquiry inquiry;
    // A marker that shows whether the old buffer is still in place after the refusal.
    inquiry.getDataBuffer()[0] = 0x7E;
    LogTest::LogCapture capture;
    // The size is one byte short of 4 GiB. The call has to return false and log once, with the
    // 1024 bytes left as they were.
    EXPECT_FALSE(inquiry.setDataBufferSize(0xFFFFFFFF));
    EXPECT_EQ(inquiry.getDataBufferSize(), 1024u);
    EXPECT_EQ(inquiry.getDataBuffer()[0], 0x7E);
    EXPECT_EQ(capture.messages().size(), 1u);
}
