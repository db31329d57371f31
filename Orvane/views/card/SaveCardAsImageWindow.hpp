#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "Orvane/core/cardread/CardExportModel.hpp"
#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace Orvane {

class DiskSourcePickerView;
class SymbolNote;
class TransferProgressView;

// "Save Card as Image": pick a card, a disk or a networked Amiga's disk, open it, choose the whole
// card, the Amiga partitions or one partition, and save it as a sparse image. Closing the window
// stops a running save and lets go of the disk.
class SaveCardAsImageWindow : public QWidget {
    Q_OBJECT
public:
    SaveCardAsImageWindow(CardExportModel::Services exportServices,
                          DiskSourcePickerModel::Services pickerServices, QWidget* parent = nullptr);
    ~SaveCardAsImageWindow() override;

    CardExportModel& model() const { return *model_; }
    DiskSourcePickerModel& picker() const { return *picker_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* otherCardButton() const { return otherCard_; }
    // The choice rows shown, in order: their titles.
    QStringList choiceTitles() const;
    QRadioButton* choiceButton(int index) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return and Enter press "Continue" or "Save…", whichever shows: a plain window has no default
    // button of its own.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void rebuildChoices();

    std::unique_ptr<CardExportModel> model_;
    DiskSourcePickerModel* picker_;
    DiskSourcePickerView* pickerView_;
    QWidget* openedSection_;
    QLabel* openedName_;
    QVBoxLayout* choicesLayout_;
    QButtonGroup* choiceGroup_;
    std::vector<std::pair<QRadioButton*, CardExportModel::Choice>> choices_;
    QLabel* noAmiga_;
    QLabel* networkNote_;
    TransferProgressView* progress_;
    SymbolNote* message_;
    SymbolNote* error_;
    QPushButton* otherCard_;
    QProgressBar* spinner_;
    QPushButton* cancel_;
    QPushButton* continue_;
    QPushButton* save_;
    const CardExportModel::Opened* shownOpened_ = nullptr;
};

} // namespace Orvane
