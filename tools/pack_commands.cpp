// cofferette-tool pack create FILELIST OUT | extract PACK DIR | list PACK, each with
// --key-file FILE ("-" reads standard input). The coffer key is read from a file rather than
// taken as an argument, where every local user could read it in the process list.
#include "tools/key_argument.h"
#include "tools/tool_command.h"

#include "codec/pack_file.h"
#include "codec/pack_header.h"
#include "core/last_error.h"
#include "core/text_table.h"
#include "core/time_format.h"
#include "core/translation.h"
#include "core/xml_document.h"

#include <cstdio>
#include <string>

namespace {

int report_failure() {
    const int code = get_last_error();
    register_text_table();
    std::fprintf(stderr, "error %d: %s\n", code, std::string(tr(code)).c_str());
    return 1;
}

// The key from the file named after --key-file: its first line.
bool read_key(const std::vector<std::string>& args, size_t at, Secret& key) {
    if (args.size() != at + 2 || args[at] != "--key-file") return false;
    return tool::read_key_file(args[at + 1], key);
}

int usage(const char* command, const char* arguments) {
    std::fprintf(stderr, "usage: cofferette-tool pack %s %s --key-file FILE\n", command, arguments);
    return 2;
}

int create(const std::vector<std::string>& args) {
    Secret key;
    if (args.size() < 2 || !read_key(args, 2, key)) return usage("create", "FILELIST OUT");
    xml filelist;
    if (filelist.load(nullptr, args[0].c_str())) return report_failure();
    PackFile pack;
    if (pack.create_from_filelist(filelist, args[1], key.str(), nullptr)) return report_failure();
    return 0;
}

int extract(const std::vector<std::string>& args) {
    Secret key;
    if (args.size() < 2 || !read_key(args, 2, key)) return usage("extract", "PACK DIR");
    PackFile pack;
    std::string first;
    if (pack.extract(args[0], args[1], key.str(), nullptr, &first)) return report_failure();
    std::printf("%s\n", first.c_str());
    return 0;
}

int list(const std::vector<std::string>& args) {
    Secret key;
    if (args.empty() || !read_key(args, 1, key)) return usage("list", "PACK");
    PackHeader header;
    PackInfo info;
    if (pack_read_header(args[0], header) || pack_read_info(args[0], key.str(), info))
        return report_failure();
    std::printf("owner\t%s\ntitle\t%s\ncompress\t%d\n", info.owner.c_str(), info.title.c_str(),
                info.compress);
    for (const PackMember& m : info.members)
        std::printf("file\t%llu\t%s\t%s\n", static_cast<unsigned long long>(m.size),
                    time_format(m.modified).c_str(), m.name.c_str());
    return 0;
}

const tool::ToolCommand create_command("pack", "create", "FILELIST OUT --key-file FILE", &create);
const tool::ToolCommand extract_command("pack", "extract", "PACK DIR --key-file FILE", &extract);
const tool::ToolCommand list_command("pack", "list", "PACK --key-file FILE", &list);

}  // namespace
