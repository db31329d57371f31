/*
 * Reads the exchange partition's switch and size from the view model's options and changes them
 * through editConfiguration, but only when the stored value would differ.
 */
#include "Orvane/core/partitions/ExchangePartition.hpp"

#include <algorithm>

#include "Orvane/core/viewmodel/MainViewModel.hpp"

namespace Orvane::ExchangePartition {

using BuildKit::BuildConfiguration;

bool enabled(const MainViewModel& vm) {
    return vm.sectionOptions().exchangePartitionEnabled;
}

void setEnabled(MainViewModel& vm, bool on) {
    if (on == enabled(vm))
        return;
    vm.editConfiguration([on](BuildConfiguration& c) { c.options.exchangePartitionEnabled = on; });
}

int64_t sizeMiB(const MainViewModel& vm) {
    return vm.sectionOptions().exchangePartitionMiB;
}

void setSizeMiB(MainViewModel& vm, int64_t mib) {
    // Raised before the comparison, so a request below the smallest size makes no edit when the
    // smallest is already stored.
    const int64_t stored = std::max(mib, smallestMiB);
    if (stored == sizeMiB(vm))
        return;
    vm.editConfiguration([stored](BuildConfiguration& c) { c.options.exchangePartitionMiB = stored; });
}

QString sizeText(int64_t mib) {
    // Whole division drops the remainder: 2048 gives "2 GiB", and so does 2500.
    return QString::number(mib / 1024) + " GiB";
}

} // namespace Orvane::ExchangePartition
