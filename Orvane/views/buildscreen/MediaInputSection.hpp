#pragma once

#include <optional>
#include <vector>

#include "Orvane/core/inputs/ADFEnumerator.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"

class QProgressBar;
class QPushButton;

namespace Orvane {

class ChoiceBox;
class DisclosureGroup;
class FilePickerRow;
class FileStatusBadge;
class InstallMediaLabel;

// The install media of a build: the AmigaOS version and "Check Media", what was detected, the
// scan's warnings (with the subfolder it suggests), the ADF folder and its sanity line, the
// install CD image and its check, the Boing Bags of AmigaOS 3.9 and, in advanced mode, the table
// of expected disks. A blank image shows only what its file systems need. While a build runs the
// version, "Check Media" and every choose and clear button are disabled; while the user-files
// folder supplies the media, the file rows are.
class MediaInputSection : public SectionView {
    Q_OBJECT
public:
    explicit MediaInputSection(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    void chooseADFFolder(bool blankLayout);
    void refreshMediaLayout();
    void refreshBlankLayout();
    void refreshContents();

    QWidget* mediaLayout_;
    ChoiceBox* version_;
    QPushButton* checkMedia_;
    QLabel* detection_;
    QWidget* warnings_;
    QLabel* warningLines_;
    QPushButton* useSuggestion_;
    FilePickerRow* adfFolder_;
    QWidget* sanity_;
    QProgressBar* sanitySpinner_;
    QLabel* sanityIcon_;
    std::optional<bool> sanityIconFine_; // which symbol the icon shows
    QLabel* sanityText_;
    FilePickerRow* iso_;
    InstallMediaLabel* mediaLabel_;
    QLabel* note_;
    QWidget* boingBags_;
    FilePickerRow* boingBag1_;
    FileStatusBadge* boingBag1Badge_;
    FilePickerRow* boingBag2_;
    FileStatusBadge* boingBag2Badge_;
    DisclosureGroup* contents_;
    QProgressBar* contentsSpinner_;
    QLabel* contentsCounts_;
    QWidget* table_;
    std::vector<OrvaneCore::ADFInfo> shownList_;

    QWidget* blankLayout_;
    QLabel* blankPlatformNote_;
    QLabel* blankNoMediaNote_;
    FilePickerRow* blankADFFolder_;
    FilePickerRow* blankISO_;
    QLabel* blankMediaNote_;
};

} // namespace Orvane
