/*
 * Tests the shell helpers with the UI hooks replaced by recorders. run_process puts the file name
 * into the command's %s as a single argument with no shell parsing. It returns the exit code, 128
 * plus the signal, or -1 when the program cannot start, and it pumps events while waiting.
 * find_open_command tries the configured provider first. Otherwise it goes from a name's extension
 * through the XDG mime globs and mimeapps.list to a desktop entry's Exec line. It refuses any
 * result that would run the file itself or leave the data folders.
 */
#include "core/shell_helpers.h"
#include "core/dir_ops.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/ui_hooks.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using testsupport::read_file;
using testsupport::write_file;

namespace {

// Hook calls are recorded here, and SetUp zeroes them so each test sees only its own calls.
int g_pumps = 0;
std::vector<bool> g_enable_calls;

void count_pump() {
    ++g_pumps;
}
void record_enable(bool enable) {
    g_enable_calls.push_back(enable);
}

class ShellHelpers : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_pumps = 0;
        g_enable_calls.clear();
        ui_hooks().pump_messages = count_pump;
        ui_hooks().enable_main_window = record_enable;
    }
    // Resets the hooks to a default UiHooks and removes the provider, so no later test runs with
    // these recorders.
    void TearDown() override {
        ui_hooks() = UiHooks{};
        set_extension_command_provider(nullptr);
        TempDirTest::TearDown();
    }
};

}  // namespace

