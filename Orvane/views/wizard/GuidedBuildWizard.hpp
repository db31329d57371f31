#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "Orvane/core/wizard/GuidedStep.hpp"

class QLabel;
class QPushButton;
class QScrollArea;

namespace Orvane {

class GuidedBuild;
class FlowRowLayout;

// The guided build's sheet, window-modal over the main window: the header with "Step n of m" and
// the strip of step chips, the current page in a scrolling area, and Cancel, Back and Next (Build
// on the review) with the prompt of what is missing. Return is Next or Build, Escape Cancel.
// Every choice is made on the shared view model at once; closing undoes nothing.
class GuidedBuildWizard : public QDialog {
    Q_OBJECT
public:
    GuidedBuildWizard(GuidedBuild& guided, QWidget* parent = nullptr);

    GuidedBuild& guided() const { return guided_; }
    // The page on screen and its step.
    QWidget* currentPage() const;
    std::optional<GuidedStep> shownStep() const { return shownStep_; }
    QWidget* stepStrip() const { return strip_; }
    QScrollArea* stepArea() const { return scroll_; }

    // Puts the sheet over `window`, within the screen's available area.
    void placeOver(QWidget* window);

private:
    void refresh();
    void showCurrentPage();
    void rebuildChips();

    GuidedBuild& guided_;
    QLabel* caption_;
    QWidget* strip_;
    FlowRowLayout* stripLayout_;
    std::vector<QPushButton*> chips_;
    std::vector<GuidedStep> chipSteps_;
    QScrollArea* scroll_;
    QPushButton* cancel_;
    QWidget* prompt_;
    QLabel* promptText_;
    QPushButton* back_;
    QPushButton* next_;
    QPushButton* build_;
    std::optional<GuidedStep> shownStep_;
};

} // namespace Orvane
