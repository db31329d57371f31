#pragma once

#include "diskkit/device/HexDigit.hpp"

namespace VivovUveziRev {

using VadozIrezEve::hexDigitValue;

} // namespace VivovUveziRev
