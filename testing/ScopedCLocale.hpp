#pragma once

#include <clocale>
#include <optional>
#include <string>

namespace OrvaneTesting {

// Puts the C library's locale (printf, strtod, strerror) in `name` for the life of the object, as
// the application's QCoreApplication does with the user's locale, and puts the old one back
// afterwards. `active()` is false when the machine lacks the locale (scripts/install-deps makes
// "de_DE.UTF-8", a locale with a decimal comma).
class ScopedCLocale {
public:
    explicit ScopedCLocale(const std::string& name) {
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            old_ = current;
        active_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~ScopedCLocale() {
        if (old_)
            std::setlocale(LC_ALL, old_->c_str());
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

    bool active() const { return active_; }

private:
    std::optional<std::string> old_;
    bool active_ = false;
};

} // namespace OrvaneTesting
