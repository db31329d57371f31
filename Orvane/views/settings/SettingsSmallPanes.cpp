#include "Orvane/views/settings/SettingsSmallPanes.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "VivovUveziRev/packages/PackageRepoSync.hpp"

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

SettingsPiStormPane::SettingsPiStormPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace PiStormPaneSettings;
    QVBoxLayout* network = addSection("Network", "network");
    addToggle(network, networkAtBootSetting, "Bring the network up at boot",
              uiText("The same switch as in the Classic and Emulators panes."));

    QVBoxLayout* boot = addSection("EMU68BOOT Partition", "internaldrive");
    auto* bootForm = new QFormLayout;
    bootForm->addRow(uiText("Size in MiB"), boundNumberField(fatPartitionMiB));
    boot->addLayout(bootForm);
    boot->addWidget(
        caption(uiText("The FAT partition the Raspberry Pi starts Emu68 from. 0 keeps 1024 MiB.")));

    QVBoxLayout* exchange = addSection("Exchange Partition", "arrow.left.arrow.right");
    addToggle(exchange, exchangePartition, "Add an EXCHANGE partition",
              uiText("A FAT partition that both the Amiga and this computer can read and write."));
    auto* exchangeForm = new QFormLayout;
    exchangeForm->addRow(uiText("Size in MiB"), boundNumberField(exchangePartitionMiB));
    exchange->addLayout(exchangeForm);

    QVBoxLayout* rgb = addSection("RGB2RTG", "display");
    addPathRow(
        rgb, rgb2rtgArchivePath, "RGB2RTG download", "(none chosen)", "Clear",
        {false, "", "", "", std::nullopt},
        uiText("The RGB2RTG archive or its unpacked folder, for systems whose boot-menu title asks for "
               "RGB2RTG."));
    finish();
}

SettingsStoragePane::SettingsStoragePane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    QVBoxLayout* reduction = addSection("SD Card Size Reduction", "sdcard");
    auto* form = new QFormLayout;
    for (const SizePresetInfo& info : sizePresets()) {
        if (!info.reductionKey)
            continue;
        const SizePreset preset = info.preset;
        // The field shows what the preset applies, which ignores a stored value that is no number.
        QLineEdit* field = boundNumberField(WholeSetting{info.reductionKey, info.defaultReductionMB},
                                            [this, preset] { return sizeReductionMB(preset, defaults()); });
        form->addRow(sizePresetLabel(preset), field);
    }
    reduction->addLayout(form);
    reduction->addWidget(caption(
        uiText("Megabytes (of 1,000,000 bytes) an image stays below the card size when a size preset is "
               "chosen, so the image fits cards that are a little smaller than they say.")));
    finish();
}

SettingsPackagesPane::SettingsPackagesPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace PackagesPaneSettings;
    QVBoxLayout* cache = addSection("Build Download Cache", "shippingbox");
    QCheckBox* cached = addToggle(cache, packageCacheEnabled, "Keep downloads in the package cache",
                                  uiText("Builds reuse archives they downloaded before."));
    QCheckBox* offline = addToggle(
        cache, offlinePackageMode, "Offline mode",
        uiText("Builds take every download from the cache and fail with a clear message when one is "
               "missing. Needs the package cache."));
    onRefresh([cached, offline] { offline->setEnabled(cached->isChecked()); });

    // An empty field keeps the built-in value, which the placeholder shows.
    const VivovUveziRev::PackageRepository builtIn = VivovUveziRev::PackageRepoSync::builtInRepository();
    const auto shown = [](const std::string& value, const char* none) {
        return value.empty() ? uiText(none) : QString::fromStdString(value);
    };
    QVBoxLayout* repository = addSection("Package Repository", "network");
    auto* repositoryForm = new QFormLayout;
    repositoryForm->addRow(uiText("Address"),
                           boundField(packageRepoURL, shown(builtIn.baseURL, "https://… (none built in)")));
    repositoryForm->addRow(
        uiText("Signing key"),
        boundField(packageRepoPublicKey, shown(builtIn.publicKeyBase64, "Base64 Ed25519 public key")));
    repository->addLayout(repositoryForm);
    repository->addWidget(caption(
        uiText("Builds and Manage Amiga Software fetch the signed package index from this address and use "
               "it only when it verifies with this key; otherwise they use the built-in catalog.")));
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
