#include "Orvane/core/desktop/OpenedURLHandler.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "Orvane/core/desktop/Reveal.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace fs = std::filesystem;

namespace Orvane {

OpenedURLHandler::OpenedURLHandler(Reveal& reveal, bool commandLineMode, QObject* parent)
    : QObject(parent), reveal_(reveal), commandLineMode_(commandLineMode) {}

// Unpacking that is still running finishes first; its reveal then finds no handler.
OpenedURLHandler::~OpenedURLHandler() = default;

void OpenedURLHandler::setDiskBrowserOpener(std::function<void()> opener) {
    diskBrowserOpener_ = std::move(opener);
    if (diskBrowserOpener_ && pendingFile_)
        diskBrowserOpener_();
}

void OpenedURLHandler::handleOpenedURLs(const QList<QUrl>& urls) {
    if (commandLineMode_)
        return;
    for (const auto& url : urls) {
        if (url.scheme() == "orvane")
            openSchemeURL(url);
        else if (url.isLocalFile())
            openIncomingFile(url.toLocalFile().toStdString());
    }
}

bool OpenedURLHandler::isAcceptableFile(const fs::path& file) {
    std::error_code error;
    return file.is_absolute() && fs::is_regular_file(fs::status(file, error));
}

bool OpenedURLHandler::isArchive(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".lha" || extension == ".lzh" || extension == ".adf";
}

std::optional<fs::path> OpenedURLHandler::schemeFile(const QUrl& url) {
    if (url.scheme() != "orvane" || !url.hasQuery())
        return std::nullopt;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name != "path")
            continue;
        const fs::path file = value.toStdString();
        if (value.isEmpty() || !isAcceptableFile(file))
            return std::nullopt;
        return file;
    }
    return std::nullopt;
}

std::string OpenedURLHandler::unopenedLinkText(const QUrl& url) {
    if (schemeFile(url))
        return {};
    std::optional<QString> named;
    if (url.hasQuery())
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            if (name == "path") {
                named = value;
                break;
            }
    if (!named || named->isEmpty())
        return "The link " + DiskKit::shownLine(url.toDisplayString().toStdString()) +
               " names no file to open.";
    const fs::path file = named->toStdString();
    // Any web page can send a link: what it names is shown escaped, one line.
    const std::string opening = "The link asks to open " + DiskKit::shownLine(file.string()) + ", ";
    if (!file.is_absolute())
        return opening + "which is not a full path: nothing was opened.";
    std::error_code error;
    const auto status = fs::status(file, error);
    if (!fs::exists(status))
        return opening + "which does not exist on this computer: nothing was opened.";
    return opening + "which is not a file: nothing was opened.";
}

void OpenedURLHandler::openSchemeURL(const QUrl& url) {
    const auto file = schemeFile(url);
    if (!file) {
        if (reportUnopenedLink_)
            reportUnopenedLink_(unopenedLinkText(url));
        return;
    }
    if (!isArchive(*file)) {
        openIncomingFile(*file);
        return;
    }
    // Any web page can send such a link: unpack only what the user agrees to.
    if (!confirmExtract_)
        return;
    QPointer<OpenedURLHandler> self(this);
    confirmExtract_(*file, [self, file = *file](bool agreed) {
        if (self && agreed && isAcceptableFile(file))
            self->extractInBackground(file);
    });
}

bool OpenedURLHandler::isBuildProfile(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".json")
        return true;
    // Whatever its name, a file that starts as a JSON object is no disk image or archive.
    std::ifstream in(file, std::ios::binary);
    char c = 0;
    while (in.get(c))
        if (!std::isspace(static_cast<unsigned char>(c)))
            return c == '{';
    return false;
}

void OpenedURLHandler::openIncomingFile(const fs::path& file) {
    if (!isAcceptableFile(file))
        return;
    if (isArchive(file)) {
        extractInBackground(file);
        return;
    }
    // Opened as a disk, a profile's text would only make a garbled message of the file manager.
    if (isBuildProfile(file)) {
        pendingProfile_ = file;
        emit pendingProfileChanged();
        return;
    }
    pendingFile_ = file;
    emit pendingFileChanged();
    if (diskBrowserOpener_)
        diskBrowserOpener_();
}

void OpenedURLHandler::extractInBackground(const fs::path& file) {
    QPointer<OpenedURLHandler> self(this);
    workers_.emplace_back([self, file] {
        // The same outcome and report as a batch of one: an entry renamed or a file that could not
        // be unpacked is never passed over in silence (the failed unpack has removed its folder).
        const std::vector<fs::path> inputs{file};
        auto shown = AmigaExtractService::presentation(AmigaExtractService::extractAll(inputs), inputs);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, shown = std::move(shown)] {
                if (!self)
                    return;
                for (const auto& folder : shown.revealFolders)
                    self->reveal_.revealFile(folder);
                if (shown.showAlert && self->reportExtract_)
                    self->reportExtract_(shown);
            },
            Qt::QueuedConnection);
    });
}

} // namespace Orvane
