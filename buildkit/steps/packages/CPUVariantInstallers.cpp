/*
 * Installs two packages that need more than a plain copy: mpega.library, where one of two CPU
 * builds is picked, and ScummVM, whose unpacked tree is tidied and configured first. Both unpack
 * into a scratch folder, check that the needed parts are there, and only then write to the boot
 * partition, record the receipt and report the outcome. An archive that fails to unpack or lacks a
 * needed part is reported as left out with a reason, and nothing from it reaches the partition.
 */
#include "buildkit/steps/packages/CPUVariantInstallers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/steps/packages/BuildReceiptFiles.hpp"
#include "buildkit/steps/packages/PackageArchives.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Does not follow links, so a link to a folder is not a folder here; a path that is missing or
// cannot be read gives false.
bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::string upper(std::string text) {
    // The character goes through unsigned char because toupper is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

} // namespace

void installMPEGALibraryVariant(FullBuildContext& context, const fs::path& archive, const std::string& cpu) {
    const std::string machine = lowercasedText(context.settings.classicMachine.value_or(""));
    const std::string name = archive.filename().string();
    if (!hasCPU68020OrBetter(cpu, machine)) {
        context.log(localized("==> mpega.library: skipping (requires 68020+, target is 68000)"));
        context.outcome.leftOut(name, localized("it needs a 68020 or better, and this target has a 68000"));
        return;
    }
    const std::string cpuUpper = upper(cpu);
    // A "68030" gets mpega020.library and a "68060" gets mpega040FPU.library. The machine "a4000t"
    // gets the FPU build whatever the CPU text says.
    const bool fpu = cpuUpper == "68040" || cpuUpper == "68060" || cpuUpper == "68080" || machine == "a4000t";
    const std::string build = fpu ? "mpega040FPU.library" : "mpega020.library";
    ScratchFolder work(context, "mpega-");
    if (const auto error = unpackLHA(context, name, archive, work.path())) {
        context.warnLeftOut(name, localized("its archive could not be unpacked: %@", {*error}),
                            localized("Failed to extract %@", {name}), FullBuildContext::WarnLine::archive);
        return;
    }
    const auto found = findFile(work.path(), lowercasedText(build));
    if (!found) {
        context.warnLeftOut(name, localized("its archive holds no %@", {build}),
                            localized("%@: %@ not found in archive", {name, build}),
                            FullBuildContext::WarnLine::archive);
        return;
    }
    // Either build is stored under the same plain name, because programs open the library as
    // mpega.library. The receipt below must name the same path.
    StepFiles::writeBack(context, *found, context.bootPart, "Libs/mpega.library");
    BuildReceiptFiles::recordFile(context, AminetPackageInstallStep::receiptID(name, context), *found,
                                  "Libs/mpega.library");
    context.log(localized("==> mpega.library: installed %@ (cpu_class=%@)", {build, fpu ? "fpu" : "020"}));
    context.outcome.installed(name);
}

// Returns nothing when "extrapath=" already occurs anywhere in the text, so a setting that is
// there is kept and a second pass adds nothing. Otherwise the new line goes right below a line
// that is exactly "[scummvm]": "[scummvm]\nx=1" becomes
// "[scummvm]\nextrapath=SYS:Programs/ScummVM/extras\nx=1". A text without that section comes back
// unchanged.
std::optional<std::string> scummvmIniWithExtraPath(const std::string& text) {
    if (text.find("extrapath=") != std::string::npos)
        return std::nullopt;
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += line;
        if (line == "[scummvm]")
            out += "\nextrapath=SYS:Programs/ScummVM/extras";
        // The last piece has no line break after it, so the text ends with or without one just as
        // it came in.
        if (end == std::string::npos)
            break;
        out += "\n";
        start = end + 1;
    }
    return out;
}

