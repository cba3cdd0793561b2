// The frame's pack commands on a real store: a single-file pack opened with a viewer (a real
// program started without a shell), the edit stored or saved, export with its free-space
// checks, new file, and the cut item forgotten with a deleted folder.
#include "tests/ui/main_frame_fixture.h"

#include "client/coffer_key_holder.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/pack_file.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "platform/temp_base.h"
#include "tests/support/fake_desktop.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;
using uitest::MainFrameTest;

// The content of the current pack's single file, fetched from the engine.
std::string stored_content(const std::string& test_folder) {
    std::string fetched;
    EXPECT_EQ(DataMan::get_pack(fetched), 0);
    Secret key;
    EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
    std::string out = test_folder + "/fetched-" + std::to_string(::getpid()) + "-" + std::to_string(rand());
    PackFile pack;
    std::string first;
    EXPECT_EQ(pack.extract(fetched, out, key.str(), nullptr, &first), 0);
    (void)fs::remove(fetched);
    std::string content = read_file(first);
    fs::remove_all(out);
    return content;
}

// Work folders of viewed packs left in the temporary folder or the viewers' work base.
int view_folders_left() {
    std::string temp;
    EXPECT_EQ(get_temp_dir(temp), 0);
    int n = 0;
    std::error_code ec;
    for (const std::string& folder : {temp, work_base_path()})
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().find("-view-") != std::string::npos) ++n;
    return n;
}

bool asked(const uitest::Seams& seams, int text_id) {
    for (const auto& c : seams.messages.calls)
        if (c.text_id == text_id) return true;
    return false;
}

// A folder picker that is a window of its own, as the desktop's is: it takes the activation
// from the frame while it is up, and the frame gets it back when the window system says so.
// The answers come from the scripted pickers.
class WindowedPicker final : public Pickers {
public:
    explicit WindowedPicker(Pickers& answers) : answers_(answers) {}
    FolderChoice choose_folder(QWidget* parent, const QString& instruction, const QString& initial_folder,
                               unsigned flags) override {
        QDialog window(parent);
        QTimer::singleShot(0, &window, [&window] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            window.accept();
        });
        window.exec();
        return answers_.choose_folder(parent, instruction, initial_folder, flags);
    }
    QString choose_file(QWidget* parent, const QString& title, const QString& filter) override {
        return answers_.choose_file(parent, title, filter);
    }
    QStringList choose_files(QWidget* parent, const QString& title, const QString& filter) override {
        return answers_.choose_files(parent, title, filter);
    }

private:
    Pickers& answers_;
};

class PackOpenTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        log_ = path("viewer.log");
        viewer_ = path("viewer.sh");
        // Writes how many arguments it got and each one, then appends to its first.
        write_file(viewer_, "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + log_ +
                                "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log_ + "'; done\n" +
                                "stat -c '%a' \"$(dirname \"$1\")\" \"$1\" | tr '\\n' ' ' > '" + log_ +
                                ".modes'\n" + (edit_ ? "printf ' edited' >> \"$1\"\n" : ""));
        ::chmod(viewer_.c_str(), 0700);
        seams.associations.commands[".txt"] = viewer_ + " %s";
    }
    // The frame with the real process runner.
    void open_with_real_viewer() {
        UiSeams s = seams.bundle();
        s.processes = default_seams().processes;
        open_frame(s);
    }
    std::string log_, viewer_;
    bool edit_ = true;
};

TEST_F(PackOpenTest, AnEditedFileReplacesThePack) {
    add_pack("note.txt", "", "hello");
    open_with_real_viewer();
    select_row("note.txt");
    recorder->clear();
    ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
    EXPECT_TRUE(asked(seams, 16140)) << "a viewer that returns at once: the user is asked to finish first";
    bool replaced = false;
    for (const auto& e : recorder->exchanges()) replaced |= e.command == "replace_pack";
    EXPECT_TRUE(replaced);
    select_row("note.txt");
    EXPECT_EQ(stored_content(root()), "hello edited");
    EXPECT_EQ(view_folders_left(), 0);
    // The decrypted file lay in a private folder while the viewer had it.
    EXPECT_EQ(read_file(log_ + ".modes"), "700 600 ");
}

