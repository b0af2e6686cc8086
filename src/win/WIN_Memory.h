// How the process's heap gives memory back.
#pragma once

namespace win {

// Blocks of a screen's size and more (128 KiB up) get pages of their own that go back to the
// system when freed. By default the C library raises that threshold to the largest block freed
// so far, after which every screen's buffers come from the heap, whose high water mark only
// rises as they fragment it: a live view then grows by a few hundred KB a minute before it
// settles. Called once, first thing; a refusal is not an error (the default stays).
void ReturnLargeBlocksToSystem();

}  // namespace win
