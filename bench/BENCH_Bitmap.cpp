// Bitmap building, and its enlarged copies, against a plain memcpy of the same number of bytes.
// Prints, after the usual table, each case's time as a multiple of its memcpy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "app/APP_BitmapFile.h"
#include "app/APP_ScreenData.h"

namespace {

struct Screen {
    const char* name;
    app::ScreenFormat format;
    uint32_t columns, rows;
};

const Screen kScreens[] = {
    {"320x480x8", {3, 8, &app::DevicePalette256(), 0}, 320, 480},
    {"160x240x1", {0, 1, &app::MonoPalette(), 0}, 160, 240},
};

// The fixed seed 7 makes every call of the same size return the same bytes, so each case always
// works on the same input; each byte keeps the low 8 bits of one 32-bit draw.
std::vector<uint8_t> Noise(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

void BuildBitmap(benchmark::State& state, const Screen& screen, uint8_t transposed, uint8_t mirrored) {
    const uint32_t bpp = screen.format.paletteBits;
    // The row length rounds bits up to whole bytes: 160 columns at 1 bit give (160 + 7) / 8 = 20
    // bytes, and 320 columns at 8 bits give 320.
    const app::ScreenHeader header{transposed, mirrored, (screen.columns * bpp + 7) / 8, bpp,
                                   screen.columns, screen.rows, {}};
    const auto buffer = Noise(size_t{header.rows} * header.bytesPerRow);
    size_t bytes = 0;
    for (auto _ : state) {
        auto bitmap = app::BuildBitmap(buffer, header, screen.format);
        // Taken from the built bitmap, not from the input, so the throughput counts the same bytes
        // as the matching memcpy case.
        bytes = bitmap.bits.size();
        benchmark::DoNotOptimize(bitmap.bits.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The screen's bitmap enlarged, as a save at that scale makes it.
void ScaleBitmap(benchmark::State& state, const Screen& screen, uint32_t scale) {
    const uint32_t bpp = screen.format.paletteBits;
    const app::ScreenHeader header{0, 0, (screen.columns * bpp + 7) / 8, bpp, screen.columns, screen.rows, {}};
    // The bitmap is built once, outside the timed loop, so only the enlarging is measured.
    const auto bitmap = app::BuildBitmap(Noise(size_t{header.rows} * header.bytesPerRow), header, screen.format);
    size_t bytes = 0;
    for (auto _ : state) {
        auto scaled = app::ScaleBitmap(bitmap.info, bitmap.bits, scale);
        bytes = scaled.bits.size();
        benchmark::DoNotOptimize(scaled.bits.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void Memcpy(benchmark::State& state, size_t size) {
    const auto source = Noise(size);
    std::vector<uint8_t> target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        // The copy could otherwise be dropped, since its target is never read.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Keeps each run's time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only per-iteration runs are kept, so aggregate rows from repetitions do not overwrite them;
    // a name seen again keeps its last time.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Keyed by benchmark name; the std::map prints the ratios in name order.
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    for (const auto& screen : kScreens) {
        const uint32_t bitCount = app::BitmapBitCount(screen.format.paletteBits);
        for (uint8_t t : {0, 1})
            for (uint8_t m : {0, 1})
                benchmark::RegisterBenchmark(
                    (std::string("bitmap/") + screen.name + "/t" + std::to_string(t) + "m" + std::to_string(m)).c_str(),
                    BuildBitmap, screen, t, m);
        // The bitmap of both orientations has about the same size; memcpy the larger.
        const size_t stride = 4 * ((size_t{bitCount} * screen.columns + 31) / 32) * screen.rows;
        // Each row is padded to a multiple of 4 bytes. With a bitCount of 8, 320 columns give 320
        // bytes × 480 rows = 153600, and the transposed 480 columns give 480 × 320, the same
        // total.
        const size_t strideT = 4 * ((size_t{bitCount} * screen.rows + 31) / 32) * screen.columns;
        // The name "memcpy/" plus the screen name is the key that the ratio loop builds from each
        // bitmap case's name.
        benchmark::RegisterBenchmark((std::string("memcpy/") + screen.name).c_str(), Memcpy,
                                     std::max(stride, strideT));
    }
    // The largest screen of a common kind, at the smallest and the largest scale.
    const Screen& large = kScreens[0];
    for (uint32_t scale : {2u, 8u}) {
        const std::string name = std::string(large.name) + "/" + std::to_string(scale) + "x";
        benchmark::RegisterBenchmark(("scale/" + name).c_str(), ScaleBitmap, large, scale);
        benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), Memcpy,
                                     app::BitmapRowBytes(8, size_t{large.columns} * scale) * large.rows * scale);
    }
    // Flags such as a filter are read here, after registration; a case whose memcpy was filtered
    // out gets no ratio.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::cout << "\nbitmap building and enlarging CPU time / memcpy CPU time of the same bytes:\n";
    for (const auto& [name, time] : reporter.times) {
        std::string copied;
        // For "bitmap/320x480x8/t0m1", the name after the 7-character prefix up to the next '/' is
        // "320x480x8". For "scale/320x480x8/2x", everything after the prefix, "320x480x8/2x", is
        // kept.
        if (name.rfind("bitmap/", 0) == 0) copied = name.substr(7, name.find('/', 7) - 7);
        else if (name.rfind("scale/", 0) == 0) copied = name.substr(6);
        else continue;
        const auto copy = reporter.times.find("memcpy/" + copied);
        // This skips a missing or zero memcpy time, so no division by zero happens.
        if (copy == reporter.times.end() || copy->second <= 0) continue;
        std::cout << "  " << std::left << std::setw(28) << name << std::fixed << std::setprecision(1)
                  << time / copy->second << "x\n";
    }
    benchmark::Shutdown();
    return 0;
}
