// Writes the seed inputs of the fuzz targets whose formats only the kit, the application or the
// test stand-ins can make here. Usage: fuzz_seed_writer OUTPUT_FOLDER [PROFILE...]
// Each seed lands in OUTPUT_FOLDER/<target>/. The profiles are flat and current build profiles
// made elsewhere, from which the settings seeds are derived.
// fuzz_seed_writer --fill-fat32 IMAGE FOLDER copies FOLDER into a FAT32 volume image.

#include "fuzz/seeds/SeedWriter.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace OrvaneFuzzSeeds {

void save(const fs::path& path, ByteView data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

void save(const fs::path& path, const std::string& text) {
    save(path, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Bytes textBytes(size_t count, char first) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t(i % 61 == 60 ? '\n' : first + char(i % 26));
    return out;
}

} // namespace OrvaneFuzzSeeds

int main(int argc, char** argv) {
    using namespace OrvaneFuzzSeeds;
    try {
        if (argc == 4 && std::string(argv[1]) == "--fill-fat32") {
            fillFat32(argv[2], argv[3]);
            return 0;
        }
        if (argc < 2 || std::string(argv[1]).rfind("-", 0) == 0) {
            std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [PROFILE...]\n", argv[0]);
            return 2;
        }
        const fs::path out = argv[1];
        const fs::path work = out / ".work";
        fs::create_directories(work);
        writeDiskSeeds(out, work);
        writeFleetSeeds(out, work);
        writeSettingsSeeds(out, work, std::vector<fs::path>(argv + 2, argv + argc));
        writeHelperSeeds(out);
        writeBuildSeeds(out);
        writeCardSeeds(out, work);
        fs::remove_all(work);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", e.what());
        return 1;
    }
}
