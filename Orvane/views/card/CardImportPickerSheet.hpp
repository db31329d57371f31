#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"
#include "Orvane/core/cardread/PartitionImportRequest.hpp"

class QProgressBar;
class QPushButton;

namespace Orvane {

class DiskSourcePickerView;
class PartitionImportModel;
class SymbolNote;

// "Add partitions from a card or disk": the user picks a card, a USB disk or a networked Amiga's
// disk, and "Read Partitions" opens it for reading and lists its Amiga partitions in the partition
// import sheet. Cancel closes the sheet; a read still running then leaves nothing behind.
class CardImportPickerSheet : public QDialog {
    Q_OBJECT
public:
    CardImportPickerSheet(PartitionImportModel& imports, CardImportPickerRequest request,
                          DiskSourcePickerModel::Services pickerServices, QWidget* parent = nullptr);

    const CardImportPickerRequest& request() const { return request_; }
    DiskSourcePickerModel& picker() const { return *picker_; }
    DiskSourcePickerView* pickerView() const { return pickerView_; }
    QPushButton* readButton() const { return read_; }
    QPushButton* cancelButton() const { return cancel_; }
    SymbolNote* errorNote() const { return errorNote_; }
    bool opening() const { return opening_; }

    void readPartitions();
    void reject() override;

private:
    void refresh();

    PartitionImportModel& imports_;
    CardImportPickerRequest request_;
    DiskSourcePickerModel* picker_;
    DiskSourcePickerView* pickerView_;
    SymbolNote* errorNote_;
    QProgressBar* spinner_;
    QPushButton* cancel_;
    QPushButton* read_;
    bool opening_ = false;
    std::optional<std::string> error_;
};

} // namespace Orvane
