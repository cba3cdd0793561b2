// libFuzzer target for the XML reader: any byte string must parse or fail cleanly, and
// whatever parses must survive both text forms and read back to the same compact text.
// Not part of the default build; see tests/fuzz/README.md.
#include "core/xml_document.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    xml doc;
    if (doc.parse(nullptr, text.c_str())) return 0;
    std::string compact, pretty;
    if (doc.to_string(0, nullptr, compact, xml::TEXT_COMPACT) ||
        doc.to_string(0, nullptr, pretty, xml::TEXT_PRETTY))
        std::abort();

    // The compact form reads back to itself.
    xml again;
    std::string compact_again;
    if (again.parse(nullptr, compact.c_str())) std::abort();
    if (again.to_string(0, nullptr, compact_again, xml::TEXT_COMPACT) || compact_again != compact)
        std::abort();

    // The pretty form reads back, too.
    xml from_pretty;
    if (from_pretty.parse(nullptr, pretty.c_str())) std::abort();
    return 0;
}
