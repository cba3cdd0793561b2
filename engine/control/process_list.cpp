// "get_process_list": the running processes from /proc, for the operator only.
#include "codec/encrypted_document.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "engine/handler_support.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace ControlModule {
namespace {

// The executable's file name; the short command name when the link cannot be read.
std::string process_name(const std::string& pid) {
    // readlink does not end the target with a NUL, so the name is built from the returned length,
    // with one byte kept spare. For "/usr/bin/bash" the result is "bash"; a target without '/'
    // makes rfind return npos, so the substring starts at 0 and keeps the whole text.
    char target[PATH_MAX];
    const std::string proc = "/proc/" + pid;
    const ssize_t length = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        const std::string path(target, static_cast<std::size_t>(length));
        return path.substr(path.rfind('/') + 1);
    }
    // When the link cannot be read, the first line of comm is the name; it is empty when that file
    // cannot be read either.
    std::ifstream comm(proc + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Process ids in ascending order; false when /proc cannot be read.
bool list_processes(std::vector<std::pair<unsigned long, std::string>>& out) {
    DIR* dir = opendir("/proc");
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Only entries made wholly of digits are processes; "self", "cpuinfo" and the like are
        // skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        out.emplace_back(std::strtoul(name.c_str(), nullptr, 10), name);
    }
    closedir(dir);
    // Pairs sort by the numeric id first, so "10" follows "9" instead of coming before it as text
    // would.
    std::sort(out.begin(), out.end());
    return true;
}

}  // namespace

int get_process_list(xml& request, unsigned short return_cursor, xml& response) {
    // Without an open return cursor there is nowhere to write a code, so the failure goes to the
    // last error only.
    if (!response.is_cursor_open(return_cursor)) return fail(ERR_BAD_PARAMETER);
    if (handler_support::requester_coffer(request) != "operator") {
        return handler_support::refuse(response, return_cursor, ENGINE_NO_RIGHT);
    }
    std::vector<std::pair<unsigned long, std::string>> processes;
    if (!list_processes(processes)) {
        return handler_support::refuse(response, return_cursor, ERR_GET);
    }
    xml list;
    const int created = list.create(nullptr, "process_list");
    for (const auto& [pid, text] : processes) {
        // When the document could not be created, no node is added, the loop ends at once and the
        // failure is reported after it.
        xml::node* process = created ? nullptr : xml_nodes::add(list, list.root(), "process");
        if (!process || xml_nodes::set_child_text(list, process, "process_id", text) ||
            xml_nodes::set_child_text(list, process, "name", process_name(text)))
            break;
    }
    // The list leaves the engine encrypted with the built-in key, as every engine document.
    std::string file;
    std::string envelope;
    if (created || make_temp_file_name(file) || save_document_to_envelope(list, 0, nullptr, envelope) ||
        file_write_all(file, envelope)) {
        return handler_support::refuse(response, return_cursor, last_error_or(ERR_GET));
    }
    return handler_support::add_attachment(response, "process_list", file);
}

}  // namespace ControlModule
