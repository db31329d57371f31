/*
 * Stacks a title and, where one is given, a detail line in one column, with equal stretches above
 * and below that hold them at mid-height.
 */
#include "glintra/window/CenteredMessage.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "glintra/window/TextStyles.hpp"

namespace Glintra {

CenteredMessage::CenteredMessage(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    setObjectName("message");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->addStretch(1);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName("messageTitle");
    // Shown letter for letter: Qt would otherwise guess from the text whether it is markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(TextStyles::headline());
    titleLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(titleLabel);
    // An empty detail adds no label, so no blank line pushes the title off centre.
    if (!detail.isEmpty()) {
        auto* detailLabel = new QLabel(detail, this);
        detailLabel->setObjectName("messageDetail");
        detailLabel->setTextFormat(Qt::PlainText);
        detailLabel->setFont(TextStyles::callout());
        detailLabel->setAlignment(Qt::AlignHCenter);
        TextStyles::makeSecondary(detailLabel);
        layout->addWidget(detailLabel);
    }
    layout->addStretch(1);
}

} // namespace Glintra
