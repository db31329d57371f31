// The disk list from lsblk: the mapping as a table over canned answers, bad answers, a stand-in
// lsblk on PATH for failures and for the view model's refresh, and the machine's own lsblk.

#include <gtest/gtest.h>

#include <QByteArray>
#include <sys/stat.h>

#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using OrvaneTesting::TempDir;

namespace {

// The span only points at the characters of `json`, so the text must live until parse returns; the
// disks come back by value.
std::vector<Disk> parseText(const std::string& json) {
    return LsblkDiskService::parse(std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
}

// Makes one device object as lsblk prints it, with a fixed size that the expected tables repeat.
// An empty string stands for a column without a value and becomes null. Nothing is escaped, so the
// arguments must not hold quotes or backslashes. `children` is finished JSON, placed inside an
// array as it is.
std::string entry(const std::string& name, const std::string& type, bool rm, bool hotplug,
                  const std::string& tran, const std::string& model, const std::string& label,
                  const std::string& pttype, const std::string& children = "") {
    auto quoted = [](const std::string& v) { return v.empty() ? std::string("null") : "\"" + v + "\""; };
    std::string text = R"({"name":")" + name + R"(","size":31914983424,"type":")" + type + R"(","rm":)" +
                       (rm ? "true" : "false") + R"(,"hotplug":)" + (hotplug ? "true" : "false") +
                       R"(,"tran":)" + quoted(tran) + R"(,"model":)" + quoted(model) + R"(,"label":)" +
                       quoted(label) + R"(,"pttype":)" + quoted(pttype);
    if (!children.empty())
        text += R"(,"children":[)" + children + "]";
    return text + "}";
}

// Puts an executable "lsblk" running `body` first on PATH for the life of the object.
class StandInLsblk {
public:
    // PATH is saved before it is changed, and the new folder is put in front of the old value
    // instead of replacing it: the scripts still need sleep, cat and head from the usual folders.
    // PATH belongs to the whole process, so two of these objects must end in the reverse order of
    // their making.
    explicit StandInLsblk(const std::string& body) {
        const auto script = dir_ / "lsblk";
        OrvaneTesting::writeText(script, "#!/bin/sh\n" + body);
        ::chmod(script.c_str(), 0755);
        saved_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(dir_.path().string()) + ":" + saved_);
    }
    // The body runs before the members are destroyed, so PATH stops naming the folder before the
    // folder is deleted.
    ~StandInLsblk() { qputenv("PATH", saved_); }

private:
    TempDir dir_;
    QByteArray saved_;
};

} // namespace

// Covers which devices are kept and what each column turns into. The loop, zram and ram devices
// are dropped, ram1 even though it says it is removable, and so is the internal disk without a
// partition table. The partition below nvme0n1 gives no entry of its own, and its label does not
// become the disk's name.
TEST(DiskList, LsblkAnswersBecomeTheDisksWorthOffering) {
    const std::string partition = R"({"name":"nvme0n1p1","size":1,"type":"part","rm":false,"hotplug":false,)"
                                  R"("tran":null,"model":null,"label":"EFI","pttype":"gpt"})";
    const std::string json =
        R"({"blockdevices":[)" + entry("sdb", "disk", true, true, "usb", "Card  Reader   ", "", "") +
        "," + // RDB card: no table lsblk knows
        entry("nvme0n1", "disk", false, false, "nvme", "Samsung SSD 980", "", "gpt", partition) + "," +
        entry("mmcblk0", "disk", false, false, "", "", "", "") + "," +    // built-in card slot
        entry("sda", "disk", false, false, "sata", "WDC", "", "") + "," + // internal, no table: left out
        entry("loop0", "loop", false, false, "", "", "", "dos") + "," +
        entry("zram0", "disk", false, false, "", "", "", "") + "," +
        entry("ram1", "disk", true, false, "", "", "", "") + "," +
        entry("sdc", "disk", true, false, "usb", "", "AMIGA", "") + "," +
        entry("sdd", "disk", false, true, "", "", "", "") + "]}";

    // The order is by name, not that of the answer, which starts with sdb. The shown name is the
    // model without trailing blanks, then the label, then "Unknown": sdc has no model and is shown
    // as AMIGA, while its model column stays "Unknown". One of rm and hotplug is enough for an
    // external disk, as sdc and sdd show with one each, and the last flag is the opposite.
    const std::vector<Disk> expected{
        {"mmcblk0", "Unknown", 31914983424, false, "Unknown", "Unknown", false, false, true},
        {"nvme0n1", "Samsung SSD 980", 31914983424, false, "Samsung SSD 980", "nvme", false, false, true},
        {"sdb", "Card  Reader", 31914983424, true, "Card  Reader", "usb", true, true, false},
        {"sdc", "AMIGA", 31914983424, true, "Unknown", "usb", true, false, false},
        {"sdd", "Unknown", 31914983424, true, "Unknown", "Unknown", false, true, false},
    };
    EXPECT_EQ(parseText(json), expected);
}

