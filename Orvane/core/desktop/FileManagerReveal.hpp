#pragma once

#include <QDBusConnection>
#include <QObject>

#include <filesystem>
#include <functional>

#include "Orvane/core/desktop/Reveal.hpp"

namespace Orvane {

// Shows files in the desktop's file manager through the freedesktop FileManager1 interface on
// the session bus, which selects the file in its folder. Where no file manager answers there
// (no bus, no such service, an error), the folder is opened instead; where that cannot start
// either, the unavailable handler is told, so the window can say where the folder is. Never waits
// for the file manager. Main thread only.
class FileManagerReveal : public QObject, public Reveal {
    Q_OBJECT
public:
    // Opens a folder; false when nothing could be started to show it.
    using OpenFolder = std::function<bool(const std::filesystem::path& folder)>;
    using Unavailable = std::function<void(const std::filesystem::path& folder)>;

    explicit FileManagerReveal(QDBusConnection bus = QDBusConnection::sessionBus(),
                               OpenFolder openFolder = openWithDesktop, QObject* parent = nullptr);

    void revealFile(const std::filesystem::path& file) override;
    void revealFolder(const std::filesystem::path& folder) override;

    // Told of every folder that could not be shown; without one, a line goes to standard error.
    void setUnavailableHandler(Unavailable handler) { unavailable_ = std::move(handler); }
    // What the window says then.
    static std::string unavailableText(const std::filesystem::path& folder);

    // Opens a folder with the desktop's own opener (xdg-open), not waiting for it; false when the
    // opener did not start.
    static bool openWithDesktop(const std::filesystem::path& folder);

private:
    void open(const std::filesystem::path& folder);

    void show(const char* method, const std::filesystem::path& item, const std::filesystem::path& fallback);

    QDBusConnection bus_;
    OpenFolder openFolder_;
    Unavailable unavailable_;
};

} // namespace Orvane
