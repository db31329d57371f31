// Seeds of the application's own files: the user-defaults file as the application saves it (with
// the user's own packages in it, which are seeds of their own too), and build profiles and their
// partition argument lists, from the profiles given (flat ones read and applied as the application
// imports them) and from the default configuration.

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/ConfigProfile.hpp"
#include "Orvane/core/settings/SettingsFile.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/SettingsStore.hpp"
#include "fuzz/seeds/SeedWriter.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace OrvaneFuzzSeeds {

namespace {

// Reads in binary, so no line ending is changed. A failed open leaves the input stream failed and
// throws here. An empty file sets the fail bit on the string stream only, so it comes back as
// empty text.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return text.str();
}

// Writes one settings file through UserDefaults, saves its bytes as a seed, then opens it again to
// take out the custom packages as a seed of their own.
void settingsFileSeeds(const fs::path& out, const fs::path& work) {
    const fs::path file = work / "settings" / "settings.json";
    {
        // The block ends this object's life before the file is read back and opened by a second
        // one.
        Orvane::UserDefaults defaults(file);
        defaults.setBool("confirmBeforeErasing", true);
        defaults.setInteger("totalImageGB", 16);
        defaults.setInteger("lastCardBytes", int64_t(63'864'569'856));
        defaults.setObject("windowScale", 1.25);
        defaults.setString("lastOutputName", QString::fromUtf8("Caf\u00e9 A1200.hdf"));
        defaults.setStringArray("recentImages", {"/home/amiga/one.hdf", "/home/amiga/two.img"});
        // The length is given because the fifth byte is zero: without it the array would stop
        // after four bytes.
        defaults.setObject("mainWindowGeometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6));
        defaults.setObject("columns", QVariantList{QVariantList{"name", 200}, QVariantList{"size", 80}});
        defaults.setObject("fleetWindow", QVariantMap{{"x", 10}, {"y", -4}, {"open", false}});
        Orvane::ConfigPersistence::saveSelectedPackages({"mui", "roadshow", "ibrowse"}, defaults);
        Orvane::ConfigPersistence::saveFlashImagePath(fs::path("/home/amiga/Orvane/card.img"), defaults);
        // A value returned by addCustomPackage is the reason for a refusal, so a refused sample
        // stops the run instead of quietly leaving a seed without it.
        for (const auto& [name, address] :
             {std::pair{"Turrican II Caf\u00e9", "https://example.org/games/turrican2.lha"},
              std::pair{"\u30df\u30e5\u30fc\u30b8\u30c3\u30af / Tools",
                        "http://host:8080/get?file=x.lzh#top"}})
            if (const auto refused = Orvane::addCustomPackage(defaults, QString::fromUtf8(name), address))
                throw std::runtime_error("cannot add a custom package: " + refused->toStdString());
        if (!defaults.synchronize())
            throw std::runtime_error("cannot write " + file.string());
    }
    save(out / "settings_file" / "user-defaults.json", readText(file));
    save(out / "settings_file" / "empty.json", Orvane::encodeSettingsDocument({}));
    // The custom packages as the store keeps them in that file.
    const auto stored = Orvane::UserDefaults(file).objectForKey("emu68.customPackages");
    if (!stored)
        throw std::runtime_error("no custom packages in " + file.string());
    save(out / "custom_packages" / "two.json", stored->toByteArray().toStdString());
}

// The slice size (8 bytes, big-endian), then the arguments, one a line.
std::string partitionArgsInput(int64_t slice, const std::vector<std::string>& arguments) {
    // The unsigned cast makes the shift bring in zeros. A slice of 258 gives six zero bytes, then
    // 1 and 2.
    std::string input;
    for (int i = 7; i >= 0; --i)
        input.push_back(char(uint64_t(slice) >> (8 * i)));
    // The line break goes before each argument but the first, so the input has none added at the
    // end; with no arguments it is just the eight size bytes.
    for (size_t i = 0; i < arguments.size(); ++i)
        input += (i ? "\n" : "") + arguments[i];
    return input;
}

// Saves one configuration in two forms: encoded as a profile, and as the partition arguments of
// the build settings made from it. The name becomes the file name in both folders.
void configurationSeeds(const fs::path& out, const std::string& name,
                        const BuildConfiguration& configuration) {
    save(out / "profile" / (name + ".json"),
         BuildProfileFile(name, configuration, {"amiga-assets"}).encoded());
    BuildEnvironment environment;
    environment.builtImageURL = "/tmp/seed.img";
    environment.assetsRootURL = "/tmp/assets";
    const BuildSettings settings = configuration.makeBuildSettings(environment, AmigaOSVersion::v32);
    save(out / "partition_args" / (name + ".txt"),
         partitionArgsInput(settings.totalBytes, settings.partitionArgs));
    // The same arguments with the other size; when the two sizes agree, this seed would repeat the
    // one above byte for byte.
    if (settings.rdbImageBytes() != settings.totalBytes)
        save(out / "partition_args" / (name + "-rdb.txt"),
             partitionArgsInput(settings.rdbImageBytes(), settings.partitionArgs));
}

} // namespace

void writeSettingsSeeds(const fs::path& out, const fs::path& work, const std::vector<fs::path>& profiles) {
    settingsFileSeeds(out, work);
    configurationSeeds(out, "default", BuildConfiguration{});
    for (const auto& file : profiles) {
        const std::string text = readText(file);
        const std::string name = file.stem().string();
        // The text is tried as a V2 profile first; if that gives nothing, it is read as a flat
        // one. Both routes apply the profile to a default configuration.
        if (const auto current = BuildProfileFile::decodeV2(text, name)) {
            configurationSeeds(out, name, current->configuration.applyingProfile(BuildConfiguration{}));
        } else {
            // New for each flat profile, so nothing stored while applying one reaches the next.
            InMemorySettingsStore names;
            const auto flat = Orvane::ConfigProfile::readProfileBytes(text);
            configurationSeeds(out, name, flat.apply(BuildConfiguration{}, names));
        }
    }
}

} // namespace OrvaneFuzzSeeds