// Parses the same bytes twice, first as usual and then with loop devices admitted. The first
// answer must not contain loop99 at all. The null serial and wwn of the loop device are accepted,
// and the entries of the other tests leave these columns out altogether, so they are optional.
TEST(DiskList, IdentityColumnsAreKeptAndLoopDevicesAdmittedOnlyWhenAsked) {
    const std::string json =
        R"({"blockdevices":[{"name":"sdb","size":1000,"type":"disk","rm":true,"hotplug":true,"tran":"usb",)"
        R"("model":"Reader","label":null,"pttype":null,"maj:min":"8:16","serial":"0123 ","wwn":"0x5000c5"},)"
        R"({"name":"loop99","size":4096,"type":"loop","rm":false,"hotplug":false,"tran":null,"model":null,)"
        R"("label":null,"pttype":null,"maj:min":"7:99","serial":null,"wwn":null}]})";
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size());
    const auto plain = LsblkDiskService::parse(bytes);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].majMin, "8:16");
    // The serial arrives as "0123 " and loses its trailing blank.
    EXPECT_EQ(plain[0].serial, "0123");
    EXPECT_EQ(plain[0].wwn, "0x5000c5");

    const auto admitted = LsblkDiskService::parse(bytes, true);
    ASSERT_EQ(admitted.size(), 2u);
    EXPECT_EQ(admitted[0].id, "loop99");
    EXPECT_EQ(admitted[0].majMin, "7:99");
    // lsblk says false for both rm and hotplug here. An admitted loop device is reported as
    // removable and external all the same, so that it is treated like a card and not like a
    // built-in disk.
    EXPECT_TRUE(admitted[0].isRemovable);
    EXPECT_TRUE(admitted[0].isExternal);
    EXPECT_FALSE(admitted[0].isInternal);
}

TEST(DiskList, BadAnswersAreErrors) {
    // One defect in each answer: no JSON at all, an object where the list belongs, no list, a size
    // given as text, rm given as text, the hotplug column absent, and a model with the byte 0xE9,
    // which is not valid UTF-8 in that place. An answer is refused as a whole rather than read in
    // part.
    const std::vector<std::string> answers{
        "lsblk: not json",
        R"({"blockdevices":{}})",
        R"({"devices":[]})",
        R"({"blockdevices":[{"name":"sdb","size":"1","type":"disk","rm":false,"hotplug":false,"tran":null,"model":null,"label":null,"pttype":null}]})",
        R"({"blockdevices":[{"name":"sdb","size":1,"type":"disk","rm":"1","hotplug":false,"tran":null,"model":null,"label":null,"pttype":null}]})",
        R"({"blockdevices":[{"name":"sdb","size":1,"type":"disk","rm":false,"tran":null,"model":null,"label":null,"pttype":null}]})",
        "{\"blockdevices\":[{\"name\":\"sdb\",\"size\":1,\"type\":\"disk\",\"rm\":true,\"hotplug\":false,"
        "\"tran\":null,"
        "\"model\":\"Caf\xe9\",\"label\":null,\"pttype\":null}]}",
    };
    for (const auto& answer : answers)
        EXPECT_THROW(parseText(answer), DiskListError) << answer;
}

