#include "Orvane/views/manage/AdoptSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/manage/ManageTexts.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

AdoptSheet::AdoptSheet(ManageSoftwareModel& model, const ManageSoftwareModel::AdoptRequest& request,
                       const std::string& drawer, QWidget* parent)
    : QDialog(parent), model_(model), request_(request) {
    setObjectName("adoptSheet");
    setWindowTitle(uiText("Adopt ") + shownText(request.name));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* headline = new QLabel(uiText("Adopt ") + shownText(request.name), this);
    headline->setObjectName("adoptHeadline");
    headline->setTextFormat(Qt::PlainText);
    QFont bold = scaledFont(headline->font(), 1.1);
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    layout->addWidget(captionLabel(
        uiText(
            "Already installed this yourself? Point bundra at its drawer and it takes over updates and clean "
            "removal — in place. Nothing is copied or deleted; only the receipt database changes."),
        this, "adoptExplanation", 0.95));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(uiText("Drawer"), this);
    label->setFixedWidth(60);
    row->addWidget(label);
    drawer_ = new QLineEdit(shownText(drawer), this);
    drawer_->setObjectName("adoptDrawer");
    drawer_->setPlaceholderText(QStringLiteral("SYS:Programs/") + shownText(request.name));
    drawer_->setFont(OrvaneFonts::fixedPitchFont(drawer_->font()));
    row->addWidget(drawer_, 1);
    layout->addLayout(row);
    if (!model.partitions().empty())
        layout->addWidget(
            captionLabel(uiText("Drives on this image: ") + ManageTexts::driveList(model.partitions()), this,
                         "adoptDrives"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(uiText("Cancel"), this);
    cancel->setObjectName("adoptCancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    adopt_ = new QPushButton(uiText("Adopt"), this);
    adopt_->setObjectName("adoptConfirm");
    adopt_->setDefault(true);
    connect(adopt_, &QPushButton::clicked, this, &AdoptSheet::adopt);
    buttons->addWidget(adopt_);
    layout->addLayout(buttons);

    connect(drawer_, &QLineEdit::textChanged, this, &AdoptSheet::refresh);
    refresh();
}

void AdoptSheet::refresh() {
    const std::string text = drawer_->text().toStdString();
    adopt_->setEnabled(!ManageTexts::trimmedBlanks(text).empty() && model_.isValidDrawerPath(text));
}

void AdoptSheet::adopt() {
    if (!adopt_->isEnabled())
        return;
    const std::string drawer = ManageTexts::trimmedBlanks(drawer_->text().toStdString());
    const ManageSoftwareModel::AdoptRequest request = request_;
    model_.setPendingAdopt(std::nullopt);
    model_.adopt(request.id, drawer, request.version);
    accept();
}

} // namespace Orvane
