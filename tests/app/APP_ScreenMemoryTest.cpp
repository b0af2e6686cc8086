// What a screen header can make the program allocate: every buffer on the way from the records
// to a saved file stays within the largest screen, and a header that needs more is refused
// before anything of its size is allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "app/APP_BitmapFile.h"
#include "app/APP_ScreenData.h"

namespace {

// The largest single request to operator new or calloc since it was last set to 0.
std::atomic<size_t> gLargest{0};

// Keeps gLargest as a running maximum: on failure compare_exchange_weak reloads the current value
// into seen, so the loop ends once the store succeeds or size is no longer larger. Relaxed order
// is enough because only the value is read, never other memory through it.
void Record(size_t size) noexcept {
    size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* Allocate(size_t size) noexcept {
    Record(size);
    // malloc(0) may return null, while operator new must return a usable pointer even for 0 bytes,
    // so an empty request asks for 1 byte; the recorded size stays 0.
    return std::malloc(size ? size : 1);
}

}  // namespace

// The image buffer comes from calloc, which leaves fresh pages untouched. Watched as well,
// except where a sanitizer's runtime owns calloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GB_SANITIZER_OWNS_CALLOC
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define GB_SANITIZER_OWNS_CALLOC
#endif
#endif
#ifndef GB_SANITIZER_OWNS_CALLOC
extern "C" void* __libc_calloc(size_t count, size_t size);
// A count times size that wraps is recorded as SIZE_MAX, so an overflowing request counts as the
// largest possible instead of as a small wrapped value. The C library's own calloc still gets the
// original arguments and does its own check.
extern "C" void* calloc(size_t count, size_t size) noexcept {
    size_t bytes = 0;
    Record(__builtin_mul_overflow(count, size, &bytes) ? SIZE_MAX : bytes);
    return __libc_calloc(count, size);
}
#endif

// Every plain form, so that no memory of one allocator reaches the other's release. They hand
// out malloc's memory; the compiler cannot know that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    // A null from malloc becomes std::bad_alloc, as the throwing forms must; the nothrow forms
    // pass the null on.
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Every form frees with std::free because every form of new above got its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace app {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes value low byte first: 0x0102 with width 2 gives 02 01. Bits above the width are dropped.
void Put(Bytes& out, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Fields {
    uint8_t transposed;
    uint32_t bytesPerRow, bitsPerPixel, columns, rows;
};

// Layouts 2 and up give 40 bytes: a 4-byte type, the flag padded to 4 bytes, four 32-bit fields
// and 16 zero bytes. Lower layouts give a type of RecordTypeWidth bytes, then eight 16-bit fields,
// each keeping only its low 16 bits.
Bytes Header(const ScreenFormat& format, const Fields& f) {
    Bytes record;
    if (format.recordLayout >= 2) {
        Put(record, kHeaderRecord, 4);
        record.insert(record.end(), {f.transposed, 0, 0, 0});
        for (uint32_t v : {f.bytesPerRow, f.bitsPerPixel, f.columns, f.rows}) Put(record, v, 4);
        record.insert(record.end(), 16, 0);
    } else {
        Put(record, kHeaderRecord, RecordTypeWidth(format.recordLayout));
        for (uint32_t v : {uint32_t{f.transposed}, 0u, 0u, 0u, f.bytesPerRow, f.bitsPerPixel, f.columns, f.rows})
            Put(record, v, 2);
    }
    return record;
}

// Dereferences the lookup at once, so each model used here must be in the table.
ScreenFormat FormatOf(uint16_t productId) { return *ScreenFormatTable::instance().lookup(productId); }

TEST(ScreenMemory, HeadersNeedingMoreAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        uint16_t model;
        Fields fields;
    };
    // For example, "image above the bound" is 4097 × 4096 = 16,781,312 bytes, one row of 4096
    // bytes more than 4096 × 4096.
    const Case cases[] = {
        {"one 16 MiB row on its side, 8 bits", 1500, {1, 16u << 20, 8, 16u << 20, 1}},
        {"one 16 MiB row on its side, 4 bits", 1024, {1, 16u << 20, 4, 32u << 20, 1}},
        {"colour image above the bound", 1500, {0, 2048, 8, 2048, 2049}},
        {"1-bit pixels, 32 times that in colours", 200, {0, 4096, 1, 32768, 4096}},
        {"image above the bound", 1500, {0, 4097, 8, 1, 4096}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenFormat format = FormatOf(c.model);
        const Bytes header = Header(format, c.fields);
        // Computed from the same fields before gLargest is cleared, so its own work does not count
        // as an allocation by the constructor.
        const ScreenAllocations needs = ScreenAllocationsFor(
            ScreenHeader{c.fields.transposed, 0, c.fields.bytesPerRow, c.fields.bitsPerPixel, c.fields.columns,
                         c.fields.rows, {}},
            format);
        gLargest = 0;
        // Only the constructor runs between the reset and this check, so gLargest holds what
        // refusing the header allocated.
        EXPECT_THROW(ScreenAssembly_t(format, header), ScreenDataError_t);
        EXPECT_LT(gLargest.load(), 4096u);
        // Shows each case really is over the bound in at least one buffer, not refused for some
        // other reason.
        EXPECT_GT(std::max({needs.image, needs.bitmapFile, needs.colourImage}), kMaxImageBytes);
    }
}

TEST(ScreenMemory, EveryStepOfTheLargestScreensStaysWithinTheBound) {
    struct Case {
        const char* name;
        uint16_t model;
        Fields fields;
    };
    const Case cases[] = {
        {"colour image at the bound", 1500, {1, 2048, 8, 2048, 2048}},
        {"image at the bound, reversed through a copy", 1200, {0, 4096, 4, 1024, 4096}},
        {"the widest compact row on its side", 310, {1, 8192, 1, 0xFFFF, 1}},
        {"image at the bound, de-interleaved", 520, {1, 4096, 2, 1024, 4096}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenFormat format = FormatOf(c.model);
        // Cleared before assembly, so the maximum covers every step to the file bytes and the
        // colour image.
        gLargest = 0;
        ScreenAssembly_t assembly(format, Header(format, c.fields));
        ConvertScreenBuffer(assembly.buffer(), format.conversion);
        const Bitmap_t bitmap = BuildBitmap(assembly.buffer(), assembly.header(), format);
        const Bytes file = BitmapFileBytes(bitmap.info, bitmap.bits);
        const ColourImage colours = BitmapColours(bitmap.info, bitmap.bits);
        EXPECT_LE(gLargest.load(), kMaxImageBytes);
        EXPECT_EQ(size_t{colours.width} * colours.height,
                  size_t{c.fields.columns} * c.fields.rows);
    }
}

}  // namespace
}  // namespace app
