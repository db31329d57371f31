#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "fleetkit/fleet/Machine.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"

class QLabel;
class QMenu;

namespace FleetKit {

class ComputerSymbol;
class ElidedText;
class StatusLight;
class Surface;
class WBButton;
class WrappedText;

// One saved machine on the board: its title bar with the status light, name, host, latency and
// "unencrypted" for an agent reached in plain text, the agent's facts (and the whole of the last
// error while it is offline, over as many lines as it needs), and the buttons that open its
// screen, VNC and report windows, with "Use TLS…" once a plain machine's agent offers TLS. Its
// context menu offers the same and Edit and Remove.
class MachineTile : public QWidget {
    Q_OBJECT
public:
    MachineTile(const FleetContext& context, const Machine& machine, const MachineStatus& status,
                QWidget* parent = nullptr);

    const Machine& machine() const { return machine_; }
    void present(const Machine& machine, const MachineStatus& status);
    // The context menu as it opens now; the caller owns it.
    QMenu* makeContextMenu();

signals:
    void editRequested(const FleetKit::Machine& machine);
    // "Use TLS…": a plain machine whose agent now offers TLS, to be checked and moved.
    void moveToTlsRequested(const FleetKit::Machine& machine);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void open(const char* window);

    FleetContext context_;
    Machine machine_;
    Surface* titleBar_;
    StatusLight* light_;
    QLabel* name_;
    QLabel* host_;
    QLabel* latency_;
    QLabel* transport_;
    ComputerSymbol* symbol_;
    std::vector<ElidedText*> factValues_;
    WrappedText* error_;
    WBButton* screen_;
    WBButton* vnc_;
    WBButton* report_;
    WBButton* moveToTls_;
};

} // namespace FleetKit
