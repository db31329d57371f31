/*
 * A combo box that keeps the user's picks apart from changes made by code: activated is passed on
 * to picked, while setChoices and select block the box's signals.
 */
#include "Orvane/views/buildscreen/ChoiceBox.hpp"

#include <QSignalBlocker>

namespace Orvane {

ChoiceBox::ChoiceBox(QWidget* parent, const char* objectName) : QComboBox(parent) {
    if (objectName)
        setObjectName(objectName);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, &ChoiceBox::picked);
}

void ChoiceBox::setChoices(const QStringList& titles, int selected) {
    const QSignalBlocker quiet(this);
    // Compared in place: most refreshes bring the entries the box already has.
    bool same = titles.size() == count();
    for (int i = 0; same && i < count(); ++i)
        same = itemText(i) == titles[i];
    // clear and addItems move the current index, so select has to come afterwards.
    if (!same) {
        clear();
        addItems(titles);
    }
    select(selected);
}

void ChoiceBox::select(int selected) {
    // An index outside the list, or any index while it is empty, means no selection.
    if (selected < 0 || selected >= count())
        selected = -1;
    if (currentIndex() != selected) {
        const QSignalBlocker quiet(this);
        setCurrentIndex(selected);
    }
}

QStringList ChoiceBox::titles() const {
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list << itemText(i);
    return list;
}

} // namespace Orvane
