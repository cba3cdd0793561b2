#include "codec/ppmd.h"

#include <algorithm>
#include <memory>

#include "codec/memory_budget.h"
#include "codec/ppmd_model.h"
#include "core/last_error.h"
#include "core/trace.h"

namespace {

constexpr uint32_t kMegabyte = 1u << 20;
// Larger blocks (only read from method texts of other settings) are not kept after a run.
constexpr uint32_t kKeptMemory = 20 * kMegabyte;
constexpr uint64_t kProgressStep = 1u << 16;
constexpr unsigned kDefaultOrder = 12, kDefaultMegabytes = 40;

const ppmd::Profile& constants(PpmdProfile p) {
    return p == PpmdProfile::published ? ppmd::kPublishedProfile : ppmd::kSystemProfile;
}

// Buffers decoded bytes for the sink.
class OutputBuffer {
public:
    explicit OutputBuffer(const ppmd::WriteBytes& sink) : sink_(sink), buf_(new uint8_t[kSize]) {}
    ~OutputBuffer() { flush(); }
    void put(uint8_t b) {
        buf_[used_++] = b;
        if (used_ == kSize) flush();
    }
    void flush() {
        if (used_) sink_(buf_.get(), used_);
        used_ = 0;
    }

private:
    static constexpr size_t kSize = 1 << 16;
    const ppmd::WriteBytes& sink_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t used_ = 0;
};

int bad_stream(const char* why) {
    set_last_error(ERR_BAD_DATA);
    trace_error("ppmd_decode", "%s", why);
    return 1;
}

}  // namespace

// Marks a run over `input` bytes in progress and ends it on every path: the model is used
// up by a run. With a budget, the run's share is taken before the model is touched and
// given back after its pages are.
class PpmdRunGuard {
public:
    PpmdRunGuard(PpmdCoder& c, uint64_t input) : c_(c) {
        if (c_.budget_) {
            // The share kept since the last run serves when it is large enough, or grows
            // while there is room. Otherwise it is given back before the larger one is asked
            // for, so that no two runs wait for each other's rest while holding part of
            // theirs, and its pages go with it: a waiting run holds nothing uncounted.
            const uint64_t kept = c_.budget_->resume(&c_);
            const uint64_t needed = PpmdCoder::run_share(input, c_.model_->memory_size());
            if (needed <= kept) {
                share_ = kept;
            } else if (c_.budget_->grow(kept, needed)) {
                share_ = needed;
            } else {
                if (kept) {
                    c_.model_->drop_pages();
                    c_.budget_->release(kept);
                }
                c_.budget_->acquire(needed);
                share_ = needed;
            }
        }
        // Only now: a share taken back meanwhile has changed the model's pages.
        c_.model_->expect_input(input);
        c_.busy_ = true;
        c_.completed_ = true;
        c_.model_->start(c_.order_, constants(c_.profile_));
    }
    ~PpmdRunGuard() {
        c_.busy_ = false;
        c_.started_ = false;
        if (c_.model_->memory_size() > kKeptMemory) {
            c_.model_->release();
            if (c_.budget_) c_.budget_->release(share_);
        } else if (c_.budget_) {
            c_.budget_->keep(&c_, share_);
        }
    }
    PpmdRunGuard(const PpmdRunGuard&) = delete;
    PpmdRunGuard& operator=(const PpmdRunGuard&) = delete;

private:
    PpmdCoder& c_;
    uint64_t share_ = 0;
};

// A model touches a few pages to start and then, as measured on text and binaries, up to
// 45 bytes per input byte until it fills its memory; the share is sized above that.
uint64_t PpmdCoder::run_share(uint64_t input, uint64_t model_bytes) {
    constexpr uint64_t kStart = 64 * 1024, kPerInputByte = 48;
    if (input >= model_bytes / kPerInputByte) return model_bytes;
    return std::min(model_bytes, kStart + input * kPerInputByte);
}

PpmdCoder::PpmdCoder() : model_(std::make_unique<ppmd::Model>()) {}
PpmdCoder::~PpmdCoder() {
    leave_budget();
}

void PpmdCoder::share_budget(MemoryBudget* budget) {
    if (budget == budget_) return;
    leave_budget();
    budget_ = budget;
}

// The kept share goes back with the pages it stands for.
void PpmdCoder::leave_budget() {
    if (!budget_) return;
    const uint64_t kept = budget_->resume(this);
    if (kept) {
        model_->drop_pages();
        budget_->release(kept);
    }
}

// Called by another thread's request, under the budget's lock, while this coder is idle.
void PpmdCoder::give_up() {
    model_->drop_pages();
}

int PpmdCoder::check_ready() const {
    if (busy_) return fail(ERR_FAILED);
    if (!started_) return fail(ERR_BAD_PARAMETER);
    return 0;
}

// Decodes at most `limit` bytes; an end marker stops early (counted in *decoded).
int PpmdCoder::decode_run(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t limit,
                          uint64_t* decoded, bool accept_end_marker, const PpmdProgress& progress,
                          uint64_t progress_size) {
    PpmdRunGuard guard(*this, limit);
    ppmd::RangeDecoder rc(in);
    OutputBuffer buf(out);
    const bool report = progress && progress_size >= kPpmdProgressThreshold;
    uint64_t done = 0;
    for (; done < limit; ++done) {
        if (report && done % kProgressStep == 0 && !progress(done)) {
            completed_ = false;
            *decoded = done;
            return fail(ERR_CANCELLED);
        }
        int sym = model_->decode_symbol(rc);
        if (rc.overrun()) return bad_stream("PPMd stream ends early");
        if (sym == -1 && accept_end_marker) break;
        if (sym < 0) return bad_stream("PPMd stream is damaged");
        buf.put(static_cast<uint8_t>(sym));
    }
    *decoded = done;
    return 0;
}

