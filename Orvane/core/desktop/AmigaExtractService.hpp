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

    private:
        using std::runtime_error::runtime_error;
    };

    // What became of the entries of one unpacked file that did not arrive as they are stored.
    struct EntryNotes {
        // Written under another host name than their own; `hostName` is the name given.
        std::vector<DiskKit::HostRename> renamed;
        // Archive members whose stored path leads out of the folder ("../x", "/x"), written
        // inside it at `hostName`.
        std::vector<DiskKit::HostRename> folded;
        // One line for each entry that is not in the folder, or not as the file holds it, naming
        // it and saying why: "left out <entry path>: <reason>", "soft link <path> → <target>: not
        // made", "cross-linked <path>: ...".
        std::vector<std::string> leftOut;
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
        // "<file name>: " and a line of EntryNotes::leftOut for each entry of an extracted file
        // that is not in its folder, in input order.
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

    // Unpacks one file into a new folder beside it and returns that folder; what did not arrive as
    // stored goes to `notes`. Every entry that can be made is, whatever else in the file cannot.
    static std::filesystem::path extract(const std::filesystem::path& file, EntryNotes* notes = nullptr);

    // Creates the folder to unpack `file` into: named after the file without its extension, or
    // with " 2", " 3"... appended. Each candidate is created exclusively, so a folder or link
    // that appears meanwhile is never reused.
    static std::filesystem::path createDestinationFolder(const std::filesystem::path& file);

    // Copies the Amiga directory `path` and everything under it into the existing host folder,
    // through the volume's own extraction and its naming rule: a name the host cannot hold, or
    // that another entry of the folder took, is written under another name; an entry that cannot
    // be made (a link, an unreadable file, a path the host refuses) is left out. Both go to
    // `notes`; a volume that cannot be read at all throws.
    static void copyTree(DiskKit::AmigaVolumeOperations& volume, const std::string& path,
                         const std::filesystem::path& to, EntryNotes* notes = nullptr);

    // Unpacks the files one after another; a failure does not stop the rest.
    static Outcome extractAll(const std::vector<std::filesystem::path>& files);

    static Presentation presentation(const Outcome& outcome,
                                     const std::vector<std::filesystem::path>& inputs);
};

} // namespace Orvane
