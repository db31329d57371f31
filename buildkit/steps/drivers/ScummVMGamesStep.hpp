#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "scummvm-games": the freeware ScummVM games the user chose as packages, each from its ZIP on
// the ScummVM project's file server (the StepEndpoints row "scummvm-files" holds its address),
// into Games/<folder> with a section of Programs/ScummVM/scummvm.ini. A game that cannot be had
// or lacks a file the engine needs is a warning; only a failed write of scummvm.ini is thrown.
class ClassicScummVMGamesStep : public GatedBuildStep {
public:
    struct Variant {
        std::string path; // below the file server's address
        std::string zip;
        std::string language;
        std::string descriptionSuffix;
        std::vector<std::string> validate;
    };
    struct Game {
        std::string pkgID;
        std::string scummID;
        std::string dirName;
        std::string baseDescription;
        Variant floppy;
        std::optional<Variant> cd;
        std::map<std::string, Variant> localized;
    };

    ClassicScummVMGamesStep();
    void run(FullBuildContext& context) override;
    // Each chosen game's files from its ZIP (copied and unpacked in the staging folder for the
    // while), and scummvm.ini.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    static const std::vector<Game>& catalogue();
    // A translated edition the locales ask for (first match), else the CD edition on an image of
    // 4 GiB or more, else the floppy edition.
    static const Variant& chooseVariant(const Game& game, const std::vector<std::string>& locales,
                                        int64_t imageSize);
    // The build's locale codes: the comma-separated pieces trimmed and lower-cased, empty ones dropped.
    static std::vector<std::string> localeCodes(const std::string& localesCSV);
    static std::string iniSection(const Game& game, const Variant& variant);
    static bool isDocumentationFile(const std::string& name);
    // The folder's only entry when that is a folder (hidden entries not counted); else the folder.
    static std::filesystem::path contentRoot(const std::filesystem::path& folder);

private:
    // Whether the game reached the image whole; one that did not is left out of the build's record
    // with the reason, and its warnings logged.
    static bool installGame(const Game& game, const Variant& variant, FullBuildContext& context);
    // Each game is told to the build's record: installed when ScummVM knows it, else left out.
    static void registerGames(const std::vector<std::pair<const Game*, const Variant*>>& installed,
                              FullBuildContext& context);
};

} // namespace BuildKit
