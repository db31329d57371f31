/*
 * Keeps the buttons and the button group in step: a segment's position in buttons_ is also its id
 * in the group, so a clicked id, a selected index and a title's position are the same number.
 * setSegments() remakes the buttons only when the titles differ, then leaves the checked state to
 * setSelected(). Clicks go out through chosen().
 */
#include "Orvane/views/buildscreen/SegmentedControl.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace Orvane {

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_->setExclusive(true);
    // idClicked comes from clicks and not from setChecked(), so setSelected() can be called
    // without emitting chosen().
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit chosen(id); });
}

void SegmentedControl::setSegments(const QStringList& titles, int selected) {
    if (titles == this->titles()) {
        setSelected(selected);
        return;
    }
    for (auto* button : buttons_) {
        group_->removeButton(button);
        delete button;
    }
    buttons_.clear();
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(button, i);
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
    setSelected(selected);
}

void SegmentedControl::setSelected(int index) {
    if (index >= 0 && index < int(buttons_.size())) {
        buttons_[size_t(index)]->setChecked(true);
        return;
    }
    // No segment stands for the value: none is checked.
    group_->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is off for the
    // length of this loop.
    for (auto* button : buttons_)
        button->setChecked(false);
    group_->setExclusive(true);
}

int SegmentedControl::selected() const {
    // -1 when no button is checked.
    return group_->checkedId();
}

QStringList SegmentedControl::titles() const {
    QStringList list;
    for (const auto* button : buttons_)
        list << button->text();
    return list;
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : nullptr;
}

} // namespace Orvane
