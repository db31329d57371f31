/*
 * Builds two labelled rows, each around a picker bound to the view model, and passes refresh() on
 * to both. The pickers read and store their values themselves, so the section holds no setting of
 * its own.
 */
#include "Orvane/views/buildscreen/SimpleConfigurationSection.hpp"

#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/views/buildscreen/SettingPickers.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

SimpleConfigurationSection::SimpleConfigurationSection(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("simpleConfigurationSection");
    auto* layout = column(this, 8);
    screenMode_ = new ScreenModePicker(vm());
    layout->addWidget(labelledRow(uiText("Screen mode"), 120, screenMode_, this, "screenModeRow"));
    network_ = new NetworkStackPicker(vm());
    layout->addWidget(labelledRow(uiText("Network"), 120, network_, this, "networkRow"));
    // Comes last, as refresh() dereferences both pickers.
    follow();
}

void SimpleConfigurationSection::refresh() {
    screenMode_->refresh();
    network_->refresh();
}

} // namespace Orvane
