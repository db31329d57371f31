#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/views/buildscreen/SectionView.hpp"
#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/Uuid.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace Orvane {

class ChoiceBox;
class FilePickerRow;
class PartitionEditor;
class WholeNumberField;

// The editor of one Amiga partition under the partition bar: its name with the buttons that add
// and remove partitions, its size, filesystem and block size and, where the build uses them, its
// content source, sizing, boot-menu options, boot flags and notes, then the large-FFS warning.
// Every edit goes through the partition editor by the partition's id.
class PartitionDetailEditor : public SectionView {
    Q_OBJECT
public:
    using Select = std::function<void(const std::optional<BuildKit::Uuid>&)>;

    PartitionDetailEditor(BuildScreenContext& context, PartitionEditor& editor, const BuildKit::Uuid& id,
                          Select select, QWidget* parent = nullptr);
    const BuildKit::Uuid& partitionID() const { return id_; }
    void refresh() override;

private:
    QWidget* makeHeader();
    QWidget* makeSizeRow();
    QWidget* makeFormatRow();
    QWidget* makeContentBlock();
    QWidget* makeBootMenuRows();
    QWidget* makeBootRow();
    void refreshBootMenu(const BuildKit::AmigaPartition& partition);

    PartitionEditor& editor_;
    BuildKit::Uuid id_;
    Select select_;

    QLabel* title_;
    QToolButton* addMenu_;
    QToolButton* remove_;
    QToolButton* add_;
    QSlider* sizeSlider_;
    WholeNumberField* sizeField_;
    QLabel* sizeSlot_;
    ChoiceBox* fileSystem_;
    QLabel* blockSize_;
    QLabel* formatNote_;
    QCheckBox* useRemaining_;
    QWidget* contentBlock_;
    QLabel* imageSource_;
    QToolButton* clearImage_;
    QPushButton* chooseImage_;
    QPushButton* chooseCard_;
    FilePickerRow* sourceFolder_;
    QCheckBox* autoSize_;
    QWidget* bootMenuRows_;
    QCheckBox* bootMenuEntry_;
    QWidget* belongsToRow_;
    ChoiceBox* belongsTo_;
    std::vector<std::string> belongsToTags_;
    QWidget* systemGroup_;
    QLineEdit* menuTitle_;
    QWidget* piStormRows_;
    FilePickerRow* kickstart_;
    QLabel* kickstartCaption_;
    ChoiceBox* emu68_;
    std::vector<std::string> emu68Tags_;
    QLabel* v10Caption_;
    QLabel* rgb2rtgCaption_;
    QWidget* adjustments_;
    QCheckBox* pistormGraphics_;
    QCheckBox* roadshowFull_;
    QWidget* bootRow_;
    QCheckBox* bootable_;
    QSpinBox* priority_;
    QCheckBox* mountAtBoot_;
    SymbolNote* importNote_;
    SymbolNote* longNamesNote_;
    SymbolNote* kickstartWarning_;
    QLabel* summary_;
    QWidget* imageSizeRow_;
    QLabel* imageSize_;
    SymbolNote* largeFFS_;
};

} // namespace Orvane
