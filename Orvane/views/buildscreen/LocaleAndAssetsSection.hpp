#pragma once

#include <vector>

#include "Orvane/views/buildscreen/SectionView.hpp"

class QCheckBox;

namespace Orvane {

class DisclosureGroup;
class FilePickerRow;
class OutputNameField;
class ROMValidationRow;
class SymbolNote;

// The AmigaOS locales to install (advanced mode: a collapsible grid with its count and the locale
// disks the scan misses), the note that the user-files folder supplies the media, the Kickstart
// ROM with the last check's result (not for emulators), and the output image with its name.
class LocaleAndAssetsSection : public SectionView {
    Q_OBJECT
public:
    explicit LocaleAndAssetsSection(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QLabel* blankLocaleNote_;
    DisclosureGroup* locales_;
    QLabel* localeCount_;
    std::vector<QCheckBox*> localeBoxes_;
    QLabel* missingLocales_;
    QLabel* userFilesNote_;
    QWidget* kickstart_;
    FilePickerRow* kickstartRow_;
    SymbolNote* vampireNote_;
    ROMValidationRow* romResult_;
    FilePickerRow* output_;
};

} // namespace Orvane
