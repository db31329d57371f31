/*
 * Puts a Picasso96 settings file naming the P-Vision card on the boot partition as
 * Devs/Picasso96Settings. installSettings takes the first source that serves: a P-Vision file from
 * the unpacked archive or the settings cache, then the P-Vision seed of the assets, then the
 * generic file of the assets once its board is renamed. The chosen host file goes through
 * patchSettingsForPVision, which edits it where it lies. A file from the archive or cache is
 * therefore changed in place, while the assets are worked on only as a copy in the stage folder.
 */
#include <algorithm>
#include <optional>
#include <string_view>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/graphics/PVisionStep.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The settings file is read as plain bytes: chunks are found by their ID anywhere, and a field is
// touched only when the file holds all of it.
constexpr size_t boardNameAt = 8, boardNameSize = 32;
// Counted from the first byte of the chunk's ID, so the name takes bytes 22 to 43 of an RSHD
// chunk.
constexpr size_t resolutionNameAt = 22, resolutionNameSize = 22;

// The offset counts from the start of the buffer, not from `from`. Starting exactly at the end is
// allowed and finds nothing.
std::optional<size_t> chunkAt(const DiskKit::Bytes& bytes, std::string_view id, size_t from) {
    if (from > bytes.size())
        return std::nullopt;
    const auto it = std::search(bytes.begin() + long(from), bytes.end(), id.begin(), id.end());
    if (it == bytes.end())
        return std::nullopt;
    return size_t(it - bytes.begin());
}

// Fills the rest of the field with zeros so nothing of a longer old name remains; text longer than
// the field is cut. The caller must have checked that the whole field lies inside the buffer.
void putField(DiskKit::Bytes& bytes, size_t at, size_t size, const std::string& text) {
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

// The board name "pVision" in the first BDNM chunk; false when the file has none whole.
bool nameBoardPVision(DiskKit::Bytes& bytes) {
    const auto board = chunkAt(bytes, "BDNM", 0);
    // The ID and the name field need 40 bytes from the chunk's start. The subtraction cannot wrap,
    // because a found chunk lies inside the buffer.
    if (!board || bytes.size() - *board < boardNameAt + boardNameSize)
        return false;
    putField(bytes, *board + boardNameAt, boardNameSize, "pVision");
    return true;
}

// Settings of the archive or of the stage's cache made for the card.
std::optional<std::pair<fs::path, std::string>> archiveSettings(const FullBuildContext& context) {
    // The archive's own file wins over the cached one; a folder that is not set is passed over.
    for (const auto& folder : {context.p96ExtractRoot, context.p96SettingsCacheDir}) {
        if (!folder)
            continue;
        if (auto found = findFile(*folder, "picasso96settings.pvision"))
            return std::pair{*found, localized("archive (%@)", {found->filename().string()})};
    }
    return std::nullopt;
}

} // namespace

void PVisionStep::patchSettingsForPVision(const fs::path& file) {
    auto bytes = DiskKit::readHostFile(file);
    if (!bytes)
        return;
    // The result is not needed: without a whole BDNM chunk the resolution names are still renamed,
    // and a board already named pVision gets the same bytes again.
    nameBoardPVision(*bytes);
    // Going on four bytes after the ID keeps the search from finding the same chunk again.
    for (auto at = chunkAt(*bytes, "RSHD", 0); at; at = chunkAt(*bytes, "RSHD", *at + 4)) {
        // Chunks come in rising order, so once one lacks room for its name field, those after it
        // do too.
        if (bytes->size() - *at < resolutionNameAt + resolutionNameSize)
            break;
        const auto field = bytes->begin() + long(*at + resolutionNameAt);
        // A name that fills all 22 bytes has no zero at its end; the search then stops at the end
        // of the field.
        const std::string name(field, std::find(field, field + long(resolutionNameSize), 0));
        constexpr std::string_view videoCore = "VideoCore:";
        if (!name.starts_with(videoCore))
            continue;
        // The new prefix is two characters shorter: "VideoCore:1280x720" (18) becomes
        // "pVision:1280x720" (16), and putField zeroes the six bytes left.
        const std::string renamed = "pVision:" + name.substr(videoCore.size());
        if (renamed.size() <= resolutionNameSize)
            putField(*bytes, *at + resolutionNameAt, resolutionNameSize, renamed);
    }
    try {
        DiskKit::writeHostFileAtomically(file, *bytes);
    } catch (const std::exception&) {
    }
}

void PVisionStep::installSettings(FullBuildContext& context) {
    const fs::path work = context.stageDir / "pvision-settings";
    const fs::path devs = context.assetsRoot / "AmigaFiles" / "System" / "Devs";
    auto source = archiveSettings(context);
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    if (!source && fs::exists(devs / "Picasso96Settings.pVision", ec)) {
        removeItemIgnoringErrors(work);
        DiskKit::copyHostFile(devs / "Picasso96Settings.pVision", work);
        source = std::pair{work, localized("bundled pVision seed")};
    }
    if (!source && fs::exists(devs / "Picasso96Settings", ec)) {
        if (auto generic = DiskKit::readHostFile(devs / "Picasso96Settings")) {
            // The template is accepted only if its board can be renamed, and it is renamed in
            // memory before the work file is written.
            if (nameBoardPVision(*generic)) {
                DiskKit::writeHostFileAtomically(work, *generic);
                source = std::pair{work, localized("generic 0x50xx template")};
            } else {
                // Told to the record below when no other template serves.
                context.warnInfo(
                    localized("P-Vision: generic settings template has no patchable BDNM chunk"));
            }
        }
    }
    // Only the settings are left out here: run has already written the driver and still goes on to
    // the monitor.
    if (!source) {
        context.warnLeftOut("P-Vision", localized("no Picasso96Settings for it was found"),
                            localized("P-Vision: no Picasso96Settings template found"));
        return;
    }
    patchSettingsForPVision(source->first);
    StepFiles::writeBack(context, source->first, context.bootPart, "Devs/Picasso96Settings");
    context.log(localized("==> P-Vision: installed Devs/Picasso96Settings from %@", {source->second}));
}

} // namespace BuildKit
