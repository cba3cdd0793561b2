// cofferette-tool pack create FILELIST OUT | extract PACK DIR | list PACK, each with
// --key-file FILE ("-" reads standard input). The coffer key is read from a file rather than
// taken as an argument, where every local user could read it in the process list.
#include "tools/key_argument.h"
#include "tools/tool_command.h"
#include "tools/tool_error.h"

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

using tool::printable;
using tool::report_failure;

bool has_key_file(const std::vector<std::string>& args, size_t at) {
    return args.size() == at + 2 && args[at] == "--key-file";
}

int usage(const char* command, const char* arguments) {
    std::fprintf(stderr, "usage: cofferette-tool pack %s %s --key-file FILE\n", command, arguments);
    return 2;
}

int create(const std::vector<std::string>& args) {
    if (!has_key_file(args, 2)) return usage("create", "FILELIST OUT");
    Secret key;
    if (!tool::read_key_file(args[3], key)) return 1;
    tool::print_message_boxes();
    xml filelist;
    if (filelist.load(nullptr, args[0].c_str())) return report_failure(args[0]);
    PackFile pack;
    if (pack.create_from_filelist(filelist, args[1], key.str(), nullptr)) return report_failure(args[1]);
    return 0;
}

int extract(const std::vector<std::string>& args) {
    if (!has_key_file(args, 2)) return usage("extract", "PACK DIR");
    Secret key;
    if (!tool::read_key_file(args[3], key)) return 1;
    tool::print_message_boxes();
    PackFile pack;
    std::string first;
    if (pack.extract(args[0], args[1], key.str(), nullptr, &first)) return report_failure(args[0]);
    std::printf("%s\n", printable(first).c_str());
    return 0;
}

int list(const std::vector<std::string>& args) {
    if (!has_key_file(args, 1)) return usage("list", "PACK");
    Secret key;
    if (!tool::read_key_file(args[2], key)) return 1;
    PackHeader header;
    PackInfo info;
    if (pack_read_header(args[0], header) || pack_read_info(args[0], key.str(), info))
        return report_failure(args[0]);
    // Every text comes from the pack: escaped, so it cannot drive the terminal.
    std::printf("owner\t%s\ntitle\t%s\ncompress\t%d\n", printable(info.owner).c_str(),
                printable(info.title).c_str(), info.compress);
    for (const PackMember& m : info.members)
        std::printf("file\t%llu\t%s\t%s\n", static_cast<unsigned long long>(m.size),
                    time_format(m.modified).c_str(), printable(m.name).c_str());
    return 0;
}

const tool::ToolCommand create_command("pack", "create", "FILELIST OUT --key-file FILE", &create);
const tool::ToolCommand extract_command("pack", "extract", "PACK DIR --key-file FILE", &extract);
const tool::ToolCommand list_command("pack", "list", "PACK --key-file FILE", &list);

}  // namespace
