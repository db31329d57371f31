/*
 * Builds a formatted volume on a temporary image and keeps it mounted for a test. The constructor
 * sizes the image from the partition, formats it and mounts it through the same path that tests
 * use to remount, so the geometry stays the single source for image size, format and mount.
 */
#pragma once

// Fresh FFS/OFS volumes on sparse temporary images for the volume tests.

#include <chrono>
#include <filesystem>
#include <memory>

#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/tests/FfsTestSupport.hpp"
#include "testing/TempFiles.hpp"

namespace FfsTestSupport {

// A partition of `cylinders` × `blocksPerCylinder` 512-byte sectors at cylinder 0.
inline DiskKit::FFSPartition testPartition(uint32_t dosType, uint32_t cylinders, uint32_t blocksPerCylinder,
                                           uint32_t sectorsPerBlock = 1) {
    DiskKit::FFSPartition partition;
    partition.driveName = "DH0";
    partition.dosType = dosType;
    partition.surfaces = 1;
    partition.blocksPerTrack = blocksPerCylinder;
    partition.sectors = sectorsPerBlock;
    partition.lowCyl = 0;
    // The last cylinder is inclusive: 80 cylinders give 0 to 79. `cylinders` must be at least 1,
    // as unsigned 0 - 1 wraps around.
    partition.highCyl = cylinders - 1;
    return partition;
}

struct TestVolume {
    // Declared first so that it is destroyed last, after `volume` has let go of the image inside
    // it.
    OrvaneTesting::TempDir dir;
    std::filesystem::path image;
    DiskKit::FFSPartition partition;
    std::shared_ptr<DiskKit::FFSFileSystem> volume;

    explicit TestVolume(const DiskKit::FFSPartition& p) : partition(p) {
        image = dir.sparseImage("volume.hdf", int64_t{p.highCyl + 1} * p.sectorsPerCylinder() * 512);
        auto device = DiskKit::BlockDevice::open(image);
        // clock-ok: a timestamp written into the new volume
        DiskKit::FFSFormatter::format(*device, 0, partition, {"Test", std::chrono::system_clock::now()});
        reopen();
    }

    void reopen(bool readOnly = false) {
        // Drops this fixture's hold on the old mount before the image is opened again.
        volume.reset();
        volume = std::make_shared<DiskKit::FFSFileSystem>(DiskKit::BlockDevice::open(image, 512, readOnly), 0,
                                                          partition);
    }

    void expectBitmapConsistent() {
        const auto layout = DiskKit::FFSFormatter::layout(partition);
        // A second, read-only device checks what is in the image, while the root block and OFS
        // flag come from the mounted `volume`, which must therefore be set.
        auto device = DiskKit::BlockDevice::open(image, 512, true);
        OrvaneTesting::expectBitmapConsistent(*device, 0, layout.fsBlockSize, layout.totalFSBlocks,
                                              layout.reserved, volume->rootBlock(), volume->isOFS());
    }
};

} // namespace FfsTestSupport
