#pragma once

#include <QString>

#include <cstdint>

namespace Orvane {

class MainViewModel;

// The FAT32 EXCHANGE partition at the end of a PiStorm card, as the boot-partition panel switches
// and sizes it. Each setter writes its one field of the configuration and nothing else: the
// Amiga partitions are not normalised.
namespace ExchangePartition {

inline constexpr int64_t smallestMiB = 1024;
inline constexpr int64_t largestMiB = 65536;
inline constexpr int64_t stepMiB = 1024;

bool enabled(const MainViewModel& vm);
void setEnabled(MainViewModel& vm, bool on);
// The size as stored, whatever it is.
int64_t sizeMiB(const MainViewModel& vm);
// Stores at least 1024 MiB.
void setSizeMiB(MainViewModel& vm, int64_t mib);
// "4 GiB": whole GiB, cut.
QString sizeText(int64_t mib);

} // namespace ExchangePartition

} // namespace Orvane
