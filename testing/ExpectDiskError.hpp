#pragma once

#include <gtest/gtest.h>

#include "diskkit/device/AmigaDiskError.hpp"

namespace OrvaneTesting {

// Runs `f`, which must throw AmigaDiskError, and hands the error back for its case and text to
// be checked. Records a test failure (and returns a placeholder) when nothing or something
// else is thrown.
template <typename F> DiskKit::AmigaDiskError expectDiskError(F&& f) {
    try {
        f();
    } catch (const DiskKit::AmigaDiskError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected AmigaDiskError, got: " << e.what();
        return DiskKit::AmigaDiskError::unsupportedOperation("<other exception>");
    }
    ADD_FAILURE() << "no AmigaDiskError thrown";
    return DiskKit::AmigaDiskError::unsupportedOperation("<nothing thrown>");
}

} // namespace OrvaneTesting
