#include "core/heap_trim.h"

#include <malloc.h>

void heap_trim() {
    (void)::malloc_trim(0);  // a hint: nothing depends on what it gives back
}
