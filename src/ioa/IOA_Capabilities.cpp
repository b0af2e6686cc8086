/*
 * Turns a built-in text table of product rows into per-product maps of capability entries, and
 * answers which row fits a given product and software version. RowReader reads each row as a
 * product id, a signed minimum version and tag-number entries. The common suffix is then appended,
 * and the row is filed under its product with the highest minimum version first. A separate list
 * marks product and version ranges that are treated as answering the region request even when
 * their entries leave out A900.
 */
#include "ioa/IOA_Capabilities.h"

#include <algorithm>
#include <string_view>

#include "glo/GLO_Exception.h"

namespace ioa {
namespace {

// Product id, minimum software version, capabilities.
constexpr const char* kRows[] = {
    "110 0 L001 A010 A100 D100 A200 D200 D100 A500 D500",
    "120 0 L001 A010 A100 D100 A200 D200 D100 A400 D400 A500 D500",
    "130 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "140 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "150 0 L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500",
    "160 0 L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500",
    "170 0 L001 A010 A100 D151 A200 D200 D151 A400 D151 A500 D500",
    "200 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "205 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "210 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "215 0 L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500",
    "220 0 L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500",
    "225 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501",
    "230 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501",
    "235 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
    "240 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
    "245 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
    "250 0 L001 A010 A100 D102 A200 D201 D102 A300 D300 A400 D102 A500 D501",
    "255 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "255 301 L001 A010 A100 D101 A200 D201 D101 A300 D300 A400 D101 A500 D500",
    "255 350 L001 A010 A100 D101 A200 D201 D101 A300 D300 A400 D101 A500 D500",
    "255 361 L001 A010 A100 D102 A200 D201 D102 A300 D300 A400 D102 A500 D500",
    "260 0 L001 A010 A100 D152 A200 D201 D152 A300 D300 A500 D501",
    "265 0 L001 A010 A100 D152 A200 D201 D152 A300 D300 A500 D501",
    "270 0 L001 A010 A100 D152 A200 D200 D152 A300 D300 A400 D152 A500 D500",
    "275 0 L001 A010 A100 D152 A200 D200 D152 A300 D300 A400 D152 A500 D500",
    "280 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
    "285 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
    "290 0 L001 A010 A100 D151 A200 D201 D151 A300 D300 A500 D500",
    "295 0 L001 A010 A100 D152 A200 D201 D152 A300 D300 A500 D500",
    "300 0 L001 A010 A100 D152 A200 D200 D152 A300 D300 A500 D500",
    "305 0 L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500",
    "310 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "310 300 L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500",
    "400 0 L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D550",
    "405 0 L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D550",
    "410 0 L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D550",
    "415 0 L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D550",
    "420 0 L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D551",
    "425 0 L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D551",
    "430 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501",
    "430 400 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
    "435 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501",
    "440 0 L001 A010 A100 D102 A200 D201 D102 A300 D300 A400 D102 A500 D501",
    "445 0 L001 A010 A100 D102 A200 D201 D102 A300 D300 A400 D102 A500 D501",
    "450 0 L001 A010 A100 D152 A200 D201 D152 A300 D300 A500 D501",
    "455 0 L001 A010 A100 D154 A200 D201 D154 A300 D300 A500 D501",
    "460 0 L001 A010 A100 D155 A200 D201 D155 A300 D300 A500 D501",
    "465 0 L001 A010 A100 D104 A200 D201 D104 A300 D300 A500 D501",
    "470 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A400 D400 A500 D501",
    "475 0 L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500",
    "520 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "530 0 L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500",
    "600 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
    "607 0 L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501",
};

// Every unit in the table supports these, whatever its row.
constexpr const char* kCommonSuffix = "P000 A000 A600 D600 A700 D700";

// HasRegionInfoGap searches every entry, so the order of entries does not matter.
constexpr RegionInfoGap kRegionInfoGaps[] = {
    {1511, 202, 204}, {1522, 200, 205}, {455, 202, 203}, {1700, 200, 202}, {225, 200, 201},
};

// The table's own text: a malformed row is a programming error, caught at the first channel.
class RowReader {
public:
    // Keeps only a view. The rows are string literals, so they outlive every reader.
    explicit RowReader(std::string_view text) : text_(text) {}

