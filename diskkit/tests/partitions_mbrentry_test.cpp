/*
 * Replaces one slot of an MBR sector in place and checks what moved. Each sector is copied before
 * replaceEntry runs, and the copy is the reference for every byte that must stay. Parsing the
 * result must give back the new entry and its neighbours. Refusals are tried on a sector without a
 * signature and on a buffer that is too short.
 */
#include <gtest/gtest.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "testing/ExpectDiskError.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

TEST(MbrEntryReplace, ChangesOnlyTheSixteenBytesOfTheSlot) {
    Bytes sector = MBRPartitionTable::serialize({{0x80, 0x0C, 2048, 100000}, {0, 0x76, 102048, 500000}});
    for (size_t i = 0; i < 446; ++i)
        sector[i] = static_cast<uint8_t>(i * 7); // boot code a real card may carry
    sector[446 + 32 + 4] = 0x83;                 // an old third entry that gets replaced
    const Bytes before = sector;

    MBRPartitionEntry exchange;
    exchange.firstCHSHead = 0xFE;
    exchange.firstCHSSector = 0xFF;
    exchange.firstCHSCylinder = 0xFF;
    exchange.partitionType = 0x0C;
    exchange.lastCHSHead = 0xFE;
    exchange.lastCHSSector = 0xFF;
    exchange.lastCHSCylinder = 0xFF;
    exchange.lbaStart = 0xFFFFF000u;
    exchange.lbaSectors = 131072;
    MBRPartitionTable::replaceEntry(sector, 2, exchange);

    // Slot 2 covers bytes 446 + 2 * 16 = 478 up to 493, so the boot code, the other slots and the
    // signature must match the copy.
    for (size_t i = 0; i < 512; ++i) {
        if (i < 478 || i >= 494)
            EXPECT_EQ(sector[i], before[i]) << "byte " << i;
    }
    // The status byte was left at its default of 0. LBA fields are little-endian: 131072 is
    // 0x00020000, stored as 00 00 02 00.
    const Bytes expected = {0x00, 0xFE, 0xFF, 0xFF, 0x0C, 0xFE, 0xFF, 0xFF,
                            0x00, 0xF0, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00};
    EXPECT_EQ(Bytes(sector.begin() + 478, sector.begin() + 494), expected);
    const auto table = MBRPartitionTable::parse(sector);
    EXPECT_EQ(table.partitions[2], exchange);
    EXPECT_EQ(table.partitions[0].lbaStart, 2048u);
    EXPECT_EQ(table.partitions[1].partitionType, 0x76);
}

TEST(MbrEntryReplace, RefusesASectorWithoutSignatureAndLeavesItAlone) {
    Bytes sector(512, 0x11);
    const Bytes before = sector;
    MBRPartitionEntry entry;
    entry.partitionType = 0x0C;
    const auto error = expectDiskError([&] { MBRPartitionTable::replaceEntry(sector, 2, entry); });
    EXPECT_EQ(error.kind(), AmigaDiskError::Kind::invalidMBRSignature);
    EXPECT_EQ(sector, before);
    // This buffer has no signature either, yet its length is what gets reported.
    Bytes shortSector(100, 0);
    EXPECT_EQ(expectDiskError([&] { MBRPartitionTable::replaceEntry(shortSector, 0, entry); }).kind(),
              AmigaDiskError::Kind::readFailed);
}