bool PpmdCoder::start_model(unsigned order, unsigned megabytes, PpmdProfile profile) {
    if (busy_) {
        set_last_error(ERR_FAILED);
        return false;
    }
    if (order < kPpmdMinOrder || order > kPpmdMaxOrder || megabytes < kPpmdMinMegabytes ||
        megabytes > kPpmdMaxMegabytes) {
        set_last_error(ERR_BAD_PARAMETER);
        return false;
    }
    // Another block: no request may take back a share of the old one while it changes.
    if (model_->memory_size() != megabytes * kMegabyte) leave_budget();
    if (!model_->allocate(megabytes * kMegabyte)) {
        started_ = false;
        set_last_error(ERR_MEMORY);
        trace_error("ppmd_start_model", "cannot get %u MB of model memory", megabytes);
        return false;
    }
    order_ = order;
    profile_ = profile;
    started_ = true;
    return true;
}

int PpmdCoder::encode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t source_size,
                      const PpmdProgress& progress, uint64_t output_limit) {
    if (check_ready()) return 1;
    outgrown_ = false;
    // The output only grows, so once past the limit the input is stored whatever follows;
    // looked at every kLimitStep bytes, which is cheap and stops soon after.
    constexpr uint64_t kLimitStep = 64;
    PpmdRunGuard guard(*this, source_size);
    ppmd::Model& model = *model_;
    ppmd::RangeEncoder rc(out);
    const bool report = progress && source_size >= kPpmdProgressThreshold;
    uint64_t done = 0;
    const uint8_t* data = nullptr;
    for (size_t n; (n = in(&data)) != 0;) {
        for (size_t i = 0; i < n; ++i, ++done) {
            if (report && done % kProgressStep == 0 && !progress(done)) {
                completed_ = false;
                last_input_ = done;
                rc.finish();
                return fail(ERR_CANCELLED);
            }
            if (done % kLimitStep == 0 && rc.produced() > output_limit) {
                outgrown_ = true;
                last_input_ = done;
                return 0;
            }
            model.encode_symbol(rc, data[i]);
        }
    }
    if (profile_ == PpmdProfile::published) model.encode_symbol(rc, -1);
    rc.finish();
    last_input_ = done;
    return 0;
}

int PpmdCoder::decode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t size,
                      const PpmdProgress& progress) {
    if (check_ready()) return 1;
    uint64_t decoded = 0;
    return decode_run(in, out, size, &decoded, false, progress, size);
}

int PpmdCoder::decode_to_end_marker(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t limit,
                                    uint64_t* decoded) {
    if (check_ready()) return 1;
    if (profile_ != PpmdProfile::published) return fail(ERR_BAD_PARAMETER);
    return decode_run(in, out, limit, decoded, true, {}, 0);
}

PpmdCoder& ppmd_process_coder() {
    // One per thread: packs built on several threads at once each keep their own model.
    thread_local PpmdCoder coder;
    return coder;
}

bool ppmd_start_model(unsigned order, unsigned megabytes, PpmdProfile profile) {
    return ppmd_process_coder().start_model(order, megabytes, profile);
}

int ppmd_encode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t source_size,
                const PpmdProgress& progress) {
    return ppmd_process_coder().encode(in, out, source_size, progress);
}

int ppmd_decode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t size,
                const PpmdProgress& progress) {
    return ppmd_process_coder().decode(in, out, size, progress);
}

int ppmd_decode_to_end_marker(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t limit,
                              uint64_t* decoded) {
    return ppmd_process_coder().decode_to_end_marker(in, out, limit, decoded);
}

bool ppmd_completed() {
    return ppmd_process_coder().completed();
}

namespace {

// The decimal number at the start of text; absent digits give 0, huge values saturate.
unsigned leading_number(std::string_view text) {
    uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        v = std::min<uint64_t>(v * 10 + unsigned(ch - '0'), 0xFFFFFFFFu);
    }
    return static_cast<unsigned>(v);
}

unsigned option_value(std::string_view options, std::string_view key, unsigned fallback) {
    size_t at = options.find(key);
    if (at == std::string_view::npos) return fallback;
    return leading_number(options.substr(at + key.size()));
}

}  // namespace

int ppmd_parse_method(std::string_view method, unsigned* order, unsigned* megabytes) {
    std::string_view options = method.substr(0, method.find('/'));
    unsigned o = option_value(options, " o", kDefaultOrder);
    unsigned m = option_value(options, " m", kDefaultMegabytes);
    if (o < kPpmdMinOrder || o > kPpmdMaxOrder || m < kPpmdMinMegabytes || m > kPpmdMaxMegabytes) {
        set_last_error(ERR_BAD_DATA);
        trace_error("ppmd_parse_method", "order %u or memory %u MB out of range", o, m);
        return 1;
    }
    *order = o;
    *megabytes = m;
    return 0;
}
