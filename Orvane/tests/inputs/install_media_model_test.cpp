#include <gtest/gtest.h>

#include <QSignalSpy>

#include <future>
#include <mutex>

#include "Orvane/core/inputs/InstallMediaModel.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace OrvaneCore;
using BuildKit::AmigaOSVersion;
using OrvaneTesting::spinFor; // clock-ok: a declaration; each use gives its own reason
using OrvaneTesting::spinUntil;
using OrvaneTesting::StandInSet;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
using Request = InstallMediaModel::ScanRequest;
using Outcome = InstallMediaModel::ScanOutcome;

namespace {

// Derives the match source from the status, so that the rows are consistent: verified goes with a
// checksum, found with a file name. A missing disk has no digest, and the others share one of 32
// letters.
ADFInfo row(const std::string& name, ADFStatus status) {
    const auto source = status == ADFStatus::verified ? ADFMatchSource::checksum
                        : status == ADFStatus::found  ? ADFMatchSource::filename
                                                      : ADFMatchSource::unknown;
    return {name,
            name,
            BuildKit::ADFCategory::required,
            status,
            source,
            status == ADFStatus::missing ? std::nullopt : std::optional<std::string>(std::string(32, 'a'))};
}

// Collects log lines on the main thread.
struct Log {
    std::vector<std::string> lines;
    // The returned function holds a pointer to this object, so the log must neither move nor go
    // away while a scan may still report to it.
    InstallMediaModel::LogLine sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// Answers the question whether the version is undetected, so false stands for a known version.
// Tests that want the warning pass a function returning true.
const auto detected = [] { return false; };

} // namespace

TEST(InstallMediaModel, EqualRequestsGiveOneScanAndOneLine) {
    StandInSet set;
    BuildKit::InstallMediaCatalog::setShared(*set.catalog);
    // Atomic because the scan function runs outside the main thread, while the test reads the
    // count there.
    std::atomic<int> scans = 0;
    InstallMediaModel model([&](const Request& r) {
        ++scans;
        return InstallMediaModel::scan(r, set.catalog);
    });
    const Request request{std::nullopt, set.folder, {}, AmigaOSVersion::v32};
    // Workbench by checksum, Extras and Fonts by name, the seven other disks missing.
    set.keepOnly({"disk1.adf", "Extras3.2.adf", "Fonts.adf"});
    Log log;
    QSignalSpy listChanges(&model, &InstallMediaModel::adfInfoListChanged);
    model.startScan(request, log.sink(), detected);
    // The busy state is set within startScan itself, before the event loop runs, so the second
    // call below surely meets a scan in flight.
    EXPECT_TRUE(model.isEnumeratingADFs());
    // An equal request joins the running scan: it neither starts another one nor adds a second log
    // line.
    model.startScan(request, log.sink(), detected);
    ASSERT_TRUE(spinUntil([&] { return !model.isEnumeratingADFs(); }));
    // clock-ok: a while for a second scan that must NOT run; a slow machine only misses it
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"ADF scan (folder): 3 found (1 verified), 7 missing"});
    EXPECT_EQ(model.adfInfoList().size(), 10u);
    EXPECT_EQ(listChanges.count(), 1); // empty to empty tells nobody; the new list once
    EXPECT_EQ(model.scanInFlight(), std::nullopt);
    // The catalogue has checksums, the version is known, nothing in a subfolder: no warnings.
    EXPECT_TRUE(model.warnings().empty());
}

TEST(InstallMediaModel, OnlyTheNewestScanIsApplied) {
    // Holds scan A back until the test releases it, which fixes the order of completion: B first,
    // then A. The model has to run both side by side, or B would never end.
    std::promise<void> releaseA;
    std::shared_future<void> gateA = releaseA.get_future().share();
    InstallMediaModel model([&](const Request& r) {
        if (r.adfDirectoryURL == fs::path("/A"))
            gateA.wait();
        return Outcome{{row(r.adfDirectoryURL->string(), ADFStatus::found)}, false, std::nullopt};
    });
    Log log;
    QSignalSpy ended(&model, &InstallMediaModel::scanTaskEnded);
    model.startScan({std::nullopt, fs::path("/A"), {}, AmigaOSVersion::v32}, log.sink(), detected);
    model.startScan({std::nullopt, fs::path("/B"), {}, AmigaOSVersion::v32}, log.sink(), detected);
    // The signal comes for overtaken scans as well. That lets the test wait until A has really
    // ended before it checks that A changed nothing.
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 1; }));
    releaseA.set_value(); // A ends last
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 2; }));
    ASSERT_EQ(model.adfInfoList().size(), 1u);
    // The row is named after the folder scanned, so "/B" shows that the late result of A did not
    // replace the newer list.
    EXPECT_EQ(model.adfInfoList()[0].name, "/B");
    EXPECT_EQ(log.lines, std::vector<std::string>{"ADF scan (folder): 1 found (0 verified), 0 missing"});
    EXPECT_FALSE(model.isEnumeratingADFs());
}

