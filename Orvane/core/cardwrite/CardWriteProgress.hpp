#pragma once

#include <QObject>

#include <functional>
#include <string>

namespace Orvane {

// What the card-write banner shows while an image goes onto a card, and how the user stops it.
// One lives as long as the main view model; the card write drives it. Main thread only. changed()
// follows every real change of the first five fields; a write of the value a field holds signals
// nothing, and the cancel callback is not observed.
class CardWriteProgress : public QObject {
    Q_OBJECT
public:
    explicit CardWriteProgress(QObject* parent = nullptr) : QObject(parent) {}

    // A card write (or its preparation) runs; the banner is shown.
    bool active() const { return active_; }
    // Determinate progress, 0 to 1.
    double fraction() const { return fraction_; }
    const std::string& label() const { return label_; }
    // No fraction is known yet (unmounting, opening, waiting for authorisation).
    bool indeterminate() const { return indeterminate_; }
    // The user asked to cancel and the write has not ended yet.
    bool cancelling() const { return cancelling_; }
    // What cancelling does; none while the write cannot be stopped.
    const std::function<void()>& onCancel() const { return onCancel_; }

    // Shows the banner, indeterminate, with this label; `onCancel` is what cancelling does.
    void begin(const std::string& label, std::function<void()> onCancel);
    // Progress: always determinate from here on; the fraction is taken when it moved by 0.01 or
    // more, or reached 1; the label when it differs.
    void update(double fraction, const std::string& label);
    // Once per write: relabels "Cancelling…" and calls the cancel callback. It stops nothing
    // itself and leaves the banner up until end().
    void cancel();
    // Back to idle: hidden, no label, fraction 0, callback dropped; `indeterminate` keeps its value.
    void end();

signals:
    void changed();

private:
    template <typename T> void assign(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    bool active_ = false;
    double fraction_ = 0;
    std::string label_;
    bool indeterminate_ = true;
    bool cancelling_ = false;
    std::function<void()> onCancel_;
};

} // namespace Orvane
