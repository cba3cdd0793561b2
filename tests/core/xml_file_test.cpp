// Loading and saving documents; a failed save keeps the old file whole.
#include "core/xml_document.h"
#include "xml_test_util.h"

#include "core/last_error.h"
#include "tests/support/temp_dir_test.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <string>

namespace {

using testsupport::read_file;
using testsupport::write_file;

class XmlFile : public testsupport::TempDirTest {
protected:
    // Lists only the direct entries of the folder, not what lies deeper, and in no set order, so
    // the tests compare only how many there are.
    std::vector<std::string> folder_entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        return names;
    }
};

TEST_F(XmlFile, SaveWritesBothFormsAndLoadReadsThemBack) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<r a=\"&amp;\"><c>x</c><d></d><e/></r>"), 0);
    const std::string pretty = path("deep/er/doc.xml");  // folders on the way are made
    // Mode 1 writes the indented form: an XML declaration, CRLF line ends, two spaces per level,
    // and "<e/>" written out as "<e></e>".
    ASSERT_EQ(doc.save(0, pretty.c_str(), 1), 0);
    EXPECT_EQ(read_file(pretty),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r a=\"&amp;\">\r\n  <c>x</c>\r\n"
              "  <d></d>\r\n  <e></e>\r\n</r>\r\n");
    ASSERT_EQ(doc.save(0, path("c.xml").c_str(), 0), 0);
    // Mode 0 writes the compact form: a text element becomes "<c/>x", and an element is closed by
    // "</>" without its name.
    EXPECT_EQ(read_file(path("c.xml")), "<r a=\"&amp;\"><c/>x<d></><e/></>");

    xml back;
    // Set to a non-zero value first, so the check below shows that load writes cursor 0 into it.
    unsigned short cursor = 9;
    ASSERT_EQ(back.load(&cursor, path("c.xml").c_str()), 0);
    EXPECT_EQ(cursor, 0);
    std::string text;
    ASSERT_EQ(back.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(text, "<r a=\"&amp;\"><c/>x<d></><e/></>");
    // 5 is the three fixture entries plus "deep" and "c.xml"; a temporary file left behind by
    // either save would make it 6.
    EXPECT_EQ(folder_entries(root()).size(), 5u);  // no temporary file stays behind
}

