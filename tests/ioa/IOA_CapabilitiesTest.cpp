// The built-in capability table and the region correction list, checked against their intended
// shape stated here on its own.
#include "ioa/IOA_Capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "ioa/EntryText.h"

namespace ioa {
namespace {

using entry_text::Entries;
using entry_text::Text;

// These are the six entries this test expects at the end of every built-in row. Each row is
// compared with this tail cut off, so the table of expected lists below only has to state each
// row's own part.
const std::vector<ProtocolEntry> kSuffix = Entries("P000 A000 A600 D600 A700 D700");

// Each row is split into its own part and the shared suffix, and the own parts are counted by
// their text. The comparison with the map therefore checks which lists exist and how often each
// occurs. The counts in the map add up to 55, the number of rows checked below.
TEST(BuiltinCapabilityTable, RowsCarryTheIntendedCapabilityLists) {
    // Capability list (before the common suffix) -> number of rows that carry it.
    const std::map<std::string, int> expected = {
        {"L001 A010 A100 D100 A200 D201 D100 A300 D300 A500 D500", 9},
        {"L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501", 8},
        {"L001 A010 A100 D100 A200 D200 D100 A300 D300 A400 D400 A500 D500", 7},
        {"L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D550", 4},
        {"L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501", 4},
        {"L001 A010 A100 D102 A200 D201 D102 A300 D300 A400 D102 A500 D501", 3},
        {"L001 A010 A100 D152 A200 D201 D152 A300 D300 A500 D501", 3},
        {"L001 A010 A100 D152 A200 D200 D152 A300 D300 A400 D152 A500 D500", 2},
        {"L001 A010 A100 D101 A200 D201 D101 A300 D300 A400 D101 A500 D500", 2},
        {"L002 A011 A100 D150 A200 D201 D150 A400 D450 A500 D551", 2},
        {"L001 A010 A100 D100 A200 D200 D100 A500 D500", 1},
        {"L001 A010 A100 D100 A200 D200 D100 A400 D400 A500 D500", 1},
        {"L001 A010 A100 D151 A200 D200 D151 A400 D151 A500 D500", 1},
        {"L001 A010 A100 D102 A200 D201 D102 A300 D300 A400 D102 A500 D500", 1},
        {"L001 A010 A100 D152 A200 D200 D152 A300 D300 A500 D500", 1},
        {"L001 A010 A100 D151 A200 D201 D151 A300 D300 A500 D500", 1},
        {"L001 A010 A100 D152 A200 D201 D152 A300 D300 A500 D500", 1},
        {"L001 A010 A100 D154 A200 D201 D154 A300 D300 A500 D501", 1},
        {"L001 A010 A100 D155 A200 D201 D155 A300 D300 A500 D501", 1},
        {"L001 A010 A100 D104 A200 D201 D104 A300 D300 A500 D501", 1},
        {"L001 A010 A100 D100 A200 D201 D100 A300 D300 A400 D400 A500 D501", 1},
    };

    const BuiltinCapabilityTable table;
    std::map<std::string, int> found;
    int rows = 0;
    for (const auto& [productId, versions] : table.products()) {
        for (const auto& [minVersion, row] : versions) {
            SCOPED_TRACE(std::to_string(productId) + " v" + std::to_string(minVersion));
            ++rows;
            EXPECT_EQ(row.productId, productId);
            EXPECT_EQ(row.minVersion, minVersion);
            // This must be an assertion, not an expectation. A row no longer than the suffix would
            // put `split` at or before `begin`, and the text built from it would then be
            // meaningless or undefined, so the test stops here instead.
            ASSERT_GT(row.entries.size(), kSuffix.size());
            // `split` points at the first suffix entry. For example, a row of 17 entries with the
            // 6-entry suffix splits after its 11th entry.
            const auto split = row.entries.end() - static_cast<std::ptrdiff_t>(kSuffix.size());
            EXPECT_EQ(Text({split, row.entries.end()}), Text(kSuffix));
            // `operator[]` starts a list not seen before at 0, so the first row carrying a list
            // counts it as 1.
            ++found[Text({row.entries.begin(), split})];
        }
    }
    EXPECT_EQ(rows, 55);
    EXPECT_EQ(found, expected);
}

// Each product must have a row for minimum version 0. This is what lets any version of a listed
// product find a row, unless the version is negative.
TEST(BuiltinCapabilityTable, VersionRows) {
    const BuiltinCapabilityTable table;
    int versionZeroRows = 0;
    std::multiset<int32_t> higher;
    std::vector<std::vector<int32_t>> multiRow;  // each product's versions with more than one row
    for (const auto& [productId, versions] : table.products()) {
        SCOPED_TRACE(productId);
        EXPECT_TRUE(versions.count(0)) << "a row for every version";
        std::vector<int32_t> order;
        for (const auto& [minVersion, row] : versions) {
            order.push_back(minVersion);
            if (minVersion == 0) {
                ++versionZeroRows;
            } else {
                higher.insert(minVersion);
            }
        }
        // Walking the versions backwards must be ascending, so the map iterates from the highest
        // minimum version to the lowest. For example, {361, 350, 301, 0} reversed is {0, 301, 350,
        // 361}.
        EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << "highest minimum version first";
        if (order.size() > 1) multiRow.push_back(order);
    }
    // Each product has exactly one version-0 row, so 50 here means 50 products. Together with the
    // five higher rows that gives the 55 rows of the first test.
    EXPECT_EQ(versionZeroRows, 50);
    EXPECT_EQ(higher, (std::multiset<int32_t>{300, 301, 350, 361, 400}));
    // One product must carry exactly the rows 361, 350, 301 and 0. By the counts above, no other
    // product can reach four rows, so Lookup below finds this one.
    EXPECT_NE(std::find(multiRow.begin(), multiRow.end(), std::vector<int32_t>{361, 350, 301, 0}), multiRow.end());
}

// The lookup returns the row with the highest minimum version that is not above the asked version,
// or null when there is none.
TEST(BuiltinCapabilityTable, Lookup) {
    const BuiltinCapabilityTable table;
    // The product with four rows: each version picks the highest row not above it.
    uint16_t product = 0;
    for (const auto& [productId, versions] : table.products()) {
        if (versions.size() == 4) product = productId;
    }
    ASSERT_NE(product, 0);
    // -1 lies below every row, so it finds nothing. 300 falls back to row 0 because the next row
    // up is 301. 349 picks 301, and 40000 lies past the top row, so it picks 361.
    const std::pair<int32_t, std::optional<int32_t>> cases[] = {
        {-1, std::nullopt}, {0, 0}, {300, 0}, {301, 301}, {349, 301}, {350, 350}, {361, 361}, {40000, 361},
    };
    for (const auto& [version, row] : cases) {
        SCOPED_TRACE(version);
        const CapabilityRow* found = table.lookup(product, version);
        ASSERT_EQ(found != nullptr, row.has_value());
        if (found) {
            EXPECT_EQ(found->minVersion, *row);
        }
    }
    // A product id that is not in the table.
    uint16_t missing = 1;
    while (table.products().count(missing)) ++missing;
    EXPECT_EQ(table.lookup(missing, 0), nullptr);
}

// Each gap is tested at both bounds, which are inclusive, and one step outside each bound. The
// bounds are gathered in a multiset so that ranges sharing a start (three begin at 200, two at
// 202) are each counted.
TEST(RegionInfoGaps, FiveUnitsWithTheirVersionRanges) {
    std::multiset<std::pair<int16_t, int16_t>> bounds;
    for (const auto& gap : RegionInfoGaps()) {
        bounds.insert({gap.lowestVersion, gap.highestVersion});
        SCOPED_TRACE(gap.productId);
        // The casts are needed because `int16_t` arithmetic is done in `int` and must be narrowed
        // back for the call.
        EXPECT_FALSE(HasRegionInfoGap(gap.productId, static_cast<int16_t>(gap.lowestVersion - 1)));
        EXPECT_TRUE(HasRegionInfoGap(gap.productId, gap.lowestVersion));
        EXPECT_TRUE(HasRegionInfoGap(gap.productId, gap.highestVersion));
        EXPECT_FALSE(HasRegionInfoGap(gap.productId, static_cast<int16_t>(gap.highestVersion + 1)));
    }
    EXPECT_EQ(bounds, (std::multiset<std::pair<int16_t, int16_t>>{
                          {202, 204}, {200, 205}, {202, 203}, {200, 202}, {200, 201}}));
}

}  // namespace
}  // namespace ioa
