/*
 * Forwards progress events to a plain callback or to a sink, treating a missing one as go on; the
 * sink built from a callback passes the arguments on as event, text, value.
 */
#include "codec/progress.h"

bool progress_send(ProgressCallback callback, uint32_t event, int64_t value, const char16_t* text) {
    return callback ? callback(event, text, value) : true;
}

ProgressSink progress_sink(ProgressCallback callback) {
    if (!callback) return {};
    return [callback](uint32_t event, const char16_t* text, int64_t value) {
        return callback(event, text, value);
    };
}

bool progress_send(const ProgressSink& sink, uint32_t event, int64_t value, const char16_t* text) {
    return sink ? sink(event, text, value) : true;
}
