/*
 * Puts an arrow and a header in one row above the content, and sends clicks on either of them to
 * setExpanded, where the flag, the arrow and the content's visibility change together so that they
 * cannot disagree.
 */
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace Orvane {

DisclosureGroup::DisclosureGroup(QWidget* header, QWidget* content, QWidget* parent, const char* objectName)
    : QWidget(parent), header_(header), toggle_(new QToolButton(this)), content_(content) {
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
    // Qt sends clicked for a user's click but not for setChecked, so the setChecked call in
    // setExpanded does not come back here.
    connect(toggle_, &QToolButton::clicked, this, [this](bool open) { setExpanded(open); });
    row->addWidget(toggle_);
    header->setParent(this);
    header->setCursor(Qt::PointingHandCursor);
    // Clicks on the header's labels reach it, as labels leave them to their parent.
    header->installEventFilter(this);
    row->addWidget(header, 1);
    layout->addLayout(row);
    content_->setParent(this);
    // An explicit hide, so that showing the group later does not show the content along with it.
    content_->setVisible(false);
    layout->addWidget(content_);
}

// Other buttons get false and go on to the header as usual. A left press is taken without any
// change, and a release outside the header is taken too but leaves the state alone, so dragging
// off cancels the click.
bool DisclosureGroup::eventFilter(QObject* watched, QEvent* event) {
    if (watched != header_ ||
        (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Taking the press makes the release come here too; the click counts where it ends.
    if (event->type() == QEvent::MouseButtonRelease &&
        header_->rect().contains(header_->mapFromGlobal(mouse->globalPosition().toPoint())))
        setExpanded(!expanded_);
    return true;
}

void DisclosureGroup::setExpanded(bool expanded) {
    expanded_ = expanded;
    toggle_->setChecked(expanded);
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
}

} // namespace Orvane
