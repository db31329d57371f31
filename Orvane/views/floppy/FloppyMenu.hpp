#pragma once

#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;

namespace Orvane {

class FileDialogs;
class FloppyController;
class UserDefaults;

// The file manager's toolbar menu of floppy operations: read a floppy into an ADF, write an ADF to
// a floppy, raw flux to and from SCP images, and the choice of the controller, which is the setting
// "emu68.floppy.deviceKind" the Floppy settings pane shows too. Operations are offered only while
// none runs. After a floppy was read into an ADF, `onADFRead` gets its path (on the main thread).
class FloppyMenu : public QToolButton {
public:
    FloppyMenu(FloppyController& floppy, std::function<void(const std::filesystem::path&)> onADFRead,
               UserDefaults& defaults, std::shared_ptr<FileDialogs> dialogs, QWidget* parent = nullptr);

    QAction* readADFAction() const { return readADF_; }
    QAction* writeADFAction() const { return writeADF_; }
    QAction* readSCPAction() const { return readSCP_; }
    QAction* writeSCPAction() const { return writeSCP_; }
    // One checkable action per controller kind, in the order Auto-detect, Greaseweazle, DrawBridge.
    QList<QAction*> deviceActions() const;

private:
    void followSettings();
    void followController();

    FloppyController& floppy_;
    UserDefaults& defaults_;
    std::shared_ptr<FileDialogs> dialogs_;
    QAction* readADF_;
    QAction* writeADF_;
    QAction* readSCP_;
    QAction* writeSCP_;
    QActionGroup* devices_;
};

} // namespace Orvane