class UnchangedOpenTest : public PackOpenTest {
protected:
    void SetUp() override {
        edit_ = false;
        PackOpenTest::SetUp();
    }
};

TEST_F(UnchangedOpenTest, AnUnchangedFileSendsNothing) {
    add_pack("note.txt", "", "hello");
    open_with_real_viewer();
    select_row("note.txt");
    recorder->clear();
    ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
    for (const auto& e : recorder->exchanges()) EXPECT_NE(e.command, "replace_pack");
    EXPECT_EQ(read_file(log_).substr(0, 2), "1\n");
    EXPECT_EQ(view_folders_left(), 0);
}

TEST_F(UnchangedOpenTest, AProgramInAPackIsNeverHandedToItsRegisteredProgram) {
    // Every type has a registered handler that leaves a mark when it runs.
    const testsupport::FakeDesktop desktop(path("xdg"));
    const std::vector<std::string> programs = {"tool.jar", "report.pdf.jar", "SETUP.EXE", "install.sh"};
    // Names that tell no type: the chooser warns of them too.
    const std::vector<std::string> untyped = {"install", "payload."};
    for (const std::string& name : programs) add_pack(name, "", "payload");
    for (const std::string& name : untyped) add_pack(name, "", "#!/bin/sh\n");
    add_pack("letter.txt", "", "a letter");
    UiSeams s = seams.bundle();
    s.processes = default_seams().processes;
    s.associations = default_seams().associations;
    open_frame(s);
    for (const auto& [names, warning_id] :
         {std::pair{programs, TEXT_RUNS_CODE_WARNING}, std::pair{untyped, TEXT_UNTYPED_FILE_WARNING}}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            select_row(QString::fromStdString(name));
            uitest::with_modal([&] { (void)frame->run_command(cmd::PACK_OPEN); },
                               [&](QWidget* modal) {
                                   EXPECT_EQ(modal->objectName(), QStringLiteral("27701"));
                                   auto* warning = modal->findChild<QLabel*>(QString::number(warning_id));
                                   ASSERT_NE(warning, nullptr) << "the chooser warns";
                                   EXPECT_TRUE(warning->text().contains(QString::fromStdString(name)));
                                   static_cast<QDialog*>(modal)->reject();
                               });
        }
    }
    EXPECT_FALSE(path_exists(desktop.marker()));
    // A document still goes to its program.
    select_row("letter.txt");
    ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
    EXPECT_NE(read_file(desktop.marker()).find("/letter.txt\n"), std::string::npos);
}

TEST_F(UnchangedOpenTest, HostileMemberNamesReachTheViewerAsOneArgument) {
    const std::string cwd = fs::current_path().string();
    for (const std::string name : {"it's.txt", "$(touch pwned1).txt", "`touch pwned2`.txt", "-rf.txt",
                                   "a b; touch pwned3.txt", "%s %% \"q\".txt"}) {
        SCOPED_TRACE(name);
        add_pack(name, "", "x");
    }
    open_with_real_viewer();
    for (const std::string name : {"it's.txt", "$(touch pwned1).txt", "`touch pwned2`.txt", "-rf.txt",
                                   "a b; touch pwned3.txt", "%s %% \"q\".txt"}) {
        SCOPED_TRACE(name);
        (void)fs::remove(log_);
        select_row(QString::fromStdString(name));
        ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
        std::string log = read_file(log_);
        ASSERT_EQ(log.substr(0, 2), "1\n") << log;
        std::string arg = log.substr(3, log.size() - 5);
        EXPECT_EQ(arg.substr(arg.size() - name.size()), name) << arg;
        EXPECT_EQ(arg.front(), '/');
    }
    for (const char* f : {"pwned1", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(cwd + "/" + f)) << f;
        EXPECT_FALSE(fs::exists(root() + "/" + f)) << f;
    }
    EXPECT_EQ(view_folders_left(), 0);
}

