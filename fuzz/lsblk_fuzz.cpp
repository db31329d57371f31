// lsblk's JSON as the disk list reads it; its model, label and serial strings come from the
// devices themselves. Anything but the expected shape is a DiskListError; nothing else may come
// out.

#include "Orvane/core/desktop/LsblkDiskService.hpp"

using namespace Orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> output(data, size);
    for (const bool admitLoopDevices : {false, true}) {
        try {
            (void)LsblkDiskService::parse(output, admitLoopDevices);
        } catch (const DiskListError&) {
        }
    }
    return 0;
}
