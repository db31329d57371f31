/*
 * Lets the user choose package options, manage custom packages and replace the built-in package
 * repository. The plain settings are bound in the constructor, while the custom list is kept by
 * three methods: addCustomPackages builds the form and the connections, addCustomPackage tries to
 * store an entry, and showCustomPackages rebuilds the rows from the store. Adding and removing do
 * not edit the rows directly; the list is redrawn when the shared notifier reports a change. That
 * keeps several open panes in step.
 */
#include "Orvane/views/settings/SettingsPackagesPane.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"

namespace Orvane {

// The sections appear in the order they are created here. addCustomPackages is called midway so
// that its section lands between the download cache and the repository.
SettingsPackagesPane::SettingsPackagesPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace PackagesPaneSettings;
    QVBoxLayout* manager = addSection("Package Manager", "shippingbox.and.arrow.backward");
    QCheckBox* install = addToggle(
        manager, installBundra, "Install the bundra package manager",
        uiText("Puts bundra’s programs on the system, so packages can be installed and updated on the "
               "Amiga. Its list of installed packages goes onto every image either way."));
    QCheckBox* integrated = addToggle(
        manager, bundraIntegrated, "Make bundra part of the system",
        uiText("The boot scripts assign BUNDRA: and add its drawer to the Shell’s path. Off: bundra stays "
               "in its own drawer."));
    // Greys the second option while the first is off. Its tick and stored value stay, so turning
    // the install back on brings the earlier choice back.
    onRefresh([install, integrated] { integrated->setEnabled(install->isChecked()); });

    QVBoxLayout* community = addSection("Community Tools", "bubble.left.and.bubble.right");
    addToggle(community, imp3CommunityTools, "Add the IMP3 community tools",
              uiText("The libraries and commands the IMP3 chat client needs, on every platform."));

    QVBoxLayout* cache = addSection("Build Download Cache", "shippingbox");
    QCheckBox* cached = addToggle(cache, packageCacheEnabled, "Keep downloads in the package cache",
                                  uiText("Builds reuse archives they downloaded before."));
    QCheckBox* offline = addToggle(
        cache, offlinePackageMode, "Offline mode",
        uiText("Builds take every download from the cache and fail with a clear message when one is "
               "missing. Needs the package cache."));
    // The same dependency as above: offline mode takes downloads from the cache, so it cannot be
    // changed while the cache is off. A ticked box stays ticked while grey.
    onRefresh([cached, offline] { offline->setEnabled(cached->isChecked()); });

    addCustomPackages(addSection("Custom Packages", "shippingbox.and.arrow.backward.fill"));

    // An empty field keeps the built-in value, which the placeholder shows.
    const BuildKit::PackageRepository builtIn = BuildKit::PackageRepoSync::builtInRepository();
    const auto shown = [](const std::string& value, const char* none) {
        return value.empty() ? uiText(none) : QString::fromStdString(value);
    };
    QVBoxLayout* repository = addSection("Package Repository", "network");
    auto* repositoryForm = new QFormLayout;
    // Address and key are separate settings, and each has its own built-in value. Replacing one
    // does not change the other here.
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

// Runs once per pane, from the constructor. It creates the member widgets that the other two
// methods use without null checks, so neither may be called before it.
void SettingsPackagesPane::addCustomPackages(QVBoxLayout* section) {
    // The rows get a container of their own, so showCustomPackages can empty its layout without
    // touching the form and messages below.
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("emu68.customPackages"));
    customList_ = new QVBoxLayout(list);
    customList_->setContentsMargins(0, 0, 0, 0);
    customList_->setSpacing(6);
    section->addWidget(list);

    auto* form = new QFormLayout;
    customName_ = new QLineEdit(this);
    customName_->setObjectName(QStringLiteral("customPackageName"));
    customName_->setPlaceholderText(uiText("As the software list shows it"));
    customAddress_ = new QLineEdit(this);
    customAddress_->setObjectName(QStringLiteral("customPackageAddress"));
    customAddress_->setPlaceholderText(uiText("https://… address of an .lha archive"));
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    // The stretch of 1 gives the address field the spare width, and the Add button keeps its
    // natural size.
    addRow->addWidget(customAddress_, 1);
    auto* add = new QPushButton(uiText("Add"), this);
    add->setObjectName(QStringLiteral("addCustomPackage"));
    addRow->addWidget(add);
    form->addRow(uiText("Name"), customName_);
    form->addRow(uiText("LHA archive"), addRow);
    section->addLayout(form);
    // Created empty and hidden to hold its place under the form. It comments on the address being
    // typed and does not block adding; the label after it reports why an entry was refused.
    customAddressWarning_ = warning({});
    customAddressWarning_->setObjectName(QStringLiteral("customPackageAddressWarning"));
    customAddressWarning_->hide();
    section->addWidget(customAddressWarning_);
    customError_ = warning({});
    customError_->setObjectName(QStringLiteral("customPackageError"));
    customError_->hide();
    section->addWidget(customError_);
    section->addWidget(caption(
        uiText("Builds download the archive and unpack it into a drawer of its own in Programs, like any "
               "other package. Custom packages are offered under Custom in the build screen’s software "
               "list.")));