// What a viewer finds while it has the file: whatever happens to the program from here on
// (killed, a power cut, a logout that empties the runtime folder), the file and the record
// of what was extracted must still be on disk for the next start.
class LookingRunner final : public ProcessRunner {
public:
    int run(const std::string&, const std::string& file, bool) override {
        handed = file;
        const std::string folder = fs::path(file).parent_path().string();
        modes = mode_of(folder) + " " + mode_of(file) + " " + mode_of(folder + ".extracted");
        return 0;
    }
    static std::string mode_of(const std::string& p) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) return "missing";
        char octal[8];
        std::snprintf(octal, sizeof octal, "%o", st.st_mode & 0777);
        return octal;
    }
    std::string handed, modes;
};

class LookingOpenTest : public MainFrameTest {
protected:
    // The frame with the looking runner for a viewer, and note.txt selected.
    void open_note() {
        add_pack("note.txt", "", "hello");
        UiSeams s = seams.bundle();
        s.processes = &runner;
        seams.associations.commands[".txt"] = "viewer %s";
        open_frame(s);
        select_row("note.txt");
    }
    // Opening the selected pack starts no viewer, and the one message names the folder.
    void expect_no_viewer(int text_id, const std::string& folder) {
        seams.messages.calls.clear();
        ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
        EXPECT_EQ(runner.handed, "") << "the viewer started";
        ASSERT_EQ(seams.messages.calls.size(), 1u);
        EXPECT_EQ(seams.messages.calls[0].text_id, text_id);
        EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(), folder);
    }
    LookingRunner runner;
};

TEST_F(LookingOpenTest, AFileForAViewerWaitsOnDiskInAPrivateFolderWithItsRecord) {
    open_note();
    ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
    // Not in the temporary folder, which a runtime folder holds: in the work base.
    EXPECT_EQ(fs::path(runner.handed).parent_path().parent_path().string(), path("tmp") + "/Work");
    EXPECT_EQ(fs::path(runner.handed).filename().string(), "note.txt");
    EXPECT_EQ(runner.modes, "700 600 600");
    EXPECT_EQ(view_folders_left(), 0);
}

// Without the record of what was extracted, an edit made after the program ended could not
// be recovered: no viewer starts, and the user hears which folder and why.
TEST_F(LookingOpenTest, NoViewerStartsWhenTheExtractionRecordCannotBeWritten) {
    open_note();
    const std::string next = uitest::next_viewer_work_folder(dm_text(&DataMan::get_cur_pack_id), "view");
    fs::create_directories(next + ".extracted");  // in the record's way
    ASSERT_NO_FATAL_FAILURE(expect_no_viewer(TEXT_EXTRACTED_RECORD_FAILED, next));
    EXPECT_FALSE(fs::exists(next)) << "the file extracted for nothing goes";
}

// A work base that is a link (here to a folder anybody may write in) takes no decrypted
// file: no viewer starts, and the user hears which folder is in the way and why.
TEST_F(LookingOpenTest, AWorkBaseInTheWayIsNamedWithItsFault) {
    open_note();
    const std::string work = work_base_path();
    fs::remove_all(work);
    fs::create_directories(path("open"));
    fs::permissions(path("open"), fs::perms::all);
    fs::create_directory_symlink(path("open"), work);
    ASSERT_NO_FATAL_FAILURE(expect_no_viewer(TEXT_WORK_BASE_UNUSABLE, work));
    EXPECT_EQ(seams.messages.calls[0].args.value(1).toStdString().rfind("it is a link", 0), 0u)
        << seams.messages.calls[0].args.value(1).toStdString();
    EXPECT_TRUE(fs::is_empty(path("open")));
    fs::remove(work);
}

// A runner that edits the file and, meanwhile, has another session delete the pack: the
// edit cannot be stored and must not be lost.
class EditAndDeleteRunner final : public ProcessRunner {
public:
    int run(const std::string&, const std::string& file, bool) override {
        write_file(file, "my edit");
        std::string id = dm_id(pack_id);
        EXPECT_EQ(DataMan::delete_pack_by_id(id), 0);
        return 0;
    }
    std::string pack_id;
};

