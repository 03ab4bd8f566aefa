// The device list's third identity source asks the drive through the pass-through layer: a drive
// behind a SAT bridge answers IDENTIFY through ATA PASS-THROUGH, and nothing else is sent.
#include "devices/linux/src/PassThroughIdentify.h"
#include "devop/linux/tests/RecordedDrive.h"

#include <gtest/gtest.h>

using namespace DevOpTest;

namespace {

// Builds the handler that plays the bridge for each SG_IO request. The lambda captures by copy,
// because it is stored in the recorded drive and must not depend on the arguments staying alive.
std::function<int(sg_io_hdr_t&)> bridgeAnswering(const IdentifyBlock& drive, bool aborted)
{
    return [=](sg_io_hdr_t& request) {
        if (request.cmdp[0] == 0x85 && request.cmdp[14] == 0xEC) {
            if (aborted) {
                // Descriptor sense with the ATA status return: status 0x51 (error), error 0x04.
                static const uint8_t sense[] = { 0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x04, 0, 0, 0,
                    0, 0, 0, 0, 0, 0x40, 0x51 };
                std::memcpy(request.sbp, sense, sizeof sense);
                request.sb_len_wr = sizeof sense;
                request.masked_status = 0x01; // CHECK CONDITION
                request.status = 0x02;
                // The call itself succeeds even though the drive refused: the failure is carried
                // only by the status and sense fields, so code that looks at the return value
                // alone would take it for an answer.
                return 0;
            }
            return answerData(request, drive.data(), drive.size());
        }
        if (request.cmdp[0] == 0x12)
            return answerData(request, inquiryData("JMicron", "USB Bridge").data(), 36);
        // Any other command fails as an ioctl would, with a negative errno.
        return -EINVAL;
    };
}

} // namespace

TEST(PassThroughIdentifyTest, AsksTheDriveBehindABridgeAndSendsNothingElse)
{
    const IdentifyBlock drive = identifyBlock("WDC WD40EFRX-68N32N0", "WD-WCC7K1234567", "82.00A82");
    struct Case {
        const char* name;
        bool sat;
        bool aborted;
        ErrorCodes::EResult expected;
    } const cases[] = {
        { "SAT bridge", true, false, ErrorCodes::resOK },
        { "SAT bridge, IDENTIFY aborted", true, true, ErrorCodes::resIOError },
        { "bridge without SAT", false, false, ErrorCodes::resIOError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedDrive recorded;
        if (c.sat)
            recorded.sysfs["device/vpd_pg89"] = "x";
        // The handler answers IDENTIFY whether or not vpd_pg89 exists. The failure expected
        // without SAT must therefore come from the missing sysfs entry, not from a refusal by the
        // bridge.
        recorded.sgIO = bridgeAnswering(drive, c.aborted);
        // The replacement lasts for one round and is declared after the drive it refers to, so it
        // is gone before the drive is destroyed.
        const DevOp::Linux::SystemCalls::Replacement replacement(recorded);
        std::array<uint8_t, 512> data {};
        const ErrorCodes::EResult result = Devices::Linux::passThroughIdentify()("/dev/sdb", data);
        if (c.expected == ErrorCodes::resOK) {
            EXPECT_EQ(result, ErrorCodes::resOK);
            EXPECT_EQ(data, drive);
        } else {
            EXPECT_NE(result, ErrorCodes::resOK);
        }
        EXPECT_FALSE(recorded.sentAnythingRisky());
        // Failed rounds are checked too, so a refused IDENTIFY may not lead to a try with some
        // other command. Byte 14 is read only after the opcode has shown a 16-byte command; an
        // INQUIRY block is shorter.
        for (const std::vector<uint8_t>& cdb : recorded.cdbs())
            EXPECT_TRUE(cdb[0] == 0x12 || (cdb[0] == 0x85 && cdb[14] == 0xEC)) << "sent 0x" << std::hex << int(cdb[0]);
    }
}