    // Enter in the address field does the same as Add. Enter in the name field is not connected,
    // since the address comes after it.
    connect(add, &QPushButton::clicked, this, &SettingsPackagesPane::addCustomPackage);
    connect(customAddress_, &QLineEdit::returnPressed, this, &SettingsPackagesPane::addCustomPackage);
    // Said while the address is typed, before anything is added.
    connect(customAddress_, &QLineEdit::textChanged, this, [this](const QString& address) {
        // Also runs when addCustomPackage clears the field, as clear() emits textChanged for a
        // field that held text, so the warning is worked out again for the empty text.
        const auto said = customPackageAddressWarning(address);
        customAddressWarning_->setText(said.value_or(QString()));
        customAddressWarning_->setVisible(said.has_value());
    });
    // Another window (or another pane made later) may edit the list too.
    // Queued: a Remove button's own click saves the list, and its row must outlive that click.
    connect(&CustomPackageNotifier::shared(), &CustomPackageNotifier::didChange, this,
            &SettingsPackagesPane::showCustomPackages, Qt::QueuedConnection);
    // The first fill is a direct call, because no change has been reported yet; later ones arrive
    // through the queued connection.
    showCustomPackages();
}

// The Orvane:: prefix is needed: inside the class the plain name finds this method, which takes no
// arguments, and hides the free function.
void SettingsPackagesPane::addCustomPackage() {
    const auto refused = Orvane::addCustomPackage(defaults(), customName_->text(), customAddress_->text());
    // Runs on success too, where it clears and hides the message from an earlier refused attempt.
    customError_->setText(refused.value_or(QString()));
    customError_->setVisible(refused.has_value());
    // After a refusal the typed name and address stay in place, so the user can correct them.
    if (refused)
        return;
    // The form is emptied once the entry is accepted, and the focus returns to the name for the
    // next one. The list is not refilled here.
    customName_->clear();
    customAddress_->clear();
    customName_->setFocus();
}

// Rebuilds the list from the store instead of patching it, so it gives the right result whatever
// changed and may run any number of times. The order is refused entries first, then usable
// packages, each followed by its warning if it has one.
void SettingsPackagesPane::showCustomPackages() {
    // Takes from index 0 until the layout returns null, as the remaining items move up. A layout
    // item does not own its widget, so both are deleted; the row takes its Remove button and that
    // button's connection with it.
    while (QLayoutItem* item = customList_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One load yields both lists: usable packages as the result, and a text for each refused
    // definition through the pointer.
    std::vector<QString> refusals;
    const auto packages = loadCustomPackages(defaults(), &refusals);
    // A stored definition no build can use is said here, where the user can add it again.
    for (size_t i = 0; i < refusals.size(); ++i) {
        QLabel* note = warning(uiText("Left out of builds: %1").arg(refusals[i]));
        note->setObjectName(QStringLiteral("customPackageRefused.") + QString::number(i));
        customList_->addWidget(note);
    }
    // Refused entries do not count here: with one refused definition and no usable one, both the
    // refusal and this line are shown.
    if (packages.empty()) {
        QLabel* none = caption(uiText("No custom packages yet."));
        none->setObjectName(QStringLiteral("noCustomPackages"));
        customList_->addWidget(none);
    }
    for (const auto& package : packages) {
        const QString id = QString::fromStdString(package.id);
        // Created without a parent; addWidget below hands it to the list container, which then
        // owns it.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("customPackage.") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* value = selectableValueBox(QString::fromStdString(package.name),
                                         QString::fromStdString(package.urlString), QString(), row);
        value->setMinimumWidth(80);
        // Ignored makes the layout disregard the box's preferred width, so a long address cannot
        // push the pane wider. The box takes the spare room and can shrink to the minimum of 80.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(value, 1);
        auto* remove = new QPushButton(uiText("Remove"), row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setToolTip(
            uiText("Remove %1 from the custom packages").arg(QString::fromStdString(package.name)));
        // Copied because the package list is local and gone by the time of the click. Removing by
        // id, not by position, still hits the right entry if the list has changed since it was
        // drawn.
        const std::string packageID = package.id;
        connect(remove, &QPushButton::clicked, this,
                [this, packageID] { removeCustomPackage(defaults(), packageID); });
        line->addWidget(remove);
        customList_->addWidget(row);
        // An added address that does not look like an archive keeps its warning beside it.
        if (const auto said = customPackageAddressWarning(QString::fromStdString(package.urlString))) {
            // The note is a separate item in the list, not part of the row, so the clearing loop
            // at the top removes it as well.
            QLabel* note = warning(*said);
            note->setObjectName(QStringLiteral("customPackageWarning.") + id);
            customList_->addWidget(note);
        }
    }
}

} // namespace Orvane