TEST_F(PackOpenTest, AnEditThatCannotBeStoredIsSavedWhereTheUserSays) {
    std::string id = add_pack("note.txt", "", "hello");
    EditAndDeleteRunner runner;
    runner.pack_id = id;
    UiSeams s = seams.bundle();
    s.processes = &runner;
    open_frame(s);
    select_row("note.txt");
    std::string chosen = path("saved here");
    fs::create_directories(chosen);
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(chosen)});
    ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
    ASSERT_TRUE(asked(seams, 16142));
    EXPECT_EQ(seams.messages.calls.back().args.value(0).toStdString(), chosen + "/note.txt");
    EXPECT_EQ(read_file(chosen + "/note.txt"), "my edit");
    EXPECT_EQ(view_folders_left(), 0);
}

TEST_F(PackOpenTest, WithoutAChoiceTheEditGoesToThePrivateRecoveryFolder) {
    std::string id = add_pack("note.txt", "", "hello");
    EditAndDeleteRunner runner;
    runner.pack_id = id;
    std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    UiSeams s = seams.bundle();
    s.processes = &runner;
    open_frame(s);
    select_row("note.txt");
    ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
    unsetenv("XDG_DATA_HOME");
    std::string folder = data + "/Quillmark/Cofferette/Recovered";
    ASSERT_TRUE(asked(seams, 16142));
    EXPECT_EQ(seams.messages.calls.back().args.value(0).toStdString(), folder + "/note.txt");
    EXPECT_EQ(read_file(folder + "/note.txt"), "my edit");
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/note.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a decrypted edit is for its owner only";
}

// A viewer's "Save As" writes a new file beside the member. A pack of one file has no place
// for it, so it goes where the user says, else into the recovery folder, whether or not the
// member itself was edited and stored.
class SaveAsRunner final : public ProcessRunner {
public:
    int run(const std::string&, const std::string& file, bool) override {
        if (edit) write_file(file, "hello, edited");
        write_file(fs::path(file).parent_path().string() + "/note copy.txt", "saved as");
        return 0;
    }
    bool edit = false;
};

TEST_F(PackOpenTest, AFileSavedBesideTheMemberIsSavedNotDropped) {
    const std::string data = path("data");
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "member edited too" : "member unchanged");
        const std::string title = edit ? "edited.txt" : "note.txt";
        add_pack(title, "", "hello");
        SaveAsRunner runner;
        runner.edit = edit;
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        UiSeams s = seams.bundle();
        s.processes = &runner;
        open_frame(s);
        select_row(QString::fromStdString(title));
        recorder->clear();
        seams.messages.calls.clear();
        seams.pickers.folder_calls.clear();
        ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
        unsetenv("XDG_DATA_HOME");
        int replaces = 0;
        for (const auto& e : recorder->exchanges()) replaces += e.command == "replace_pack";
        EXPECT_EQ(replaces, edit ? 1 : 0);
        select_row(QString::fromStdString(title));
        EXPECT_EQ(stored_content(root()), edit ? "hello, edited" : "hello");
        ASSERT_FALSE(seams.messages.calls.empty());
        EXPECT_EQ(seams.messages.calls.back().text_id, TEXT_RECOVERED_FILES_IN);
        ASSERT_EQ(seams.pickers.folder_calls.size(), 1u);
        EXPECT_EQ(seams.pickers.folder_calls[0].instruction, qtr(TEXT_RECOVERY_FOLDER_FILES));
        const std::string saved = seams.messages.calls.back().args.value(0).toStdString();
        EXPECT_EQ(saved, data + "/Quillmark/Cofferette/Recovered/" + title);
        EXPECT_EQ(read_file(saved + "/note copy.txt"), "saved as");
        EXPECT_FALSE(fs::exists(saved + "/" + title)) << "only what the pack cannot hold is copied";
        EXPECT_EQ(view_folders_left(), 0);
        close_frame();
    }
}

// Free space by path prefix.
class FakeDisk final : public DiskSpace {
public:
    int free_mb(const std::string& path, uint64_t& mb) override {
        asked.push_back(path);
        for (const auto& [prefix, value] : free)
            if (path.rfind(prefix, 0) == 0) {
                mb = value;
                return 0;
            }
        mb = 1 << 20;
        return 0;
    }
    std::map<std::string, uint64_t> free;
    std::vector<std::string> asked;
};