void installScummVMVariant(FullBuildContext& context, const fs::path& archive) {
    ScratchFolder work(context, "scummvm-");
    const std::string name = archive.filename().string();
    if (const auto error = unpackLHA(context, name, archive, work.path())) {
        context.warnLeftOut(name, localized("its archive could not be unpacked: %@", {*error}),
                            localized("ScummVM: failed to extract %@", {name}));
        return;
    }
    const auto top = sortedEntries(work.path());
    // A single top-level folder is taken as the archive's wrapper and becomes the root, leaving
    // out any files beside it. With none or several, the scratch folder itself is the root.
    const auto folders = std::count_if(top.begin(), top.end(), [](const fs::path& p) { return isFolder(p); });
    fs::path root = work.path();
    if (folders == 1)
        root = *std::find_if(top.begin(), top.end(), [](const fs::path& p) { return isFolder(p); });

    std::optional<fs::path> program;
    // Looks only at the root's direct entries and passes over a folder of that name.
    for (const auto& item : sortedEntries(root))
        if (lowercasedText(item.filename().string()) == "scummvm" && !isFolder(item)) {
            program = item;
            break;
        }
    if (!program) {
        context.warnLeftOut(name, localized("its archive holds no ScummVM program"),
                            localized("ScummVM: binary not found in archive"));
        return;
    }
    ::chmod(program->c_str(), 0755);
    // Removed before the copy, so they end up neither on the image nor in the receipt. One that is
    // absent is no error.
    for (const char* leftover : {"ScummVM_src.zip", "src.zip", "ScummVM_8bit", "scummtheme.py"}) {
        std::error_code ec;
        fs::remove_all(root / leftover, ec);
    }

    // The configuration is written back in the encoding it came in.
    const fs::path ini = root / "scummvm.ini";
    if (const auto bytes = DiskKit::readHostFile(ini)) {
        const auto decoded = DiskKit::decodeUtf8OrLatin1(*bytes);
        if (const auto updated = scummvmIniWithExtraPath(decoded.text)) {
            const DiskKit::Bytes stored = decoded.encoding == DiskKit::TextEncoding::utf8
                                              ? DiskKit::Bytes(updated->begin(), updated->end())
                                              : DiskKit::lossyLatin1Bytes(*updated);
            // A failed write is ignored, and the install goes on without the added path.
            try {
                DiskKit::writeHostFileAtomically(ini, stored);
                context.log(
                    localized("==> ScummVM: added extrapath=SYS:Programs/ScummVM/extras to scummvm.ini"));
            } catch (const std::exception&) {
            }
        }
    }

    // The program's icon gets a stack of 1048576 bytes (1 MiB). If the archive brings no icon, the
    // template is placed in the tree under that name, so the copy and the receipt below include
    // it. Errors here do not stop the install.
    try {
        const fs::path icon = root / "ScummVM.info";
        const fs::path toolTemplate = context.assetsRoot / "IconTemplates" / "ScummVM_tool.info";
        std::error_code ec;
        if (fs::exists(icon, ec)) {
            DiskKit::IconPatcher::patchStack(icon.string(), 1048576);
        } else if (fs::exists(toolTemplate, ec)) {
            DiskKit::copyHostFile(toolTemplate, icon);
            DiskKit::IconPatcher::patchStack(icon.string(), 1048576);
        }
    } catch (const std::exception&) {
    }

    // One theme folder is enough. The check comes before the copy, so a ScummVM that could not
    // start is not put on the image.
    int themes = 0;
    for (const char* theme : {"scummmodern", "scummclassic", "scummremastered", "residualvm"})
        if (isFolder(root / theme))
            ++themes;
    if (themes == 0) {
        context.log(localized("==> ERROR: ScummVM: no theme directories found — ScummVM will not start"));
        context.outcome.leftOut(
            name, localized("its archive holds no theme folder, without which it does not start"));
        return;
    }
    // All edits to the tree must be done by now, as the copy and the receipt both read it from the
    // same root.
    context.fs().copyDirectory(root, context.bootPart, "Programs/ScummVM");
    const std::string id = AminetPackageInstallStep::receiptID(name, context);
    BuildReceiptFiles::recordTree(context, id, root, "Programs/ScummVM");
    context.log(localized("==> ScummVM: installed Programs/ScummVM/ (themes=%lld)",
                          {static_cast<long long>(themes)}));
    context.outcome.installed(name);
    // The drawer's icon lies beside the ScummVM folder and not in it, so the tree's record does
    // not cover it and it is entered separately under the same package id.
    const fs::path drawerTemplate = context.assetsRoot / "IconTemplates" / "ScummVM_drawer.info";
    std::error_code ec;
    if (fs::exists(drawerTemplate, ec)) {
        StepFiles::writeBack(context, drawerTemplate, context.bootPart, "Programs/ScummVM.info");
        BuildReceiptFiles::recordFile(context, id, drawerTemplate, "Programs/ScummVM.info");
    }
}

} // namespace BuildKit
