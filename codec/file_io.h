// Whole reads and writes on file descriptors, retried on interruption, and the conversion
// between the system's file times and timestamps.
#pragma once

#include "core/time_value.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// False unless exactly count bytes were read (a short file is a failure).
bool read_exact(int fd, void* buffer, size_t count);
bool write_exact(int fd, const void* data, size_t count);
bool seek_to(int fd, uint64_t offset);
// Copies exactly count bytes from one file's position to the other's, advancing both;
// in the kernel where it can.
bool copy_exact(int from, int to, uint64_t count);

Timestamp timestamp_from_timespec(const timespec& t);
timespec timespec_from_timestamp(Timestamp t);
