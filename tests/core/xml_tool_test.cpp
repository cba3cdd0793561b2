// cofferette-tool xml pretty/compact against an independent reader: xmllint must see the
// same tree in the tool's output as in the input.
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outcome = testsupport::CommandRun;
using testsupport::run_command;

// xmllint's canonical form, with white space between tags taken as layout: the reader gives
// blanks after an empty-element tag to that element as its text, where xmllint drops them.
std::string canonical(const std::string& file) {
    Outcome r = run_command("/usr/bin/xmllint --noblanks --c14n '" + file + "'");
    EXPECT_EQ(r.exit_code, 0) << file;
    std::string text;
    for (size_t i = 0; i < r.output.size(); ++i) {
        text += r.output[i];
        if (r.output[i] != '>') continue;
        size_t j = r.output.find_first_not_of(" \t\r\n", i + 1);
        if (j != std::string::npos && r.output[j] == '<') i = j - 1;
    }
    return text;
}

class XmlTool : public testsupport::TempDirTest {};

TEST_F(XmlTool, PrintsTheTreeXmllintSees) {
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0)
        << "xmllint is missing (scripts/setup installs libxml2-utils)";
    for (const char* name : {"catalog.xml", "envelope.xml", "deep.xml", "multiline.xml"}) {
        const std::string input = testsupport::fixtures_dir() + "/xml/" + name;
        for (const char* form : {"pretty", "compact"}) {
            Outcome printed = run_command(testsupport::tool_path() + " xml " + form + " '" + input + "'");
            ASSERT_EQ(printed.exit_code, 0) << name << " " << form;
            if (std::string(form) == "compact") continue;  // the compact form is not XML
            const std::string output = path(std::string("out-") + name);
            testsupport::write_file(output, printed.output);
            EXPECT_EQ(canonical(output), canonical(input)) << name;
        }
    }
}

TEST_F(XmlTool, ParseFailureGoesToStderrWithExitCodeOne) {
    testsupport::write_file(path("bad.xml"), "<a><b x=1/></a>");
    Outcome r = run_command(testsupport::tool_path() + " xml pretty '" + path("bad.xml") + "' 2>&1");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "error 10106: Syntax error\n");
    r = run_command(testsupport::tool_path() + " xml compact '" + path("missing.xml") + "' 2>/dev/null");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "");
}

TEST_F(XmlTool, CompactFormIsPrinted) {
    testsupport::write_file(path("doc.xml"),
                            "<?xml version=\"1.0\"?>\n<a x=\"1\">\n  <b>t</b>\n  <c/>\n</a>\n");
    Outcome r = run_command(testsupport::tool_path() + " xml compact '" + path("doc.xml") + "'");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "<a x=\"1\"><b/>t<c/>\n</>");
}

}  // namespace
