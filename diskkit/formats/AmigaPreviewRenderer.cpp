/*
 * Tries the picture decoder, then the icon decoder, then a share of text bytes, and falls back to
 * a hex dump; the first match wins.
 */
#include "diskkit/formats/AmigaPreviewRenderer.hpp"

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/formats/IlbmDecoder.hpp"

namespace DiskKit {

namespace {

constexpr size_t textSampleSize = 65536;

// Tab, line feed, form feed, carriage return, printable ASCII and the upper Latin-1 half; 128 to
// 159 are control codes and count as binary.
bool isTextByte(uint8_t b) {
    return b == 9 || b == 10 || b == 12 || b == 13 || (b >= 32 && b <= 126) || b >= 160;
}

} // namespace

PreviewResult AmigaPreviewRenderer::render(const std::string& /*name*/, ByteView data) {
    if (auto picture = ILBMDecoder::decode(data))
        return PreviewResult::ofBitmap(std::move(*picture));
    // An icon that fails to decode falls through to the text test.
    if (data.size() >= 2 && data[0] == 0xE3 && data[1] == 0x10) {
        if (auto icon = IconImageDecoder::decode(data))
            return PreviewResult::ofBitmap(std::move(*icon));
    }
    // Returns before the share below would divide by a sample of zero.
    if (data.empty())
        return PreviewResult::ofText({});
    const size_t sample = std::min(data.size(), textSampleSize);
    size_t binary = 0;
    for (size_t i = 0; i < sample; ++i)
        binary += isTextByte(data[i]) ? 0 : 1;
    // Of 100 bytes, 4 binary ones still make text and 5 make a hex dump.
    if (double(binary) / double(sample) < 0.05)
        return PreviewResult::ofText(latin1ToUtf8(data));
    return PreviewResult::ofHex(Bytes(data.begin(), data.end()));
}

} // namespace DiskKit
