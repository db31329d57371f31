// The remote files panel against the test agent serving a real PFS3 volume.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <fstream>

#include "fleetkit/ui/files/FleetFilesPanel.hpp"
#include "fleetkit/ui/files/RemoteFileMimeData.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/tests/FleetViewsRig.hpp"

using namespace FleetKit;
using namespace FleetViewsTesting;
using OrvaneTesting::FakeAgent;

namespace {

std::vector<std::string> rowNames(const FleetFilesPanel& panel) {
    std::vector<std::string> out;
    for (const FileRow* row : panel.rows())
        out.push_back(row->entry().name);
    return out;
}

std::string status(const FleetFilesPanel& panel) {
    return child<ElidedText>(panel, "filesStatus")->text().toStdString();
}

bool listed(FleetFilesPanel& panel) {
    return OrvaneTesting::spinUntil([&] { return !panel.model().loading.get(); });
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FleetFiles, BrowsesSavesAndDragsRemoteFiles) {
    Rig rig;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    serveFixtureVolume(agent);
    FleetFilesPanel panel(rig.context, rig.context.client({Uuid::random(), "A1200", agent.host(),
                                                           agent.port(), "", AgentTransport::plain}));
    panel.resize(260, 500);
    EXPECT_EQ(panel.pathField()->text(), "SYS:");
    panel.show();
    ASSERT_TRUE(listed(panel));
    settle();
    EXPECT_EQ(panel.width(), 260);
    const auto names = rowNames(panel);
    ASSERT_GE(names.size(), 10u);
    EXPECT_EQ(names.front(), "Identify"); // drawers first
    EXPECT_EQ(status(panel), std::to_string(names.size()) + " items");
    // Every entry of this volume has an icon of its own: drawers their ".info", icons themselves.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        for (const FileRow* row : panel.rows())
            if (!row->hasIcon())
                return false;
        return true;
    }));
    const FileRow* disk = panel.row("Disk.info");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(labelText(*disk, "fileSize"), "1 KB");
    EXPECT_TRUE(child<QWidget>(*disk, "saveFile")->isVisibleTo(disk));
    EXPECT_FALSE(child<QWidget>(*panel.row("Identify"), "saveFile")->isVisibleTo(panel.row("Identify")));
    EXPECT_EQ(child<QWidget>(*disk, "saveFile")->toolTip(), "Save to this computer");

    // Save to this computer: the panel is seeded with the name; the file arrives whole.
    rig.saveAnswer = rig.dragFolderParent.path() / "saved.info";
    QTest::mouseClick(child<QAbstractButton>(*disk, "saveFile"), Qt::LeftButton);
    EXPECT_EQ(rig.savePanels, (std::vector<std::string>{"Disk.info"}));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return status(panel) == "saved Disk.info (1778 bytes)"; }));
    const auto expected = agent.file("SYS:Disk.info");
    EXPECT_EQ(readAll(*rig.saveAnswer), std::string(expected->begin(), expected->end()));
    rig.saveAnswer.reset(); // a cancelled panel: nothing happens
    QTest::mouseClick(child<QAbstractButton>(*disk, "saveFile"), Qt::LeftButton);
    EXPECT_EQ(status(panel), "saved Disk.info (1778 bytes)");

    // A drag hands over a file URL that is fetched only when asked for, and only once.
    std::unique_ptr<QMimeData> drag(disk->makeDragData());
    EXPECT_EQ(drag->formats(), QStringList{"text/uri-list"});
    const size_t before = agent.requests(uint8_t(AgentProtocol::Opcode::getFile)).size();
    const QList<QUrl> urls = drag->urls();
    ASSERT_EQ(urls.size(), 1);
    ASSERT_TRUE(urls[0].isLocalFile());
    EXPECT_EQ(std::filesystem::path(urls[0].toLocalFile().toStdString()),
              rig.context.dragFolder / "Disk.info");
    EXPECT_EQ(readAll(rig.context.dragFolder / "Disk.info"), std::string(expected->begin(), expected->end()));
    EXPECT_THAT(drag->data("text/uri-list").toStdString(), ::testing::HasSubstr("Disk.info"));
    EXPECT_EQ(agent.requests(uint8_t(AgentProtocol::Opcode::getFile)).size(), before + 1);

    // A click on a drawer opens it and puts its path in the field; "↑" goes back up.
    QTest::mouseClick(panel.row("Identify"), Qt::LeftButton);
    ASSERT_TRUE(listed(panel));
    settle();
    EXPECT_EQ(panel.pathField()->text(), "SYS:Identify");
    EXPECT_EQ(panel.model().path.get(), "SYS:Identify");
    EXPECT_NE(panel.row("Install-D"), nullptr);
    QTest::mouseClick(panel.row("Install-D"), Qt::LeftButton); // a file: nothing
    EXPECT_EQ(panel.model().path.get(), "SYS:Identify");
    QTest::mouseClick(child<QAbstractButton>(panel, "up"), Qt::LeftButton);
    ASSERT_TRUE(listed(panel));
    EXPECT_EQ(panel.pathField()->text(), "SYS:");
    QTest::mouseClick(child<QAbstractButton>(panel, "up"), Qt::LeftButton); // the root is its own parent
    ASSERT_TRUE(listed(panel));
    EXPECT_EQ(panel.pathField()->text(), "SYS:");

    // A typed path between spaces lists the trimmed path; the field keeps what was typed.
    panel.pathField()->setText("  SYS:SysInfo  ");
    QTest::keyClick(panel.pathField(), Qt::Key_Return);
    ASSERT_TRUE(listed(panel));
    settle();
    EXPECT_EQ(panel.model().path.get(), "SYS:SysInfo");
    EXPECT_EQ(panel.pathField()->text(), "  SYS:SysInfo  ");
    EXPECT_NE(panel.row("SysInfo.guide"), nullptr);
    // A path that cannot be listed empties the list and says why.
    panel.pathField()->setText("NOPE:");
    QTest::keyClick(panel.pathField(), Qt::Key_Return);
    ASSERT_TRUE(listed(panel));
    settle();
    EXPECT_TRUE(panel.rows().empty());
    EXPECT_EQ(status(panel), "can\u2019t read NOPE:: object not found");
}
