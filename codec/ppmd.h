// PPMd variant I, the default compression method of compressed files ("d o16 m20").
// A PpmdCoder holds one model, started before each run and used by one run at a time; the
// model memory is kept between runs and reallocated only for a different size. The free
// functions use the process-wide coder; the workers of a pack build have one each, and
// share a memory budget (see share_budget).
//
// The compressed-file stream drives a run like this:
//   ppmd_start_model(16, 20)                     // or the method text's order and size
//   ppmd_encode(read_chunk, write, source_size, progress)
//   ppmd_completed()                             // false: the user cancelled -> store
// and to restore:
//   ppmd_parse_method(method, &order, &mb); ppmd_start_model(order, mb);
//   ppmd_decode(read_chunk, write, size, progress)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "codec/memory_budget.h"
#include "codec/ppmd_range_coder.h"

// Called with the bytes done so far (PROGRESS_PASS_POSITION); returns false to cancel.
using PpmdProgress = std::function<bool(uint64_t done)>;

enum class PpmdProfile {
    system,     // what this program writes and reads
    published,  // the public var.I revision 1 coding, with its end marker (for checks)
};

inline constexpr unsigned kPpmdMinOrder = 2, kPpmdMaxOrder = 16;
inline constexpr unsigned kPpmdMinMegabytes = 1, kPpmdMaxMegabytes = 256;
// Sources of this size or more report progress, every 65,536 bytes.
inline constexpr uint64_t kPpmdProgressThreshold = 1u << 20;

namespace ppmd {
class Model;
}

class PpmdCoder : private MemoryKeeper {
public:
    PpmdCoder();
    ~PpmdCoder();
    PpmdCoder(const PpmdCoder&) = delete;
    PpmdCoder& operator=(const PpmdCoder&) = delete;

    // As the free functions of the same names below, on this coder's own model.
    [[nodiscard]] bool start_model(unsigned order, unsigned megabytes,
                                   PpmdProfile profile = PpmdProfile::system);
    // With an output limit the run stops, and outgrown() tells so, as soon as more bytes than
    // that have been coded: the caller stores such an input instead.
    [[nodiscard]] int encode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t source_size,
                             const PpmdProgress& progress = {}, uint64_t output_limit = UINT64_MAX);
    [[nodiscard]] int decode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t size,
                             const PpmdProgress& progress = {});
    [[nodiscard]] int decode_to_end_marker(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out,
                                           uint64_t limit, uint64_t* decoded);
    bool completed() const { return completed_; }
    bool outgrown() const { return outgrown_; }
    // The input bytes the last encode run coded (for diagnosis and tests).
    uint64_t last_input() const { return last_input_; }

    // The runs of this coder take their memory from `budget` (null: from none, the default).
    // A run first waits for its share, which grows with its input up to the model's size.
    // Between runs the coder keeps its share and its model's pages, so that a worker's next
    // member does not fault the model in again; a request of another worker that does not
    // fit takes the share back and the pages go back to the system.
    void share_budget(MemoryBudget* budget);
    // The share of a run over `input` bytes with a model of `model_bytes`.
    static uint64_t run_share(uint64_t input, uint64_t model_bytes);

private:
    friend class PpmdRunGuard;
    void give_up() override;
    void leave_budget();
    [[nodiscard]] int check_ready() const;
    [[nodiscard]] int decode_run(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t limit,
                                 uint64_t* decoded, bool accept_end_marker, const PpmdProgress& progress,
                                 uint64_t progress_size);

    std::unique_ptr<ppmd::Model> model_;
    MemoryBudget* budget_ = nullptr;
    PpmdProfile profile_ = PpmdProfile::system;
    unsigned order_ = 0;
    bool started_ = false;
    bool busy_ = false;
    bool completed_ = false;
    bool outgrown_ = false;
    uint64_t last_input_ = 0;
};

// The calling thread's coder, which the functions below use.
PpmdCoder& ppmd_process_coder();

// Sets the order and gets the model memory. false with ERR_BAD_PARAMETER for an order or size out of
// range, ERR_MEMORY when the memory cannot be had, ERR_FAILED while a run is in progress.
[[nodiscard]] bool ppmd_start_model(unsigned order, unsigned megabytes,
                                    PpmdProfile profile = PpmdProfile::system);

// Encodes all of the input into the output; the byte count is not coded. 0 on success;
// 1 with ERR_CANCELLED when the progress callback cancelled (the output is flushed but holds
// only part of the input), ERR_BAD_PARAMETER without a started model, ERR_FAILED for a nested call.
[[nodiscard]] int ppmd_encode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t source_size,
                              const PpmdProgress& progress = {});

// Decodes exactly `size` bytes. 0 on success; 1 with ERR_BAD_DATA for a damaged or truncated
// stream, ERR_CANCELLED when cancelled, ERR_BAD_PARAMETER without a started model, ERR_FAILED for a nested
// call.
[[nodiscard]] int ppmd_decode(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out, uint64_t size,
                              const PpmdProgress& progress = {});

// Published profile only: decodes up to the end marker (at most `limit` bytes) and
// reports the count decoded.
[[nodiscard]] int ppmd_decode_to_end_marker(const ppmd::ReadChunk& in, const ppmd::WriteBytes& out,
                                            uint64_t limit, uint64_t* decoded);

// Whether the last run went to its end (cleared when the callback refused an event).
bool ppmd_completed();

// Reads the order after " o" and the memory size in MB after " m" of a method text,
// looking only before the first "/"; 12 and 40 when absent. 1 with ERR_BAD_DATA when a value
// is outside 2..16 or 1..256.
[[nodiscard]] int ppmd_parse_method(std::string_view method, unsigned* order, unsigned* megabytes);
