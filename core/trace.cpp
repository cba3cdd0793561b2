#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
bool g_enabled = false;
LogFolderProvider g_log_folder_provider = nullptr;
}  // namespace

void trace(const char*, const char*, ...) {}

void trace_error(const char*, const char*, ...) {}

void fatal_error(const char* tag, const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    trace_error(tag, "%s", message);
    std::_Exit(70);
}

void trace_init() { g_enabled = true; }

void trace_end() { g_enabled = false; }

bool trace_enabled() { return g_enabled; }

void set_log_folder_provider(LogFolderProvider provider) { g_log_folder_provider = provider; }

std::string trace_log_folder() { return g_log_folder_provider ? g_log_folder_provider() : std::string(); }

std::vector<std::string> trace_ring_lines() { return {}; }
