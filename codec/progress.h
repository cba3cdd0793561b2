// The progress callback of long operations: it shows progress, keeps the window alive and
// lets the user cancel (false). A producer given a null callback sends nothing.
#pragma once

#include <cstdint>
#include <functional>

// (event code, text or null, value) → true to go on, false to cancel. The value is 64-bit
// so sizes of large files arrive whole.
using ProgressCallback = bool (*)(uint32_t event, const char16_t* text, int64_t value);

// Six stages of four events each (start with the stage's total, position, end, failure),
// then the events shared by all stages.
enum ProgressEvent : uint32_t {
    PROGRESS_PACK_START = 3,
    PROGRESS_PACK_POSITION = 4,
    PROGRESS_PACK_END = 5,
    PROGRESS_PACK_FAILURE = 6,
    PROGRESS_ENCRYPT_START = 7,
    PROGRESS_ENCRYPT_POSITION = 8,
    PROGRESS_ENCRYPT_END = 9,
    PROGRESS_ENCRYPT_FAILURE = 10,
    PROGRESS_SEND_START = 11,
    PROGRESS_SEND_POSITION = 12,
    PROGRESS_SEND_END = 13,
    PROGRESS_SEND_FAILURE = 14,
    PROGRESS_RECEIVE_START = 15,
    PROGRESS_RECEIVE_POSITION = 16,
    PROGRESS_RECEIVE_END = 17,
    PROGRESS_RECEIVE_FAILURE = 18,
    PROGRESS_DECRYPT_START = 19,
    PROGRESS_DECRYPT_POSITION = 20,
    PROGRESS_DECRYPT_END = 21,
    PROGRESS_DECRYPT_FAILURE = 22,
    PROGRESS_EXTRACT_START = 23,
    PROGRESS_EXTRACT_POSITION = 24,
    PROGRESS_EXTRACT_END = 25,
    PROGRESS_EXTRACT_FAILURE = 26,
    PROGRESS_PASS_START = 27,
    PROGRESS_PASS_POSITION = 28,
    PROGRESS_RESERVED = 29,
    PROGRESS_PASS_END = 30,
    PROGRESS_ASK_REPLACE = 31,
    PROGRESS_TRANSFER_PHASE = 32,
    PROGRESS_KEEP_ALIVE = 33,
    PROGRESS_BUSY = 34,
};

// Values of the busy tick (PROGRESS_BUSY).
enum ProgressBusy : int64_t {
    PROGRESS_BUSY_ON = 0,
    PROGRESS_BUSY_DONE = 1,
};

// The value of end and failure events.
constexpr int64_t PROGRESS_NO_VALUE = -1;

// Sends one event; true (go on) when there is no callback.
bool progress_send(ProgressCallback callback, uint32_t event, int64_t value, const char16_t* text = nullptr);

// Where a producer's events go when they are not a plain callback: a pack builder's worker
// records them for the calling thread, which sends them on in order.
using ProgressSink = std::function<bool(uint32_t event, const char16_t* text, int64_t value)>;

// The sink that sends to the callback; empty for a null callback.
ProgressSink progress_sink(ProgressCallback callback);
// Sends one event to the sink; true (go on) when the sink is empty.
bool progress_send(const ProgressSink& sink, uint32_t event, int64_t value, const char16_t* text = nullptr);
