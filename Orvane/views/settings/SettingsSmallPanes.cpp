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
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromUtf8(account));
    field->setEchoMode(QLineEdit::Password);
    SecretStore* secrets = context().secrets;
    if (!secrets) {
        form->addRow(uiText("Token"), field);
        field->setEnabled(false);
        field->setPlaceholderText(uiText("No keychain available"));
        return;
    }
    // What the keychain refused, right under the field it is about.
    auto* cell = new QWidget(this);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* problem = warning(QString());
    problem->setObjectName(QString::fromUtf8(account) + ".problem");
    problem->hide();
    column->addWidget(field);
    column->addWidget(problem);
    form->addRow(uiText("Token"), cell);
    const auto tell = [problem](const QString& text) {
        problem->setText(text);
        problem->setVisible(!text.isEmpty());
    };
    // The keychain may wait for its user at a desktop prompt: the field waits with it, closed to
    // typing, so the answer never replaces what the user typed.
    field->setEnabled(false);
    field->setPlaceholderText(uiText("Asking the keychain…"));
    secrets->getLater(QString::fromUtf8(account), field, [field, tell](const SecretRead& stored) {
        field->setText(stored.isFound() ? stored.value : QString());
        field->setModified(false);
        field->setEnabled(true);
        field->setPlaceholderText(stored.isFailed() ? uiText("Not read from the keychain")
                                                    : uiText("Stored in the keychain"));
        if (stored.isFailed())
            tell(uiText("The keychain did not give the saved token: %1. A token typed here replaces it.")
                     .arg(stored.reason));
    });
    connect(secrets, &SecretStore::writeFailed, problem,
            [account, tell](const QString& failed, const QString& why) {
                if (failed == QString::fromUtf8(account))
                    tell(uiText("The keychain did not take the token: %1. It is not saved.").arg(why));
            });
    // Written when the user leaves the field, so the keychain is not asked at every key.
    connect(field, &QLineEdit::editingFinished, this, [field, secrets, account, tell] {
        if (field->isModified()) {
            tell(QString());
            secrets->setLater(field->text(), QString::fromUtf8(account));
        }
        field->setModified(false);
    });
}

} // namespace Orvane
