// A source whose directory leads back to an ancestor must not make the tree copy nest forever.

#include <gtest/gtest.h>

#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "testing/ExpectDiskError.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

// Every directory holds one sub-directory "loop" and one file: what a damaged volume whose
// sub-directory header points back at its parent looks like through the interface.
class RecordingVolume : public AmigaVolumeOperations {
public:
    // `depth` is the number of nested folders in a finite source. A cyclic source ignores it and
    // never runs out.
    explicit RecordingVolume(bool cyclic, int depth = 0) : cyclic_(cyclic), depth_(depth) {}

    std::vector<AmigaVolumeEntry> listEntries(const std::string& path) override {
        // The level is the number of path components: 0 for the root, 1 for "loop", 2 for
        // "loop/loop".
        const auto level = path.empty() ? 0 : std::count(path.begin(), path.end(), '/') + 1;
        std::vector<AmigaVolumeEntry> entries;
        AmigaVolumeEntry file;
        file.name = "f";
        file.byteSize = 1;
        entries.push_back(file);
        // With a depth of 2 the root and "loop" each list a sub-directory, and "loop/loop" lists
        // only its file.
        if (cyclic_ || level < depth_) {
            AmigaVolumeEntry dir;
            dir.name = "loop";
            dir.isDirectory = true;
            entries.push_back(dir);
        }
        return entries;
    }
    std::vector<std::string> listRecursive(const std::string&) override { return {}; }
    // Used on the target side: keeps the greatest number of components in any folder path the copy
    // asked for.
    void makeDirectory(const std::string& path) override {
        deepest = std::max<int64_t>(deepest, std::count(path.begin(), path.end(), '/') + 1);
    }
    void copyFromHost(const std::filesystem::path&, const std::string&, bool) override {}
    void extractToHost(const std::string&, const std::filesystem::path&) override {}
    void deleteItem(const std::string&) override {}
    void rename(const std::string&, const std::string&) override {}
    void flush() override { ++flushes; }
    AmigaVolumeInfo volumeInfo() override { return {"V", 1 << 20, 1 << 19}; }
    // One byte for any path, in line with the `byteSize` of 1 in the listing.
    Bytes readFile(const std::string&) override { return {'x'}; }
    void writeFile(const std::string&, ByteView, const AmigaEntryMetadata&) override { ++files; }
    // Accepts everything, so that no refused metadata can end the copy before the depth limit
    // does.
    void setMetadata(const std::string&, const AmigaEntryMetadata&) override {}

    int64_t deepest = 0;
    int flushes = 0;
    int files = 0;

private:
    bool cyclic_;
    int depth_;
};

} // namespace

TEST(TreeCopyDepth, ACycleBackToAnAncestorIsRefusedAtTheCapAndTheTargetIsFlushed) {
    RecordingVolume source(true);
    RecordingVolume target(false);
    // The copy goes into the target's root, so folder depths are the same on both sides.
    const auto error = expectDiskError([&] { AmigaVolumeCopy::copyTree(source, "", target, ""); });
    EXPECT_EQ(error.kind(), AmigaDiskError::Kind::readFailed);
    EXPECT_NE(std::string(error.what()).find("nested deeper than 256"), std::string::npos) << error.what();
    // Folders down to the cap are created before the refusal, and none beyond it. They stay on the
    // target, which is flushed despite the error.
    EXPECT_EQ(target.deepest, AmigaVolumeCopy::maxTreeDepth);
    EXPECT_EQ(target.flushes, 1);
}

TEST(TreeCopyDepth, ATreeExactlyAtTheCapIsCopiedWhole) {
    RecordingVolume source(false, AmigaVolumeCopy::maxTreeDepth);
    RecordingVolume target(false);
    const auto report = AmigaVolumeCopy::copyTree(source, "", target, "");
    EXPECT_EQ(report.directories, AmigaVolumeCopy::maxTreeDepth);
    // The root holds a file too, hence one more file than folders: a depth of 2 would give 2
    // folders and 3 files.
    EXPECT_EQ(report.files, AmigaVolumeCopy::maxTreeDepth + 1);
    EXPECT_EQ(target.deepest, AmigaVolumeCopy::maxTreeDepth);
}
