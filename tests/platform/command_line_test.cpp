/*
 * Checks that split_command_line splits a command into words as a shell would for blanks, quotes
 * and backslashes, and refuses an unclosed quote, and that substitute_file puts the file name in
 * place of %s within one argument.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommandLine, SplitTable) {
    // Inside double quotes a backslash escapes a quote or a backslash; single quotes keep
    // everything as written; a backslash outside quotes keeps a blank in the word; quoted pieces
    // join their neighbours, and "" stays an empty argument.
    struct Case {
        const char* command;
        std::vector<std::string> argv;
    } cases[] = {
        {"viewer %s", {"viewer", "%s"}},
        {"  a\tb  ", {"a", "b"}},
        {"\"/opt/My App/run\" --x \"%s\"", {"/opt/My App/run", "--x", "%s"}},
        {"a \"q\\\"uote\\\\\" 'lit $x \\n'", {"a", "q\"uote\\", "lit $x \\n"}},
        {"a\\ b \"\"", {"a b", ""}},
        {"pre\"mid\"post", {"premidpost"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv;
        EXPECT_TRUE(split_command_line(c.command, argv)) << c.command;
        EXPECT_EQ(argv, c.argv) << c.command;
    }
    std::vector<std::string> argv;
    EXPECT_FALSE(split_command_line("a \"open", argv));
    EXPECT_FALSE(split_command_line("a 'open", argv));
}

TEST(CommandLine, SubstituteKeepsThePathOneArgument) {
    // %s is replaced inside a longer argument too, and %% becomes one percent sign.
    std::vector<std::string> argv{"v", "%s", "--file=%s", "100%%"};
    substitute_file(argv, "/x/a b;$(rm -rf ~)`id`\".txt");
    EXPECT_EQ(argv, (std::vector<std::string>{"v", "/x/a b;$(rm -rf ~)`id`\".txt",
                                              "--file=/x/a b;$(rm -rf ~)`id`\".txt", "100%"}));
    // A name starting with a dash gets ./ in front, so it is not read as an option.
    argv = {"v", "%s"};
    substitute_file(argv, "-rf");
    EXPECT_EQ(argv[1], "./-rf");
}