TEST(InstallMediaModel, CancelledScanLeavesAnEmptyListAndNoLine) {
    // This outcome has a disk and the Escom flag, and the version counts as undetected below. If
    // the cancelled result were applied, the list, the log and the warnings would all show it.
    InstallMediaModel model([](const Request&) {
        return Outcome{{row("Fonts", ADFStatus::found)}, true, std::nullopt};
    });
    Log log;
    QSignalSpy ended(&model, &InstallMediaModel::scanTaskEnded);
    model.startScan({std::nullopt, fs::path("/A"), {}, AmigaOSVersion::v32}, log.sink(), [] { return true; });
    model.cancelScan();
    // Cancelling ends the busy state at once, without waiting for the background task, whose end
    // is awaited separately in the next step.
    EXPECT_FALSE(model.isEnumeratingADFs());
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 1; }));
    EXPECT_TRUE(model.adfInfoList().empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(model.warnings().empty());
    // Starting raised the generation to 1 and cancelling to 2. The result still carries the older
    // number and is therefore dropped.
    EXPECT_EQ(model.scanGeneration(), 2);
}

TEST(InstallMediaModel, SourceLabelAndWarningsOfACompletedScan) {
    struct Case {
        Request request;
        std::string line;
    };
    // Only the combination of image and folder is named in the line here. An image alone gives the
    // same plain "ADF scan" as a request with no source.
    const std::vector<Case> cases = {
        {{}, "ADF scan: 0 found (0 verified), 0 missing"},
        {{fs::path("/cd.iso"), std::nullopt, {}, AmigaOSVersion::v32},
         "ADF scan: 1 found (0 verified), 0 missing"},
        {{fs::path("/cd.iso"), fs::path("/f"), {}, AmigaOSVersion::v32},
         "ADF scan (ISO + folder): 1 found (0 verified), 0 missing"},
    };
    for (const auto& c : cases) {
        // Each case gets its own model, so neither a list nor a warning from the case before can
        // satisfy the checks.
        InstallMediaModel model([](const Request& r) {
            Outcome o;
            if (r.isoURL || r.adfDirectoryURL)
                o.list = {row("Fonts", ADFStatus::found)};
            return o;
        });
        Log log;
        model.startScan(c.request, log.sink(), [] { return true; });
        ASSERT_TRUE(spinUntil([&] { return !log.lines.empty(); }));
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
        // Only the undetected version can be reported without a folder.
        EXPECT_EQ(model.warnings().back(),
                  "OS version could not be detected. Select a version for accurate checks.");
    }
}

TEST(InstallMediaModel, ResetClearsWhatIsShownAtOnce) {
    InstallMediaModel model([](const Request&) {
        return Outcome{{}, true, ADFEnumerator::SubfolderSuggestion{fs::path("/f/Disks"), 0, 4}};
    });
    Log log;
    model.startScan({std::nullopt, fs::path("/f"), {}, AmigaOSVersion::v32}, log.sink(), detected);
    ASSERT_TRUE(spinUntil([&] { return !model.isEnumeratingADFs(); }));
    // The two are the Escom warning and the subfolder hint. The list is empty, so the one about
    // the checksum database is not given.
    EXPECT_EQ(model.warnings().size(), 2u);
    EXPECT_EQ(model.subfolderSuggestionURL(), fs::path("/f/Disks"));
    // Created after the first scan has filled the warnings, so it counts only what follows: one
    // change for the reset and one for the second result.
    QSignalSpy warningChanges(&model, &InstallMediaModel::warningsChanged);
    model.startScan({std::nullopt, fs::path("/g"), {}, AmigaOSVersion::v32}, log.sink(), detected);
    EXPECT_EQ(model.warnings().size(), 2u) << "kept until the scan completes";
    // Clears what is shown but does not cancel the scan of /g, whose result still arrives and
    // fills the warnings again.
    model.reset();
    EXPECT_TRUE(model.warnings().empty());
    EXPECT_EQ(model.subfolderSuggestionURL(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !model.isEnumeratingADFs(); }));
    EXPECT_EQ(model.warnings().size(), 2u);
    EXPECT_EQ(warningChanges.count(), 2);
}

