#include "codec/progress.h"

bool progress_send(ProgressCallback callback, uint32_t event, int64_t value, const char16_t* text) {
    return callback ? callback(event, text, value) : true;
}
