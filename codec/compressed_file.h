// Compressing one file into the compressed-file format and restoring it, standalone or as
// a member inside an open file. Paths are UTF-8. Returns 0, or 1 with the last error set.
// One operation runs at a time: a call made from a progress callback of another is refused.
#pragma once

#include "codec/compress_method.h"
#include "codec/progress.h"

#include <cstdint>
#include <string>

// Compresses source into output with `method` (a CompressType number), storing the file when that is
// smaller or the user cancels the method. A folder source with a stored name compresses that
// name inside the folder. Without an output, the source's own extension becomes ".PCM".
// Without a stored name, the source's file name is stored. The output is replaced only once
// it is complete.
[[nodiscard]] int compress_file(const char* source_path, const char* output_path, const char* stored_name,
                                ProgressCallback callback, int method);

// The same into an open file at its current position, leaving the position just after it.
[[nodiscard]] int compress_file_to_handle(const char* source_path, int fd, const char* stored_name,
                                          ProgressCallback callback, int method);

// The same appended to out, for a member of a pack built wholly in memory: source_path is a
// file (never a folder that holds stored_name), which the pack has looked at already.
[[nodiscard]] int compress_file_to_memory(const char* source_path, std::string& out, const char* stored_name,
                                          ProgressCallback callback, int method);

class PpmdCoder;

// compress_file_to_handle for one member of a pack built on a worker thread: the events
// go to `events` (the final end event too), PPMd runs on the worker's own coder, and no
// other operation is shut out, since the worker's files and coder are its own. With
// store_only the file is stored at once, with the events of the stored pass only, as after
// a refused method progress event.
[[nodiscard]] int compress_member_to_handle(const std::string& source_path, int fd,
                                            const std::string& stored_name, const ProgressSink& events,
                                            int method, PpmdCoder& coder, bool store_only);

// compress_member_to_handle appending to out.
[[nodiscard]] int compress_member_to_memory(const std::string& source_path, std::string& out,
                                            const std::string& stored_name, const ProgressSink& events,
                                            int method, PpmdCoder& coder, bool store_only);

// Verifies and restores a compressed file to the target file, or to its stored name inside
// the target when that is a folder. The last-write time is restored.
[[nodiscard]] int decompress_file(const char* compressed_path, const char* target_path,
                                  ProgressCallback callback);

// The same for a compressed file stored in size bytes of an open file from offset.
[[nodiscard]] int decompress_from_handle(int fd, uint64_t offset, uint64_t size, const char* target_path,
                                         ProgressCallback callback);

// What a member restored into a file of the caller's replaces.
struct MemberRestore {
    std::string final_path;  // where the file will be put (for the replace question)
    bool replaces = false;   // something already has that name
};

// Where a pack member's compressed file lies: size bytes from offset of the open file fd,
// or, when memory is set, of those bytes (a small pack's plain content, decrypted in memory).
struct MemberBytes {
    int fd = -1;
    const uint8_t* memory = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Checks and restores the compressed file the member's bytes hold into out_fd, an
// open empty file the caller flushes and puts in place later; its stored name must be
// expected_name (ERR_BAD_DATA otherwise). The events are those of decompress_from_handle, and the
// last-write time is set. completed tells whether out_fd holds the whole file: a refusal of
// the last event fails with ERR_CANCELLED after the file is complete.
[[nodiscard]] int decompress_member_into(const MemberBytes& member, const std::string& expected_name,
                                         int out_fd, const MemberRestore& restore, ProgressCallback callback,
                                         bool& completed);

// decompress_member_into for a member of a pack extracted on a worker thread: the events go
// to `events`, PPMd runs on the worker's own coder, and no other operation is shut out. A
// member in a file is read at its offsets, so workers may share the handle. method_pass
// tells whether a method's decoder ran on the member (rather than a stored copy) once its
// header has been read.
[[nodiscard]] int decompress_member_to_handle(const MemberBytes& member, const std::string& expected_name,
                                              int out_fd, const MemberRestore& restore,
                                              const ProgressSink& events, PpmdCoder& coder, bool& completed,
                                              bool& method_pass);

// The output name compress_file uses when none is given: the file name's own extension
// (never a folder's) replaced by ".PCM".
std::string compress_default_output(const std::string& source_path);
