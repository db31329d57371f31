#pragma once

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MainWindowLayout.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "buildkit/model/Uuid.hpp"

namespace Orvane {

class PartitionImportModel;

// What the main window does besides drawing: it keeps the view model in step with the window's
// settings (simple or advanced mode, the blank-image mode, the disk filter, debug mode) and holds
// the window's own state (the card size preset and the log pane's width). Main thread only.
class MainWindowModel : public QObject {
    Q_OBJECT
public:
    // The debug image export looks at this variable when a build ends well.
    static constexpr char debugEnvironmentVariable[] = "BRENLOW_DEBUG";

    explicit MainWindowModel(BuildScreenContext& context, QObject* parent = nullptr);

    BuildScreenContext& context() const { return context_; }
    // Partitions taken from images, cards and networked disks; the build screen's import buttons
    // and the sheets go through it.
    PartitionImportModel& partitionImports() const { return *partitionImports_; }

    SizePreset sizePreset() const { return sizePreset_; }
    // Records the preset the card's size now stands for; the configuration is left as it is. An
    // edit of the total or of a partition marks the size Custom this way, keeping the total and
    // the shrink margin the user has in force.
    void setSizePreset(SizePreset preset);
    // The user picked a preset from a menu: a different one is recorded and applied (its total,
    // first partition and shrink margin; Custom's own margin).
    void chooseSizePreset(SizePreset preset);
    // The partition whose detail editor the image-size card shows; none: no Amiga partition.
    const std::optional<BuildKit::Uuid>& selectedPartitionID() const { return selectedPartitionID_; }
    void setSelectedPartitionID(const std::optional<BuildKit::Uuid>& id);
    // The width the user gave the log pane; what is shown depends on the window (MainWindowLayout).
    double logPaneWidth() const { return logPaneWidth_; }
    void setLogPaneWidth(double width);

    // The window came on screen: the disk list, the interface mode, the size preset, the debug
    // variable and the blank-mode guard, in this order. Later changes of the settings, the build
    // mode and the disk filter are followed by themselves.
    void windowShown();

    // The Load Profile action of the window: a profile that builds a blank image turns the
    // blank-image mode on first (and says so in the log), so the profile is built as saved rather
    // than turned into a bootable build by the guard.
    void loadProfile(const std::filesystem::path& file);

    // The question the window asks about an image a failed or cancelled build left behind.
    static std::string unfinishedImageTitle();
    static std::string unfinishedImageMessage(const BuildController::UnfinishedImage& image);

signals:
    void sizePresetChanged();
    void selectedPartitionIDChanged();
    void logPaneWidthChanged();

private:
    void followSettings();
    void applyInterfaceMode();
    void applyDebugEnvironment();
    void blankModeGuard();

    BuildScreenContext& context_;
    PartitionImportModel* partitionImports_;
    SizePreset sizePreset_ = SizePreset::recommended32;
    std::optional<BuildKit::Uuid> selectedPartitionID_;
    double logPaneWidth_ = MainWindowLayout::initialLogPaneWidth;
    bool shown_ = false;
    bool loadingProfile_ = false;
    // The settings as last followed, to act on real changes only.
    UIMode uiMode_;
    bool debugMode_;
    bool showBlankImageMode_;
    std::optional<bool> debugEnvironmentPending_;
};

} // namespace Orvane
