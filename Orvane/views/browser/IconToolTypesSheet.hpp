#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <optional>
#include <string>

#include "Orvane/core/browser/BrowserValues.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace Orvane {

class DiskBrowserPaneModel;

// Edits the tool types, default tool and stack size of the Workbench icon of an entry (or of a
// ".info" file itself) through the pane, which patches a copy and puts it back. The sheet stays
// open after a save; it ends only with "Close".
class IconToolTypesSheet : public QDialog {
public:
    IconToolTypesSheet(DiskBrowserPaneModel& pane, BrowserEntry entry, QWidget* parent = nullptr);

    const std::string& infoName() const { return infoName_; }
    bool loadFailed() const { return loadFailed_; }
    bool isDirty() const;
    bool canEdit() const;
    void save();

private:
    void load();
    void follow();

    QPointer<DiskBrowserPaneModel> pane_;
    BrowserEntry entry_;
    std::string infoName_;
    QString originalText_;
    QString originalDefaultTool_;
    QString originalStack_;
    bool loadFailed_ = false;
    bool saving_ = false;
    std::optional<QString> status_;
    bool statusIsSuccess_ = false;

    QLabel* picture_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* failure_;
    QWidget* editor_;
    QLineEdit* defaultTool_;
    QLineEdit* stack_;
    QPlainTextEdit* toolTypes_;
    QLabel* lockNote_;
    QLabel* statusLabel_;
    QPushButton* saveButton_;
};

} // namespace Orvane
