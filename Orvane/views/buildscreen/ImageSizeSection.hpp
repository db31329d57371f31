#pragma once

#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "Orvane/core/partitions/ImageSize.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"

class QPushButton;
class QFrame;
class QSlider;

namespace Orvane {

class BootPartitionPanel;
class ChoiceBox;
class MainWindowModel;
class PartitionBarView;
class PartitionBudgetPanel;
class PartitionDetailEditor;
class PartitionEditor;
class WholeNumberField;

// The "Image size" card of the build screen: the card-size preset, the total and the shrink
// margin, "Fit Image to Partitions" in blank-image builds, and the partition editor (the bar,
// the detail area under it and the budget). The preset and the selected partition are the main
// window's; a changed preset is applied here.
class ImageSizeSection : public SectionView {
    Q_OBJECT
public:
    ImageSizeSection(MainWindowModel& window, QWidget* parent = nullptr);
    ~ImageSizeSection() override;

    PartitionEditor& editor() const { return *editor_; }
    void refresh() override;

private:
    void select(const std::optional<BuildKit::Uuid>& id);
    void refreshArea();

    MainWindowModel& window_;
    std::unique_ptr<PartitionEditor> editor_;
    ChoiceBox* preset_;
    std::vector<SizePreset> shownPresets_;
    QStringList shownPresetTitles_;
    QWidget* details_;
    QSlider* totalSlider_;
    WholeNumberField* totalField_;
    WholeNumberField* marginField_;
    QWidget* fitRow_;
    PartitionBarView* bar_;
    QFrame* areaPanel_;
    QWidget* areaContent_ = nullptr;
    std::optional<ImageSize::Area> shownArea_;
    PartitionBudgetPanel* budget_;
    QLabel* remainingWarning_;
    bool selectedOnAppearance_ = false;
};

} // namespace Orvane
