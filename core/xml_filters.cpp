// Square-bracket path filters select an element by moving the cursor, so they need the
// cursor moves; without them a filtered path cannot be applied.
#include "core/xml_document.h"

const char* xml::apply_filters(unsigned short, const char*, char*) {
    return nullptr;
}
