#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Orvane {

class FloppyController;

// The progress and status of the window's floppy operation, with "Cancel" while one runs. Shown
// while an operation runs or its status line is set.
class FloppyProgressBar : public QWidget {
public:
    explicit FloppyProgressBar(FloppyController& floppy, QWidget* parent = nullptr);

private:
    void follow();

    FloppyController& floppy_;
    QProgressBar* bar_;
    QLabel* status_;
    QPushButton* cancel_;
};

} // namespace Orvane
