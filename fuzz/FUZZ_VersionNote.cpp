// Arbitrary files as executables carrying a version record: the ELF headers, the notes and the
// record are all untrusted. Reading may refuse the file or fail a record check, nothing else.
#include <cstddef>
#include <cstdint>

#include "glo/GLO_Exception.h"
#include "win/WIN_Error.h"
#include "win/WIN_FileVerInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const win::FileVerInfo_t info({data, size}, "fuzz");
        try {
            info.fixedVersion();
        } catch (const glo::Assert_t&) {
        }
        try {
            info.stringValue("ProductName");
        } catch (const glo::Assert_t&) {
        } catch (const win::Error_t&) {
        }
    } catch (const win::Error_t&) {
    }
    return 0;
}
