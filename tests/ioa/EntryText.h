// Capability entries written as text, "A010 T001", for tables of expected lists.
#pragma once

#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ioa/IOA_Packets.h"

namespace ioa::entry_text {

// Splits the text on whitespace. Each token's first character becomes the tag and `std::stoi`
// parses the rest, so "A010 T001" gives {'A', 10} and {'T', 1}. Empty text gives no entries, and a
// lone tag such as "A" makes `stoi` throw.
inline std::vector<ProtocolEntry> Entries(const std::string& text) {
    std::vector<ProtocolEntry> entries;
    std::istringstream in(text);
    std::string token;
    while (in >> token) entries.push_back({token[0], static_cast<uint16_t>(std::stoi(token.substr(1)))});
    return entries;
}

// Does the reverse of Entries. Each entry is printed as its tag and a number padded to three
// digits, and entries are joined by single spaces, so {'A', 10} becomes "A010". An empty span
// gives "".
inline std::string Text(std::span<const ProtocolEntry> entries) {
    std::string text;
    for (const auto& entry : entries) {
        char token[8];
        std::snprintf(token, sizeof token, "%c%03u", entry.tag, static_cast<unsigned>(entry.number));
        text += (text.empty() ? "" : " ") + std::string(token);
    }
    return text;
}

}  // namespace ioa::entry_text
