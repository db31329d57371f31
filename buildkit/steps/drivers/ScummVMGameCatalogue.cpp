/*
 * Holds the table of games the step can install and the pure helpers that work on it: choosing an
 * edition, splitting the locale list, composing the scummvm.ini section and telling documentation
 * from game data. None of them touches the image or the network. The step's run and its write
 * estimate both choose editions through these helpers. The folder and section names in the table
 * tie the copied files to the text ScummVM reads.
 */
#include <algorithm>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/steps/drivers/ScummVMGamesStep.hpp"

namespace BuildKit {

namespace {

ClassicScummVMGamesStep::Variant lureEdition(const std::string& language, const std::string& suffix) {
    // English carries no language code in its file name: "en" gives lure-1.1.zip, "de" gives
    // lure-de-1.1.zip.
    const std::string zip = language == "en" ? "lure-1.1.zip" : "lure-" + language + "-1.1.zip";
    return {"/frs/extras/Lure%20of%20the%20Temptress/" + zip,
            zip,
            language,
            suffix,
            {"disk1.vga", "disk2.vga", "disk3.vga", "disk4.vga"}};
}

} // namespace

const std::vector<ClassicScummVMGamesStep::Game>& ClassicScummVMGamesStep::catalogue() {
    // The entries are filled by position, in the order of the struct's fields. The package id and
    // ScummVM's id can differ: "bass" is selected as a package, "sky" is written to the ini. The
    // table lives until the program ends, and the step keeps pointers into it while it runs.
    static const std::vector<Game> games = {
        {"bass",
         "sky",
         "BeneathASteelSky",
         "Beneath a Steel Sky",
         {"/frs/extras/Beneath%20a%20Steel%20Sky/BASS-Floppy-1.3.zip",
          "BASS-Floppy-1.3.zip",
          "en",
          "(Floppy)",
          {"sky.dnr", "sky.dsk"}},
         Variant{"/frs/extras/Beneath%20a%20Steel%20Sky/bass-cd-1.2.zip",
                 "bass-cd-1.2.zip",
                 "en",
                 "(CD)",
                 {"sky.dnr", "sky.dsk", "sky.cpt"}},
         {}},
        {"fotaq",
         "queen",
         "FlightOfTheAmazonQueen",
         "Flight of the Amazon Queen",
         {"/frs/extras/Flight%20of%20the%20Amazon%20Queen/FOTAQ_Floppy.zip",
          "FOTAQ_Floppy.zip",
          "en",
          "(Floppy)",
          {"queen.1"}},
         Variant{"/frs/extras/Flight%20of%20the%20Amazon%20Queen/FOTAQ_Talkie-1.1.zip",
                 "FOTAQ_Talkie-1.1.zip",
                 "en",
                 "(Talkie)",
                 {"queen.1c"}},
         {}},
        {"lure",
         "lure",
         "LureOfTheTemptress",
         "Lure of the Temptress",
         lureEdition("en", ""),
         std::nullopt,
         {{"de", lureEdition("de", "(German)")},
          {"fr", lureEdition("fr", "(French)")},
          {"it", lureEdition("it", "(Italian)")},
          {"es", lureEdition("es", "(Spanish)")}}},
        {"dreamweb",
         "dreamweb",
         "DreamWeb",
         "DreamWeb",
         {"/frs/extras/Dreamweb/dreamweb-uk-1.1.zip",
          "dreamweb-uk-1.1.zip",
          "en",
          "(Floppy)",
          {"dreamweb.r00"}},
         std::nullopt,
         {}},
    };
    return games;
}

const ClassicScummVMGamesStep::Variant&
ClassicScummVMGamesStep::chooseVariant(const Game& game, const std::vector<std::string>& locales,
                                       int64_t imageSize) {
    // The order of the locales decides: {"fr", "de"} gives the French Lure. The returned reference
    // points into game, which must outlive it.
    for (const auto& locale : locales)
        if (const auto found = game.localized.find(locale); found != game.localized.end())
            return found->second;
    // 4294967295 is 2^32 - 1, so an image of exactly 4 GiB already takes the CD edition. A game
    // without one falls through to the floppy edition.
    if (game.cd && imageSize > 4294967295LL)
        return *game.cd;
    return game.floppy;
}

std::vector<std::string> ClassicScummVMGamesStep::localeCodes(const std::string& localesCSV) {
    std::vector<std::string> codes;
    size_t start = 0;
    while (start <= localesCSV.size()) {
        // Without a further comma the piece runs to the end, and start then moves past the size
        // and ends the loop. " DE,,fr" gives "de" and "fr"; an empty string gives no codes.
        const size_t comma = std::min(localesCSV.find(',', start), localesCSV.size());
        std::string piece = localesCSV.substr(start, comma - start);
        const auto first = piece.find_first_not_of(" \t");
        if (first != std::string::npos)
            codes.push_back(lowercasedText(piece.substr(first, piece.find_last_not_of(" \t") - first + 1)));
        start = comma + 1;
    }
    return codes;
}

std::string ClassicScummVMGamesStep::iniSection(const Game& game, const Variant& variant) {
    const std::string description =
        game.baseDescription + (variant.descriptionSuffix.empty() ? "" : " " + variant.descriptionSuffix);
    // The leading newline keeps the section header on its own line even when the text before it
    // lacks a final newline. The path must name the folder that installGame fills, Games/ plus
    // dirName.
    return "\n[" + game.scummID + "]\nengineid=" + game.scummID + "\ngameid=" + game.scummID +
           "\ndescription=" + description + "\nlanguage=" + variant.language +
           "\nplatform=pc\npath=SYS:Games/" + game.dirName + "\n";
}

// Files matched here are not copied, so a name in a variant's validate list must match none of
// these patterns, or its game would count as incomplete.
bool ClassicScummVMGamesStep::isDocumentationFile(const std::string& name) {
    const std::string lower = lowercasedText(name);
    for (const char* prefix : {"readme", "license", "manual", "protect"})
        if (lower.starts_with(prefix))
            return true;
    for (const char* suffix : {".txt", ".pdf", ".gif", ".htm", ".html", ".doc", ".nfo", ".bat"})
        if (lower.ends_with(suffix))
            return true;
    return false;
}

} // namespace BuildKit
