#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/buildscreen/OtherSystems.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"

class QPushButton;
class QVBoxLayout;

namespace Orvane {

class MainWindowModel;

// "Choose a disk image": the panel for an .hdf, .img or .hda image whose Amiga partitions are
// offered for import, in place of the partition `replacing` when given. The other-systems section
// and the partition editor use it; without an image import it does nothing.
void partitionImageChooser(BuildScreenContext& context, const std::optional<BuildKit::Uuid>& replacing);

// The systems a card carries beside the one the build installs: the built system first, then one
// row per system copied from an image (with its partitions, size and whether the boot menu offers
// it, and a button to take it off), the Kickstart warnings, and the buttons to add a system from
// an image or a card and to fit the image size to the partitions. None of them waits for a
// running build.
class OtherSystemsSection : public SectionView {
    Q_OBJECT
public:
    OtherSystemsSection(MainWindowModel& window, QWidget* parent = nullptr);
    void refresh() override;

private:
    MainWindowModel& window_;
    QWidget* list_;
    QVBoxLayout* rows_;
    std::vector<OtherSystems::SystemRow> shownRows_;
    QWidget* warnings_;
    QVBoxLayout* warningLines_;
    std::vector<std::string> shownWarnings_;
    QLabel* editorNote_;
    QLabel* emptyNote_;
    QPushButton* fromImage_;
    QPushButton* fromCard_;
    QPushButton* fit_;
};

} // namespace Orvane
