#include "Orvane/core/desktop/FileManagerReveal.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include <iostream>

#include "VivovUveziRev/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;

// A file manager that takes longer than this is treated as absent and the folder opened.
constexpr int answerWaitMs = 5000;

FileManagerReveal::FileManagerReveal(QDBusConnection bus, OpenFolder openFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

void FileManagerReveal::revealFile(const fs::path& file) {
    show("ShowItems", file, file.parent_path());
}

void FileManagerReveal::revealFolder(const fs::path& folder) {
    show("ShowFolders", folder, folder);
}

void FileManagerReveal::show(const char* method, const fs::path& item, const fs::path& fallback) {
    if (!bus_.isConnected()) {
        open(fallback);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", method);
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(item.string()))
                            .toString(QUrl::FullyEncoded)}
         << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, answerWaitMs), this);
    QPointer<FileManagerReveal> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, fallback] {
        watcher->deleteLater();
        if (self && watcher->isError())
            self->open(fallback);
    });
}

void FileManagerReveal::open(const fs::path& folder) {
    if (openFolder_(folder))
        return;
    if (unavailable_)
        unavailable_(folder);
    else
        std::cerr << "Orvane: " << unavailableText(folder) << "\n";
}

std::string FileManagerReveal::unavailableText(const fs::path& folder) {
    return VivovUveziRev::localized("This computer has no file manager that could show the folder, and "
                                    "xdg-open (from xdg-utils) did not start. The folder is %@",
                                    {folder.string()});
}

bool FileManagerReveal::openWithDesktop(const fs::path& folder) {
    return QProcess::startDetached("xdg-open", {QString::fromStdString(folder.string())});
}

} // namespace Orvane
