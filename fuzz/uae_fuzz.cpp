// UAE ".uaem" sidecars: parsing the text, the protection mask, and loading one beside a file.

#include <string_view>

#include "diskkit/formats/UaeMetafile.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    OrvaneFuzz::expectKitErrorsOnly([&] {
        if (auto parsed = UaeMetafile::parse(text))
            (void)UaeMetafile::maskString(parsed->protection);
        (void)UaeMetafile::protectionFromMask(text);
        const auto host = OrvaneFuzz::scratchFolder() / "file";
        const auto sidecar = UaeMetafile::sidecarURL(host);
        OrvaneFuzz::scratchFile(sidecar.filename().string(), data, size);
        (void)UaeMetafile::load(host);
    });
    return 0;
}
