// store init INIT.xml | store ls | store get NAME OUT | store put FILE [NAME] | store rm NAME,
// each but init with --container DIR (the primary container of the store): the store layer
// driven from a shell.
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/xml_document.h"
#include "engine/config.h"
#include "engine/containers/container_handler.h"
#include "engine/store/new_store.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tools/tool_command.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints the expected form of one subcommand with exit code 2, kept apart from the exit code 1 of
// a failed operation.
int usage(const char* what) {
    std::fprintf(stderr, "usage: cofferette-tool store %s\n", what);
    return 2;
}

// Takes "--container DIR" out of args; empty when it is not there.
std::string take_container(std::vector<std::string>& args) {
    // Only the first "--container" that has a value after it is taken, from any position. For
    // example, {"a","--container","d","b"} returns "d" and leaves {"a","b"}. A trailing
    // "--container" with no value stays in args, so the caller's argument count check fails.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--container") continue;
        std::string folder = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return folder;
    }
    return {};
}

// Always gives exit code 1, with the last error number in the message.
int report(const char* what) {
    std::fprintf(stderr, "%s failed (%d)\n", what, get_last_error());
    return 1;
}

// Configures the engine on the container and loads the store catalog.
int open_store(const std::string& container) {
    // The configuration has an empty holder name. A temporary folder is set from the system one
    // when it can be found, with any failure ignored, before the catalog loads.
    if (config().create_default("Cofferette", "Cofferette", "", container.c_str()))
        return report("configuration");
    std::string temp;
    if (get_system_temp_dir(temp) == 0) (void)set_temp_dir(temp);
    if (StoreHandler::load_store_catalog()) return report("loading the store catalog");
    return 0;
}

int store_init_command(const std::vector<std::string>& args) {
    // init takes no --container and never calls open_store; it works from the init document only.
    if (args.size() != 1) return usage("init INIT.xml");
    xml init;
    if (init.load(nullptr, args[0].c_str())) return report("reading the init document");
    if (init_store_from_document(&init)) return report("creating the store");
    std::printf("store created\n");
    return 0;
}

int store_ls_command(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    const std::string container = take_container(args);
    if (!args.empty() || container.empty()) return usage("ls --container DIR");
    if (open_store(container)) return 1;
    using namespace store_catalog_access;
    xml& doc = StoreHandler::store_catalog();
    int rc = 0;
    for (int i = 0; i < store_count(doc); ++i) {
        // A negative primary container index falls back to container 0.
        const int primary = primary_container(doc, i) < 0 ? 0 : primary_container(doc, i);
        ContainerCursor c(doc, i, primary);
        std::vector<TreeEntry> files;
        // A store that cannot be listed is reported and the loop goes on. The other stores are
        // still listed, and the exit code ends up as 1.
        if (!c.ok() || ContainerHandler::list_container_files(doc, c.get(), files)) {
            rc = report("listing");
            continue;
        }
        // Only valid store file names are listed, leaving out temporary ones. Each line is the
        // name followed by the entry's size.
        for (const TreeEntry& f : files)
            if (store_file_name_is_valid(f.name) && !is_temp_store_file_name(f.name))
                std::printf("%s %llu\n", f.name.c_str(), static_cast<unsigned long long>(f.size));
    }
    StoreHandler::close_store_catalog();
    return rc;
}

int store_get_command(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    const std::string container = take_container(args);
    if (args.size() != 2 || container.empty()) return usage("get NAME OUT --container DIR");
    if (open_store(container)) return 1;
    // get_store_file takes the output path first and the store name second, so the two words are
    // passed in reverse order.
    const int rc = StoreHandler::get_store_file(args[1], args[0]) ? report("get") : 0;
    StoreHandler::close_store_catalog();
    return rc;
}

int store_put_command(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    const std::string container = take_container(args);
    if (args.empty() || args.size() > 2 || container.empty()) return usage("put FILE [NAME] --container DIR");
    // Without NAME, the store name is taken from FILE's path.
    const std::string name = args.size() == 2 ? args[1] : path_file_name(args[0]);
    if (open_store(container)) return 1;
    const int rc = StoreHandler::put_store_file(args[0], name) ? report("put") : 0;
    StoreHandler::close_store_catalog();
    return rc;
}

int store_rm_command(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    const std::string container = take_container(args);
    if (args.size() != 1 || container.empty()) return usage("rm NAME --container DIR");
    if (open_store(container)) return 1;
    // The existence check gives its own message and exit code 1 for an unknown name. The catalog
    // is closed on this path as on the others.
    if (!StoreHandler::store_file_exists(args[0])) {
        StoreHandler::close_store_catalog();
        std::fprintf(stderr, "no such store file: %s\n", args[0].c_str());
        return 1;
    }
    (void)StoreHandler::delete_store_file(args[0]);
    StoreHandler::close_store_catalog();
    return 0;
}

const tool::ToolCommand init_command("store", "init", "INIT.xml", &store_init_command);
const tool::ToolCommand ls_command("store", "ls", "--container DIR", &store_ls_command);
const tool::ToolCommand get_command("store", "get", "NAME OUT --container DIR", &store_get_command);
const tool::ToolCommand put_command("store", "put", "FILE [NAME] --container DIR", &store_put_command);
const tool::ToolCommand rm_command("store", "rm", "NAME --container DIR", &store_rm_command);

}  // namespace
