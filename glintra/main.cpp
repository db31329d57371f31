// glintra: the preview of Amiga disk images, archives, pictures, icons and files.
//   glintra FILE              shows the preview in a window
//   glintra --html FILE OUT   writes it as one self-contained HTML page
//   glintra --png FILE OUT    writes it as a 660 x 440 PNG picture (no display needed)
//   glintra --help | --version
// A file that cannot be previewed prints the error and ends with status 1; usage errors end with 2.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "diskkit/device/ProcessLimits.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/PngWriter.hpp"
#include "glintra/content/HtmlPage.hpp"
#include "glintra/content/PreviewContent.hpp"
#include "glintra/window/OwnRuntimeFolder.hpp"
#include "glintra/window/PreviewViews.hpp"
#include "glintra/window/RenderedPreview.hpp"

#include "OrvaneBuildVersion.hpp"

namespace fs = std::filesystem;

namespace {

// A previewed file is at most 64 MiB and its picture at most 256 MiB; the window's libraries
// need some hundreds more. The CPU ceiling covers reading and drawing, not the open window.
constexpr DiskKit::ProcessLimits limits{2ull << 30, 30};

enum class Mode { window, html, png };

constexpr const char* usageText = "usage: glintra FILE              show the preview in a window\n"
                                  "       glintra --html FILE OUT   write the preview as an HTML page\n"
                                  "       glintra --png FILE OUT    write the preview as a PNG picture\n";

int usage(const char* problem) {
    std::fprintf(stderr, "glintra: %s\n%s", problem, usageText);
    return 2;
}

int help() {
    std::printf("glintra previews Amiga disk images (ADF, HDF), LHA and ZIP archives, IFF pictures,\n"
                "Workbench icons and other files of Amiga computers, as a file manager offers it.\n\n"
                "%s"
                "       glintra --help            show this text\n"
                "       glintra --version         show the version\n\n"
                "The picture is 660 x 440 pixels. A file that cannot be previewed prints the reason\n"
                "and ends with status 1; a usage error ends with status 2.\n",
                usageText);
    return 0;
}

int failure(const fs::path& file, const std::string& what) {
    std::fprintf(stderr, "glintra: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

void writeOutput(const fs::path& out, const std::string& text) {
    DiskKit::writeToolOutput(out,
                             DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace

int main(int argc, char** argv) {
    Mode mode = Mode::window;
    fs::path file;
    fs::path out;
    if (argc == 2 && std::string_view(argv[1]) == "--help")
        return help();
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("glintra %s\n", ORVANE_BUILD_VERSION);
        return 0;
    }
    if (argc == 2 && argv[1][0] != '-') {
        file = argv[1];
    } else if (argc == 4 && (std::string_view(argv[1]) == "--html" || std::string_view(argv[1]) == "--png")) {
        mode = std::string_view(argv[1]) == "--html" ? Mode::html : Mode::png;
        file = argv[2];
        out = argv[3];
    } else {
        return usage(argc == 1 ? "missing FILE" : "unexpected arguments");
    }

    DiskKit::applyProcessLimits(limits, "glintra");
    if (mode != Mode::window && DiskKit::isSameHostFile(file, out))
        return failure(file, "OUT is the previewed file itself");
    try {
        const Glintra::QLContent content = Glintra::loadContent(file);
        if (mode == Mode::html) {
            writeOutput(out, Glintra::htmlPage(content));
            return 0;
        }
        if (mode == Mode::png)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Outside any session Qt would make a runtime folder of its own in the temporary folder.
        Glintra::OwnRuntimeFolder runtime;
        QApplication app(argc, argv);
        runtime.remove();
        if (mode == Mode::png) {
            DiskKit::writeToolOutput(out, DiskKit::encodePng(Glintra::renderPreview(content)));
            return 0;
        }
        // The installed application's icon, from the desktop's theme.
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.orvane.Orvane")));
        Glintra::PreviewWindow window;
        window.setWindowTitle(QString::fromStdString(file.filename().string()));
        window.install(content);
        window.show();
        // Reading and laying out are done; from here on the window only waits for its user.
        DiskKit::liftCpuTimeLimit();
        return app.exec();
    } catch (const std::bad_alloc&) {
        return failure(file, "too large to preview (out of memory)");
    } catch (const std::exception& error) {
        return failure(file, error.what());
    }
}
