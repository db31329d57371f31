/*
 * Lets the user pick a source disk and starts reading its partitions through the import model. The
 * picker model's signals and the sheet's own state, opening_ and error_, all lead to refresh(),
 * which sets every control from them. readPartitions() marks the sheet busy, and its callback ends
 * that state and keeps an error if there is one. Closing goes through reject(), which withdraws
 * the request this sheet was opened for.
 */
#include "Orvane/views/card/CardImportPickerSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/cardread/PartitionImportModel.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/card/DiskSourcePickerView.hpp"

namespace Orvane {

CardImportPickerSheet::CardImportPickerSheet(PartitionImportModel& imports, CardImportPickerRequest request,
                                             DiskSourcePickerModel::Services pickerServices, QWidget* parent)
    : QDialog(parent), imports_(imports), request_(std::move(request)),
      picker_(new DiskSourcePickerModel(std::move(pickerServices), false, this)) {
    setObjectName("cardImportPickerSheet");
    setWindowTitle(uiText("Add partitions from a card or disk"));
    setFixedWidth(540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(uiText("Add partitions from a card or disk"), this);
    QFont headline = scaledFont(title->font(), 1.1);
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    layout->addWidget(captionLabel(
        uiText(
            "An SD or CF card, a hard disk in a USB adapter, or the disk of an Amiga on the network, with "
            "Amiga "
            "partitions on it. Orvane only reads it: the partitions you choose are copied into an image file "
            "first, so the card can leave the reader before the new image is written. Internal disks are not "
            "offered."),
        this, "pickerExplanation"));
    pickerView_ = new DiskSourcePickerView(*picker_, this);
    layout->addWidget(pickerView_, 1);
    errorNote_ = new SymbolNote("exclamationmark.triangle.fill", QString(), this, "readError");
    errorNote_->setColour(warningColour());
    layout->addWidget(errorNote_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    spinner_ = busySpinner(this, 48, 8);
    buttons->addWidget(spinner_);
    cancel_ = new QPushButton(uiText("Cancel"), this);
    cancel_->setObjectName("cancel");
    buttons->addWidget(cancel_);
    read_ = new QPushButton(uiText("Read Partitions"), this);
    read_->setObjectName("readPartitions");
    read_->setDefault(true);
    buttons->addWidget(read_);
    layout->addLayout(buttons);

    // reject() is virtual, and Escape and the window's close button lead to it as well, so each of
    // these ways withdraws the request.
    connect(cancel_, &QPushButton::clicked, this, &CardImportPickerSheet::reject);
    connect(read_, &QPushButton::clicked, this, &CardImportPickerSheet::readPartitions);
    connect(picker_, &DiskSourcePickerModel::pickedChanged, this, &CardImportPickerSheet::refresh);
    connect(picker_, &DiskSourcePickerModel::changed, this, &CardImportPickerSheet::refresh);
    refresh();
}

void CardImportPickerSheet::refresh() {
    // While a read is being opened the source cannot be changed and a second read cannot be
    // started; Cancel stays enabled.
    picker_->setDisabled(opening_);
    read_->setEnabled(picker_->picked().has_value() && !opening_);
    setShown(spinner_, opening_);
    errorNote_->setText(error_ ? shownText(*error_) : QString());
    setShown(errorNote_, error_.has_value());
}

void CardImportPickerSheet::readPartitions() {
    const auto picked = picker_->picked();
    // The method is public and can be called without the button, so it checks for itself what
    // refresh() expresses by disabling it.
    if (!picked || opening_)
        return;
    // The busy state is set and the former error dropped before the call, so that a callback
    // arriving at once is not overwritten afterwards.
    opening_ = true;
    error_.reset();
    refresh();
    // The sheet can be closed and deleted while the read goes on. The guarded pointer turns null
    // then, and the callback leaves without touching the members.
    QPointer<CardImportPickerSheet> self(this);
    imports_.readPartitions(*picked, request_.replacing, [self](const std::optional<std::string>& error) {
        if (!self)
            return;
        self->opening_ = false;
        self->error_ = error; // none also when the password prompt was dismissed: nothing to say
        self->refresh();
    });
}

void CardImportPickerSheet::reject() {
    // Closing the picker drops what a read still running would bring.
    if (imports_.cardImportPicker() && imports_.cardImportPicker()->id == request_.id)
        imports_.setCardImportPicker(std::nullopt);
    QDialog::reject();
}

} // namespace Orvane
