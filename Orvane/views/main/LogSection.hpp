#pragma once

#include <QDialog>
#include <QFrame>

#include <functional>
#include <string>

#include "Orvane/views/main/MainWindowServices.hpp"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Orvane {

class BuildLog;
class BuildScreenContext;
class SelectableLogView;

// The sheet listing the warning lines of the current build (at most the ones the log keeps, with a
// note when more were counted).
class BuildWarningsSheet : public QDialog {
    Q_OBJECT
public:
    BuildWarningsSheet(BuildLog& log, std::function<void(const std::string&)> copyText,
                       QWidget* parent = nullptr);

    QLabel* note() const { return note_; }
    QPlainTextEdit* warningsText() const { return text_; }
    QPushButton* copyAllButton() const { return copyAll_; }
    QPushButton* closeButton() const { return close_; }
    void refresh();

private:
    BuildLog& log_;
    QLabel* note_;
    QPlainTextEdit* text_;
    QPushButton* copyAll_;
    QPushButton* close_;
};

// The log card of the build screen: the live log, its warnings, copying and exporting it, the
// folder of earlier logs and whether the view follows new lines.
class LogSection : public QFrame {
    Q_OBJECT
public:
    LogSection(BuildScreenContext& context, MainWindowServices services, QWidget* parent = nullptr);

    SelectableLogView* logView() const { return view_; }
    QPushButton* warningsButton() const { return warnings_; }
    QPushButton* previousLogsButton() const { return previous_; }
    QPushButton* exportLogButton() const { return export_; }
    QCheckBox* followSwitch() const { return follow_; }
    BuildWarningsSheet* warningsSheet() const { return sheet_; }

    // What "Copy All" of the log puts on the clipboard: every kept line, joined by line feeds.
    QString copyAllText() const;
    void copyAll();
    void showWarnings();
    void refresh();

private:
    void exportLog();

    BuildScreenContext& context_;
    MainWindowServices services_;
    SelectableLogView* view_;
    QPushButton* warnings_;
    QPushButton* previous_;
    QPushButton* export_;
    QCheckBox* follow_;
    BuildWarningsSheet* sheet_ = nullptr;
};

} // namespace Orvane
