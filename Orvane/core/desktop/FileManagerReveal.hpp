#pragma once

#include <QDBusConnection>
#include <QObject>

#include <filesystem>
#include <functional>

#include "Orvane/core/desktop/Reveal.hpp"

namespace Orvane {

// Shows files in the desktop's file manager through the freedesktop FileManager1 interface on
// the session bus, which selects the file in its folder. Where no file manager answers there
// (no bus, no such service, an error), the folder is opened instead; where that fails too (the
// opener does not start, or it ends in failure), the unavailable handler is told, so the window
// can say where the folder is. Never waits for the file manager. Main thread only.
class FileManagerReveal : public QObject, public Reveal {
    Q_OBJECT
public:
    // Told on the main thread, once, whether the folder was opened.
    using Opened = std::function<void(bool opened)>;
    // Opens a folder, then tells `opened`.
    using OpenFolder = std::function<void(const std::filesystem::path& folder, Opened opened)>;
    using Unavailable = std::function<void(const std::filesystem::path& folder)>;

    explicit FileManagerReveal(QDBusConnection bus = QDBusConnection::sessionBus(),
                               OpenFolder openFolder = openWithDesktop, QObject* parent = nullptr);

    void revealFile(const std::filesystem::path& file) override;
    void revealFolder(const std::filesystem::path& folder) override;

    // Told of every folder that could not be shown; without one, a line goes to standard error.
    void setUnavailableHandler(Unavailable handler) { unavailable_ = std::move(handler); }
    // What the window says then.
    static std::string unavailableText(const std::filesystem::path& folder);

    // Opens a folder with the desktop's own opener (xdg-open), not waiting for it: `opened` hears
    // false at once when it cannot start, and later, on the main thread, whether it ended well
    // (xdg-open that finds nothing to open a folder with ends in failure, saying so only on its
    // standard error).
    static void openWithDesktop(const std::filesystem::path& folder, Opened opened);

private:
    void open(const std::filesystem::path& folder);
    void tellUnavailable(const std::filesystem::path& folder);

    void show(const char* method, const std::filesystem::path& item, const std::filesystem::path& fallback);

    QDBusConnection bus_;
    OpenFolder openFolder_;
    Unavailable unavailable_;
};

} // namespace Orvane
