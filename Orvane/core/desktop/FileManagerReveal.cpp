/*
 * Asks the file manager over D-Bus to show an item and falls back in steps when that fails. Both
 * public reveal calls go through `show`; a missing bus or an error reply leads to `open`, and a
 * failed opener leads to `tellUnavailable`. The steps are chained by callbacks, not by waiting, so
 * each callback checks a QPointer in case this object has gone meanwhile.
 */
#include "Orvane/core/desktop/FileManagerReveal.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <iostream>
#include <thread>

#include "buildkit/model/Localization.hpp"

extern char** environ;

namespace Orvane {

namespace fs = std::filesystem;

// A file manager that takes longer than this is treated as absent and the folder opened.
constexpr int answerWaitMs = 5000;

FileManagerReveal::FileManagerReveal(QDBusConnection bus, OpenFolder openFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

// The fallback can only open a folder, not select in it: for "/roms/a.bin" it opens "/roms".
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
    // No reply within `answerWaitMs` also finishes the watcher with an error, so a hanging file
    // manager takes the same path as a missing one.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, answerWaitMs), this);
    QPointer<FileManagerReveal> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, fallback] {
        watcher->deleteLater();
        if (self && watcher->isError())
            self->open(fallback);
    });
}

void FileManagerReveal::open(const fs::path& folder) {
    QPointer<FileManagerReveal> self(this);
    openFolder_(folder, [self, folder](bool opened) {
        if (!opened && self)
            self->tellUnavailable(folder);
    });
}

void FileManagerReveal::tellUnavailable(const fs::path& folder) {
    if (unavailable_)
        unavailable_(folder);
    else
        std::cerr << "Orvane: " << unavailableText(folder) << "\n";
}

std::string FileManagerReveal::unavailableText(const fs::path& folder) {
    return BuildKit::localized("This computer has no file manager that could show the folder: xdg-open "
                               "(from xdg-utils) did not start or could not open it. The folder is %@",
                               {folder.string()});
}

// Starts the opener without a shell, so spaces or quotes in the folder's name need no escaping and
// it arrives as one argument.
void FileManagerReveal::openWithDesktop(const fs::path& folder, Opened opened) {
    std::string program = "xdg-open";
    std::string argument = folder.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives the child an empty standard input, so it cannot read from the terminal the application
    // was started in.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        opened(false);
        return;
    }
    // The opener may run as long as the file manager it starts: it is waited for on a thread of
    // its own and left running when the program quits.
    std::thread([pid, opened = std::move(opened)] {
        int status = 0;
        pid_t ended = 0;
        // Waiting also reaps the child, which would otherwise stay a zombie; a signal that
        // interrupts the wait just restarts it.
        while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // An opener killed by a signal counts as failed, as does any exit status but 0.
        const bool ok = ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Queued to the application object's thread, because `opened` must not run on this waiting
        // thread.
        QMetaObject::invokeMethod(
            qApp, [opened, ok] { opened(ok); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace Orvane
