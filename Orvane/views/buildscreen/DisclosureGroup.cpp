#include "Orvane/views/buildscreen/DisclosureGroup.hpp"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace Orvane {

DisclosureGroup::DisclosureGroup(QWidget* header, QWidget* content, QWidget* parent, const char* objectName)
    : QWidget(parent), toggle_(new QToolButton(this)), content_(content) {
    if (objectName)
        setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    toggle_->setObjectName("disclosure");
    toggle_->setAutoRaise(true);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setCheckable(true);
    // A triangle, not a pressed button, when open.
    toggle_->setStyleSheet("QToolButton { border: none; background: transparent; }");
    connect(toggle_, &QToolButton::clicked, this, [this](bool open) { setExpanded(open); });
    row->addWidget(toggle_);
    header->setParent(this);
    row->addWidget(header, 1);
    layout->addLayout(row);
    content_->setParent(this);
    content_->setVisible(false);
    layout->addWidget(content_);
}

void DisclosureGroup::setExpanded(bool expanded) {
    expanded_ = expanded;
    toggle_->setChecked(expanded);
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
}

} // namespace Orvane
