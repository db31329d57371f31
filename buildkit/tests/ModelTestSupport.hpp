#pragma once

#include <memory>

#include "buildkit/model/HostLocale.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/SettingsStore.hpp"

namespace ModelTesting {

// Gives a test fixed user defaults and host locale (so defaults do not depend on the machine),
// and puts the process-wide ones back afterwards.
class ScopedModelDefaults {
public:
    explicit ScopedModelDefaults(BuildKit::HostLocale locale = {})
        : store_(std::make_shared<BuildKit::InMemorySettingsStore>()) {
        BuildKit::setStandardSettingsStore(store_);
        BuildKit::setHostLocaleProvider([locale] { return locale; });
        BuildKit::setLocalizationCatalog(std::make_shared<BuildKit::LocalizationCatalog>());
    }
    ~ScopedModelDefaults() {
        BuildKit::setStandardSettingsStore(nullptr);
        BuildKit::setHostLocaleProvider({});
        BuildKit::setLocalizationCatalog(nullptr);
    }
    ScopedModelDefaults(const ScopedModelDefaults&) = delete;
    ScopedModelDefaults& operator=(const ScopedModelDefaults&) = delete;

    BuildKit::InMemorySettingsStore& store() { return *store_; }

private:
    std::shared_ptr<BuildKit::InMemorySettingsStore> store_;
};

} // namespace ModelTesting
