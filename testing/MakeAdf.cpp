#include "testing/MakeAdf.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;
using namespace VadozIrezEve;

void makeAdf(const fs::path& path, const std::string& volumeName, const std::vector<AdfFile>& files,
             uint32_t dosType) {
    constexpr int64_t blocks = 1760;
    {
        std::error_code ec;
        fs::remove(path, ec);
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, blocks * 512);
    }
    FFSPartition floppy;
    floppy.driveName = "DF0";
    floppy.dosType = dosType;
    floppy.highCyl = blocks - 1;
    {
        auto device = BlockDevice::open(path);
        FFSFormatter::format(*device, 0, floppy, {volumeName, std::chrono::system_clock::now()});
    }
    if (files.empty())
        return;
    TempDir staging;
    const fs::path root = staging / "root";
    fs::create_directories(root);
    for (const auto& file : files) {
        const fs::path relative(file.path);
        if (file.path.empty() || relative.is_absolute())
            throw std::invalid_argument("makeAdf: bad file path " + file.path);
        writeFile(root / relative, file.data);
    }
    auto volume = FFSFileSystem::openADF(path, false);
    volume->copyFromHost(root, "", false);
    volume->flush();
}

Bytes handlerBinary(const std::string& versionText) {
    Bytes code(versionText.begin(), versionText.end());
    code.push_back(0);
    while (code.size() % 4 != 0)
        code.push_back(0);
    const uint32_t longs = static_cast<uint32_t>(code.size() / 4);
    Bytes out;
    auto put = [&out](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    };
    put(0x000003F3); // HUNK_HEADER
    put(0);          // no resident libraries
    put(1);          // one hunk
    put(0);          // first
    put(0);          // last
    put(longs);      // hunk size
    put(0x000003E9); // HUNK_CODE
    put(longs);
    out.insert(out.end(), code.begin(), code.end());
    put(0x000003F2); // HUNK_END
    return out;
}

} // namespace OrvaneTesting
