#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"
#include "Orvane/views/card/CardImportPickerSheet.hpp"
#include "Orvane/views/card/PartitionImportSheet.hpp"

class QWidget;

namespace Orvane {

class FileDialogs;
class PartitionImportModel;

// Shows the card picker and the partition import sheet over a window while their requests wait
// in the import model, one sheet per request; a new request replaces the sheet.
class CardImportSheets : public QObject {
    Q_OBJECT
public:
    CardImportSheets(PartitionImportModel& imports, DiskSourcePickerModel::Services pickerServices,
                     std::shared_ptr<FileDialogs> dialogs, QWidget* window);

    CardImportPickerSheet* pickerSheet() const { return picker_; }
    PartitionImportSheet* importSheet() const { return import_; }

private:
    void followPicker();
    void followImport();

    PartitionImportModel& imports_;
    DiskSourcePickerModel::Services pickerServices_;
    std::shared_ptr<FileDialogs> dialogs_;
    QWidget* window_;
    QPointer<CardImportPickerSheet> picker_;
    QPointer<PartitionImportSheet> import_;
};

} // namespace Orvane
