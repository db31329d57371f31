#pragma once
#include <cstdint>
#include <memory>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Block ids: the first two bytes of every reserved block.
namespace PFS3Id {
constexpr uint16_t bitmap = 0x424D;      // "BM"
constexpr uint16_t bitmapIndex = 0x4D49; // "MI"
constexpr uint16_t anodeIndex = 0x4942;  // "IB"
constexpr uint16_t superIndex = 0x5342;  // "SB"
constexpr uint16_t anode = 0x4142;       // "AB"
constexpr uint16_t dir = 0x4442;         // "DB"
constexpr uint16_t deldir = 0x4444;      // "DD"
constexpr uint16_t extension = 0x4558;   // "EX"
} // namespace PFS3Id

constexpr uint32_t PFS3DiskType = 0x50465301;
constexpr uint32_t PFS3NoBlock = 0xFFFFFFFF;

// Every reserved-block record. Records are shared between the cache tables and the routines
// that change them, so they live behind shared pointers.
class PFS3Block {
public:
    virtual ~PFS3Block() = default;
    virtual uint16_t id() const = 0;
    // Exactly `size` bytes; list elements that do not end inside `size` are left out.
    virtual Bytes encode(size_t size) const = 0;
    uint32_t datestamp = 0;
};

using PFS3BlockPtr = std::shared_ptr<PFS3Block>;

} // namespace DiskKit
