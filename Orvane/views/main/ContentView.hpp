#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include <vector>

#include "Orvane/core/buildscreen/SectionGroups.hpp"
#include "Orvane/views/main/MainWindowServices.hpp"

class QMessageBox;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace Orvane {

class BuildProgressOverlay;
class CardImportSheets;
class ImageInspector;
class GuidedBuildWizard;
class CardWriteConfirmSheet;
class CardWriteOverlay;
class BuildScreenContext;
class BuildSummaryView;
class LogSection;
class MainWindowModel;
class TopBar;

// The main window's build screen: the top bar, the build's progress strip, the option column
// (four section groups, or the three flash cards in the flash mode) and the live log beside it, or
// under it in a narrow window; the build summary and the question about a left-behind image.
class ContentView : public QWidget {
    Q_OBJECT
public:
    ContentView(MainWindowModel& model, MainWindowServices services, QWidget* parent = nullptr);
    ~ContentView() override;

    MainWindowModel& model() const { return model_; }
    TopBar* topBar() const { return topBar_; }
    BuildProgressOverlay* progressOverlay() const { return overlay_; }
    // The strip of a card write started on its own; a build shows its write in its own strip.
    CardWriteOverlay* cardWriteOverlay() const { return cardOverlay_; }
    LogSection* logSection() const { return log_; }
    QWidget* configurationContent() const { return configuration_; }
    QWidget* dragHandle() const { return handle_; }
    bool isSideBySide() const { return sideBySide_; }
    // The sheets while they are shown.
    BuildSummaryView* buildSummary() const { return summary_; }
    QMessageBox* unfinishedImageAlert() const { return unfinishedAlert_; }
    CardWriteConfirmSheet* cardWriteConfirmSheet() const { return confirmSheet_; }
    CardImportSheets* cardImportSheets() const { return importSheets_; }
    // What the image chosen for writing holds, shown under it in the flash mode.
    ImageInspector& imageInspector() const { return *inspector_; }
    GuidedBuildWizard* guidedBuildWizard() const;

    // The titles of the option groups shown, in order.
    QStringList groupTitles() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // What Tab goes through, in its order: the top bar and banners, then the configuration, then
    // the log pane, each in the order of its focus chain.
    std::vector<QWidget*> tabOrder() const;
    void arrange();
    void rebuildConfiguration();
    void placeLogPane();
    void followSummary();
    void noteInputGroup(bool present);
    void followUnfinishedImage();
    void followCardWriteConfirm();

    MainWindowModel& model_;
    BuildScreenContext& context_;
    MainWindowServices services_;
    TopBar* topBar_;
    BuildProgressOverlay* overlay_;
    CardWriteOverlay* cardOverlay_;
    QWidget* workArea_;
    QHBoxLayout* sideLayout_;
    QScrollArea* configScroll_;
    QScrollArea* stackedScroll_;
    QWidget* stackedColumn_;
    QWidget* configuration_;
    QVBoxLayout* configurationLayout_;
    QWidget* handle_;
    LogSection* log_;
    bool sideBySide_ = true;
    bool arranged_ = false;
    bool shownOnce_ = false;
    bool inputGroupShown_ = false;
    std::optional<BuildKit::BuildMode> shownMode_;
    std::optional<UIMode> shownUIMode_;
    std::vector<SectionGroup> shownGroups_;
    BuildSummaryView* summary_ = nullptr;
    QMessageBox* unfinishedAlert_ = nullptr;
    CardWriteConfirmSheet* confirmSheet_ = nullptr;
    CardImportSheets* importSheets_ = nullptr;
    ImageInspector* inspector_ = nullptr;
    QPointer<GuidedBuildWizard> guidedBuild_;
};

} // namespace Orvane