// If the name reached a shell, its $() and backticks would create the pwned files in the working
// directory. That directory is the temp root, where the test looks. The {false, true} record shows
// the main window disabled for the wait and enabled again afterwards.
TEST_F(ShellHelpers, RunProcessPassesAHostileNameAsOneArgument) {
    const std::string hostile = path("a b\"c'd;$(touch pwned)`touch pwned2`;e.txt");
    write_file(hostile, "content");
    const std::string copy = path("copied");
    ASSERT_EQ(chdir(root().c_str()), 0);
    EXPECT_EQ(run_process("cp %s '" + copy + "'", hostile, true), 0);
    EXPECT_EQ(read_file(copy), "content");
    EXPECT_FALSE(path_exists(path("pwned")));
    EXPECT_FALSE(path_exists(path("pwned2")));
    EXPECT_EQ(g_enable_calls, (std::vector<bool>{false, true}));
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(ShellHelpers, RunProcessReturnsTheExitCode) {
    EXPECT_EQ(run_process("sh -c 'sleep 0.2; exit 7'", "", true), 7);
    EXPECT_GT(g_pumps, 0);  // events were pumped while waiting
    EXPECT_EQ(run_process("false", "", true), 1);
    // SIGKILL is signal 9, so a killed child reports 128 + 9 = 137.
    EXPECT_EQ(run_process("sh -c 'kill -9 $$'", "", true), 128 + 9);
}

TEST_F(ShellHelpers, RunProcessPassesNoOpenFiles) {
    // The open does not use O_CLOEXEC, so the descriptor stays open in the child unless
    // run_process closes it; the child's test exits 0 only if the number is absent.
    int fd = open(root().c_str(), O_RDONLY);  // deliberately inheritable
    ASSERT_GE(fd, 3);
    const std::string check = "sh -c 'test ! -e /proc/self/fd/" + std::to_string(fd) + "'";
    EXPECT_EQ(run_process(check, "", true), 0);
    close(fd);
}

// A missing program, an empty command and an unterminated quote each give -1. The window hook is
// never called, even when the flag asks for it.
TEST_F(ShellHelpers, RunProcessThatCannotStart) {
    EXPECT_EQ(run_process("/nonexistent/program %s", "x", true), -1);
    EXPECT_EQ(run_process("", "x", true), -1);
    EXPECT_EQ(run_process("a \"unterminated", "x", false), -1);
    EXPECT_TRUE(g_enable_calls.empty());
    EXPECT_EQ(run_process("true", "", false), 0);
}

TEST_F(ShellHelpers, PathExpandLong) {
    ASSERT_EQ(dir_create(path("Program Files/Sub")), 0);
    // The lookup ignores case and resolves "." and "..", giving the names as they are on disk.
    std::string p = path("program files/./x/../SUB");
    EXPECT_EQ(path_expand_long(p, 1024), 0);
    EXPECT_EQ(p, path("Program Files/Sub"));
    p = path("Program Files");
    // A limit of 5 is too short for the result, so the call fails with ERR_BAD_PARAMETER and
    // leaves p unchanged.
    EXPECT_EQ(path_expand_long(p, 5), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(p, path("Program Files"));
    p = path("missing");
    EXPECT_EQ(path_expand_long(p, 1024), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    write_file(path("file"), "");
    p = path("file");
    // An existing regular file is refused like a missing path.
    EXPECT_EQ(path_expand_long(p, 1024), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
}

TEST_F(ShellHelpers, ChooseOpenFileWithoutInterfaceIsACancel) {
    std::vector<std::string> chosen;
    // With no dialog hook the call counts as a cancel: it returns 1 and sets ERR_OPEN.
    EXPECT_EQ(choose_open_file(chosen, root(), false), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    ui_hooks().choose_open_files = [](const std::string& folder, bool multiple,
                                      std::vector<std::string>& paths) {
        if (!multiple) return false;  // the user cancels the single choice
        paths = {folder + "/a", folder + "/b"};
        return true;
    };
    EXPECT_EQ(choose_open_file(chosen, "/x", false), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_EQ(choose_open_file(chosen, "/x", true), 0);
    EXPECT_EQ(chosen, (std::vector<std::string>{"/x/a", "/x/b"}));
}

class FindOpenCommand : public ShellHelpers {
protected:
    void SetUp() override {
        ShellHelpers::SetUp();
        // A desktop of our own: nothing of the machine's or the user's is read.
        setenv("XDG_CONFIG_HOME", path("xdg/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", path("xdg/etc").c_str(), 1);
        setenv("XDG_DATA_HOME", path("xdg/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", path("xdg/system").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        ASSERT_EQ(dir_create(path("xdg/system/mime")), 0);
        ASSERT_EQ(dir_create(path("xdg/system/applications")), 0);
        ASSERT_EQ(dir_create(path("xdg/data/applications")), 0);
        ASSERT_EQ(dir_create(path("xdg/config")), 0);
        // Lines are weight:type:pattern. The ":cs" flag makes the *.RAW glob case-sensitive, so
        // "raw" matches nothing.
        write_file(path("xdg/system/mime/globs2"),
                   "# comment\n"
                   "50:text/plain:*.txt\n"
                   "50:text/x-readme:README\n"
                   "60:application/pdf:*.pdf\n"
                   "50:application/x-shellscript:*.sh\n"
                   "50:image/x-raw:*.RAW:cs\n"
                   "50:text/x-script:*.scr1\n");
        write_file(path("xdg/system/applications/editor.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor --new %U\n");
        write_file(path("xdg/data/applications/reader.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Reader\nExec=\"/opt/my reader/bin\" -page 1\n"
                   "[Desktop Action x]\nExec=wrong %f\n");
        write_file(path("xdg/system/applications/gone.desktop"),
                   "[Desktop Entry]\nType=Application\nHidden=true\nExec=gone %f\n");
        write_file(path("xdg/system/applications/self.desktop"),
                   "[Desktop Entry]\nType=Application\nExec=%f\n");
        write_file(path("xdg/system/applications/shell.desktop"),
                   "[Desktop Entry]\nType=Application\nExec=sh %f\n");
        // text/plain names the Hidden entry first, so the lookup must skip it and take
        // editor.desktop.
        write_file(path("xdg/config/mimeapps.list"),
                   "[Default Applications]\ntext/plain=gone.desktop;editor.desktop;\n"
                   "application/pdf=reader.desktop\n"
                   "application/x-shellscript=shell.desktop\n"
                   "text/x-script=self.desktop\n"
                   "image/x-raw=../../escape.desktop\n");
    }
};

TEST_F(FindOpenCommand, ResolvesThroughMimeappsAndDesktopEntries) {
    std::string command;
    // The leading dot is dropped and case is folded. %U becomes %s, while the reader entry has no
    // field code, so a quoted %s is appended. Its [Desktop Action] Exec line is ignored.
    EXPECT_EQ(find_open_command(command, ".txt"), 0);
    EXPECT_EQ(command, "editor --new %s");
    EXPECT_EQ(find_open_command(command, "TXT"), 0);  // globs are case-insensitive
    EXPECT_EQ(command, "editor --new %s");
    EXPECT_EQ(find_open_command(command, "pdf"), 0);
    EXPECT_EQ(command, "\"/opt/my reader/bin\" -page 1 \"%s\"");
}

TEST_F(FindOpenCommand, RefusesWhatWouldRunTheFile) {
    std::string command = "junk";
    // sh goes to an entry that feeds the file to sh, and scr1 to one whose Exec is the file
    // itself. RAW maps to an entry name climbing out with "..". Every refusal empties the command
    // and sets ERR_NOT_EXIST.
    for (const char* ext : {"sh", "scr1", "desktop", "exe", "AppImage", "raw", "RAW", "unknown", ""}) {
        EXPECT_EQ(find_open_command(command, ext), 1) << ext;
        EXPECT_EQ(command, "") << ext;
        EXPECT_EQ(get_last_error(), ERR_NOT_EXIST);
    }
}

TEST_F(FindOpenCommand, ConfiguredCommandComesFirstAndIsFinished) {
    set_extension_command_provider([](const std::string& ext) -> std::string {
        if (ext == "txt") return "notepad.exe %1";
        if (ext == "log") return "viewer.exe";
        if (ext == "doc") return "word.exe /dde";
        if (ext == "pdf") return "%s";
        return "";
    });
    std::string command;
    // %1 becomes %s, and a command without a placeholder gets a quoted %s appended. "/dde" is
    // blanked to four spaces before the append. A command made only of %s would run the file, so
    // it is refused.
    EXPECT_EQ(find_open_command(command, "txt"), 0);
    EXPECT_EQ(command, "notepad.exe %s");
    EXPECT_EQ(find_open_command(command, "log"), 0);
    EXPECT_EQ(command, "viewer.exe \"%s\"");
    EXPECT_EQ(find_open_command(command, "doc"), 0);
    EXPECT_EQ(command, "word.exe      \"%s\"");
    EXPECT_EQ(find_open_command(command, "pdf"), 1);
}

// Runs the found command on a file name containing ';' and '$()', and checks that the copy arrives
// and no pwned file appears.
TEST_F(FindOpenCommand, FoundCommandRunsWithTheFile) {
    // End to end: a desktop entry's command gets a hostile file as one argument.
    write_file(path("xdg/system/applications/copier.desktop"),
               "[Desktop Entry]\nType=Application\nExec=cp %f " + path("opened") + "\n");
    write_file(path("xdg/config/mimeapps.list"), "[Default Applications]\ntext/plain=copier.desktop\n");
    const std::string file = path("x;$(touch pwned) y.txt");
    write_file(file, "hello");
    std::string command;
    ASSERT_EQ(find_open_command(command, "txt"), 0);
    EXPECT_EQ(run_process(command, file, true), 0);
    EXPECT_EQ(read_file(path("opened")), "hello");
    EXPECT_FALSE(path_exists("pwned"));
}

namespace {

// Every name's handler is registered; for programs, scripts and packages it must never be
// found, so running whatever was found cannot reach it. Documents still open.
TEST_F(ShellHelpers, ProgramsScriptsAndPackagesNeverReachTheirRegisteredProgram) {
    // Every name has a registered handler that writes to the marker file. Double names such as
    // notes.txt.sh take their last extension, and after the loop the marker must still not exist.
    const testsupport::FakeDesktop desktop(path("xdg"));
    for (const char* name : {"a.jar", "a.jnlp", "a.pyz", "a.appimage", "a.exe", "a.msi", "a.deb", "a.rpm",
                             "a.desktop", "a.sh", "a.py", "a.pl", "a.rb", "a.bat", "a.ps1", "A.JAR",
                             "Setup.AppImage", "report.pdf.jar", "notes.txt.sh"}) {
        const std::string file = path(name);
        write_file(file, "payload");
        const std::string ext = std::string(name).substr(std::string(name).rfind('.') + 1);
        std::string command = "junk";
        EXPECT_EQ(find_open_command(command, ext), 1) << name;
        EXPECT_EQ(command, "") << name;
        if (!command.empty()) (void)run_process(command, file, true);
    }
    EXPECT_FALSE(path_exists(desktop.marker()));

    for (const char* name : {"letter.txt", "scan.pdf"}) {
        const std::string file = path(name);
        write_file(file, "document");
        std::string command;
        ASSERT_EQ(find_open_command(command, std::string(name).substr(std::string(name).rfind('.') + 1)), 0)
            << name;
        EXPECT_EQ(run_process(command, file, true), 0);
    }
    // Each document's handler appends its file's path and a newline, in the order opened.
    EXPECT_EQ(read_file(desktop.marker()), path("letter.txt") + "\n" + path("scan.pdf") + "\n");
}

}  // namespace
