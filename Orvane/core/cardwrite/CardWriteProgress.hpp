#pragma once

#include <QObject>

#include <functional>
#include <string>

namespace Orvane {

// The observable state of a running card write, as the progress banners show it. The card writer
// fills it; the window reads it and asks it to cancel. Main thread only.
class CardWriteProgress : public QObject {
    Q_OBJECT
public:
    explicit CardWriteProgress(QObject* parent = nullptr) : QObject(parent) {}

    bool active() const { return active_; }
    double fraction() const { return fraction_; }
    // The writer's current message; may be empty.
    const std::string& label() const { return label_; }
    bool indeterminate() const { return indeterminate_; }
    bool cancelling() const { return cancelling_; }
    // Stops the write; none while the write cannot be stopped.
    const std::function<void()>& onCancel() const { return onCancel_; }

    void setActive(bool value);
    void setFraction(double value);
    void setLabel(const std::string& value);
    void setIndeterminate(bool value);
    void setCancelling(bool value);
    void setOnCancel(std::function<void()> handler);

    // Once per write: marks it cancelling, says so and calls the cancel handler; a second request
    // does nothing.
    void cancel();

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
    bool indeterminate_ = false;
    bool cancelling_ = false;
    std::function<void()> onCancel_;
};

} // namespace Orvane
