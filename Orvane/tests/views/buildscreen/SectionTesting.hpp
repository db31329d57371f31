#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"

namespace SectionTesting {

using MainWindowTesting::Harness;

// The real window in the interface mode asked for, with the configuration changed by `edit`
// before it is shown.
template <class Edit>
Orvane::MainWindow& showWith(Harness& h, Orvane::UIMode mode, Edit edit, int width = 1280, int height = 800) {
    Orvane::BuildScreenSettings::setUIMode(*h.user.defaults, mode);
    auto& window = h.show(width, height);
    h.vm().editConfiguration(edit);
    Harness::settle();
    return window;
}

inline void settle() {
    Harness::settle();
}

// The named widget; fails the test when there is none.
template <class T> T* widget(const Harness& h, const char* name) {
    T* found = h.find<T>(name);
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

// The user picks the entry titled `title` of a menu picker.
inline bool pick(Orvane::ChoiceBox* box, const QString& title) {
    const int index = box->findText(title);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    emit box->activated(index);
    settle();
    return true;
}

// The user clicks the segment titled `title`.
inline bool choose(Orvane::SegmentedControl* control, const QString& title) {
    const int index = int(control->titles().indexOf(title));
    if (index < 0)
        return false;
    control->segment(index)->click();
    settle();
    return true;
}

// The user types `text` into a field that is empty first (textEdited for every key; text that
// has no keys on a Latin keyboard comes in at once, as an input method commits it).
inline void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    bool latin = true;
    for (const QChar c : text)
        latin = latin && c.unicode() < 0x80;
    if (latin)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

// A file picker row's button.
inline QAbstractButton* chooseOf(Orvane::FilePickerRow* row) {
    return row ? row->chooseButton() : nullptr;
}
inline QAbstractButton* clearOf(Orvane::FilePickerRow* row) {
    return row ? row->clearButton() : nullptr;
}

} // namespace SectionTesting
