#include "buildkit/model/LocalizedOrder.hpp"

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "buildkit/model/HostLocale.hpp"

namespace BuildKit {

namespace {

// Made once: the host locale does not change while a build runs. ICU's const compare may be
// called from several threads at once.
const icu::Collator* collator() {
    static const std::unique_ptr<icu::Collator> instance = [] {
        const auto locale = currentHostLocale();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made;
        if (!locale.preferredLanguages.empty())
            made.reset(icu::Collator::createInstance(
                icu::Locale::forLanguageTag(locale.preferredLanguages.front(), status), status));
        if (!made || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (made && U_SUCCESS(status))
            // Secondary strength: accents count, letter case does not.
            made->setStrength(icu::Collator::SECONDARY);
        else
            made.reset();
        return made;
    }();
    return instance.get();
}

} // namespace

bool localizedCaseInsensitiveLess(const std::string& a, const std::string& b) {
    const icu::Collator* order = collator();
    if (!order)
        return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto result = order->compareUTF8(a, b, status);
    if (U_FAILURE(status))
        return a < b;
    return result == UCOL_LESS;
}

} // namespace BuildKit
