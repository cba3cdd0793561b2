// The heap's free pages given back to the system. The allocator keeps a freed block that
// lies below one still in use resident, so a large structure built and freed before a long
// job (a pack's description of many members) would otherwise count for the whole job.
#pragma once

// Costs a walk of the heap: for after large frees, not after every small one.
void heap_trim();