TEST(DiskList, ToolFailuresAreErrors) {
    struct Case {
        std::string body;
        std::string expectedText;
        // Only the hanging tool needs a short limit; the others get one a loaded machine cannot hit.
        std::chrono::milliseconds limit;
    };
    // The three ways a run can fail. The first must report the status together with what the tool
    // wrote to its error output. In the second, exec makes the sleep the very process that was
    // started, with no shell left waiting around it. The third writes 52428900 bytes, 100 more
    // than the 52428800 of 50 MiB.
    const std::vector<Case> cases{
        {"echo 'lsblk: cannot open /sys' >&2; exit 32\n",
         "lsblk ended with status 32: lsblk: cannot open /sys", std::chrono::milliseconds(60000)},
        {"exec sleep 30\n", "did not finish", std::chrono::milliseconds(1500)},
        {"head -c 52428900 /dev/zero\n", "more than 50 MiB", std::chrono::milliseconds(60000)},
    };
    for (const auto& c : cases) {
        StandInLsblk standIn(c.body);
        try {
            LsblkDiskService(c.limit).listDisks();
            // Reached only when listDisks returns a list. An exception of another type is not
            // caught below and fails the test too.
            ADD_FAILURE() << "no error for " << c.body;
        } catch (const DiskListError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expectedText), std::string::npos) << error.what();
        }
    }
}

TEST(DiskList, StandInSeesOurArgumentsExactly) {
    // The shell joins the arguments with blanks in "$*" and compares them with the expected text.
    // Any other call ends with status 99, which listDisks turns into an error, so the disk below
    // can only come from the right arguments.
    StandInLsblk standIn(
        R"(if [ "$*" = "--json --bytes --output NAME,SIZE,TYPE,RM,HOTPLUG,TRAN,MODEL,LABEL,PTTYPE,MAJ:MIN,SERIAL,WWN" ]; then
  echo '{"blockdevices":[{"name":"sdb","size":512,"type":"disk","rm":true,"hotplug":true,"tran":"usb","model":null,"label":null,"pttype":null}]}'
else
  echo "unexpected arguments: $*"; exit 99
fi
)");
    const auto disks = LsblkDiskService().listDisks();
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].id, "sdb");
    EXPECT_EQ(disks[0].sizeBytes, 512);
}

// The arguments are taken from the service itself, not repeated here, so a column that this
// machine's lsblk does not know makes the run fail. The disks found are not compared with
// anything, as they differ from one machine to the next.
TEST(DiskListPeer, MachineLsblkAcceptsOurArgumentsAndParses) {
    OrvaneTesting::requireTool("lsblk", "util-linux");
    std::vector<std::string> argv{"lsblk"};
    for (const auto& argument : LsblkDiskService::arguments())
        argv.push_back(argument);
    const auto result = OrvaneTesting::runTool(argv, "util-linux", 30);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"blockdevices\""), std::string::npos);
    EXPECT_NO_THROW(parseText(result.out));
    EXPECT_NO_THROW(LsblkDiskService().listDisks());
}

