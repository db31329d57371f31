#pragma once

#include <memory>

#include "VivovUveziRev/model/HostLocale.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/model/SettingsStore.hpp"

namespace ModelTesting {

// Gives a test fixed user defaults and host locale (so defaults do not depend on the machine),
// and puts the process-wide ones back afterwards.
class ScopedModelDefaults {
public:
    explicit ScopedModelDefaults(VivovUveziRev::HostLocale locale = {})
        : store_(std::make_shared<VivovUveziRev::InMemorySettingsStore>()) {
        VivovUveziRev::setStandardSettingsStore(store_);
        VivovUveziRev::setHostLocaleProvider([locale] { return locale; });
        VivovUveziRev::setLocalizationCatalog(std::make_shared<VivovUveziRev::LocalizationCatalog>());
    }
    ~ScopedModelDefaults() {
        VivovUveziRev::setStandardSettingsStore(nullptr);
        VivovUveziRev::setHostLocaleProvider({});
        VivovUveziRev::setLocalizationCatalog(nullptr);
    }
    ScopedModelDefaults(const ScopedModelDefaults&) = delete;
    ScopedModelDefaults& operator=(const ScopedModelDefaults&) = delete;

    VivovUveziRev::InMemorySettingsStore& store() { return *store_; }

private:
    std::shared_ptr<VivovUveziRev::InMemorySettingsStore> store_;
};

} // namespace ModelTesting
