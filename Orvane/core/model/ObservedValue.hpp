#pragma once

namespace Orvane {

// Stores `value` in an observed field unless it is already there; answers whether it changed,
// so that observers are notified only of real changes.
template <typename T> bool assignIfChanged(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace Orvane
