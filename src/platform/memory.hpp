// What the allocator keeps of the memory the program has freed.
#pragma once

namespace qv::platform {

// Hands the pages of freed memory back to the system, in every arena of
// the allocator. Worth its cost only after work that frees much at once:
// the allocator keeps what a burst of threads freed for their next burst,
// which may never come.
void hand_back_freed_memory() noexcept;

}  // namespace qv::platform
