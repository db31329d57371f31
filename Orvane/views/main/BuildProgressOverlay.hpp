#pragma once

#include <QWidget>

namespace Orvane {

class CardWriteProgress;
class MainViewModel;
class StatusBanner;

// The strip under the top bar while a build runs (its progress and Cancel), and, when the image
// then goes to a card, the write as the second step. Hidden while no build runs.
class BuildProgressOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BuildProgressOverlay(MainViewModel& vm, QWidget* parent = nullptr);

    StatusBanner* banner() const { return banner_; }

private:
    void refresh();

    MainViewModel& vm_;
    StatusBanner* banner_;
};

} // namespace Orvane
