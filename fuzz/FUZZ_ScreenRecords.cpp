// Arbitrary screen data records through assembly, conversion, bitmap building and on to the
// bitmap file and the colour image of a PNG. Run with -malloc_limit_mb=17: no header may make
// any of these steps allocate more than the largest screen.
// Input: one byte choosing the format, then records, each a 16-bit little-endian length and
// that many bytes; the first record starts the assembly, and the picture is decoded once a
// record completes it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "app/APP_BitmapFile.h"
#include "app/APP_ScreenData.h"

namespace {

const std::vector<app::ScreenFormat>& Formats() {
    static const std::vector<app::ScreenFormat> formats = [] {
        std::vector<app::ScreenFormat> all;
        for (const auto& [id, format] : app::ScreenFormatTable::instance().entries()) {
            bool known = false;
            for (const auto& f : all) known = known || f == format;
            if (!known) all.push_back(format);
        }
        return all;
    }();
    return formats;
}

// The only checks that screen data may fail: a first record that is not a header, and an
// orientation flag out of range. Anything else is a fault of ours.
void ExpectCaptureCheck(const glo::Assert_t& e) {
    if (std::strcmp(e.file, "ReceiveThread") != 0 || (e.line != 161 && e.line != 363)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const app::ScreenFormat& format = Formats()[data[0] % Formats().size()];
    std::span<const uint8_t> rest(data + 1, size - 1);
    auto next = [&rest](std::span<const uint8_t>& record) {
        if (rest.size() < 2) return false;
        const size_t length = std::min<size_t>(rest[0] | (rest[1] << 8), rest.size() - 2);
        record = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
        return true;
    };
    try {
        std::span<const uint8_t> record;
        if (!next(record)) return 0;
        app::ScreenAssembly_t assembly(format, record);
        bool complete = false;
        while (!complete && next(record)) {
            const auto added = assembly.addRecord(record);
            if (added.dataLength > record.size()) std::abort();
            complete = added.complete;
        }
        // As in a capture: only a transfer that a record has completed is converted and built.
        // One more record, even an empty one at the buffer's end, completes any transfer, so
        // nothing below is out of reach; an input that ends early stops here instead of
        // decoding a picture that is mostly the zeros it started as.
        if (!complete) return 0;
        const size_t before = assembly.buffer().size();
        app::ConvertScreenBuffer(assembly.buffer(), format.conversion);
        if (assembly.buffer().size() != before) std::abort();
        const auto bitmap = app::BuildBitmap(assembly.buffer(), assembly.header(), format);
        if (bitmap.info.size() != 40 + 4 * (size_t{1} << format.paletteBits)) std::abort();
        const auto file = app::BitmapFileBytes(bitmap.info, bitmap.bits);
        if (file.size() != 14 + bitmap.info.size() + bitmap.bits.size()) std::abort();
        const auto colours = app::BitmapColours(bitmap.info, bitmap.bits);
        if (colours.pixels.size() != size_t{colours.width} * colours.height) std::abort();
    } catch (const app::ScreenDataError_t&) {
    } catch (const glo::Assert_t& e) {
        ExpectCaptureCheck(e);
    }
    return 0;
}