TEST(InstallMediaModel, WarningTexts) {
    using Suggestion = ADFEnumerator::SubfolderSuggestion;
    const std::string noDb = "No install media checksum database loaded; using filename heuristics.";
    const std::string version = "OS version could not be detected. Select a version for accurate checks.";
    const std::string escom = "Escom ADFs detected. These are missing language files and are not supported.";
    // One row of the table: the number of disks found, the three flags in the order buildWarnings
    // takes them, an optional suggestion, and the exact texts in order.
    struct Case {
        int64_t found;
        bool db, undetected, escom;
        std::optional<Suggestion> suggestion;
        std::vector<std::string> warnings;
    };
    // The rows sit at the edges of the rules. With 0 found, a missing database is not mentioned,
    // and with 1 it is. The size warning starts at 251, not at 250. The hint says "1 disk" but "0
    // disks", and names only the last part of the path. The final row sets everything at once and
    // so fixes the order of the texts.
    const std::vector<Case> cases = {
        {0, false, false, false, std::nullopt, {}},
        {1, false, false, false, std::nullopt, {noDb}},
        {250, true, false, false, std::nullopt, {}},
        {251,
         true,
         false,
         false,
         std::nullopt,
         {"Large ADF library detected (251 disks). Scanning may take longer."}},
        {1,
         true,
         false,
         false,
         Suggestion{"/a/Disks 1", 1, 5},
         {"Builds use only the top level of the ADF folder (1 disk there), but its subfolder \u201CDisks "
          "1\u201D "
          "contains 5."}},
        {0,
         true,
         false,
         false,
         Suggestion{"/a/Sub", 0, 2},
         {"Builds use only the top level of the ADF folder (0 disks there), but its subfolder "
          "\u201CSub\u201D "
          "contains 2."}},
        {300,
         false,
         true,
         true,
         Suggestion{"/a/ADF", 2, 3},
         {noDb, version, "Large ADF library detected (300 disks). Scanning may take longer.", escom,
          "Builds use only the top level of the ADF folder (2 disks there), but its subfolder "
          "\u201CADF\u201D "
          "contains 3."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallMediaModel::buildWarnings(c.found, c.db, c.undetected, c.escom, c.suggestion),
                  c.warnings)
            << c.found;
}

TEST(InstallMediaModel, EscomTestLooksAtTopLevelADFsOnly) {
    TempDir dir;
    EXPECT_FALSE(InstallMediaModel::folderHasEscomADFs(dir / "missing"));
    // Has the right word in its name but is no ADF, and the next file is an ADF but one level too
    // deep. Neither may count.
    OrvaneTesting::writeText(dir / "escom-notes.txt", "x");
    fs::create_directories(dir / "deeper");
    OrvaneTesting::writeText(dir / "deeper" / "Escom.adf", "x");
    EXPECT_FALSE(InstallMediaModel::folderHasEscomADFs(dir.path()));
    // Name and extension are in upper case, so the match must ignore case in both.
    OrvaneTesting::writeText(dir / "Workbench-ESCOM.ADF", "x");
    EXPECT_TRUE(InstallMediaModel::folderHasEscomADFs(dir.path()));
}

TEST(InstallMediaModel, BoingBagStatusAndStaleChecks) {
    StandInSet set;
    BuildKit::InstallMediaCatalog::setShared(*set.catalog);
    const auto lha = set.boingBagArchive; // catalogued
    TempDir dir;
    const fs::path named = dir / "BOING-Bag-2.lha";
    OrvaneTesting::writeText(named, "not catalogued");
    using St = InstallMediaStatus;
    const auto md5 = ADFEnumerator::md5Hex(lha);
    // No file was chosen, so the status is missing even though a catalogued digest is passed
    // along.
    EXPECT_EQ(InstallMediaModel::boingBagStatus(std::nullopt, md5, 1, set.catalog), St::missing);
    EXPECT_EQ(InstallMediaModel::boingBagStatus(lha, md5, 1, set.catalog), St::verified);
    // The same archive is verified for bag 2 as well, so a digest found in the catalogue settles
    // the status without regard to the number asked for.
    EXPECT_EQ(InstallMediaModel::boingBagStatus(lha, md5, 2, set.catalog), St::verified);
    // The digest is not in the catalogue, so the file name decides. "BOING-Bag-2" fits number 2 in
    // any letter case, and the same file asked for as number 1 is missing.
    EXPECT_EQ(InstallMediaModel::boingBagStatus(named, ADFEnumerator::md5Hex(named), 2, set.catalog),
              St::present);
    EXPECT_EQ(InstallMediaModel::boingBagStatus(named, ADFEnumerator::md5Hex(named), 1, set.catalog),
              St::missing);
    EXPECT_EQ(InstallMediaModel::boingBagStatus(named, std::nullopt, 2, set.catalog), St::present);

    // A check overtaken by a newer generation changes nothing.
    InstallMediaModel model;
    QSignalSpy ended(&model, &InstallMediaModel::boingBagCheckEnded);
    const int64_t stale = model.raiseBoingBagGeneration();
    model.checkBoingBags(named, named, stale);
    // Raised before the event loop runs again, so the check started above is already out of date
    // when its result is taken in.
    model.raiseBoingBagGeneration();
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 1; }));
    EXPECT_EQ(model.boingBag1Status(), St::missing);
    // By its name the file would be present as bag 2, so a status of missing shows that the result
    // was dropped and not merely negative.
    EXPECT_EQ(model.boingBag2Status(), St::missing);
    // Runs with the current generation, so the same file is now accepted. The first bag may be
    // left out.
    model.checkBoingBags(std::nullopt, named, model.boingBagGeneration());
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 2; }));
    EXPECT_EQ(model.boingBag2Status(), St::present);
}

