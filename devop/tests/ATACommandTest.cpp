/*
 * Checks how an ATA command keeps its input and output registers, its sector buffer and its log
 * text. The tests write through the setters and then read the raw task file arrays as well as the
 * getters, so a setter and a getter that share the same wrong layout would still be caught. Two
 * value tables run the LBA and count setters at the edges of the 28-bit and 48-bit forms, with a
 * LogCapture taking the warning that comes with a refusal. The 48-bit flag is set before the LBA
 * or the count, because it decides which limit applies.
 */
#include "devop/src/ATACommand.h"
#include "devop/src/ATACommandIdentifyDevice.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace DevOp;

namespace {

// A command whose read-only flag the test chooses.
class PlainATACommand : public ATACommand {
public:
    bool isReadOnlyCommand() const override { return false; }
};

} // namespace

TEST(ATACommandTest, IdentifyDeviceDefaults)
{
    ATACommandIdentifyDevice identify;
    EXPECT_EQ(identify.getType(), otATACommand);
    EXPECT_EQ(identify.getCommandCode(), accIdentifyDevice);
    // The opcode has to stand in the command register as well as in getCommandCode(), so the raw
    // byte is read here.
    EXPECT_EQ(identify.tfInCurrent()[ATACommand::trCommand], 0xEC);
    // The count register and the buffer size are separate values; the defaults must agree on one
    // sector of 512 bytes.
    EXPECT_EQ(identify.getTFInCount(), 1u);
    EXPECT_EQ(identify.getDataBufferSectors(), 1);
    EXPECT_EQ(identify.getDataBufferSize(), 512u);
    ASSERT_NE(identify.getDataBuffer(), nullptr);
    // The buffer must begin on a page boundary, so its address leaves no remainder when divided by
    // the page size.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(identify.getDataBuffer()) % PageBuffer::PageSize, 0u);
    EXPECT_EQ(identify.getDataDirection(), ddIn);
    EXPECT_TRUE(identify.getRequiresDRDY());
    EXPECT_FALSE(identify.is48Bit());
    EXPECT_FALSE(identify.isDMA());
    EXPECT_EQ(identify.getTimeout(), 10u);
    // With no drive chosen, bit 4 of the device register stays clear, and describe() below prints
    // msUndefined as 0.
    EXPECT_EQ(identify.tfInCurrent()[ATACommand::trDevice], 0);
    EXPECT_EQ(identify.getMasterSlave(), msUndefined);
    EXPECT_TRUE(identify.isReadOnlyCommand());
    EXPECT_STREQ(identify.getName(), "IDENTIFY DEVICE");
    std::ostringstream text;
    identify.describe(text);
    EXPECT_EQ(text.str(), "IDENTIFY DEVICE (MS 0)");
}

// One LBA to try and the result wanted from setTFLBA(). The name becomes the suffix of the test
// name, so GoogleTest needs it to be unique within the table and free of blanks and punctuation.
struct LBACase {
    const char* name;
    bool is48Bit;
    uint64_t lba;
    bool accepted;
    const char* warning; // the end of the warning of a refused value
};

class ATACommandLBATableTest : public testing::TestWithParam<LBACase> { };

TEST_P(ATACommandLBATableTest, FitsOrIsRefused)
{
    const LBACase& c = GetParam();
    PlainATACommand command;
    command.set48Bit(c.is48Bit);
    // In the 28-bit form the top four LBA bits share the device register with these bits. The high
    // nibble is filled first so that the test can show it survives: the largest LBA puts 0xF in
    // the low nibble and must leave 0xE in the high one.
    command.setDeviceHighBits(0xE0);
    LogTest::LogCapture capture;
    EXPECT_EQ(command.setTFLBA(c.lba), c.accepted);
    const auto messages = capture.messages();
    if (c.accepted) {
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(command.getTFInLBA(), c.lba);
        // The high nibble of the device register belongs to the caller.
        EXPECT_EQ(command.getDeviceHighBits(), 0xE0);
    } else {
        // A refusal gives exactly one warning, and the LBA registers of the fresh command still
        // read as zero.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Attempt to set LBA to " + std::to_string(c.lba) + c.warning);
        EXPECT_EQ(command.getTFInLBA(), 0u);
    }
}

