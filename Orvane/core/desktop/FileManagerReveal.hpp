#pragma once

#include <QDBusConnection>
#include <QObject>

#include <filesystem>
#include <functional>

#include "Orvane/core/desktop/Reveal.hpp"

namespace Orvane {

// Shows files in the desktop's file manager through the freedesktop FileManager1 interface on
// the session bus, which selects the file in its folder. Where no file manager answers there
// (no bus, no such service, an error), the folder is opened instead. Never waits for the file
// manager. Main thread only.
class FileManagerReveal : public QObject, public Reveal {
    Q_OBJECT
public:
    using OpenFolder = std::function<void(const std::filesystem::path& folder)>;

    explicit FileManagerReveal(QDBusConnection bus = QDBusConnection::sessionBus(),
                               OpenFolder openFolder = openWithDesktop, QObject* parent = nullptr);

    void revealFile(const std::filesystem::path& file) override;
    void revealFolder(const std::filesystem::path& folder) override;

    // Opens a folder with the desktop's own opener (xdg-open), not waiting for it.
    static void openWithDesktop(const std::filesystem::path& folder);

private:
    void show(const char* method, const std::filesystem::path& item, const std::filesystem::path& fallback);

    QDBusConnection bus_;
    OpenFolder openFolder_;
};

} // namespace Orvane