TEST_F(MainFrameTest, ExportNeedsMoreThanTheExactFreeSpace) {
    add_pack("data.txt", "", "exported content");
    open_frame();
    FakeDisk disk;
    frame->set_disk_space(&disk);
    select_row("data.txt");
    std::string target = path("out");
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);

    // The pack and its files are far below one MiB: the boundary is 8 MB.
    disk.free[temp] = 8;
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(target)});
    ASSERT_TRUE(frame->run_command(cmd::EXPORT));
    ASSERT_FALSE(seams.messages.calls.empty());
    // The message names the disk by its mount point, what is free and what is needed.
    EXPECT_EQ(seams.messages.calls.back().text_id, TEXT_NO_SPACE_ON_MOUNT);
    EXPECT_EQ(seams.messages.calls.back().args,
              QStringList({QString::fromStdString(mount_point_of(temp)), "8", "8"}));
    EXPECT_EQ(get_last_error(), ERR_NO_SPACE_ON_DISK);
    EXPECT_FALSE(fs::exists(target + "/data.txt"));

    disk.free[temp] = 9;
    disk.free[target] = 8;
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(target)});
    ASSERT_TRUE(frame->run_command(cmd::EXPORT));
    EXPECT_EQ(seams.messages.calls.back().text_id, TEXT_NO_SPACE_ON_MOUNT);
    EXPECT_EQ(seams.messages.calls.back().args.value(0).toStdString(), mount_point_of(target));
    EXPECT_FALSE(fs::exists(target + "/data.txt"));

    disk.free[target] = 9;
    seams.messages.calls.clear();
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(target)});
    ASSERT_TRUE(frame->run_command(cmd::EXPORT));
    EXPECT_TRUE(seams.messages.calls.empty());
    EXPECT_EQ(read_file(target + "/data.txt"), "exported content");
}

// Both windows extract for a viewer with the export's checks: without more than the needed
// room on the temporary folder's disk or the work base's, nothing is extracted, no viewer
// starts, and the user hears which disk.
TEST_F(MainFrameTest, AnEditNeedsRoomOnTheDiskInEitherWindow) {
    struct Case {
        const char* subtype;  // "file": the main window's edit; else the file list's
        bool temp_full;       // else the work base's disk is
    };
    const Case cases[] = {{"file", true}, {"file", false}, {"several_files", true}, {"several_files", false}};
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    seams.associations.commands[".txt"] = "viewer %s";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subtype) + (c.temp_full ? ", temporary folder" : ", work base"));
        const std::string title = "note" + std::to_string(++n) + ".txt";
        add_pack(title, "", "hello", c.subtype);
        open_frame();
        FakeDisk disk;
        const std::string full = c.temp_full ? temp : work_base_path();
        disk.free[full] = 8;
        frame->set_disk_space(&disk);
        select_row(QString::fromStdString(title));
        seams.messages.calls.clear();
        seams.processes.calls.clear();
        if (std::string(c.subtype) == "file") {
            ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN));
        } else {
            uitest::with_modal([&] { ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN)); },
                               [&](QWidget* modal) {
                                   auto* list = dynamic_cast<CFileListDlg*>(modal);
                                   ASSERT_NE(list, nullptr);
                                   list->view_file(list->row_of(QString::fromStdString(title)));
                                   EXPECT_FALSE(list->extracted());
                                   list->reject();
                               });
        }
        EXPECT_TRUE(seams.processes.calls.empty()) << "a viewer started";
        ASSERT_EQ(seams.messages.calls.size(), 1u);
        EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_NO_SPACE_ON_MOUNT);
        EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(), mount_point_of(full));
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(work_base_path(), ec))
            ADD_FAILURE() << "left in the work base: " << e.path();
        close_frame();
    }
}

