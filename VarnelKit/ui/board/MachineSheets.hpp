#pragma once

#include <QDialog>

#include <optional>

#include "VarnelKit/fleet/Machine.hpp"
#include "VarnelKit/ui/qt/FleetContext.hpp"

class QLineEdit;

namespace VarnelKit {

class WBButton;

// The sheet that adds a machine by hand or edits a saved one: name, host, port and the agent's
// token (masked). Saving is possible once a host is typed. A machine whose agent key is pinned
// offers "Forget Certificate", for an agent whose key was replaced on purpose.
class MachineSheet : public QDialog {
    Q_OBJECT
public:
    MachineSheet(const FleetContext& context, const std::optional<Machine>& existing,
                 QWidget* parent = nullptr);

    QLineEdit* field(const char* name) const;
    WBButton* saveButton() const { return save_; }
    // Present while the machine's agent key is pinned.
    WBButton* forgetButton() const { return forget_; }

private:
    void save();

    FleetContext context_;
    std::optional<Machine> existing_;
    QLineEdit* name_;
    QLineEdit* host_;
    QLineEdit* port_;
    QLineEdit* token_;
    WBButton* save_;
    WBButton* forget_ = nullptr;
};

// The sheet that sweeps the local network for agents, with the token they use.
class ScanSheet : public QDialog {
    Q_OBJECT
public:
    ScanSheet(const FleetContext& context, QWidget* parent = nullptr);
    QLineEdit* tokenField() const { return token_; }

private:
    FleetContext context_;
    QLineEdit* token_;
};

} // namespace VarnelKit