TEST_F(XmlFile, LoadedRootIsAlwaysAnElement) {
    write_file(path("r.xml"), "<r/>");
    xml doc;
    ASSERT_EQ(doc.load(nullptr, path("r.xml").c_str()), 0);
    std::string text;
    ASSERT_EQ(doc.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    // "<r/>" on its own would read as a text element, yet load makes the top an element with no
    // children, which the compact form writes as "<r></>".
    EXPECT_EQ(text, "<r></>");
}

// The reserve given at construction, and a quarter of a loaded file's size, become the size
// of the pool's further blocks, so a large document takes few of them.
TEST_F(XmlFile, ReserveAndFileSizeSetThePoolGrowth) {
    xml reserved(100000);
    ASSERT_EQ(reserved.create(nullptr, "r"), 0);
    // A reserve of 100000 is taken as the growth size exactly.
    EXPECT_EQ(xml_test_access::pool(reserved).growth_size(), 100000u);

    xml too_small(2047);  // under a block's minimum: no reserve at all
    ASSERT_EQ(too_small.create(nullptr, "r"), 0);
    EXPECT_EQ(xml_test_access::pool(too_small).growth_size(), 8192u);

    std::string big = "<r>";
    while (big.size() < 400000) big += "<item id=\"1\">text</item>";
    big += "</r>";
    write_file(path("big.xml"), big);
    xml loaded;
    ASSERT_EQ(loaded.load(nullptr, path("big.xml").c_str()), 0);
    // The text is built to just over 400000 bytes, so the growth size comes out just over 100000,
    // a quarter of the file's length in bytes.
    EXPECT_EQ(xml_test_access::pool(loaded).growth_size(), big.size() / 4);
}

TEST_F(XmlFile, LoadFailures) {
    xml doc;
    EXPECT_EQ(doc.load(nullptr, path("missing.xml").c_str()), 1);
    EXPECT_EQ(get_last_error(), ERR_NOT_EXIST);
    EXPECT_EQ(doc.load(nullptr, root().c_str()), 1);  // a folder
    // Opening a folder fails at open, a different code from a path that does not exist.
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    write_file(path("bad.xml"), "<a><b>");
    EXPECT_EQ(doc.load(nullptr, path("bad.xml").c_str()), 1);
    EXPECT_EQ(get_last_error(), ERR_SYNTAX);
    // A failed load leaves no root behind.
    EXPECT_EQ(doc.root(), nullptr);
    write_file(path("nul.xml"), std::string("<a>x\0y</a>", 10));  // bytes after a NUL still count
    ASSERT_EQ(doc.load(nullptr, path("nul.xml").c_str()), 0);
}

TEST_F(XmlFile, APipeInPlaceOfTheFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(path("pipe.xml").c_str(), 0600), 0);
    // The load runs in a child process, so a load that blocked on the pipe would hang only the
    // child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If load blocks, SIGALRM ends the child after 5 seconds; WIFEXITED is then false and the
        // assertion below names the signal.
        alarm(5);
        xml doc;
        // The child exits with 0 only when load returns 1 and the error is ERR_OPEN.
        _exit(doc.load(nullptr, path("pipe.xml").c_str()) == 1 && get_last_error() == ERR_OPEN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(XmlFile, FailedWriteKeepsTheOldFile) {
    const std::string target = path("doc.xml");
    write_file(target, "<old/>");
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    // 100000 bytes of text, far beyond the 4096-byte limit set below.
    ASSERT_EQ(doc.set_text(0, "r/big", std::string(100000, 'x').c_str()), 0);

    // A file size limit makes the write fail part way, as a full disk would.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = doc.save(0, target.c_str(), 1);
    // Both results are taken before the limit and the handler are restored, so the EXPECTs below
    // run under the usual limits.
    int code = get_last_error();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(code, ERR_WRITE);
    EXPECT_EQ(read_file(target), "<old/>");
    // Four entries means no temporary file is left from the failed save.
    EXPECT_EQ(folder_entries(root()).size(), 4u);  // tmp, config, log, doc.xml
}

TEST_F(XmlFile, SaveThatCannotCreateOrReplaceFails) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    write_file(path("plain"), "not a folder");
    // "plain" is a file, so the folder "plain" cannot be made on the way.
    EXPECT_EQ(doc.save(0, path("plain/doc.xml").c_str(), 1), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);

    std::filesystem::create_directory(path("taken"));
    write_file(path("taken/inside"), "keep");
    EXPECT_EQ(doc.save(0, path("taken").c_str(), 1), 1);  // a folder is never replaced
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    EXPECT_EQ(read_file(path("taken/inside")), "keep");

    // Cursor 40 is refused as a parameter, before anything is written.
    EXPECT_EQ(doc.save(40, path("x.xml").c_str(), 1), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

// A document left empty (a failed load, say) has nothing to write; saving it must not
// replace the file that holds the user's data with one that cannot be loaded.
TEST_F(XmlFile, SavingWithoutAnElementKeepsTheOldFile) {
    const std::string target = path("doc.xml");
    write_file(target, "<r><kept>1</kept></r>");
    xml doc;
    EXPECT_EQ(doc.load(nullptr, path("missing.xml").c_str()), 1);
    for (int mode : {0, 1}) {
        EXPECT_EQ(doc.save(0, target.c_str(), mode), 1) << mode;
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA) << mode;
        // Only the file's content is checked for this call, not its error code.
        EXPECT_EQ(doc.save(3, target.c_str(), mode), 1) << mode;  // a cursor never opened
        EXPECT_EQ(read_file(target), "<r><kept>1</kept></r>") << mode;
    }
}

TEST_F(XmlFile, UnwritableFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const std::string folder = path("locked");
    std::filesystem::create_directory(folder);
    write_file(folder + "/doc.xml", "<old/>");
    // 0500 takes away write permission on the folder, so nothing can be created in it.
    chmod(folder.c_str(), 0500);
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    EXPECT_EQ(doc.save(0, (folder + "/doc.xml").c_str(), 1), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    // Write permission is given back before the file is read and before the fixture removes the
    // folder.
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(read_file(folder + "/doc.xml"), "<old/>");
}

TEST_F(XmlFile, ReplacedFileKeepsItsPermissionsAndNewFilesArePrivate) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    write_file(path("shared.xml"), "<old/>");
    chmod(path("shared.xml").c_str(), 0644);
    ASSERT_EQ(doc.save(0, path("shared.xml").c_str(), 0), 0);
    ASSERT_EQ(doc.save(0, path("new.xml").c_str(), 0), 0);
    struct stat st;
    ASSERT_EQ(stat(path("shared.xml").c_str(), &st), 0);
    // Masking with 07777 keeps only the permission bits; the replaced file keeps its 0644, while
    // the new file below is made 0600.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(path("new.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