// After the export's picker and job, and after a dialog, the keys of the pack still shown
// selected reach it again: the keyboard focus is back in the list.
TEST_F(MainFrameTest, APackShownSelectedKeepsItsCommandsAfterADialogOrALongJob) {
    add_pack("data.txt", "", "exported content");
    WindowedPicker picker(seams.pickers);
    UiSeams with = seams.bundle();
    with.pickers = &picker;
    open_frame(with);
    select_row("data.txt");
    const auto pack_commands_alive = [&](const char* when) {
        EXPECT_EQ(frame->focus_side(), FocusSide::LIST) << when;
        for (int id : {cmd::EXPORT, cmd::PROPERTIES, cmd::COPY})
            EXPECT_TRUE(frame->command_state_of(id).enabled) << when << ", command " << id;
    };
    // The window system hands the activation back once the dialog is gone, as a desktop does.
    const auto back_in_the_frame = [&] {
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        QApplication::processEvents();
    };

    for (const char* target : {"out-1", "out-2"}) {
        seams.pickers.folder_answers.push_back({1, QString::fromStdString(path(target))});
        press(Qt::Key_G, Qt::ControlModifier);
        back_in_the_frame();
        EXPECT_EQ(read_file(path(target) + "/data.txt"), "exported content") << target;
        pack_commands_alive(target);
    }
    uitest::with_modal([&] { press(Qt::Key_P, Qt::ControlModifier); },
                       [](QWidget* modal) { modal->close(); });
    back_in_the_frame();
    pack_commands_alive("after the properties");

    // A click in the tree still takes the focus there, and the pack's commands go.
    focus_tree();
    EXPECT_EQ(frame->focus_side(), FocusSide::TREE);
    EXPECT_FALSE(frame->command_state_of(cmd::EXPORT).enabled);
}

TEST_F(MainFrameTest, NewFileMakesASingleFilePackAndAPageTakesItsFolder) {
    std::string docs = make_folder("Docs");
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    std::string plain = path("pick/plain.txt");
    fs::create_directories(path("pick/page_files"));
    write_file(plain, "plain");
    write_file(path("pick/page.html"), "<html/>");
    write_file(path("pick/page_files/style.css"), "css");
    seams.pickers.file_answers = {QString::fromStdString(plain),
                                  QString::fromStdString(path("pick/page.html"))};
    ASSERT_TRUE(frame->run_command(cmd::NEW_FILE));
    tr_set_language(LANG_HUNGARIAN);
    ASSERT_TRUE(frame->run_command(cmd::NEW_FILE));
    tr_set_language(LANG_ENGLISH);
    // The chooser is named after the command, in the language of the moment.
    EXPECT_EQ(seams.pickers.file_titles, (std::vector<QString>{"New file", QString::fromUtf8("Új fájl")}));
    EXPECT_EQ(list_titles(), (QStringList{"page.html", "plain.txt"}));
    select_row("plain.txt");
    EXPECT_EQ(dm_text(&DataMan::get_cur_pack_subtype), "file");
    EXPECT_EQ(stored_content(root()), "plain");
    select_row("page.html");
    EXPECT_EQ(dm_text(&DataMan::get_cur_pack_subtype), "");
    int files = 0;
    ASSERT_EQ(DataMan::get_cur_pack_file_count(files), 0);
    EXPECT_EQ(files, 2);
    // A cancelled choice or a folder makes nothing.
    seams.pickers.file_answers = {QString::fromStdString(path("pick"))};
    ASSERT_TRUE(frame->run_command(cmd::NEW_FILE));
    ASSERT_TRUE(frame->run_command(cmd::NEW_FILE));
    EXPECT_EQ(list_titles().size(), 2);
}

// New file takes the chosen file and a saved page's folder under the rule paste, drop and
// the command line share: a name that would come back as folders is refused, a link inside
// the page's folder is not followed, and one message names what was left out.
TEST_F(MainFrameTest, NewFileRefusesWhatEveryFrontEndRefusesAndNamesIt) {
    std::string docs = make_folder("Docs");
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    fs::create_directories(path("pick/page_files"));
    fs::create_directories(path("outside"));
    write_file(path("pick/back\\slash.txt"), "slash");
    write_file(path("pick/page.html"), "<html/>");
    write_file(path("pick/page_files/style.css"), "css");
    write_file(path("outside/shadow"), "secret");
    fs::create_symlink(path("outside/shadow"), path("pick/page_files/to-shadow"));
    seams.messages.calls.clear();

    seams.pickers.file_answers = {QString::fromStdString(path("pick/back\\slash.txt"))};
    ASSERT_TRUE(frame->run_command(cmd::NEW_FILE));
    EXPECT_TRUE(list_titles().isEmpty());
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_LEFT_OUT);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(),
              path("pick/back\\slash.txt") + ": " + std::string(tr(TEXT_NAME_BACKSLASH)));

    seams.messages.calls.clear();
    seams.pickers.file_answers = {QString::fromStdString(path("pick/page.html"))};
    ASSERT_TRUE(frame->run_command(cmd::NEW_FILE));
    EXPECT_EQ(list_titles(), QStringList{"page.html"});
    select_row("page.html");
    int files = 0;
    ASSERT_EQ(DataMan::get_cur_pack_file_count(files), 0);
    EXPECT_EQ(files, 2);  // the page and its style sheet, not the link's target
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_LEFT_OUT);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(),
              path("pick/page_files/to-shadow") + ": " + std::string(tr(TEXT_LEFT_OUT_LINK)));
}

