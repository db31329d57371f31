/*
 * Opens and closes two window-modal sheets to match the requests held by the import model. Each
 * change signal runs its own follow method, which first removes a sheet whose request is gone or
 * has another id and then opens one if a request waits without a sheet. Guarded pointers become
 * null when a sheet is deleted.
 */
#include "Orvane/views/card/CardImportSheets.hpp"

#include "Orvane/core/cardread/PartitionImportModel.hpp"
#include "Orvane/views/card/CardImportPickerSheet.hpp"
#include "Orvane/views/card/PartitionImportSheet.hpp"

namespace Orvane {

CardImportSheets::CardImportSheets(PartitionImportModel& imports,
                                   DiskSourcePickerModel::Services pickerServices,
                                   std::shared_ptr<FileDialogs> dialogs, QWidget* window)
    : QObject(window), imports_(imports), pickerServices_(std::move(pickerServices)),
      dialogs_(std::move(dialogs)), window_(window) {
    connect(&imports_, &PartitionImportModel::cardImportPickerChanged, this, &CardImportSheets::followPicker);
    connect(&imports_, &PartitionImportModel::partitionImportChanged, this, &CardImportSheets::followImport);
    // Requests made before the signals were connected are picked up here.
    followPicker();
    followImport();
}

void CardImportSheets::followPicker() {
    const auto& request = imports_.cardImportPicker();
    if (picker_ && (!request || picker_->request().id != request->id)) {
        picker_->hide();
        // The change can come from within the sheet's own reject(), so deletion waits for the
        // event loop. Clearing the pointer at once lets a new sheet open below.
        picker_->deleteLater();
        picker_ = nullptr;
    }
    if (!request || picker_)
        return;
    picker_ = new CardImportPickerSheet(imports_, *request, pickerServices_, window_);
    picker_->setWindowModality(Qt::WindowModal);
    picker_->open();
}

void CardImportSheets::followImport() {
    const auto& request = imports_.partitionImport();
    if (import_ && (!request || import_->request().id != request->id)) {
        import_->hide();
        import_->deleteLater();
        import_ = nullptr;
    }
    // A sheet still here has the same request id, so a repeated signal leaves it and its state
    // untouched.
    if (!request || import_)
        return;
    import_ = new PartitionImportSheet(imports_, *request, dialogs_, window_);
    import_->setWindowModality(Qt::WindowModal);
    import_->open();
}

} // namespace Orvane
