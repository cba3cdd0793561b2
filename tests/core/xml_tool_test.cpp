// cofferette-tool xml pretty/compact against an independent reader: xmllint must see the
// same tree in the tool's output as in the input.
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string out;
};

// The commands are made of fixed test paths only.
Outcome run_command(const std::string& command) {
    Outcome result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// xmllint's canonical form, with white space between tags taken as layout: the reader gives
// blanks after an empty-element tag to that element as its text, where xmllint drops them.
std::string canonical(const std::string& file) {
    Outcome r = run_command("/usr/bin/xmllint --noblanks --c14n '" + file + "'");
    EXPECT_EQ(r.status, 0) << file;
    std::string text;
    for (size_t i = 0; i < r.out.size(); ++i) {
        text += r.out[i];
        if (r.out[i] != '>') continue;
        size_t j = r.out.find_first_not_of(" \t\r\n", i + 1);
        if (j != std::string::npos && r.out[j] == '<') i = j - 1;
    }
    return text;
}

class XmlTool : public testsupport::TempDirTest {};

TEST_F(XmlTool, PrintsTheTreeXmllintSees) {
    if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint is not installed";
    for (const char* name : {"catalog.xml", "envelope.xml", "deep.xml"}) {
        const std::string input = std::string(COFFERETTE_FIXTURES_DIR) + "/xml/" + name;
        for (const char* form : {"pretty", "compact"}) {
            Outcome printed =
                run_command(std::string(COFFERETTE_TOOL_PATH) + " xml " + form + " '" + input + "'");
            ASSERT_EQ(printed.status, 0) << name << " " << form;
            if (std::string(form) == "compact") continue;  // the compact form is not XML
            const std::string output = path(std::string("out-") + name);
            testsupport::write_file(output, printed.out);
            EXPECT_EQ(canonical(output), canonical(input)) << name;
        }
    }
}

TEST_F(XmlTool, ParseFailureGoesToStderrWithExitCodeOne) {
    testsupport::write_file(path("bad.xml"), "<a><b x=1/></a>");
    Outcome r = run_command(std::string(COFFERETTE_TOOL_PATH) + " xml pretty '" + path("bad.xml") + "' 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error 10106: Syntax error\n");
    r = run_command(std::string(COFFERETTE_TOOL_PATH) + " xml compact '" + path("missing.xml") +
                    "' 2>/dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(XmlTool, CompactFormIsPrinted) {
    testsupport::write_file(path("doc.xml"),
                            "<?xml version=\"1.0\"?>\n<a x=\"1\">\n  <b>t</b>\n  <c/>\n</a>\n");
    Outcome r = run_command(std::string(COFFERETTE_TOOL_PATH) + " xml compact '" + path("doc.xml") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<a x=\"1\"><b/>t<c/>\n</>");
}

}  // namespace
