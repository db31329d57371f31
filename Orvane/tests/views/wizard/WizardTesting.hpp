#pragma once

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "Orvane/views/wizard/GuidedBuildWizard.hpp"

namespace WizardTesting {

using MainWindowTesting::Harness;

// The main window shown at `width` x `height` with the configuration changed by `edit`, then the
// guided build opened through its button.
template <class Edit>
Orvane::GuidedBuildWizard* openWizard(Harness& h, Edit edit, int width = 1280, int height = 800) {
    h.show(width, height);
    h.vm().editConfiguration(edit);
    Harness::settle();
    h.content().topBar()->guidedBuildButton()->click();
    Harness::settle();
    return h.content().guidedBuildWizard();
}

inline Orvane::GuidedBuildWizard* openWizard(Harness& h) {
    return openWizard(h, [](BuildKit::BuildConfiguration&) {});
}

// The named widget inside the sheet; fails the test when there is none.
template <class T = QWidget> T* in(Orvane::GuidedBuildWizard* wizard, const char* name) {
    T* found = wizard ? wizard->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

// The ids of the chips on the strip, in order.
inline std::vector<std::string> chipIDs(Orvane::GuidedBuildWizard* wizard) {
    std::vector<std::pair<int, std::string>> found;
    for (QPushButton* chip : wizard->stepStrip()->findChildren<QPushButton*>()) {
        const QString name = chip->objectName();
        if (name.startsWith("chip."))
            found.emplace_back(chip->y() * 10000 + chip->x(), name.mid(5).toStdString());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> ids;
    for (const auto& [order, id] : found)
        ids.push_back(id);
    return ids;
}

// A click on the chip of a step, as the user makes it.
inline void clickChip(Orvane::GuidedBuildWizard* wizard, const char* id) {
    auto* chip = in<QPushButton>(wizard, (std::string("chip.") + id).c_str());
    if (chip)
        QTest::mouseClick(chip, Qt::LeftButton);
    Harness::settle();
}

inline void click(Orvane::GuidedBuildWizard* wizard, const char* name) {
    auto* button = in<QAbstractButton>(wizard, name);
    if (button)
        button->click();
    Harness::settle();
}

inline std::optional<Orvane::GuidedStep> step(Orvane::GuidedBuildWizard* wizard) {
    return wizard ? std::optional(wizard->guided().currentStep()) : std::nullopt;
}

} // namespace WizardTesting
