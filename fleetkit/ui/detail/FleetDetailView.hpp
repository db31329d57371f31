#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "fleetkit/sessions/ShellSession.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/Watch.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QVBoxLayout;

namespace FleetKit {

class StatusLight;
class Surface;
class WBButton;

// The report and shell window of one machine: the agent's facts as it last reported them, an
// AmigaDOS shell whose commands the agent runs, the "Unfreeze IMP" ARexx action and a refresh of
// the fleet's status. Failures become transcript entries with return code -1, never alerts.
class FleetDetailView : public QWidget {
    Q_OBJECT
public:
    FleetDetailView(const FleetContext& context, const Uuid& machineID, QWidget* parent = nullptr);

    ShellSession& shell() { return *shell_; }
    QLineEdit* commandField() const { return command_; }
    QPlainTextEdit* transcriptView() const { return transcript_; }
    QSplitter* splitter() const { return splitter_; }
    // The report's rows as shown: key and value.
    std::vector<std::pair<QString, QString>> reportShown() const;

private:
    void showMachine();
    void showRunning(bool running);
    void showTranscript();
    void runCommand();

    FleetContext context_;
    Uuid machineID_;
    std::shared_ptr<ShellSession> shell_;
    Surface* header_;
    StatusLight* light_;
    QLabel* machineLine_;
    WBButton* unfreeze_;
    QSplitter* splitter_;
    QWidget* report_;
    QVBoxLayout* reportRows_;
    QLabel* lastSeen_;
    std::vector<std::pair<std::string, std::string>> rowsShown_;
    QPlainTextEdit* transcript_;
    size_t entriesShown_ = 0;
    QLabel* prompt_;
    QLineEdit* command_;
    Watches watches_;
};

} // namespace FleetKit
