#include "win/WIN_Memory.h"

#include <malloc.h>

namespace win {

void ReturnLargeBlocksToSystem() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
    // Setting it at all also turns off the threshold's growth (and the trim threshold's).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace win
