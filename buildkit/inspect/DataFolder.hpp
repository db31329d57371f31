#pragma once

#include <filesystem>
#include <optional>

namespace BuildKit {

// Where per-user data lives: $XDG_DATA_HOME, else ~/.local/share (the platform's Application
// Support). Every part of the program that keeps files for the user starts here, so tests can move
// all of it at once.
std::filesystem::path applicationSupportDirectory();

// applicationSupportDirectory() / "Orvane".
std::filesystem::path orvaneDataDirectory();

// Tests point the base at a folder of their own; nullopt goes back to the environment.
void overrideApplicationSupportDirectory(std::optional<std::filesystem::path> base);

} // namespace BuildKit