// The view model's refresh over a stand-in lsblk that answers from a file, and waits for a gate
// file when one is named, so a refresh can be held open.
TEST(DiskListRefresh, AppliesListsDropsASecondRefreshAndKeepsEverythingOnFailure) {
    AppCoreTestSupport::IsolatedUser user;
    TempDir work;
    const auto answer = work / "answer.json";
    const auto gate = work / "gate";
    const auto runs = work / "runs";
    // Each run waits for the gate, adds a line to `runs` and then prints the answer file. The gate
    // is never removed once it exists, so only the first refresh is held. As the answer is read at
    // run time, the test can change it between refreshes without a new script.
    StandInLsblk standIn("while [ ! -e '" + gate.string() + "' ]; do sleep 0.02; done\necho run >> '" +
                         runs.string() + "'\ncat '" + answer.string() + "'\n");
    const auto answerWith = [&](const std::vector<std::string>& entries) {
        std::string json = R"({"blockdevices":[)";
        for (size_t i = 0; i < entries.size(); ++i)
            json += (i ? "," : "") + entries[i];
        OrvaneTesting::writeText(answer, json + "]}");
    };
    const std::string card = entry("sdb", "disk", true, true, "usb", "Card Reader", "", "");
    const std::string system = entry("nvme0n1", "disk", false, false, "nvme", "Samsung SSD", "", "gpt");
    const auto ids = [](const MainViewModel& model) {
        std::vector<std::string> names;
        for (const auto& disk : model.disks())
            names.push_back(disk.id);
        return names;
    };
    // Starts a refresh and waits until the model says it is over. The result tells whether that
    // happened in time, hence the ASSERT_TRUE around each call.
    const auto refresh = [&](MainViewModel& model) {
        model.refreshDisks();
        return OrvaneTesting::spinUntil([&] { return !model.isRefreshingDisks(); });
    };

    MainViewModel model(false, *user.defaults, user.secrets);
    EXPECT_TRUE(model.onlyExternal());
    answerWith({card, system});
    // An old error is set first, to show that starting a refresh clears it; that is checked while
    // the gate is still closed and no answer can have come.
    model.setLastError("an earlier failure");
    model.refreshDisks();
    EXPECT_TRUE(model.isRefreshingDisks());
    EXPECT_FALSE(model.lastError());
    model.refreshDisks(); // dropped while the first runs
    OrvaneTesting::writeText(gate, "");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !model.isRefreshingDisks(); }));
    // clock-ok: a while for a second run that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(200));
    // One line means one run: the second request was dropped, not queued for later.
    EXPECT_EQ(AppCoreTestSupport::readText(runs), "run\n");
    EXPECT_EQ(ids(model), std::vector<std::string>{"sdb"}); // external ones only

    model.setSelectedDiskID("sdb");
    model.setOnlyExternal(false);
    ASSERT_TRUE(refresh(model));
    // The answer file still lists sdb first; the model gives the disks in order of name. The
    // selection survives because sdb is still in the list.
    EXPECT_EQ(ids(model), (std::vector<std::string>{"nvme0n1", "sdb"}));
    EXPECT_EQ(model.selectedDiskID(), "sdb");

    // A failure says nothing about which disks are gone: list and selection stay.
    OrvaneTesting::writeText(answer, "lsblk: not json");
    ASSERT_TRUE(refresh(model));
    ASSERT_TRUE(model.lastError());
    EXPECT_TRUE(model.lastError()->starts_with("Failed to list disks: ")) << *model.lastError();
    EXPECT_EQ(ids(model), (std::vector<std::string>{"nvme0n1", "sdb"}));
    EXPECT_EQ(model.selectedDiskID(), "sdb");

    // The card was taken out: its selection goes.
    answerWith({system});
    ASSERT_TRUE(refresh(model));
    EXPECT_FALSE(model.lastError());
    EXPECT_EQ(ids(model), std::vector<std::string>{"nvme0n1"});
    EXPECT_FALSE(model.selectedDiskID());

    // Only external disks wanted and none there: an empty list.
    model.setSelectedDiskID("nvme0n1");
    // The answer still holds nvme0n1, but the filter takes it out. A selected disk that is no
    // longer offered is deselected just like one that was removed.
    model.setOnlyExternal(true);
    ASSERT_TRUE(refresh(model));
    EXPECT_TRUE(model.disks().empty());
    EXPECT_FALSE(model.selectedDiskID());
}
