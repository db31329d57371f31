#include "Orvane/views/manage/CustomDrawerSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/manage/ManageTexts.hpp"

namespace Orvane {

CustomDrawerSheet::CustomDrawerSheet(ManageSoftwareModel& model, const std::string& draft, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName("customDrawerSheet");
    setWindowTitle(uiText("Custom install drawer"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* headline = new QLabel(uiText("Custom install drawer"), this);
    QFont bold = scaledFont(headline->font(), 1.1);
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);

    // The example drive follows the open target; the back-quoted parts read as code.
    const QString example =
        uiText("Any drawer on any drive of this image — e.g. `Programs`, `Work:Software` or `") +
        shownText(ManageTexts::exampleDrive(model.partitions(), model.partitionName())) +
        uiText(":Apps`. Drawers are created as needed.");
    explanation_ = captionLabel(example, this, "customDrawerExplanation", 0.95);
    explanation_->setTextFormat(Qt::MarkdownText);
    explanation_->setMinimumWidth(380);
    layout->addWidget(explanation_);

    field_ = new QLineEdit(shownText(draft), this);
    field_->setObjectName("customDrawerField");
    field_->setPlaceholderText(QStringLiteral("Programs"));
    field_->setMinimumWidth(320);
    layout->addWidget(field_);
    if (!model.partitions().empty())
        layout->addWidget(
            captionLabel(uiText("Drives on this image: ") + ManageTexts::driveList(model.partitions()), this,
                         "customDrawerDrives"));
    invalid_ = captionLabel(uiText("Not a drive of this image — use one of the volumes listed above."), this,
                            "customDrawerInvalid");
    invalid_->setForegroundRole(QPalette::WindowText);
    setTextColour(invalid_, errorColour());
    layout->addWidget(invalid_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(uiText("Cancel"), this);
    cancel->setObjectName("customDrawerCancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    use_ = new QPushButton(uiText("Use This Drawer"), this);
    use_->setObjectName("customDrawerUse");
    use_->setDefault(true);
    connect(use_, &QPushButton::clicked, this, &CustomDrawerSheet::use);
    buttons->addWidget(use_);
    layout->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this, &CustomDrawerSheet::refresh);
    refresh();
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

void CustomDrawerSheet::refresh() {
    const bool valid = model_.isValidDrawerPath(field_->text().toStdString());
    setShown(invalid_, !valid);
    use_->setEnabled(valid);
}

void CustomDrawerSheet::use() {
    if (!use_->isEnabled())
        return;
    model_.setInstallDirRel(ManageTexts::trimmedBlanks(field_->text().toStdString()));
    accept();
}

} // namespace Orvane
