/*
 * Gives BadRcvBlock_t a message that names the serial block layout, followed by the dump of the
 * block's bytes.
 */
#include "ios/IOS_Exception.h"

#include <sstream>

#include "iol/IOL_Exception.h"

namespace ios {
namespace {

std::string BlockDump(std::span<const uint8_t> block) {
    std::ostringstream out;
    out << "RcvBlock: (ID,SZ,DATA,CKSM)\n";
    iol::DumpBytes(out, block);
    return out.str();
}

}  // namespace

// An empty block has no id byte, so id falls back to 0.
BadRcvBlock_t::BadRcvBlock_t(const char* sourceFile, int32_t sourceLine, std::span<const uint8_t> block)
    : Exception_t(sourceFile, sourceLine, BlockDump(block)), id(block.empty() ? 0 : block[0]) {}

}  // namespace ios
