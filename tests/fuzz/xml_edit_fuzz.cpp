// libFuzzer target for documents changed through paths: the first line of the input is a
// path, the rest a fragment. Whatever set_text and add_fragment accept must be written in
// both forms and read back. Not part of the default build; see tests/fuzz/README.md.
#include "core/xml_document.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t line_end = input.find('\n');
    if (line_end == std::string::npos) return 0;
    std::string path = "r/" + input.substr(0, line_end);
    path = path.c_str();  // up to an embedded NUL, as a caller's text would be
    // Paths are at most MAX_PATH bytes; longer ones could nest deeper than the reader reads.
    if (path.size() > xml::MAX_PATH) return 0;
    std::string fragment = input.substr(line_end + 1);

    xml doc;
    if (doc.create(nullptr, "r", "p")) std::abort();
    // Refusals are expected for most inputs; only what was accepted has to survive.
    (void)doc.set_text(0, path.c_str(), "v&<>\"'");
    (void)doc.add_fragment(0, path.c_str(), fragment.c_str());
    (void)doc.add_fragment(0, "r/f", fragment.c_str());

    for (int mode : {xml::TEXT_COMPACT, xml::TEXT_PRETTY}) {
        std::string text;
        if (doc.to_string(0, nullptr, text, mode)) std::abort();
        xml again;
        if (again.parse(nullptr, text.c_str())) std::abort();
    }
    return 0;
}
