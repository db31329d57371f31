#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "buildkit/inspect/InstallMediaCatalog.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

// A floppy image standing in for an install disk: formatted by the kit, named `volumeName` and
// holding a file with that name, so every stand-in has its own digest.
void makeStandInADF(const std::filesystem::path& path, const std::string& volumeName);

enum class IsoFlavour {
    xorrisoJolietLong,          // xorriso -as mkisofs -J -joliet-long
    genisoimageJolietRockRidge, // genisoimage -J -R
    genisoimagePlain,           // genisoimage without Joliet: ISO 9660 names only
};

// An install CD image of the folder `content` made by an outside tool (which must be installed).
void makeIso(const std::filesystem::path& content, const std::filesystem::path& image, IsoFlavour flavour);

// md5sum's digest of a file.
std::string peerMd5(const std::filesystem::path& path);

// The catalogue the program reads from a CSV file holding `csv`, placed in a search folder
// with the user's data folder moved aside for the load.
std::shared_ptr<const BuildKit::InstallMediaCatalog> catalogueFromCSV(const std::string& csv);

// A stand-in AmigaOS 3.2 install set with the German locale disk in a temporary folder, and the
// catalogue a test writes for it in the catalogue CSV form: disk1.adf is listed as "Workbench 3.2",
// Storage3.2.adf as "Storage 3.2", Locale-DE.adf as a "DE" locale row, and an LHA archive (made by
// the kit's writer) as a Boing Bag.
struct StandInSet {
    StandInSet();
    TempDir dir;
    std::filesystem::path folder;           // the ADFs
    std::filesystem::path boingBagArchive;  // catalogued LHA
    std::map<std::string, std::string> md5; // file name -> md5sum's digest
    std::shared_ptr<const BuildKit::InstallMediaCatalog> catalog;
    // Removes every ADF of the folder but these.
    void keepOnly(const std::set<std::string>& names);

    static const std::vector<std::string> baseDisks; // the ten files standing for the 3.2 base set
};

} // namespace OrvaneTesting
