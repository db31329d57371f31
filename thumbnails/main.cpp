// tamrisk: the thumbnailer of Amiga pictures and icons for freedesktop file managers.
//   tamrisk -s SIZE INPUT OUTPUT.png
//   tamrisk --help | --version
// Status 0 with OUTPUT written, 1 when the file gets no thumbnail (nothing is written then),
// 2 for a usage error.
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "diskkit/device/HostInput.hpp"
#include "diskkit/device/ProcessLimits.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "thumbnails/Thumbnail.hpp"

#include "OrvaneBuildVersion.hpp"

namespace fs = std::filesystem;

namespace {

// Past the largest size a desktop asks for (1024), and far below what would make the PNG huge.
constexpr int64_t largestSize = 8192;

// A 16 MiB file, its picture decoded (at most 256 MiB for the largest ILBM the kit accepts) and
// the PNG: 1 GiB of address space leaves room for all three and the libraries.
constexpr DiskKit::ProcessLimits limits{1ull << 30, 20};

constexpr const char* usageText =
    "usage: tamrisk -s SIZE INPUT OUTPUT.png\n"
    "  Writes a PNG thumbnail of an IFF ILBM picture or an Amiga .info icon, at most SIZE x SIZE\n"
    "  pixels (SIZE from 0 to %lld). Status 1 and no OUTPUT when the file gets no thumbnail.\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "tamrisk: %s\n", problem.c_str());
    std::fprintf(stderr, usageText, static_cast<long long>(largestSize));
    return 2;
}

int help() {
    std::printf("tamrisk makes the thumbnails that file managers show for Amiga pictures and icons\n"
                "(the freedesktop thumbnailer tamrisk.thumbnailer runs it).\n\n");
    std::printf(usageText, static_cast<long long>(largestSize));
    std::printf("usage: tamrisk --help      show this text\n"
                "       tamrisk --version   show the version\n");
    return 0;
}

int noThumbnail(const fs::path& input, const std::string& why) {
    std::fprintf(stderr, "tamrisk: no thumbnail for %s: %s\n", input.c_str(), why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help")
        return help();
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("tamrisk %s\n", ORVANE_BUILD_VERSION);
        return 0;
    }
    if (argc != 5 || std::string_view(argv[1]) != "-s")
        return usage(argc == 1 ? "missing arguments" : "unexpected arguments");
    const std::string_view sizeText = argv[2];
    int64_t size = -1;
    const auto parsed = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (parsed.ec != std::errc() || parsed.ptr != sizeText.data() + sizeText.size() || size < 0 ||
        size > largestSize)
        return usage("SIZE must be a whole number from 0 to " + std::to_string(largestSize) + ", not \"" +
                     std::string(sizeText) + "\"");
    const fs::path input = argv[3];
    const fs::path output = argv[4];

    DiskKit::applyProcessLimits(limits, "tamrisk");
    if (DiskKit::isSameHostFile(input, output))
        return noThumbnail(input, "OUTPUT is the input file itself");
    if (size == 0)
        return noThumbnail(input, "the size is 0");
    try {
        const DiskKit::Bytes data = DiskKit::readFileInput(input, Tamrisk::largestFile);
        const auto png = Tamrisk::thumbnailPng(input.filename().string(), data, size);
        if (!png)
            return noThumbnail(input, data.empty() ? "the file is empty" : "not an Amiga picture or icon");
        DiskKit::writeToolOutput(output, *png);
    } catch (const std::bad_alloc&) {
        return noThumbnail(input, "out of memory");
    } catch (const std::exception& error) {
        return noThumbnail(input, error.what());
    }
    return 0;
}
