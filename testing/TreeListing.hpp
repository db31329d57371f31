#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace OrvaneTesting {

// Everything below a folder, by relative "/"-separated path: "dir", "file <sha256>" or
// "link <target>". Links are not followed. Two extractions are equal when their listings are.
std::map<std::string, std::string> treeListing(const std::filesystem::path& root);

// The names directly in a folder (hidden ones included).
std::set<std::string> entryNames(const std::filesystem::path& folder);

// The same listing built from a fixture's manifest rows (files, folders and links).
std::map<std::string, std::string> manifestListing(const std::string& fixture);

} // namespace OrvaneTesting
