#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/TransferEngine.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

// The texts and small decisions of the file manager's panes and window, apart from the widgets
// that show them so that they are checked without drawing anything.
namespace Orvane {

// One item of a pane's breadcrumb: the level it belongs to and how many drawers of that level's
// path it stands for (0: the level's root, drawn bold).
struct Crumb {
    QString label;
    size_t level = 0;
    size_t depth = 0;
    bool isBold = false;
    bool operator==(const Crumb&) const = default;
};
// The root of each level ("DH0:", an archive's name, the volume's name on the level shown, a host
// folder's path), then its drawers.
std::vector<Crumb> breadcrumbCrumbs(const std::vector<NavLevel>& levels,
                                    const std::optional<BrowserVolumeStatus>& volumeStatus);

// "12 items" or "12 items, 2 selected".
QString statusCountsText(size_t entries, size_t selected);
// "1.2 GB free of 4 GB"; none unless both figures are known.
std::optional<QString> statusSpaceText(const std::optional<BrowserVolumeStatus>& status);

// The transfer bar: bytes done of the total (0 while the total is unknown) and "3/10 — name".
double transferBarFraction(const TransferProgress& progress);
QString transferBarCaption(const TransferProgress& progress);

// "Delete “name”? This cannot be undone." or "Delete 2 items? This cannot be undone.".
QString deleteConfirmationTitle(const std::vector<std::string>& names);

// The archive name proposed for packing: the one entry's name, else "Archive"; with ".lha".
QString packProposedName(const std::vector<BrowserEntry>& entries);
// "Packed 1 item into X.lha (12 KB)." or "Packed 3 items into ...".
QString packResultText(size_t count, const std::string& fileName, int64_t bytes);

// The question before a disk opened read-only is opened for writing.
QString enableWritingTitle(const std::optional<BrowserSourceDescriptor>& descriptor);

// The symbol of a kind of source ("externaldrive", "sdcard"...); "plus.circle" for none.
std::string sourceSymbolName(const std::optional<BrowserSourceDescriptor>& descriptor);

// The text in lower case (all of Unicode, not only ASCII).
std::string lowercased(const std::string& text);
// The icon file of an entry: the name itself when it is one (".info" in any case), else the name
// with ".info".
std::string iconFileName(const std::string& name);
// Whether the listing holds the entry's icon file, the case of the letters aside.
bool hasInfoFile(const std::vector<BrowserEntry>& entries, const BrowserEntry& entry);
// The listed entry whose name is the icon file's, the case aside.
const BrowserEntry* findInfoEntry(const std::vector<BrowserEntry>& entries, const std::string& infoName);
// ".lha" or ".lzh", any case.
bool isArchiveName(const std::string& name);

// What a file handed to the file manager by the rest of the application opens as: an ADF, an LHA
// archive ("host:" key of its path) or a disk image.
BrowserSourceDescriptor pendingFileDescriptor(const std::filesystem::path& file);

// The texts of one entry in the table: size ("—" for a drawer), protection, date.
QString entrySizeText(const BrowserEntry& entry);
QString entryProtectionText(const BrowserEntry& entry);
QString entryDateText(const BrowserEntry& entry);
// A date as the table shows it; "—" for none.
QString dateText(const std::optional<DiskKit::AmigaTimePoint>& date);

} // namespace Orvane
