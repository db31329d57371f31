/*
 * Fills two choice boxes from the view model and writes picks back to it. Each refresh() hands
 * setChoices() the titles and the index of the stored value, or -1 when none matches. A pick comes
 * back as an index, which is turned into a mode id or an enum value before it is stored.
 */
#include "Orvane/views/buildscreen/SettingPickers.hpp"

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using namespace BuildKit;

ScreenModePicker::ScreenModePicker(MainViewModel& vm, QWidget* parent, const char* objectName)
    : ChoiceBox(parent, objectName), vm_(vm) {
    connect(this, &ChoiceBox::picked, this, [this](int index) {
        // The modes are fetched again at the pick, so their order has to match the titles last
        // shown; the range check drops an index the list no longer reaches.
        const auto modes = vm_.hardwareOnlyConfiguration().availableScreenModes();
        if (index >= 0 && index < int(modes.size()))
            vm_.selectScreenMode(modes[size_t(index)].id);
    });
}

void ScreenModePicker::refresh() {
    const auto& modes = choices_.screenModes();
    // modes was bound before this call and is read after it, so it must refer to the list update()
    // refills.
    if (choices_.update(vm_)) {
        titles_.clear();
        for (const auto& mode : modes)
            titles_ << shownText(mode.displayName());
    }
    int selected = -1;
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i].id == vm_.sectionScreen().selectedScreenModeID)
            selected = int(i);
    setChoices(titles_, selected);
}

NetworkStackPicker::NetworkStackPicker(MainViewModel& vm, QWidget* parent, const char* objectName)
    : ChoiceBox(parent, objectName), vm_(vm) {
    connect(this, &ChoiceBox::picked, this, [this](int index) {
        if (index >= 0 && index < int(caseCount<NetworkStack>()))
            vm_.setNetworkStack(allCases<NetworkStack>()[size_t(index)].value);
    });
}

void NetworkStackPicker::refresh() {
    QStringList titles;
    int selected = -1;
    for (size_t i = 0; i < caseCount<NetworkStack>(); ++i) {
        titles << shownText(displayName(allCases<NetworkStack>()[i].value));
        if (allCases<NetworkStack>()[i].value == vm_.sectionNetwork().networkStack)
            selected = int(i);
    }
    setChoices(titles, selected);
}

} // namespace Orvane
