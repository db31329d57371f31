/*
 * Turns the values of a pane (levels, entries, volume status, transfer progress, source) into
 * texts, symbol names and small yes-or-no answers. The functions keep no state and work from their
 * arguments. Names come in as std::string and become QStrings where they are joined or compared
 * beyond ASCII. The icon lookups build on each other: hasInfoFile() takes the name from
 * iconFileName() and lets findInfoEntry() search for it.
 */
#include "Orvane/views/browser/PaneTexts.hpp"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <variant>

#include "Orvane/core/browser/AmigaProtectionBits.hpp"
#include "Orvane/core/browser/OpenSource.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

namespace {

QString sizeText(int64_t bytes) {
    return QString::fromStdString(DiskKit::byteCountText(bytes));
}

// The length is tested first because the subtraction is unsigned: a text shorter than the tail
// would wrap round to a huge position, and compare() would throw. The comparison is exact, so
// callers pass a lowercased text when case doesn't matter.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isHostFolder(const NavLevel& level) {
    return level.source &&
           std::holds_alternative<BrowserSourceDescriptor::HostFolder>(level.source->descriptor().source);
}

} // namespace

// Two levels, partition "DH0" at Work/Tools and an archive labelled "x.lha" at its root, give
// "DH0:" (level 0, depth 0), "Work" (0, 1), "Tools" (0, 2) and "x.lha" (1, 0).
std::vector<Crumb> breadcrumbCrumbs(const std::vector<NavLevel>& levels,
                                    const std::optional<BrowserVolumeStatus>& volumeStatus) {
    std::vector<Crumb> crumbs;
    for (size_t index = 0; index < levels.size(); ++index) {
        const NavLevel& level = levels[index];
        QString label;
        // The order of the cases decides the label. An archive's label wins over everything else.
        // The volume status is used on the last level alone, and an empty volume name falls
        // through to the partition. A level with none of these is shown as ":".
        if (level.archiveLabel)
            label = QString::fromStdString(*level.archiveLabel);
        else if (index + 1 == levels.size() && volumeStatus && volumeStatus->volumeName &&
                 !volumeStatus->volumeName->empty())
            label = QString::fromStdString(*volumeStatus->volumeName) + ":";
        else if (level.partitionID && isHostFolder(level))
            label = QString::fromStdString(*level.partitionID); // a path of this computer: no device colon
        else if (level.partitionID)
            label = QString::fromStdString(*level.partitionID) + ":";
        else
            label = ":";
        crumbs.push_back({label, index, 0, true});
        // Depth counts the drawers kept from the path, so it starts at 1 here (0 is the root
        // above) and the drawer's name is at depth - 1.
        for (size_t depth = 1; depth <= level.path.size(); ++depth)
            crumbs.push_back({QString::fromStdString(level.path[depth - 1]), index, depth, false});
    }
    return crumbs;
}

QString statusCountsText(size_t entries, size_t selected) {
    const QString count = entries == 1 ? uiText("1 item") : uiText("%1 items").arg(entries);
    if (selected == 0)
        return count;
    return uiText("%1, %2 selected").arg(count).arg(selected);
}

std::optional<QString> statusSpaceText(const std::optional<BrowserVolumeStatus>& status) {
    if (!status || !status->freeBytes || !status->totalBytes)
        return std::nullopt;
    // Both figures go into one arg() call, which fills the markers in a single pass.
    return uiText("%1 free of %2").arg(sizeText(*status->freeBytes), sizeText(*status->totalBytes));
}

double transferBarFraction(const TransferProgress& progress) {
    // Also keeps the division below from dividing by zero. The clamp then holds the bar at full
    // when more bytes are done than announced: 120 of 100 gives 1.0.
    if (progress.bytesTotal < 1)
        return 0;
    return std::clamp(double(progress.bytesDone) / double(progress.bytesTotal), 0.0, 1.0);
}

QString transferBarCaption(const TransferProgress& progress) {
    // Joined with + instead of arg(), so a "%1" in a file name stays as it is.
    return QString::number(progress.filesDone) + "/" + QString::number(progress.filesTotal) + " \u2014 " +
           QString::fromStdString(progress.currentName);
}

QString deleteConfirmationTitle(const std::vector<std::string>& names) {
    if (names.size() == 1)
        return uiText("Delete \u201c%1\u201d? This cannot be undone.")
            .arg(QString::fromStdString(names.front()));
    return uiText("Delete %1 items? This cannot be undone.").arg(names.size());
}

// The extension is added to the whole name: "Prefs.info" alone gives "Prefs.info.lha". An empty
// list gets "Archive.lha" as several entries do.
QString packProposedName(const std::vector<BrowserEntry>& entries) {
    const QString base =
        entries.size() == 1 ? QString::fromStdString(entries.front().name) : uiText("Archive");
    return base + ".lha";
}

