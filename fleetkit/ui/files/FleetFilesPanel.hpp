#pragma once

#include <QPoint>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "fleetkit/sessions/FilesModel.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/Watch.hpp"

class QLabel;
class QLineEdit;
class QMimeData;
class QVBoxLayout;

namespace FleetKit {

class ElidedText;
class WBButton;

// One entry of the files panel: its Workbench icon, its name and, for a file, its size and a
// button that saves it to this computer. A click on a drawer opens it; a file can be dragged out.
class FileRow : public QWidget {
    Q_OBJECT
public:
    FileRow(const FleetContext& context, std::shared_ptr<FilesModel> model, QWidget* parent = nullptr);
    // Shows `entry` of the listing of `dir`; asks the icon store again when the two change.
    void present(const AmigaDirEntry& entry, const std::string& dir,
                 const std::vector<AmigaDirEntry>& siblings);
    const AmigaDirEntry& entry() const { return entry_; }
    bool hasIcon() const;
    // The drag item of a file: its bytes come from the Amiga when the drop target asks.
    QMimeData* makeDragData() const;

signals:
    void opened();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void save();

    FleetContext context_;
    std::shared_ptr<FilesModel> model_;
    AmigaDirEntry entry_;
    std::string iconKey_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* size_;
    WBButton* save_;
    QPoint pressedAt_;
    bool pressed_ = false;
};

// The remote file browser beside the VNC screen: a path field with the parent and reload
// buttons, the current directory's entries and a status line. It starts at "SYS:" and lists as
// it comes on screen.
class FleetFilesPanel : public QWidget {
    Q_OBJECT
public:
    FleetFilesPanel(const FleetContext& context, const AmigaClient& client, QWidget* parent = nullptr);

    FilesModel& model() { return *model_; }
    QLineEdit* pathField() const { return path_; }
    std::vector<FileRow*> rows() const;
    FileRow* row(const std::string& name) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showEntries();

    FleetContext context_;
    std::shared_ptr<FilesModel> model_;
    QLineEdit* path_;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    std::map<std::string, FileRow*> rows_;
    ElidedText* status_;
    bool listed_ = false;
    Watches watches_;
};

} // namespace FleetKit