// Without a CD image the folder's disk names tell the release: the newest one named, 3.9 only
// when nothing else is, never from a subfolder or a file that is no ADF.
TEST(InstallMediaModel, TheFolderNamesTellTheRelease) {
    TempDir dir;
    // Makes the folder and gives each file the same dummy text, since only the names are meant to
    // matter.
    const auto folderOf = [&](const std::string& name, const std::vector<std::string>& files) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        for (const auto& file : files)
            OrvaneTesting::writeText(folder / file, "adf");
        return folder;
    };
    // Underscores separate the parts of a number like dots do, so "3_1_4" gives 3.1.4. Among
    // several names the newest wins, as with 3.2 and 3.2.2, but 3.9 yields even to 3.1. A digit
    // without a release number, as in disk1.adf, says nothing.
    const std::pair<std::vector<std::string>, AmigaOSVersion> cases[] = {
        {{"Workbench3.2.adf", "Install3.2.adf", "Fonts.adf"}, AmigaOSVersion::v32},
        {{"Workbench3.2.ADF", "Update3.2.2.adf"}, AmigaOSVersion::v322},
        {{"Workbench3_1_4.adf"}, AmigaOSVersion::v314},
        {{"disk1.adf", "disk2.adf"}, AmigaOSVersion::unknown},
        {{"Workbench3.2.lha", "readme-3.2.txt"}, AmigaOSVersion::unknown},
        {{"BoingBag3.9.adf"}, AmigaOSVersion::v39},
        {{"BoingBag3.9.adf", "Workbench3.1.adf"}, AmigaOSVersion::v31},
    };
    // Numbers the folders f0, f1 and so on, so the files of one case cannot influence the next.
    int n = 0;
    for (const auto& [files, version] : cases)
        EXPECT_EQ(InstallMediaModel::folderVersion(folderOf("f" + std::to_string(n++), files)), version)
            << files.front();
    const fs::path nested = folderOf("nested", {"disk.adf"});
    // A folder named 3.2 with a 3.2 disk inside: neither its own name nor its content may tell the
    // release of the folder above.
    folderOf("nested/3.2", {"Workbench3.2.adf"});
    EXPECT_EQ(InstallMediaModel::folderVersion(nested), AmigaOSVersion::unknown);
    EXPECT_EQ(InstallMediaModel::folderVersion(dir / "missing"), AmigaOSVersion::unknown);
}