TEST_F(MainFrameTest, DeletingAFolderForgetsACutItemInsideIt) {
    std::string outer = make_folder("Outer");
    std::string inner = make_folder("Inner", outer);
    std::string other = make_folder("Other");
    std::string pack = add_pack("p.txt", inner, "p");
    open_frame();
    auto exchange = std::make_unique<uitest::FakeExchange>();
    uitest::FakeExchange* fake = exchange.get();
    frame->set_exchange(std::move(exchange));
    seams.messages.answers = {ID_YES, ID_YES};

    frame->set_cut_item(pack, "pack");
    ASSERT_TRUE(frame->tree_view()->select_folder(other));
    focus_tree();
    press(Qt::Key_Delete);
    EXPECT_EQ(frame->cut_item_id(), pack) << "an unrelated folder";
    EXPECT_EQ(fake->forgets, 0);

    ASSERT_TRUE(frame->tree_view()->select_folder(outer));
    focus_tree();
    press(Qt::Key_Delete);
    EXPECT_TRUE(frame->cut_item_id().empty());
    EXPECT_EQ(fake->forgets, 1);
}

TEST_F(MainFrameTest, APackDroppedOnAFolderMovesOrCopiesItThroughTheEngine) {
    std::string docs = make_folder("Docs");
    std::string other = make_folder("Other");
    std::string locked = make_folder("Locked");
    add_pack("p.txt", docs, "p");
    limit_right(locked);
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    select_row("p.txt");
    CCofferixTreeView* tree = frame->tree_view();
    auto at = [&](const std::string& id) { return tree->tree()->visualItemRect(tree->item_of(id)).center(); };

    EXPECT_FALSE(tree->drop(DropPayload::PACK, nullptr, at(locked), Qt::NoModifier, Qt::MoveAction));
    EXPECT_EQ(seams.messages.calls.back().text_id, 11101);
    EXPECT_FALSE(tree->drop(DropPayload::PACK, nullptr, at(docs), Qt::NoModifier, Qt::MoveAction))
        << "onto its own folder";
    EXPECT_TRUE(tree->drop(DropPayload::PACK, nullptr, at(other), Qt::ControlModifier, Qt::CopyAction));
    ASSERT_TRUE(tree->select_folder(docs));
    EXPECT_EQ(list_titles(), QStringList{"p.txt"});
    select_row("p.txt");
    EXPECT_TRUE(tree->drop(DropPayload::PACK, nullptr, at(other), Qt::NoModifier, Qt::MoveAction));
    ASSERT_TRUE(tree->select_folder(docs));
    EXPECT_TRUE(list_titles().isEmpty());
    ASSERT_TRUE(tree->select_folder(other));
    EXPECT_EQ(list_titles(), (QStringList{"p.txt", "p.txt"}));
}

TEST_F(MainFrameTest, ADoubleClickOnARowOpensThePack) {
    add_pack("note.txt", "", "x");
    seams.associations.commands[".txt"] = "viewer %s";
    open_frame();
    select_row("note.txt");
    CSelKeepListCtrl* list = frame->list_view()->list();
    QRect row = list->visualItemRect(list->topLevelItem(0));
    // A double click as the system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QApplication::processEvents();
    ASSERT_EQ(seams.processes.calls.size(), 1u);
    EXPECT_EQ(seams.processes.calls[0].command, "viewer %s");
    EXPECT_TRUE(seams.processes.calls[0].wait);
}

}  // namespace
