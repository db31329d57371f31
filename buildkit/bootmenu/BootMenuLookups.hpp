#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/packages/DiskDefaults.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

// Where the boot menu finds the AmigaOS files it needs: in the user's ADFs and in the systems on
// the card. None of these fails: what cannot be read is skipped and the caller decides what a
// missing piece means.
namespace BuildKit::NativeBuildCore {

// A file of the volume by path components, each matched without regard to case.
std::optional<DiskKit::Bytes> readFileIgnoringCase(const std::vector<std::string>& components,
                                                   DiskKit::AmigaVolumeOperations& volume);
// The ADFs of a folder (".adf" in any case, hidden files skipped), by file name and then in
// version order; a folder that cannot be listed has none.
std::vector<std::filesystem::path> adfsInVersionOrder(const std::filesystem::path& folder);
// A load file `directory`/`name` from the ADFs of the folder: the copy of the ADF that stands last
// in version order, with that ADF's file name.
std::optional<std::pair<DiskKit::Bytes, std::string>>
loadFileFromADFs(const std::string& name, const std::string& directory,
                 const std::optional<std::filesystem::path>& adfFolder);
// A Workbench disk icon (its type byte says disk).
bool isDiskIcon(DiskKit::ByteView data);
// DiskDefaults.CSV of the assets (or the user's copy); empty when there is none.
DiskIcons::DiskDefaults diskDefaults(const std::filesystem::path& assetsRoot);

// A library worth taking: a load file of more than 1024 bytes.
bool isUsableLibrary(DiskKit::ByteView data);
// Libs/<name> of a volume, or Libs/<name>.Z unpacked.
std::optional<DiskKit::Bytes> readLibrary(const std::string& name, DiskKit::AmigaVolumeOperations& volume);
// The usable copy of the ADF that stands last in version order, with that ADF's file name.
std::optional<std::pair<DiskKit::Bytes, std::string>>
findLibraryInADFs(const std::string& name, const std::filesystem::path& adfFolder);

} // namespace BuildKit::NativeBuildCore
