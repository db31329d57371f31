#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace Orvane {

class DiskSourcePickerModel;
class SegmentedControl;
class SymbolNote;

// The disk source picker: a card or disk of this computer, or a disk of an Amiga on the network.
// It draws its model and passes the user's choices to it; the host reads `picked` from the model.
class DiskSourcePickerView : public QWidget {
    Q_OBJECT
public:
    explicit DiskSourcePickerView(DiskSourcePickerModel& model, QWidget* parent = nullptr);

    DiskSourcePickerModel& model() const { return model_; }
    SegmentedControl* modeControl() const { return mode_; }
    QListWidget* localList() const { return localList_; }
    QListWidget* networkList() const { return networkList_; }
    QComboBox* machinePicker() const { return machine_; }
    QPushButton* refreshButton() const { return refresh_; }
    SymbolNote* errorNote() const { return error_; }

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    DiskSourcePickerModel& model_;
    SegmentedControl* mode_;
    QStackedWidget* sections_;
    QProgressBar* localSpinner_;
    QListWidget* localList_;
    QLabel* noDisks_;
    QPushButton* refresh_;
    QWidget* askingKeychain_;
    QLabel* noMachines_;
    QWidget* networkRows_;
    QComboBox* machine_;
    QProgressBar* netSpinner_;
    QListWidget* networkList_;
    SymbolNote* error_;
    std::vector<std::string> shownDisks_;
    std::vector<std::string> shownNetDisks_;
    std::vector<std::string> shownMachines_;
    bool updating_ = false;
    bool shownOnce_ = false;
};

} // namespace Orvane