    // Skipping blanks first makes trailing spaces count as the end, so no empty entry is read.
    bool atEnd() {
        skipBlanks();
        return pos_ == text_.size();
    }

    // Reads an optional minus sign and decimal digits after any blanks. At least one digit is
    // required, or the check fails.
    int64_t number(bool allowSign) {
        skipBlanks();
        bool negative = false;
        if (allowSign && pos_ < text_.size() && text_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        const std::size_t start = pos_;
        int64_t value = 0;
        // Stops taking digits once the value passes 0xFFFFFFFF, so the value never exceeds
        // 42949672959 and fits int64_t. Every caller's range check then rejects such a value.
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && value <= 0xFFFFFFFF) {
            value = value * 10 + (text_[pos_++] - '0');
        }
        glo::Check(pos_ > start, GLO_WHERE);
        return negative ? -value : value;
    }

    // Any non-blank character is the tag and the digits after it are the number. So "A010" reads
    // as tag 'A', number 10, and "L001" reads as 'L', 1.
    ProtocolEntry entry() {
        skipBlanks();
        glo::Check(pos_ < text_.size(), GLO_WHERE);
        const char tag = text_[pos_++];
        const int64_t value = number(false);
        // The number must fit uint16_t; 65536 and above fail the check.
        glo::Check(value <= 0xFFFF, GLO_WHERE);
        return {tag, static_cast<uint16_t>(value)};
    }

private:
    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void AppendEntries(RowReader& reader, std::vector<ProtocolEntry>& entries) {
    while (!reader.atEnd()) entries.push_back(reader.entry());
}

}  // namespace

// Parses every row at construction, so a malformed row fails a check here rather than at a lookup.
BuiltinCapabilityTable::BuiltinCapabilityTable() {
    for (const char* text : kRows) {
        RowReader reader(text);
        CapabilityRow row;
        // The product id takes no sign, and values above 0xFFFF fail the check below.
        const int64_t productId = reader.number(false);
        // Only the version may carry a minus sign.
        const int64_t minVersion = reader.number(true);
        glo::Check(productId <= 0xFFFF && minVersion >= INT32_MIN && minVersion <= INT32_MAX, GLO_WHERE);
        row.productId = static_cast<uint16_t>(productId);
        row.minVersion = static_cast<int32_t>(minVersion);
        AppendEntries(reader, row.entries);
        RowReader suffix(kCommonSuffix);
        // Every row gets the same suffix after its own entries, read with a fresh reader.
        AppendEntries(suffix, row.entries);
        // A second row for the same product and version leaves the first in place.
        products_[row.productId].emplace(row.minVersion, std::move(row));
    }
}

// With the descending order, lower_bound finds the first minimum version not above the unit's
// version. Product 255 has rows 361, 350, 301 and 0, so version 355 gets row 350, version 300 gets
// row 0, and version 400 gets row 361. A negative version matches no row and yields null.
const CapabilityRow* BuiltinCapabilityTable::lookup(uint16_t productId, int32_t softwareVersion) const {
    const auto product = products_.find(productId);
    if (product == products_.end()) return nullptr;
    const auto row = product->second.lower_bound(softwareVersion);
    return row == product->second.end() ? nullptr : &row->second;
}

// The span views the static array, so it stays valid for the life of the process.
std::span<const RegionInfoGap> RegionInfoGaps() { return kRegionInfoGaps; }

// Both bounds are inclusive: the entry for product 455 matches versions 202 and 203 only.
bool HasRegionInfoGap(uint16_t productId, int16_t softwareVersion) {
    return std::any_of(std::begin(kRegionInfoGaps), std::end(kRegionInfoGaps), [&](const RegionInfoGap& gap) {
        return gap.productId == productId && softwareVersion >= gap.lowestVersion &&
               softwareVersion <= gap.highestVersion;
    });
}

}  // namespace ioa
