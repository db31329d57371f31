#pragma once

// A fixture for step tests that work on an image formatted by the engine's first step: the
// settings of a full emulator build in a temporary folder, the context, and the log lines.

#include <gtest/gtest.h>

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "diskkit/device/AmigaText.hpp"

class BuiltImageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        settings = EngineTestSupport::fullSettings(dir.path(), BuildKit::TargetPlatform::emulator);
    }
    void TearDown() override {
        if (context)
            context->removeStage();
    }
    BuildKit::FullBuildContext& build() {
        context =
            EngineTestSupport::formattedContext(settings, [this](const std::string& l) { log.push_back(l); });
        return *context;
    }
    // Ends the current context so a second build can start over the same folder.
    void restart() {
        context->removeStage();
        context.reset();
        log.clear();
    }
    DiskKit::AmigaVolumeOperations& boot() { return context->sessions.session(context->bootPart); }
    std::string text(const std::string& path) { return DiskKit::latin1ToUtf8(boot().readFile(path)); }
    bool present(const std::string& path) { return context->fs().exists(context->bootPart, path); }
    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    OrvaneTesting::TempDir dir;
    NativeCoreTestSupport::ScopedTemporaryDirectory tmp{dir / "tmp"};
    BuildKit::BuildSettings settings;
    std::unique_ptr<BuildKit::FullBuildContext> context;
    std::vector<std::string> log;
};
