// The desktop program's answers on its command line, given before Qt starts: --version and
// --help print and end the program; anything else starts it.
#include "ui/shell/command_line.h"
#include "core/program_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Answer {
    int code;
    std::string printed;
};

Answer answer(std::vector<const char*> args) {
    args.insert(args.begin(), "cofferette");
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    Answer a{answer_command_line(static_cast<int>(args.size()), args.data(), out), {}};
    std::rewind(out);
    char buffer[4096];
    const size_t n = std::fread(buffer, 1, sizeof buffer, out);
    std::fclose(out);
    a.printed.assign(buffer, n);
    return a;
}

TEST(DesktopCommandLine, HelpAndVersionAnswerAndEndAnythingElseStarts) {
    for (const char* help : {"--help", "-h"}) {
        const Answer a = answer({help});
        EXPECT_EQ(a.code, 0) << help;
        EXPECT_EQ(a.printed.rfind("Usage: cofferette", 0), 0u) << a.printed;
        EXPECT_NE(a.printed.find("--version"), std::string::npos) << a.printed;
    }
    const Answer version = answer({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.printed, std::string("Cofferette ") + PROGRAM_VERSION + "\n");
    // The window starts: with nothing, with Qt's own options, and with --help among others.
    const std::vector<std::vector<const char*>> starts = {
        {}, {"-platform", "offscreen"}, {"--help", "-platform"}, {"help"}};
    for (const auto& args : starts) {
        const Answer a = answer(args);
        EXPECT_EQ(a.code, -1) << args.size();
        EXPECT_EQ(a.printed, "");
    }
}

}  // namespace
