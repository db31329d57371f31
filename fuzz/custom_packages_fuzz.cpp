// The user's own package definitions as the settings store keeps them: decoding the stored value,
// then what a build makes of each definition (its drawer, archive name and catalog entry), then
// the encoder on what was decoded, which must read back to the same list.

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "buildkit/model/ControlCharacters.hpp"

using BuildKit::CustomPackageDefinition;

namespace {

// One plain name a folder can take: never empty, ".", ".." or holding a "/" or a control character
// (a NUL would end the host's name early).
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           !BuildKit::hasControlCharacter(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto list =
        Orvane::decodeCustomPackages(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!list)
        return 0;
    for (const CustomPackageDefinition& package : *list) {
        // What the store lets through is what a build can use: plain names, a drawer the Amiga takes.
        if (!isPlainName(package.installFolderName()) || !isPlainName(package.archiveBasename()) ||
            package.installFolderNameLength() > CustomPackageDefinition::maximumFolderNameLength)
            std::abort();
        const auto entry = package.asPackageInstall();
        if (entry.id != package.id || entry.archiveBasename() != package.archiveBasename())
            std::abort();
        (void)Orvane::customPackageAddressWarning(QString::fromStdString(package.urlString));
    }
    // What was read came from JSON text, so it is UTF-8 and must be written again.
    const auto encoded = Orvane::encodeCustomPackages(*list);
    if (!encoded)
        std::abort();
    if (Orvane::decodeCustomPackages(QByteArray::fromStdString(*encoded)) != list)
        std::abort();
    return 0;
}
