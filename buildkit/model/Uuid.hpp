#pragma once

#include "diskkit/device/Uuid.hpp"

namespace BuildKit {

using DiskKit::Uuid;

} // namespace BuildKit
