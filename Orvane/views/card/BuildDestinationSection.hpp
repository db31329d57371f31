#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Orvane/views/buildscreen/SectionView.hpp"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace Orvane {

class MainWindowModel;
class SegmentedControl;

// Where a build goes: an image file only, or straight onto a card, with the target card, the
// verify switch and "Match card size". It writes no image itself: the build reads the destination
// afterwards.
class BuildDestinationSection : public SectionView {
    Q_OBJECT
public:
    explicit BuildDestinationSection(MainWindowModel& window, QWidget* parent = nullptr);

    void refresh() override;
    // Fits the image size to the selected card (the size preset becomes custom).
    void matchCardSize();

    SegmentedControl* destinationControl() const { return destination_; }
    QComboBox* targetPicker() const { return target_; }
    QPushButton* refreshButton() const { return refresh_; }
    QCheckBox* onlyExternalToggle() const { return onlyExternal_; }
    QPushButton* matchButton() const { return match_; }
    QCheckBox* verifyToggle() const { return verify_; }
    SymbolNote* tooLargeWarning() const { return tooLarge_; }
    SymbolNote* selectWarning() const { return selectCard_; }

private:
    bool toCard() const;

    MainWindowModel& window_;
    SegmentedControl* destination_;
    QWidget* cardRows_;
    QComboBox* target_;
    QPushButton* refresh_;
    QCheckBox* onlyExternal_;
    QWidget* fitRow_;
    QPushButton* match_;
    SymbolNote* tooLarge_;
    SymbolNote* selectCard_;
    QCheckBox* verify_;
    std::vector<std::string> shownDisks_;
    std::optional<std::string> lastSelection_;
    bool lastOnlyExternal_ = false;
    bool updating_ = false;
};

} // namespace Orvane