QString packResultText(size_t count, const std::string& fileName, int64_t bytes) {
    const QString name = QString::fromStdString(fileName);
    if (count == 1)
        return uiText("Packed 1 item into %1 (%2).").arg(name, sizeText(bytes));
    // One arg() call with three texts, not three calls in a row: with separate calls a file named
    // "a%3.lha" would have its own "%3" replaced by the size.
    return uiText("Packed %1 items into %2 (%3).").arg(QString::number(count), name, sizeText(bytes));
}

QString enableWritingTitle(const std::optional<BrowserSourceDescriptor>& descriptor) {
    const QString name = descriptor ? QString::fromStdString(descriptor->displayName()) : uiText("device");
    return uiText("Enable writing to %1? Mistakes can destroy the disk's contents. The system will ask for "
                  "authorization again.")
        .arg(name);
}

std::string sourceSymbolName(const std::optional<BrowserSourceDescriptor>& descriptor) {
    if (!descriptor)
        return "plus.circle";
    using D = BrowserSourceDescriptor;
    // The last branch takes whatever kind isn't named above it, so a kind added to the variant
    // gets "archivebox" without any error until it has a branch here.
    return std::visit(
        [](const auto& source) -> std::string {
            using T = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<T, D::Image>)
                return "externaldrive";
            else if constexpr (std::is_same_v<T, D::Adf>)
                return "opticaldiscdrive";
            else if constexpr (std::is_same_v<T, D::PhysicalDevice>)
                return "sdcard";
            else if constexpr (std::is_same_v<T, D::HostFolder>)
                return "folder";
            else
                return "archivebox";
        },
        descriptor->source);
}

std::string lowercased(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

// The test uses a lowercased copy but the name itself is returned, so "Disk.INFO" stays
// "Disk.INFO" while "Tool" becomes "Tool.info".
std::string iconFileName(const std::string& name) {
    return endsWith(lowercased(name), ".info") ? name : name + ".info";
}

namespace {

// Names compared as the Amiga compares them, the letter case aside; plain ASCII names (nearly all)
// without making a QString of each.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    // Equal length comes first, since std::equal reads as many characters from `b` as `a` has. The
    // casts are needed because std::tolower is undefined for negative char values, which bytes
    // above 127 can be.
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
        }))
        return true;
    // For two ASCII names the comparison above was final. Other names go on to the Unicode
    // comparison, as an accented capital and its small letter differ in their UTF-8 bytes.
    if (DiskKit::isPlainASCII(a) && DiskKit::isPlainASCII(b))
        return false;
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// Returns the first match as a pointer into `entries`, so it is valid only while that vector lives
// and isn't changed; null when nothing matches.
const BrowserEntry* findInfoEntry(const std::vector<BrowserEntry>& entries, const std::string& infoName) {
    for (const BrowserEntry& entry : entries)
        if (sameNameIgnoringCase(entry.name, infoName))
            return &entry;
    return nullptr;
}

// For an entry that is an icon file itself, the name looked for is its own, so it counts as having
// one whenever it is in the listing.
bool hasInfoFile(const std::vector<BrowserEntry>& entries, const BrowserEntry& entry) {
    return findInfoEntry(entries, iconFileName(entry.name)) != nullptr;
}

bool isArchiveName(const std::string& name) {
    const std::string lower = lowercased(name);
    return endsWith(lower, ".lha") || endsWith(lower, ".lzh");
}

// Goes by the last extension in any case, without opening the file: "Work.ADF" is an ADF, and a
// file with another extension or none is taken for a disk image.
BrowserSourceDescriptor pendingFileDescriptor(const std::filesystem::path& file) {
    const std::string extension = lowercased(file.extension().string());
    if (extension == ".adf")
        return {BrowserSourceDescriptor::Adf{file}};
    if (extension == ".lha" || extension == ".lzh") {
        const std::string key = "host:" + BuildActivityState::standardizedPath(file);
        return {BrowserSourceDescriptor::LhaArchive{file, key, file.filename().string(), false}};
    }
    return {BrowserSourceDescriptor::Image{file}};
}

QString entrySizeText(const BrowserEntry& entry) {
    return entry.isDirectory ? QStringLiteral("\u2014") : sizeText(entry.size);
}

QString entryProtectionText(const BrowserEntry& entry) {
    if (!entry.protection)
        return QStringLiteral("\u2014");
    return QString::fromStdString(AmigaProtectionBits{*entry.protection}.displayString());
}

QString entryDateText(const BrowserEntry& entry) {
    return dateText(entry.modified);
}

QString dateText(const std::optional<DiskKit::AmigaTimePoint>& date) {
    if (!date)
        return QStringLiteral("\u2014");
    // The count since the time point's own epoch is handed to Qt as milliseconds since 1970 UTC,
    // so the two epochs must agree. Qt then shows it in local time, in the short format of the
    // default locale.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(millis), QLocale::ShortFormat);
}

} // namespace Orvane
