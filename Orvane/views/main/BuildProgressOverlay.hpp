#pragma once

#include <QWidget>

namespace Orvane {

class BuildProgressStrip;
class MainViewModel;
class StatusBanner;

// The strip under the top bar while a build runs (its progress and Cancel), and, when the image
// then goes to a card, the write as the second step; after the build, how it ended, until that is
// dismissed. Hidden before the first build.
class BuildProgressOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BuildProgressOverlay(MainViewModel& vm, QWidget* parent = nullptr);

    StatusBanner* banner() const { return banner_; }

private:
    void refresh();

    BuildProgressStrip* strip_;
    StatusBanner* banner_;
};

} // namespace Orvane