// clang-format off
const LBACase LBACases[] = {
    { "Largest28Bit",   false, (uint64_t(1) << 28) - 1, true,  "" },
    { "TooLarge28Bit",  false, uint64_t(1) << 28,       false, " - Doesn't fit in 28 bits" },
    { "Largest48Bit",   true,  (uint64_t(1) << 48) - 1, true,  "" },
    { "TooLarge48Bit",  true,  uint64_t(1) << 48,       false, " - Doesn't fit in 48 bits" },
    { "Mixed48Bit",     true,  0x665544332211,          true,  "" },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Values, ATACommandLBATableTest, testing::ValuesIn(LBACases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ATACommandTest, LBARegistersOfBothLayouts)
{
    // A 28-bit LBA is spread over four registers, lowest byte first: 0x0ABCDEF1 gives F1, DE and
    // BC, and the remaining A goes into the low nibble of the device register.
    PlainATACommand narrow;
    ASSERT_TRUE(narrow.setTFLBA(0x0ABCDEF1));
    EXPECT_EQ(narrow.tfInCurrent()[ATACommand::trLBALow], 0xF1);
    EXPECT_EQ(narrow.tfInCurrent()[ATACommand::trLBAMid], 0xDE);
    EXPECT_EQ(narrow.tfInCurrent()[ATACommand::trLBAHigh], 0xBC);
    EXPECT_EQ(narrow.tfInCurrent()[ATACommand::trDevice], 0x0A);

    // A 48-bit LBA fills the three LBA registers twice. The low half 0x332211 is in the current
    // set and the high half 0x665544 in the previous set, so the device register receives no LBA
    // bits.
    PlainATACommand wide;
    wide.set48Bit(true);
    ASSERT_TRUE(wide.setTFLBA(0x665544332211));
    EXPECT_EQ(wide.tfInCurrent()[ATACommand::trLBALow], 0x11);
    EXPECT_EQ(wide.tfInCurrent()[ATACommand::trLBAMid], 0x22);
    EXPECT_EQ(wide.tfInCurrent()[ATACommand::trLBAHigh], 0x33);
    EXPECT_EQ(wide.tfInPrevious()[ATACommand::trLBALow], 0x44);
    EXPECT_EQ(wide.tfInPrevious()[ATACommand::trLBAMid], 0x55);
    EXPECT_EQ(wide.tfInPrevious()[ATACommand::trLBAHigh], 0x66);
    EXPECT_EQ(wide.tfInCurrent()[ATACommand::trDevice], 0);
}

// A sector count with the bytes expected afterwards in the current and previous count registers.
// Both bytes are 0 for a refused count.
struct CountCase {
    const char* name;
    bool is48Bit;
    uint32_t count;
    bool accepted;
    uint8_t current, previous;
};

class ATACommandCountTableTest : public testing::TestWithParam<CountCase> { };

TEST_P(ATACommandCountTableTest, FitsOrIsRefused)
{
    const CountCase& c = GetParam();
    PlainATACommand command;
    command.set48Bit(c.is48Bit);
    LogTest::LogCapture capture;
    // Without the 48-bit flag there is one count byte, so 256 is refused and not wrapped to 0.
    // With the flag, 0x1234 is split into 0x34 in the current and 0x12 in the previous register.
    EXPECT_EQ(command.setTFCount(c.count), c.accepted);
    EXPECT_EQ(command.tfInCurrent()[ATACommand::trCount], c.current);
    EXPECT_EQ(command.tfInPrevious()[ATACommand::trCount], c.previous);
    const auto messages = capture.messages();
    if (c.accepted) {
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(command.getTFInCount(), c.count);
    } else {
        ASSERT_EQ(messages.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this compares
        // the beginning of the message and leaves the rest of its wording open.
        EXPECT_EQ(messages[0].rfind("Attempt to set SectorCount to " + std::to_string(c.count), 0), 0u);
    }
}

// clang-format off
const CountCase CountCases[] = {
    { "Largest28Bit",  false, 255,     true,  0xFF, 0 },
    { "TooLarge28Bit", false, 256,     false, 0,    0 },
    { "Split48Bit",    true,  0x1234,  true,  0x34, 0x12 },
    { "TooLarge48Bit", true,  0x10000, false, 0,    0 },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Values, ATACommandCountTableTest, testing::ValuesIn(CountCases),
    [](const auto& info) { return std::string(info.param.name); });

// Bit 4 has the value 0x10, so a slave turns 0xA0 into 0xB0 and the other bits of the register
// must not move.
TEST(ATACommandTest, MasterSlaveSetsOnlyDeviceBitFour)
{
    PlainATACommand command;
    command.setDeviceHighBits(0xA0);
    command.setMasterSlave(msSlave);
    EXPECT_EQ(command.tfInCurrent()[ATACommand::trDevice], 0xB0);
    command.setMasterSlave(msMaster);
    EXPECT_EQ(command.tfInCurrent()[ATACommand::trDevice], 0xA0);
    // The bit is set once more so that msUndefined has something to clear. The register then reads
    // 0xA0, just as for msMaster, so the getter can tell the two apart only if the choice is also
    // kept outside the register.
    command.setMasterSlave(msSlave);
    command.setMasterSlave(msUndefined);
    EXPECT_EQ(command.tfInCurrent()[ATACommand::trDevice], 0xA0);
    EXPECT_EQ(command.getMasterSlave(), msUndefined);
}

TEST(ATACommandTest, BufferResizeKeepsLeadingSectors)
{
    PlainATACommand command;
    ASSERT_TRUE(command.setDataBufferSectors(4));
    // Fills the sectors with 1, 2, 3 and 4, so that byte 511 is the last 1 and byte 512 the first
    // 2.
    for (uint32_t i = 0; i < command.getDataBufferSize(); ++i)
        command.getDataBuffer()[i] = uint8_t(i / 512 + 1);
    ASSERT_TRUE(command.setDataBufferSectors(1));
    ASSERT_EQ(command.getDataBufferSize(), 512u);
    EXPECT_EQ(command.getDataBuffer()[0], 1);
    EXPECT_EQ(command.getDataBuffer()[511], 1);
    // Growing again gives zeros after what was kept.
    ASSERT_TRUE(command.setDataBufferSectors(2));
    EXPECT_EQ(command.getDataBuffer()[511], 1);
    // This byte held 2 before the buffer shrank; a 0 shows that growing does not bring old
    // contents back.
    EXPECT_EQ(command.getDataBuffer()[512], 0);
    // Zero sectors is a valid request: it succeeds and leaves a null buffer of size 0.
    ASSERT_TRUE(command.setDataBufferSectors(0));
    EXPECT_EQ(command.getDataBuffer(), nullptr);
    EXPECT_EQ(command.getDataBufferSize(), 0u);
}

TEST(ATACommandTest, OutputRegistersAndErrorBits)
{
    PlainATACommand command;
    // The error register counts only while the error bit, bit 0 of the status, is set. With status
    // 0x50 getTFOutError() gives 0 although the register holds 0x04; 0x71 adds bit 0 and the
    // device fault bit 0x20, and the stored value comes through.
    command.tfOutCurrent()[ATACommand::trError] = 0x04;
    command.tfOutCurrent()[ATACommand::trStatus] = 0x50;
    EXPECT_FALSE(command.hasError());
    EXPECT_EQ(command.getTFOutError(), 0);
    command.tfOutCurrent()[ATACommand::trStatus] = 0x71;
    EXPECT_TRUE(command.hasError());
    EXPECT_TRUE(command.hasDeviceFault());
    EXPECT_EQ(command.getTFOutError(), 0x04);
}

TEST(ATACommandTest, DumpNamesTheFieldsInOrder)
{
    ATACommandIdentifyDevice identify;
    LogTest::LogCapture capture;
    LOG_WARNING_GLOBAL() << identify;
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& text = messages[0];
    // Enumerations are dumped as decimal numbers: 236 is opcode 0xEC, 2 is ddIn and 0 is
    // msUndefined.
    const char* const Fields[] = { "Name='IDENTIFY DEVICE'", "CommandCode=236", "RequiresDRDY=1",
        "DataDirection=2", "48Bit=0", "DMA=0", "Timeout=10", "MasterSlave=0" };
    size_t at = 0;
    for (const char* field : Fields) {
        // The search starts where the previous field was found, so a field that is printed too
        // early is reported as missing.
        const size_t found = text.find(field, at);
        ASSERT_NE(found, std::string::npos) << field << " in " << text;
        at = found;
    }
}

TEST(ATACommandTest, NameTableAnswersUnknown)
{
    EXPECT_STREQ(ataCommandName(EATACommandCode(0xB0)), "SMART");
    EXPECT_STREQ(ataCommandName(EATACommandCode(0xF4)), "SECURITY ERASE UNIT");
    // A code without a name gives a printable text and not a null pointer.
    EXPECT_STREQ(ataCommandName(EATACommandCode(0x00)), "<UNKNOWN>");
}

TEST(ATACommandTest, OversizedBufferIsRefusedAndOldOneKept)
{
    PageBuffer buffer;
    ASSERT_TRUE(buffer.resize(512));
    buffer.data()[0] = 0x5A;
    // One byte over the limit must fail without touching the size or the contents the buffer
    // already has.
    EXPECT_FALSE(buffer.resize(PageBuffer::MaxBytes + 1));
    EXPECT_EQ(buffer.size(), 512u);
    EXPECT_EQ(buffer.data()[0], 0x5A);
}
