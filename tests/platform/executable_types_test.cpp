// Which files are never opened by association: the shared MIME database's hierarchy decides,
// on a database of the test's own and, where the machine has one, on shared-mime-info's.
#include "platform/executable_types.h"
#include "platform/mime_lookup.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

class ExecutableTypes : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        desktop_.emplace(path("xdg"));
    }
    void TearDown() override {
        desktop_.reset();
        TempDirTest::TearDown();
    }
    std::optional<testsupport::FakeDesktop> desktop_;
};

TEST_F(ExecutableTypes, ProgramsScriptsAndPackagesByExtension) {
    struct Case {
        const char* extension;
        bool runs;
    } cases[] = {
        {"jar", true},  {"jnlp", true}, {"pyz", true},  {"appimage", true}, {"AppImage", true}, {"exe", true},
        {"msi", true},  {"deb", true},  {"rpm", true},  {"desktop", true},  {"sh", true},       {"py", true},
        {"pl", true},   {"rb", true},   {"bat", true},  {"ps1", true},      {"JAR", true},      {"Sh", true},
        {"txt", false}, {"pdf", false}, {"jks", false}, {"unknown", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(extension_runs_code(c.extension), c.runs) << c.extension;
}

TEST_F(ExecutableTypes, TheHierarchyAndAliasesAreFollowed) {
    // A type of the user's own two steps below a script, one named by an alias, and a loop.
    testsupport::write_file(path("xdg/data/mime/subclasses"),
                            "application/x-mine text/x-shellish\n"
                            "text/x-shellish text/x-sh\n"
                            "application/x-loop-a application/x-loop-b\n"
                            "application/x-loop-b application/x-loop-a\n"
                            "application/x-loop-b text/plain\n");
    testsupport::write_file(path("xdg/data/mime/globs2"), "50:application/x-mine:*.mine\n");
    struct Case {
        const char* type;
        bool runs;
    } cases[] = {
        {"application/x-mine", true},
        {"text/x-sh", true},  // alias of a script type
        {"APPLICATION/X-EXECUTABLE", true},
        {"text/x-python3", true},
        {"application/x-python-bytecode", true},
        {"text/x-lua-script", true},
        {"application/x-loop-a", false},
        {"application/x-gzpostscript", false},
        {"application/zip", false},
        {"text/plain", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mime_type_runs_code(c.type), c.runs) << c.type;
    EXPECT_TRUE(extension_runs_code("mine"));
}

TEST_F(ExecutableTypes, EveryTypeOfAnExtensionCounts) {
    // A heavier harmless glob does not hide a lighter one that runs code.
    testsupport::write_file(path("xdg/data/mime/globs2"),
                            "90:text/plain:*.both\n"
                            "10:application/x-shellscript:*.both\n");
    EXPECT_EQ(mime_type_for_extension("both"), "text/plain");
    EXPECT_TRUE(extension_runs_code("both"));
}

// shared-mime-info is the independent reference: what the machine's database says must
// agree with the decision.
TEST_F(ExecutableTypes, TheSharedMimeInfoDatabaseAgrees) {
    struct stat st;
    if (::stat("/usr/share/mime/subclasses", &st) != 0) GTEST_SKIP() << "no shared-mime-info";
    // The fixture's desktop puts the variables back afterwards.
    setenv("XDG_DATA_HOME", path("none").c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    for (const char* ext : {"jar", "jnlp", "appimage", "exe", "msi", "deb", "rpm", "desktop", "sh", "py",
                            "pl", "rb", "js", "apk", "flatpakref", "pyc"})
        EXPECT_TRUE(extension_runs_code(ext)) << ext;
    for (const char* ext : {"txt", "pdf", "odt", "png", "jpg", "html", "zip", "ps", "csv", "docx"})
        EXPECT_FALSE(extension_runs_code(ext)) << ext;
}

}  // namespace
