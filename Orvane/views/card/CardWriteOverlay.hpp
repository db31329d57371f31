#pragma once

#include <QWidget>

namespace Orvane {

class CardWriteProgress;
class StatusBanner;

// The strip of a card write started on its own ("Write to Card"): its progress and Cancel. It
// shows nothing while no write runs, or while the window suppresses it (during a build, whose own
// strip shows the write as its second step).
class CardWriteOverlay : public QWidget {
    Q_OBJECT
public:
    explicit CardWriteOverlay(CardWriteProgress& progress, QWidget* parent = nullptr);

    StatusBanner* banner() const { return banner_; }
    void setSuppressed(bool suppressed);

private:
    void refresh();

    CardWriteProgress& progress_;
    StatusBanner* banner_;
    bool suppressed_ = false;
};

} // namespace Orvane
