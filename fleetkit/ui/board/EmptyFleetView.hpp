#pragma once

#include <QWidget>

namespace FleetKit {

class WBButton;

// The board of a fleet without machines: what the console is for, and the two ways to start.
class EmptyFleetView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyFleetView(QWidget* parent = nullptr);
    void setScanning(bool scanning);

signals:
    void scanRequested();
    void addRequested();

private:
    WBButton* scan_;
};

} // namespace FleetKit
