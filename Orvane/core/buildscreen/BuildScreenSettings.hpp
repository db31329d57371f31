#pragma once

#include <string>

namespace Orvane {

class UserDefaults;

// The build screen's interface mode: the simple screen or every option.
enum class UIMode { simple, advanced };

// The user defaults the build screen keeps. Every view that shows one reads it here, so all of
// them agree; a stored value of the wrong type (text where a switch belongs, a number where a
// mode name belongs) reads as the default, never as something the user did not choose.
namespace BuildScreenSettings {

inline constexpr char uiModeKey[] = "uiMode";
inline constexpr char followLogKey[] = "followLog";
inline constexpr char debugModeKey[] = "debugMode";
inline constexpr char showBlankImageModeKey[] = "emu68.showBlankImageMode";
inline constexpr char buildDestinationKey[] = "emu68.buildDestination";
inline constexpr char cardWriteVerifyKey[] = "emu68.cardWriteVerify";
inline constexpr char guidedBuildHintSeenKey[] = "emu68.guidedBuildHintSeen";

// "simple" or "advanced"; anything else is simple.
UIMode uiMode(const UserDefaults& defaults);
void setUIMode(UserDefaults& defaults, UIMode mode);
// The live log keeps its newest line in view; on unless switched off.
bool followLog(const UserDefaults& defaults);
bool debugMode(const UserDefaults& defaults);
bool showBlankImageMode(const UserDefaults& defaults);
bool guidedBuildHintSeen(const UserDefaults& defaults);
// Dismissing the hint and starting the guided build both end it for good.
void markGuidedBuildHintSeen(UserDefaults& defaults);
bool cardWriteVerify(const UserDefaults& defaults);
// Where a build goes: "file" unless a text is stored ("card" writes the image to the chosen card).
std::string buildDestination(const UserDefaults& defaults);

// The defaults that answer while nothing is stored: following the log and verifying card writes.
void registerDefaults(UserDefaults& defaults);

} // namespace BuildScreenSettings

} // namespace Orvane
