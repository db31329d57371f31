#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Orvane/core/desktop/AmigaExtractService.hpp"

namespace Orvane {

class Reveal;

// Files and "orvane:" links handed to the windowed application. Amiga archives and floppy
// images are unpacked beside themselves and their folder revealed; what failed or was written
// under another name is reported. A build profile waits for the main window, which loads it as
// its Load Profile action does. Other files wait for the file manager window. Main thread only;
// unpacking runs on worker threads.
class OpenedURLHandler : public QObject {
    Q_OBJECT
public:
    // Asks the user whether to unpack `file`, which a link named; `answer` is called with the
    // choice. A question never answered unpacks nothing.
    using ConfirmExtract =
        std::function<void(const std::filesystem::path& file, std::function<void(bool)> answer)>;

    // Shows the user the outcome of an unpack that failed or renamed entries.
    using ReportExtract = std::function<void(const AmigaExtractService::Presentation& shown)>;
    // Tells the user that a link named a file that cannot be opened, in a sentence that says why.
    using ReportUnopenedLink = std::function<void(const std::string& message)>;

    OpenedURLHandler(Reveal& reveal, bool commandLineMode, QObject* parent = nullptr);
    ~OpenedURLHandler() override;

    void setConfirmExtract(ConfirmExtract confirm) { confirmExtract_ = std::move(confirm); }
    void setReportExtract(ReportExtract report) { reportExtract_ = std::move(report); }
    void setReportUnopenedLink(ReportUnopenedLink report) { reportUnopenedLink_ = std::move(report); }
    // Opens (or raises) the file manager window; empty until the main window has been shown.
    void setDiskBrowserOpener(std::function<void()> opener);

    void handleOpenedURLs(const QList<QUrl>& urls);
    void openSchemeURL(const QUrl& url);
    void openIncomingFile(const std::filesystem::path& file);

    // The file an "orvane:" link names: its first "path" query item, accepted only as an absolute
    // path to an existing regular file.
    static std::optional<std::filesystem::path> schemeFile(const QUrl& url);
    // Why an "orvane:" link opens nothing, for the user: it names no file, or one that is not a
    // full path, does not exist or is no regular file. Empty for a link that opens its file.
    static std::string unopenedLinkText(const QUrl& url);

    // The file the file manager window is to open next; the window clears it.
    const std::optional<std::filesystem::path>& pendingFile() const { return pendingFile_; }
    void clearPendingFile() { pendingFile_.reset(); }

    // The build profile the main window is to load next; whoever loads it clears it.
    const std::optional<std::filesystem::path>& pendingProfile() const { return pendingProfile_; }
    void clearPendingProfile() { pendingProfile_.reset(); }

    // Whether a file is a build profile (a JSON object, as profiles are saved), not a disk or an
    // archive. A file that cannot be read is none.
    static bool isBuildProfile(const std::filesystem::path& file);

signals:
    void pendingFileChanged();
    void pendingProfileChanged();

private:
    static bool isAcceptableFile(const std::filesystem::path& file);
    static bool isArchive(const std::filesystem::path& file);
    void extractInBackground(const std::filesystem::path& file);

    Reveal& reveal_;
    bool commandLineMode_;
    ConfirmExtract confirmExtract_;
    ReportExtract reportExtract_;
    ReportUnopenedLink reportUnopenedLink_;
    std::function<void()> diskBrowserOpener_;
    std::optional<std::filesystem::path> pendingFile_;
    std::optional<std::filesystem::path> pendingProfile_;
    std::vector<std::jthread> workers_;
};

} // namespace Orvane
