#pragma once

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "Orvane/views/main/MainWindowServices.hpp"

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;
class QHBoxLayout;

namespace Orvane {

class BuildScreenContext;
class SegmentedControl;

// The strip at the top of the build screen: the interface mode, the guided build, the screen's
// mode (bootable, blank, flash), the buttons that open the other windows, clearing the remembered
// paths, and under it the guided-build hint and the update and disk-helper banners.
class TopBar : public QWidget {
    Q_OBJECT
public:
    TopBar(BuildScreenContext& context, MainWindowServices services, QWidget* parent = nullptr);

    SegmentedControl* interfaceMode() const { return interfaceMode_; }
    SegmentedControl* screenMode() const { return screenMode_; }
    QPushButton* guidedBuildButton() const { return guidedBuild_; }
    QToolButton* windowButton(const std::string& scene) const;
    QToolButton* clearPathsButton() const { return clearPaths_; }
    QWidget* guidedBuildHint() const { return hintBanner_; }
    QWidget* updateBanner() const { return updateBanner_; }
    QWidget* helperBanner() const { return helperBanner_; }
    // The confirmation shown by the clear button, while it is open.
    QMessageBox* clearPathsConfirmation() const { return confirmation_; }
    bool windowButtonsShowTitles() const { return showTitles_; }

    void refresh();

signals:
    // The user asked for the guided build.
    void guidedBuildRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void askToClearPaths();
    void fitWindowButtons();

    BuildScreenContext& context_;
    MainWindowServices services_;
    SegmentedControl* interfaceMode_;
    SegmentedControl* screenMode_;
    QPushButton* guidedBuild_;
    std::vector<std::pair<std::string, QToolButton*>> windowButtons_;
    QToolButton* clearPaths_;
    QWidget* hintBanner_;
    QWidget* updateBanner_;
    QLabel* updateText_;
    QWidget* helperBanner_;
    QMessageBox* confirmation_ = nullptr;
    bool showTitles_ = true;
    int titledButtonsWidth_ = 0;
};

} // namespace Orvane
