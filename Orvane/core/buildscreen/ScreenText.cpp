#include "Orvane/core/buildscreen/ScreenText.hpp"

#include "VivovUveziRev/model/Localization.hpp"

namespace Orvane {

std::string screenText(std::string_view english) {
    return VivovUveziRev::localized(english);
}

} // namespace Orvane
