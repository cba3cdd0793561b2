#include "client/transfer_watch.h"

namespace DataMan {
namespace {

// The exchange takes a plain function: the running watch is process-wide state, saved
// and restored by each watch.
ProgressCallback g_inner = nullptr;
bool g_cancelled = false;

bool relay(uint32_t event, const char16_t* text, int64_t value) {
    const bool go_on = !g_inner || g_inner(event, text, value);
    if (!go_on) g_cancelled = true;
    return go_on;
}

}  // namespace

TransferWatch::TransferWatch(ProgressCallback inner) : saved_inner_(g_inner), saved_cancelled_(g_cancelled) {
    g_inner = inner;
    g_cancelled = false;
}

TransferWatch::~TransferWatch() {
    g_inner = saved_inner_;
    g_cancelled = saved_cancelled_;
}

ProgressCallback TransferWatch::callback() const {
    return g_inner ? &relay : nullptr;
}

bool TransferWatch::cancelled() const {
    return g_cancelled;
}

}  // namespace DataMan
