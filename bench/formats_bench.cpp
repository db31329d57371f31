#include <benchmark/benchmark.h>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "testing/TempFiles.hpp"

using namespace VadozIrezEve;

namespace {

void chunk(Bytes& out, const char* id, const Bytes& body) {
    out.insert(out.end(), id, id + 4);
    Bytes size(4);
    writeBE32(size, uint32_t(body.size()), 0);
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
}

// A 1920 x 1080, 8-plane ILBM with a 256-colour palette and ByteRun1 rows.
Bytes bigIlbm() {
    const uint16_t width = 1920, height = 1080;
    const uint8_t planes = 8;
    Bytes bmhd(20, 0);
    writeBE16(bmhd, width, 0);
    writeBE16(bmhd, height, 2);
    bmhd[8] = planes;
    bmhd[10] = 1; // ByteRun1
    bmhd[14] = 10;
    bmhd[15] = 11;
    writeBE16(bmhd, width, 16);
    writeBE16(bmhd, height, 18);
    Bytes cmap(256 * 3);
    for (size_t i = 0; i < cmap.size(); ++i)
        cmap[i] = uint8_t(i * 37);
    const size_t rowBytes = width / 8;
    const Bytes noise = OrvaneTesting::pseudoRandomBytes(rowBytes * planes * 64, 11);
    Bytes body;
    for (size_t y = 0; y < height; ++y)
        for (size_t p = 0; p < planes; ++p) {
            const uint8_t* row = noise.data() + ((y % 64) * planes + p) * rowBytes;
            // Half of each row a literal run, half a repeat, as drawn pictures pack.
            body.push_back(uint8_t(rowBytes / 2 - 1));
            body.insert(body.end(), row, row + rowBytes / 2);
            for (size_t left = rowBytes / 2; left > 0;) {
                const size_t n = std::min<size_t>(left, 128);
                body.push_back(uint8_t(257 - n));
                body.push_back(row[0]);
                left -= n;
            }
        }
    Bytes form;
    form.insert(form.end(), {'I', 'L', 'B', 'M'});
    chunk(form, "BMHD", bmhd);
    chunk(form, "CMAP", cmap);
    chunk(form, "BODY", body);
    Bytes file;
    chunk(file, "FORM", form);
    return file;
}

} // namespace

static void IlbmPreview1920x1080x8(benchmark::State& state) {
    const Bytes file = bigIlbm();
    for (auto _ : state) {
        auto result = AmigaPreviewRenderer::render("picture.iff", file);
        if (result.kind != PreviewResult::Kind::bitmap) {
            state.SkipWithError("not decoded as a picture");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}
BENCHMARK(IlbmPreview1920x1080x8)->Unit(benchmark::kMillisecond);

// Preview of a 64 MB file that is no picture and no text (the hex-dump path).
static void Preview64MBBinaryFile(benchmark::State& state) {
    const Bytes file = OrvaneTesting::pseudoRandomBytes(64 << 20, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(AmigaPreviewRenderer::render("data.bin", file));
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}
BENCHMARK(Preview64MBBinaryFile)->Unit(benchmark::kMillisecond);
