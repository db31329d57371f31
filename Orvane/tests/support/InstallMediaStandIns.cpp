/*
 * Makes small install media and a catalogue that recognises some of them by digest. StandInSet
 * first creates the floppy images and the archive, then hashes them with md5sum, and only then
 * writes the CSV rows, because each row carries the digest of a finished file. catalogueFromCSV
 * loads that text through the program's own loader by pointing its static search folders at a
 * temporary folder for a moment.
 */
#include "Orvane/tests/support/InstallMediaStandIns.hpp"

#include <stdexcept>

#include "buildkit/inspect/DataFolder.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"

namespace OrvaneTesting {

void makeStandInADF(const std::filesystem::path& path, const std::string& volumeName) {
    // The first disk of a set is written before its folder exists.
    std::filesystem::create_directories(path.parent_path());
    makeAdf(path, volumeName, {{"S/Disk", DiskKit::Bytes(volumeName.begin(), volumeName.end())}});
}

void makeIso(const std::filesystem::path& content, const std::filesystem::path& image, IsoFlavour flavour) {
    ToolResult r;
    switch (flavour) {
    case IsoFlavour::xorrisoJolietLong:
        r = runTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", image.string(),
                     content.string()},
                    "xorriso");
        break;
    case IsoFlavour::genisoimageJolietRockRidge:
        r = runTool({"genisoimage", "-quiet", "-J", "-R", "-o", image.string(), content.string()},
                    "genisoimage");
        break;
    case IsoFlavour::genisoimagePlain:
        r = runTool({"genisoimage", "-quiet", "-o", image.string(), content.string()}, "genisoimage");
        break;
    }
    if (r.exitCode != 0)
        throw std::runtime_error("making " + image.string() + " failed: " + r.err);
}

std::string peerMd5(const std::filesystem::path& path) {
    const auto r = runTool({"md5sum", path.string()}, "coreutils");
    // md5sum prints 32 hex digits before the file name, so shorter output cannot hold a digest.
    if (r.exitCode != 0 || r.out.size() < 32)
        throw std::runtime_error("md5sum failed on " + path.string() + ": " + r.err);
    return r.out.substr(0, 32);
}

std::shared_ptr<const BuildKit::InstallMediaCatalog> catalogueFromCSV(const std::string& csv) {
    using BuildKit::InstallMediaCatalog;
    TempDir dir;
    std::filesystem::create_directories(dir / "tables");
    writeText(dir / "tables" / "InstallMedia.csv", csv);
    // The search folders outlive this call, so the earlier list is kept and put back after the
    // load; the data folder override is cleared instead.
    const auto previousFolders = InstallMediaCatalog::additionalSearchDirectories();
    BuildKit::overrideApplicationSupportDirectory(dir / "data");
    InstallMediaCatalog::setAdditionalSearchDirectories({dir / "tables"});
    auto catalog = std::make_shared<const InstallMediaCatalog>(InstallMediaCatalog::load());
    InstallMediaCatalog::setAdditionalSearchDirectories(previousFolders);
    BuildKit::overrideApplicationSupportDirectory(std::nullopt);
    return catalog;
}

namespace {
std::string slurpText(const std::filesystem::path& p) {
    const auto bytes = readFile(p);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

const std::vector<std::string> StandInSet::baseDisks = {
    "Storage3.2.adf", "Backdrops3.2.adf", "Extras3.2.adf",    "disk1.adf",  "Fonts.adf",
    "Install3.2.adf", "Classes3.2.adf",   "GlowIcons3.2.adf", "Locale.adf", "DiskDoctor.adf"};

// `dir` is declared first in the struct, so it is already constructed when these two paths are
// derived from it.
StandInSet::StandInSet() : folder(dir / "disks"), boingBagArchive(dir / "update.lha") {
    // The volume name is the file name without its four-character extension: `Fonts.adf` holds the
    // volume `Fonts`.
    for (const auto& file : baseDisks)
        makeStandInADF(folder / file, file.substr(0, file.size() - 4));
    makeStandInADF(folder / "Locale-DE.adf", "Locale-DE");
    makeStandInADF(folder / "Workbench3.1.adf", "Workbench3.1");
    // The same bytes under a second name: both files share one digest, so the Storage row fits
    // either.
    std::filesystem::copy_file(folder / "Storage3.2.adf", folder / "Storage3.2 copy.adf");
    DiskKit::LHAWriter lha;
    lha.addFile("BoingBag/Update", DiskKit::Bytes(100, 7));
    writeFile(boingBagArchive, lha.finish());
    // Runs once all 13 images exist; the archive lies outside this folder and is hashed separately
    // for its row.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        md5[entry.path().filename().string()] = peerMd5(entry.path());
    const std::filesystem::path csv = dir / "InstallMedia.csv";
    // Just three images and the archive get rows; the other disks, such as Fonts.adf, stay unknown
    // to the catalogue.
    writeText(csv, "MD5;Name;Kind;Locale;Version\n" + md5["disk1.adf"] + ";Workbench 3.2;ADF;;3.2\n" +
                       md5["Storage3.2.adf"] + ";Storage 3.2;ADF;;3.2\n" + md5["Locale-DE.adf"] +
                       ";Locale;ADF;de;3.2\n" + peerMd5(boingBagArchive) + ";BoingBag1.lha;LHA;;3.9\n");
    catalog = catalogueFromCSV(slurpText(csv));
}

void StandInSet::keepOnly(const std::set<std::string>& names) {
    // Only files go: `md5` and `catalog` still hold the entries of removed disks, and the archive
    // is untouched.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!names.count(entry.path().filename().string()))
            std::filesystem::remove(entry.path());
}

} // namespace OrvaneTesting
