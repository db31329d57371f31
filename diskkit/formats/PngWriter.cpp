/*
 * Encodes RGBA rows into PNG bytes in memory through libpng. The encoder pulls one row at a time
 * from a callback into a single reused buffer, and libpng hands its output to a function that
 * appends it to a byte vector. A libpng error is recorded, jumps back to writeRows and leaves
 * encodePng as an exception.
 */
#include "diskkit/formats/PngWriter.hpp"

#include <algorithm>
#include <csetjmp>
#include <png.h>
#include <stdexcept>
#include <string>

namespace DiskKit {

namespace {

// libpng's own default ceiling on either side; larger pictures are refused rather than attempted.
constexpr uint32_t maxSide = 1000000;

// Serves as both the I/O and the error pointer of libpng, so it must outlive the write struct.
struct PngOutput {
    Bytes bytes;
    std::string error;
};

void appendOutput(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

void noFlush(png_structp) {}

// libpng requires that an error handler does not return. The message is copied before the jump so
// that encodePng can report it.
void recordError(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
    out->error = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// libpng reports failures by jumping back to the setjmp below, so nothing in this frame may need
// a destructor: the row buffer and the output live in the caller.
bool writeRows(png_structp png, png_infop info, uint32_t width, uint32_t height, const PngRowSource& rows,
               png_bytep row) {
    // setjmp returns 0 on the direct call and 1 when recordError jumps back.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        rows(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

} // namespace

Bytes encodePng(uint32_t width, uint32_t height, const PngRowSource& rows) {
    if (width == 0 || height == 0 || width > maxSide || height > maxSide)
        throw std::invalid_argument("cannot encode a " + std::to_string(width) + " × " +
                                    std::to_string(height) + " picture as PNG");
    PngOutput out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, recordError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Holds references and is set up before the null check, so the structs are released on every
    // way out, including an exception thrown by the row callback.
    struct Release {
        png_structp& png;
        png_infop& info;
        ~Release() { png_destroy_write_struct(&png, &info); }
    } release{png, info};
    if (!png || !info)
        throw std::runtime_error("PNG encoder: out of memory");
    png_set_write_fn(png, &out, appendOutput, noFlush);
    Bytes row(size_t(width) * 4);
    if (!writeRows(png, info, width, height, rows, row.data()))
        throw std::runtime_error("PNG encoder: " + out.error);
    return std::move(out.bytes);
}

Bytes encodePng(const PreviewBitmap& bitmap) {
    // The sides are tested before the product, which therefore stays within 1000000 × 1000000 × 4.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > int64_t(maxSide) ||
        bitmap.height > int64_t(maxSide) || bitmap.rgba.size() != size_t(bitmap.width * bitmap.height * 4))
        throw std::invalid_argument("cannot encode a " + std::to_string(bitmap.width) + " × " +
                                    std::to_string(bitmap.height) + " picture of " +
                                    std::to_string(bitmap.rgba.size()) + " bytes as PNG");
    const size_t stride = size_t(bitmap.width) * 4;
    // Capturing by reference is enough, because the rows are fetched before encodePng returns.
    return encodePng(uint32_t(bitmap.width), uint32_t(bitmap.height), [&](uint32_t y, uint8_t* row) {
        std::copy_n(bitmap.rgba.data() + y * stride, stride, row);
    });
}

} // namespace DiskKit
