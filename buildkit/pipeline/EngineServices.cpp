/*
 * Holds the process-wide choice of Emu68 boot files and boot menu installer, with built-in
 * defaults when nothing is registered. One mutex guards both slots, and callers receive shared
 * ownership, so an object in use survives being replaced.
 */
#include <mutex>

#include "buildkit/emu68/ReleaseEmu68BootFiles.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/steps/bootmenu/NativeBootMenuInstaller.hpp"

namespace BuildKit {

namespace {

// Function-local statics are created on first use, so registration works even during static
// initialisation elsewhere.
std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Emu68BootFiles>& emu68Slot() {
    static std::shared_ptr<Emu68BootFiles> slot;
    return slot;
}

std::shared_ptr<BootMenuInstaller>& bootMenuSlot() {
    static std::shared_ptr<BootMenuInstaller> slot;
    return slot;
}

} // namespace

void registerEmu68BootFiles(std::shared_ptr<Emu68BootFiles> files) {
    std::lock_guard lock(servicesMutex());
    emu68Slot() = std::move(files);
}

std::shared_ptr<Emu68BootFiles> registeredEmu68BootFiles() {
    {
        // The lock ends with this block; the default is made outside it and not stored, so each
        // call makes its own.
        std::lock_guard lock(servicesMutex());
        if (emu68Slot())
            return emu68Slot();
    }
    // Nothing registered in its place: the real boot files of an Emu68 release.
    return makeReleaseEmu68BootFiles();
}

void registerBootMenuInstaller(std::shared_ptr<BootMenuInstaller> installer) {
    std::lock_guard lock(servicesMutex());
    bootMenuSlot() = std::move(installer);
}

std::shared_ptr<BootMenuInstaller> registeredBootMenuInstaller() {
    // Held while the default is created, so concurrent first callers share one installer.
    std::lock_guard lock(servicesMutex());
    // Nothing registered in its place: the boot menu this library builds.
    if (!bootMenuSlot())
        bootMenuSlot() = makeNativeBootMenuInstaller();
    return bootMenuSlot();
}

} // namespace BuildKit
