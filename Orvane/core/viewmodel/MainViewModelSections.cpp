// The fields the build screen's controls edit one at a time, and the user's own choices that the
// simple-mode defaults of a build leave as they are.

#include <QStringList>

#include <array>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"

namespace Orvane {

using namespace BuildKit;

namespace {

// Holds the names of every choice except networkStack, which lives in networkStackChosen_ and
// never reaches the settings.
const QString userChoicesKey = QStringLiteral("emu68.simpleModeUserChoices");

// The enum value is the array index, so the order here has to match UserChoice, and a new choice
// needs an entry. The names are what the settings store: renaming one makes a choice saved under
// the old name go unrecognised.
QString choiceName(MainViewModel::UserChoice choice) {
    static const std::array<const char*, 4> names{"networkStack", "locales", "picasso96Archive", "keyFiles"};
    return QString::fromLatin1(names[size_t(choice)]);
}

} // namespace

void MainViewModel::setWifiConfig(const WiFiConfig& value) {
    editConfiguration([&](Configuration& c) { c.network.wifiConfig = value; });
}

void MainViewModel::setWbColorDepth(int64_t depth) {
    editConfiguration([&](Configuration& c) { c.screen.wbColorDepth = depth; });
}

void MainViewModel::setBackdropEnabled(bool enabled) {
    editConfiguration([&](Configuration& c) { c.screen.backdropEnabled = enabled; });
}

void MainViewModel::setUnicamSettings(const UnicamSettings& value) {
    editConfiguration([&](Configuration& c) { c.screen.unicamSettings = value; });
}

void MainViewModel::setEmulatorRTG(bool enabled) {
    editConfiguration([&](Configuration& c) { c.setEmulatorRTG(enabled); });
}

void MainViewModel::selectScreenMode(const std::string& modeID) {
    editConfiguration([&](Configuration& c) { c.screen.selectedScreenModeID = modeID; });
    editConfiguration([](Configuration& c) { c.screen.hasExplicitScreenModeSelection = true; });
}

void MainViewModel::useAutomaticOutputName() {
    setOutputNameIsAuto(true);
    refreshAutoOutputName();
}

// An absent list counts as no choice made. The network stack answer comes from this object's
// memory, so a new view model does not find it in the settings.
bool MainViewModel::hasUserChoice(UserChoice choice) const {
    if (choice == UserChoice::networkStack)
        return networkStackChosen_;
    const auto stored = defaults_.stringArrayForKey(userChoicesKey);
    return stored && stored->contains(choiceName(choice));
}

// Adding "keyFiles" to a stored "locales" gives "keyFiles", "locales": the list is sorted, and the
// early return for a known choice keeps it free of duplicates.
void MainViewModel::noteUserChoice(UserChoice choice) {
    if (choice == UserChoice::networkStack) {
        networkStackChosen_ = true;
        return;
    }
    // A command-line build never writes the user's settings.
    if (isHeadless_ || hasUserChoice(choice))
        return;
    QStringList stored = defaults_.stringArrayForKey(userChoicesKey).value_or(QStringList());
    stored << choiceName(choice);
    stored.sort();
    defaults_.setStringArray(userChoicesKey, stored);
}

// The in-memory flag is cleared even in a headless run; the stored list is left alone there.
void MainViewModel::forgetUserChoices() {
    networkStackChosen_ = false;
    if (!isHeadless_ && defaults_.objectForKey(userChoicesKey))
        defaults_.removeObject(userChoicesKey);
}

void MainViewModel::setNetworkStack(NetworkStack stack) {
    noteUserChoice(UserChoice::networkStack);
    editConfiguration([&](Configuration& c) { c.network.networkStack = stack; });
}

void MainViewModel::setLocaleSelected(const std::string& localeID, bool selected) {
    noteUserChoice(UserChoice::locales);
    editConfiguration([&](Configuration& c) {
        if (selected)
            c.system.selectedLocales.insert(localeID);
        else
            c.system.selectedLocales.erase(localeID);
    });
    // Comes after the edit, so that the rescan works with the new locale selection.
    rescanInstallMedia();
}

void MainViewModel::setIcompP96Archive(const FileURL& archive) {
    noteUserChoice(UserChoice::picasso96Archive);
    applyPicasso96Source(archive);
}

// Shares one choice with the GoVD key file, so setting either marks both as the user's own.
// Passing an empty file is noted as a choice too.
void MainViewModel::setIBrowseKeyFile(const FileURL& file) {
    noteUserChoice(UserChoice::keyFiles);
    editConfiguration([&](Configuration& c) { c.packages.ibrowseKeyFileURL = file; });
}

void MainViewModel::setGoVDKeyFile(const FileURL& file) {
    noteUserChoice(UserChoice::keyFiles);
    editConfiguration([&](Configuration& c) { c.packages.govdKeyFileURL = file; });
}

} // namespace Orvane
