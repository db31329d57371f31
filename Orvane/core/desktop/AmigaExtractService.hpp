#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskkit/formats/HostNames.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace Orvane {

// Unpacks Amiga archives (.lha, .lzh) and floppy images (.adf) into a new folder beside them.
// Nothing is ever written outside that folder, and a failed unpack removes it again.
class AmigaExtractService {
public:
    class ExtractError : public std::runtime_error {
    public:
        // `extension` as written in the file name, without its full stop ("" for none).
        static ExtractError unsupported(const std::string& extension);
        // Two Amiga entries of one folder map to the same host name.
        static ExtractError nameClash(const std::string& amigaPath, const std::string& earlierName,
                                      const std::string& hostName);
        // An empty name, or one holding "/" (the volume is read by "/"-separated paths).
        static ExtractError invalidName(const std::string& amigaPath);

    private:
        using std::runtime_error::runtime_error;
    };

    struct Outcome {
        std::vector<std::filesystem::path> extracted;
        // "<file name>: <description>", in input order.
        std::vector<std::string> failures;
        // "<file name>: renamed <entry path>: extracted as 'NAME'" for each entry of an extracted
        // file written under another host name than its own, in input order.
        std::vector<std::string> renamed;
        // How many of `renamed` (the first ones of their file) were written inside the folder
        // because their stored path leads out of it; their lines say so.
        size_t folded = 0;
        // "<file name>: left out <entry name>: <reason>" for each entry of an extracted file that
        // is not in its folder, in input order.
        std::vector<std::string> leftOut;
    };

    // What the user is shown once a batch is done: the folders to reveal together and, when
    // anything failed, was left out or was written under another name, one alert with a message
    // and a text: the failures, the entries left out, then the renames, one a line, names from
    // inside the files shown escaped.
    // A long list is cut in `alertText` and given whole in `alertDetails`.
    struct Presentation {
        std::vector<std::filesystem::path> revealFolders;
        bool showAlert = false;
        bool isWarning = false; // something failed or is missing; renames alone only inform
        std::string alertMessage;
        std::string alertText;
        std::string alertDetails; // empty when `alertText` holds every line
    };

    // Lines of an alert's text beyond which the rest is only in its details.
    static constexpr size_t alertTextMaxLines = 12;

    // Unpacks one file into a new folder beside it and returns that folder; the entries given
    // other host names than their own go to `renamed`, and "<entry name>: <reason>" for each one
    // that names no place inside the folder (an archive member called "..") to `leftOut`. Archive
    // members whose stored path leads out of the folder ("../x", "/x") are written inside it and
    // go to `folded` when given, else to `renamed`.
    static std::filesystem::path extract(const std::filesystem::path& file,
                                         std::vector<DiskKit::HostRename>* renamed = nullptr,
                                         std::vector<std::string>* leftOut = nullptr,
                                         std::vector<DiskKit::HostRename>* folded = nullptr);

    // Creates the folder to unpack `file` into: named after the file without its extension, or
    // with " 2", " 3"... appended. Each candidate is created exclusively, so a folder or link
    // that appears meanwhile is never reused.
    static std::filesystem::path createDestinationFolder(const std::filesystem::path& file);

    // Copies the Amiga directory `path` and everything under it into the existing host folder.
    // ":" in names becomes "_", and "." and ".." become "_." and "_.."; two entries that would land
    // on one host name fail the copy instead of one replacing the other. Each entry written under another
    // name than its own goes to `renamed`.
    static void copyTree(DiskKit::AmigaVolumeOperations& volume, const std::string& path,
                         const std::filesystem::path& to,
                         std::vector<DiskKit::HostRename>* renamed = nullptr);

    // Unpacks the files one after another; a failure does not stop the rest.
    static Outcome extractAll(const std::vector<std::filesystem::path>& files);

    static Presentation presentation(const Outcome& outcome,
                                     const std::vector<std::filesystem::path>& inputs);
};

} // namespace Orvane
