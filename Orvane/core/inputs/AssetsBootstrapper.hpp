#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace OrvaneCore::AssetsBootstrapper {

// "Orvane" in the user's data folder, made if missing (a failure to make it is ignored).
std::filesystem::path applicationSupportDirectory();

// The folder that holds the shipped resources: ../share/orvane beside the installed executable,
// else the one the build tree assembles. Tests point it elsewhere; nullopt restores the default.
std::filesystem::path resourcesRoot();
void overrideResourcesRoot(std::optional<std::filesystem::path> root);

// "BundledResources" inside the resources, when it exists.
std::optional<std::filesystem::path> packageResourcesURL();
// The disk tool `diskwright` shipped with the application: beside the running executable, as the
// package installs both in bin/; none when it is not there.
std::optional<std::filesystem::path> diskwrightExecutable();
// A shipped item looked up in "BundledResources" first, then at the top of the resources.
std::optional<std::filesystem::path> resourceFolderURL(const std::string& name);
std::optional<std::filesystem::path> assetsDirectory();

// Keeps "Orvane/Assets" a copy of the shipped assets; the copy, or nothing when none is shipped
// or the copy failed, and then, in `failure`, the file it failed on and why.
std::optional<std::filesystem::path> bootstrapIfNeeded(std::string* failure = nullptr);
// Keeps "Orvane/InputFiles" a copy of the shipped input tables; true when it is current.
bool bootstrapInputFiles();

// Makes `destination` a copy of `source` unless its stamp file already names the same version and
// content and every required path is there. The user's folder "UserFiles" inside the destination
// is carried over into the new copy and survives a failed refresh; a failure leaves the old
// destination in place and answers false, telling in `failure` the file it failed on and why.
bool refreshCopy(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const std::string& stampName, const std::vector<std::string>& requiredPaths,
                 std::string* failure = nullptr);

// "version+build", leaving out empty parts; "0" when both are empty.
std::string versionStamp(const std::string& version, const std::string& build);
// The running program's stamp, from the version and build number the build was configured with.
std::string appVersionStamp();

// 16 hex digits over the relative path, size and modification second of every visible regular
// file below `folder`; file contents are not read. "0" when the folder cannot be listed.
std::string contentFingerprint(const std::filesystem::path& folder);

std::optional<std::filesystem::path> bigMigWiFiScriptURL();
// Places the BigMig Wi-Fi script next to a built image; the one build-log line saying how it went.
std::vector<std::string> copyBigMigWiFiScript(const std::filesystem::path& image,
                                              const std::optional<std::filesystem::path>& script);

} // namespace OrvaneCore::AssetsBootstrapper
