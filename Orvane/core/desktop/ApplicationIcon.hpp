#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>

namespace Orvane {

// The application's icon: its name in the desktop's icon theme (the name of the installed hicolor
// files and of the desktop entry), and the pictures of it compiled into the program, which serve
// where no theme has it (a copy run from its build folder).
inline constexpr const char* applicationIconName = "org.orvane.Orvane";

// The compiled-in pictures, one resource path (":/...") per size, smallest first.
QStringList applicationIconPictures();

// A PNG of the icon that notifications carry: "OrvaneNotificationIcon.png" in the user's private
// temporary folder, replacing a file of that name. Made the first time it is asked for; when that
// fails there is none, and no later call tries again.
std::optional<std::filesystem::path> notificationIconPicture();

} // namespace Orvane
