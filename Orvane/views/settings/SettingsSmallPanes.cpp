#include "Orvane/views/settings/SettingsSmallPanes.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

SettingsDebugPane::SettingsDebugPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    QVBoxLayout* diagnostics = addSection("Diagnostics", "ladybug");
    addToggle(
        diagnostics, DebugPaneSettings::debugMode, "Debug mode",
        uiText("After a build, also writes an .hdf copy for inspection in UAE: PiStorm builds export their "
               "Amiga (RDB) partition, Classic images are copied as they are. Emulator builds are .hdf files "
               "already, so nothing extra is written."));
    finish();
}

SettingsRemoteAccessPane::SettingsRemoteAccessPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace RemoteAccessPaneSettings;
    QVBoxLayout* rovik = addSection("rovik", "antenna.radiowaves.left.and.right");
    addToggle(rovik, rovikAutostart, "Start rovik at boot");
    auto* rovikForm = new QFormLayout;
    rovikForm->addRow(uiText("Port"), boundNumberField(rovikPort));
    addTokenField(rovikForm, SecretStore::rovikTokenAccount);
    rovik->addLayout(rovikForm);

    QVBoxLayout* home = addSection("Home Assistant (diz2ur)", "house.badge.wifi.fill");
    auto* homeForm = new QFormLayout;
    homeForm->addRow(uiText("Host"), boundField(diz2urHost, uiText("homeassistant.local")));
    homeForm->addRow(uiText("Port"), boundNumberField(diz2urPort));
    homeForm->addRow(uiText("Label"), boundField(diz2urLabel, QString::fromUtf8(diz2urLabel.fallback)));
    addTokenField(homeForm, SecretStore::diz2urTokenAccount);
    home->addLayout(homeForm);
    home->addWidget(
        caption(uiText("With a token, the built image is personal — the token controls your whole "
                       "house.")));
    finish();
}

void SettingsRemoteAccessPane::addTokenField(QFormLayout* form, const char* account) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromUtf8(account));
    field->setEchoMode(QLineEdit::Password);
    SecretStore* secrets = context().secrets;
    field->setEnabled(secrets != nullptr);
    field->setPlaceholderText(secrets ? uiText("Stored in the keychain") : uiText("No keychain available"));
    if (secrets) {
        const SecretRead stored = secrets->get(QString::fromUtf8(account));
        field->setText(stored.isFound() ? stored.value : QString());
        // Written when the user leaves the field, so the keychain is not asked at every key.
        connect(field, &QLineEdit::editingFinished, this, [field, secrets, account] {
            if (field->isModified())
                secrets->set(field->text(), QString::fromUtf8(account));
            field->setModified(false);
        });
    }
    form->addRow(uiText("Token"), field);
}

} // namespace Orvane
