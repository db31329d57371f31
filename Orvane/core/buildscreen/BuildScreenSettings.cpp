/*
 * Reads and writes the build screen's settings in the user defaults. Reads check the stored type
 * first and use a fixed fallback when it does not match, so callers get a usable value without
 * handling errors.
 */
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"

#include <QVariantMap>

#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane::BuildScreenSettings {

namespace {

// The type must be exactly Bool, because QVariant::toBool would also convert a number or a text
// such as "true".
bool storedBool(const UserDefaults& defaults, const char* key, bool fallback) {
    const auto value = defaults.objectForKey(key);
    return value && value->typeId() == QMetaType::Bool ? value->toBool() : fallback;
}

} // namespace

UIMode uiMode(const UserDefaults& defaults) {
    const auto value = defaults.objectForKey(uiModeKey);
    return value && value->typeId() == QMetaType::QString && value->toString() == "advanced"
               ? UIMode::advanced
               : UIMode::simple;
}

void setUIMode(UserDefaults& defaults, UIMode mode) {
    defaults.setString(uiModeKey, mode == UIMode::advanced ? "advanced" : "simple");
}

bool followLog(const UserDefaults& defaults) {
    return storedBool(defaults, followLogKey, true);
}

bool debugMode(const UserDefaults& defaults) {
    return storedBool(defaults, debugModeKey, false);
}

bool showBlankImageMode(const UserDefaults& defaults) {
    return storedBool(defaults, showBlankImageModeKey, false);
}

bool guidedBuildHintSeen(const UserDefaults& defaults) {
    return storedBool(defaults, guidedBuildHintSeenKey, false);
}

void markGuidedBuildHintSeen(UserDefaults& defaults) {
    defaults.setBool(guidedBuildHintSeenKey, true);
}

bool cardWriteVerify(const UserDefaults& defaults) {
    return storedBool(defaults, cardWriteVerifyKey, true);
}

// Any stored text is passed on unchecked, even an empty one; buildButtonTitle treats everything
// but "card" as an image file.
std::string buildDestination(const UserDefaults& defaults) {
    const auto value = defaults.objectForKey(buildDestinationKey);
    return value && value->typeId() == QMetaType::QString ? value->toString().toStdString() : "file";
}

// These two repeat the true fallbacks of followLog and cardWriteVerify. Change both places
// together, or the answer will depend on whether registration has run.
void registerDefaults(UserDefaults& defaults) {
    defaults.registerDefaults({{followLogKey, true}, {cardWriteVerifyKey, true}});
}

} // namespace Orvane::BuildScreenSettings
