/*
 * Runs the imp3-community-tools row on a seeded image and judges each of its 11 items by the
 * image's files, the request counts and the log. One test fills the destinations first, so nothing
 * needs fetching; the other leaves them empty and lets an https loopback server answer for four
 * archives. Endpoints and session options live outside StepImage, so they are set before runRow.
 * An item that cannot be had costs a warning, and the row still reports that it ran.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildkit/steps/software/IMP3CommunityToolsStep.hpp"
#include "buildkit/tests/StepHarness.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;

TEST(StepsIMP3Tools, FilesOnTheImageAreKeptAndNothingIsAsked) {
    StepDownloads downloads;
    StepImage image;
    image.settings.imp3CommunityTools = true;
    image.seedSystem();
    // The image holds "mine" and the server offers "new", so an overwritten file shows in the read
    // below and a needless download in the request count.
    for (const auto& item : IMP3CommunityToolsStep::items) {
        image.put(item.dest, "mine");
        downloads.serve(item.path,
                        OrvaneTesting::lhaArchive({{item.member, OrvaneTesting::bytesOfText("new")}}));
    }
    ASSERT_TRUE(image.runRow("imp3-community-tools"));
    EXPECT_EQ(image.linesStarting("==> IMP3 tools: ").size(), 11u);
    for (const auto& item : IMP3CommunityToolsStep::items) {
        EXPECT_EQ(downloads.requests(item.path), 0) << item.path;
        EXPECT_EQ(image.read(item.dest), "mine");
    }
    EXPECT_EQ(image.linesStarting("==> IMP3 community tools: installed"),
              (std::vector<std::string>{
                  "==> IMP3 community tools: installed 0, kept 11 existing of 11 prerequisites "
                  "(identify/rexxidentify already in base; add the IMP3 ARexx scripts from "
                  "the channel)"}));

    // A fresh image keeps the option at its default, which is off, so the row does not run.
    StepImage off;
    EXPECT_FALSE(off.runRow("imp3-community-tools"));
}

TEST(StepsIMP3Tools, MembersAreFoundByNameAndFolderOverHttps) {
    StepDownloads downloads;
    OrvaneTesting::LoopbackHttpServer secure(OrvaneTesting::LoopbackHttpServer::Scheme::https);
    // Copying the current endpoints moves just aminetMain to the loopback server. The session also
    // needs that server's CA file, or its certificate would not verify.
    auto endpoints = Emu68Endpoints::current();
    endpoints.aminetMain = secure.baseURL();
    Emu68Endpoints::override(endpoints);
    URLSessionOptions session;
    session.idleTimeout = OrvaneTesting::hangLimitSeconds();
    session.caFile = secure.caFile();
    EngineDownloadCache::setURLSessionOptions(session);
    const auto serve = [&](const std::string& path, const OrvaneTesting::FileMap& files) {
        const auto bytes = OrvaneTesting::lhaArchive(files);
        secure.addFile(path, std::string(bytes.begin(), bytes.end()));
    };
    // The triton.library outside "libs39" is not taken.
    serve("/dev/gui/opentriton-usr.lha",
          {{"Triton/libs/triton.library", OrvaneTesting::bytesOfText("68000")}});
    serve("/util/cli/uptime.lha", {{"uptime/Uptime.000", OrvaneTesting::bytesOfText("uptime")}});
    serve("/util/conv/UniDecode0.13.lha", {{"UniDecode/UniDecode", OrvaneTesting::bytesOfText("decode")}});
    secure.addFile("/util/cli/RawInsert.lha", "not an archive");

    StepImage image;
    image.settings.imp3CommunityTools = true;
    image.seedSystem();
    ASSERT_TRUE(image.runRow("imp3-community-tools"));
    EXPECT_EQ(image.read("C/Uptime"), "uptime");
    EXPECT_EQ(image.read("C/utf8Decode"), "decode");
    EXPECT_FALSE(image.has("Libs/triton.library"));
    EXPECT_EQ(
        image.linesStarting("==> WARN: IMP3 tools: triton.library"),
        (std::vector<std::string>{"==> WARN: IMP3 tools: triton.library not found in opentriton-usr.lha"}));
    EXPECT_EQ(image.linesStarting("==> WARN: IMP3 tools: failed to extract"),
              (std::vector<std::string>{"==> WARN: IMP3 tools: failed to extract RawInsert.lha"}));
    // 11 items less the 4 paths added above leave 7 fetches that fail.
    EXPECT_EQ(image.linesStarting("==> WARN: IMP3 tools: could not fetch").size(), 7u);
    EXPECT_EQ(image.linesStarting("==> WARN: IMP3 tools: could not fetch TritonRexx376.lha"),
              (std::vector<std::string>{"==> WARN: IMP3 tools: could not fetch TritonRexx376.lha "
                                        "\xe2\x80\x94 skipping tritonrexx.library"}));
    size_t digests = 0;
    for (const auto& line : image.logged.lines)
        digests += line.find("SHA-256") != std::string::npos;
    // One digest line for each of the 4 archives that arrived: RawInsert.lha is hashed although it
    // does not unpack, and opentriton-usr.lha although its library is not taken.
    EXPECT_EQ(digests, 4u);
    EXPECT_EQ(image.linesStarting("==> IMP3 community tools: installed 2, kept 0 existing of 11").size(), 1u);
    image.reopen();
}
