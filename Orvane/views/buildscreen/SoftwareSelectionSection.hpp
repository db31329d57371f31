#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Orvane {

class DisclosureGroup;
class FilePickerRow;

// The key file or folder of one package (WHDLoad Kickstarts, IBrowse, GoVD) or the IMP3
// registration, shown under its group while the package is selected.
class PackageKeyRow : public SectionView {
    Q_OBJECT
public:
    using Kind = SoftwareSelection::KeyRow;
    PackageKeyRow(BuildScreenContext& context, Kind kind, QWidget* parent = nullptr);
    void refresh() override;
    Kind kind() const { return kind_; }

private:
    Kind kind_;
    FilePickerRow* picker_ = nullptr;
    QLineEdit* imp3Code_ = nullptr;
    QPushButton* imp3File_ = nullptr;
    QPushButton* imp3Clear_ = nullptr;
};

// The optional software of a bootable build. Simple mode: the community-tools switch (and the
// Wi-Fi rows for the PiStorm). Advanced mode: every package the network stack and the hardware
// allow, by group, with "Select all", counts, the WBDock items, the ScummVM games and the key-file
// rows. The groups are made again only when the packages shown change; a checkbox only sets its
// state.
class SoftwareSelectionSection : public SectionView {
    Q_OBJECT
public:
    explicit SoftwareSelectionSection(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    struct PackageBox {
        std::string id;
        QCheckBox* box;
    };
    struct GroupBlock {
        std::string name;
        DisclosureGroup* group;
        QLabel* count;
        std::optional<bool> complete;     // what the count's colour shows
        std::vector<PackageBox> packages; // the grid, games left out
        QWidget* dock;
        QVBoxLayout* dockItems;
        std::vector<std::string> shownDockItems;
        QWidget* games;
        std::vector<PackageBox> gameBoxes;
        PackageKeyRow* keyRow;
    };
    // The packages the list shows, with what they were worked out from. The user's own packages
    // may run to thousands, so they are worked out again only when those inputs change, not on
    // every edit of the configuration.
    struct ShownPackages {
        SoftwareSelection::ShownPackagesInputs inputs;
        SoftwareSelection::Groups groups;
        std::set<std::string> visible;
    };
    // What the checkboxes, counts, dock items and key rows were last set from: while it and the
    // shown packages stay as they were, so do they.
    struct ShownSelection {
        std::set<std::string> selected;
        std::set<std::string> dockExcluded;
        bool ownPicasso96Archive;
    };
    // Whether the shown packages had to be worked out again.
    bool updateShownPackages();
    bool selectionAsShown(const BuildKit::BuildConfiguration::Packages& packages) const;
    void refreshSelection(const BuildKit::BuildConfiguration::Packages& packages);
    // After a click on one of the boxes: the box has changed itself, so it is set again from the
    // view model whether or not the selection changed.
    void afterBoxEdit();
    void
    rebuildGroups(const std::vector<std::pair<std::string, std::vector<BuildKit::PackageInstall>>>& shown);
    void refreshGroup(GroupBlock& block, const std::vector<BuildKit::PackageInstall>& packages,
                      const std::set<std::string>& dockCandidates);

    QWidget* simplePanel_;
    QWidget* simpleWiFi_;
    QWidget* advancedPanel_;
    QLabel* picasso96Note_;
    QWidget* selectAllRow_;
    QCheckBox* selectAll_;
    QLabel* selectedCount_;
    QWidget* groupsHolder_;
    QVBoxLayout* groupsLayout_;
    QLabel* emptyNote_;
    QWidget* download_;
    QLabel* downloadText_;
    std::vector<GroupBlock> blocks_;
    std::optional<ShownPackages> shown_;
    std::optional<ShownSelection> shownSelection_;
    std::vector<std::pair<std::string, std::vector<std::string>>> shownSignature_;
    std::map<std::string, bool> expanded_;
};

} // namespace Orvane
