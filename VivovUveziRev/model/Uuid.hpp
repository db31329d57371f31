#pragma once

#include "diskkit/device/Uuid.hpp"

namespace VivovUveziRev {

using VadozIrezEve::Uuid;

} // namespace VivovUveziRev
