// The clipboard and drag exchange of the main window on a real store: cut and paste of
// packs and folders through the engine, a pack copied out as its files (exported once),
// files from a file manager pasted or dropped as one pack, moves that keep every original
// when the pack is not stored, and data that only carries the private type.
#include "tests/ui/main_frame_fixture.h"
#include "tests/ui/members_pack.h"

#include "client/catalog_views.h"
#include "client/client_document.h"
#include "client/file_drop.h"
#include "client/pack_descriptions.h"
#include "client/progress_model.h"
#include "client/selections.h"
#include "codec/compress_method.h"
#include "codec/pack_file.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/clipboard_exchange.h"
#include "ui/shell/command_table.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/exchange_formats.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

class ClipboardExchangeTest : public uitest::MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        if (HasFatalFailure()) return;
        QApplication::clipboard()->clear();
    }
    void TearDown() override {
        set_drop_released_probe(nullptr);
        set_drag_runner(nullptr);
        QApplication::clipboard()->clear();
        MainFrameTest::TearDown();
    }

    ClipboardExchange& exchange() { return *static_cast<ClipboardExchange*>(frame->exchange()); }

    // The folder a catalog item lies in ("/" and the ids down to it).
    std::string path_of(const std::string& id) {
        const xml::node* c = xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog");
        for (const xml::node* p : xml_nodes::children(c, "pack"))
            if (xml_nodes::child_text(p, "pack_id") == id) return xml_nodes::child_text(p, "path");
        return "(none)";
    }
    std::vector<std::string> packs_in(const std::string& folder_path) {
        std::vector<std::string> out;
        const xml::node* c = xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog");
        for (const xml::node* p : xml_nodes::children(c, "pack"))
            if (xml_nodes::child_text(p, "path") == folder_path &&
                xml_nodes::child_text(p, "pack_type") != "folder")
                out.push_back(xml_nodes::child_text(DataMan::pack_info(p), "title") + "|" +
                              xml_nodes::child_text(p, "pack_subtype"));
        std::sort(out.begin(), out.end());
        return out;
    }
    void select(const std::string& folder_id) { ASSERT_TRUE(frame->tree_view()->select_folder(folder_id)); }
    void make_files(const Files& files) {
        for (const auto& [name, bytes] : files) {
            fs::create_directories(fs::path(path("in/" + name)).parent_path());
            testsupport::write_file(path("in/" + name), bytes);
        }
    }
    int fetches() {
        int n = 0;
        for (const auto& x : recorder->exchanges()) n += x.command == "get_pack";
        return n;
    }
    void put_on_clipboard(const std::vector<std::string>& paths, bool cut, bool with_private = false) {
        auto* data = new QMimeData;
        exchange::put_files(data, paths, cut);
        if (with_private) data->setData(exchange::MIME_PRIVATE, "1");
        QApplication::clipboard()->setMimeData(data);
        QApplication::processEvents();
    }
};

TEST_F(ClipboardExchangeTest, CutAndPasteMovePacksAndFoldersThroughTheEngine) {
    const std::string a = make_folder("A");
    const std::string b = make_folder("B");
    const std::string inner = make_folder("Inner", b);
    const std::string p = add_pack("p.txt", a, "pack p");
    open_frame();
    const std::string a_path = path_of(p);

    // A pack cut in A and pasted into B moves there.
    select(a);
    select_row("p.txt");
    ASSERT_TRUE(frame->run_command(cmd::CUT));
    EXPECT_EQ(frame->cut_item_id(), p);
    EXPECT_TRUE(exchange::is_own(QApplication::clipboard()->mimeData()));
    select(b);
    ASSERT_TRUE(enabled(cmd::PASTE));
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_NE(path_of(p), a_path);
    EXPECT_EQ(packs_in(path_of(p)), std::vector<std::string>{"p.txt|file"});
    EXPECT_TRUE(frame->cut_item_id().empty());
    EXPECT_FALSE(exchange::has_private(QApplication::clipboard()->mimeData()));  // null-safe

    // A copied pack is pasted as a copy and stays on the clipboard.
    select_row("p.txt");
    ASSERT_TRUE(frame->run_command(cmd::COPY));
    select(a);
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_EQ(packs_in(a_path), std::vector<std::string>{"p.txt|file"});
    EXPECT_EQ(frame->cut_item_id(), p);

    // A folder cannot be pasted into itself or below itself; elsewhere it moves.
    select(b);
    focus_tree();
    ASSERT_TRUE(frame->run_command(cmd::CUT));
    EXPECT_EQ(frame->cut_item_kind(), "folder");
    select(inner);
    EXPECT_FALSE(enabled(cmd::PASTE));
    select(b);
    EXPECT_FALSE(enabled(cmd::PASTE));
    select(a);
    ASSERT_TRUE(enabled(cmd::PASTE));
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_EQ(path_of(b), "/" + a);
    login_again();
    EXPECT_EQ(path_of(b), "/" + a);
}

TEST_F(ClipboardExchangeTest, ACopiedPackOffersItsFilesExportedOnce) {
    make_files({{"doc/a.txt", "alpha"}, {"doc/sub/b.bin", std::string("\0\1\2\3", 4)}, {"c.txt", "gamma"}});
    ASSERT_EQ(DataMan::new_pack_from_files({path("in/doc"), path("in/c.txt")}, "", -1, false, nullptr), 0);
    open_frame();
    select("");
    select_row("doc");
    recorder->clear();
    ASSERT_TRUE(frame->run_command(cmd::COPY));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasUrls());
    EXPECT_TRUE(data->hasFormat(exchange::MIME_PRIVATE));
    EXPECT_EQ(data->data(exchange::MIME_GNOME_COPIED).left(4), "copy");
    // Asked for again and again, the files are the ones made at the copy.
    for (int i = 0; i < 3; ++i) (void)QApplication::clipboard()->mimeData()->urls();
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(exchange().exports(), 1);
    Files got;
    for (const QUrl& url : data->urls()) {
        const fs::path top = url.toLocalFile().toStdString();
        if (fs::is_directory(top)) {
            for (const auto& e : fs::recursive_directory_iterator(top))
                if (e.is_regular_file())
                    got[(top.filename() / fs::relative(e.path(), top)).string()] =
                        testsupport::read_file(e.path().string());
        } else {
            got[top.filename().string()] = testsupport::read_file(top.string());
        }
    }
    EXPECT_EQ(
        got,
        (Files{{"doc/a.txt", "alpha"}, {"doc/sub/b.bin", std::string("\0\1\2\3", 4)}, {"c.txt", "gamma"}}));

    // A cut pack is offered to file managers as a copy: nothing deletes it on their word.
    select_row("doc");
    ASSERT_TRUE(frame->run_command(cmd::CUT));
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data(exchange::MIME_GNOME_COPIED).left(4), "copy");
}

TEST_F(ClipboardExchangeTest, PastedFilesBecomeOnePackAndAMoveRemovesThemAfterwards) {
    make_files({{"one.txt", "just one"}, {"tree/x.txt", "x"}, {"tree/y/z.txt", "z"}, {"two.txt", "2"}});
    const std::string target = make_folder("Target");
    open_frame();
    select(target);
    put_on_clipboard({path("in/one.txt")}, false);
    ASSERT_TRUE(enabled(cmd::PASTE));
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    const std::string target_path = "/" + target;
    EXPECT_EQ(packs_in(target_path), std::vector<std::string>{"one.txt|file"});
    EXPECT_TRUE(fs::exists(path("in/one.txt")));

    put_on_clipboard({path("in/tree"), path("in/two.txt")}, true);
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_EQ(packs_in(target_path), (std::vector<std::string>{"one.txt|file", "tree|"}));
    EXPECT_FALSE(fs::exists(path("in/tree")));
    EXPECT_FALSE(fs::exists(path("in/two.txt")));
    const QMimeData* left = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!left || !left->hasUrls());
}

// Closing the main window while a paste packs asks first and names the job: No keeps the
// window and the job, Yes stops the job (it takes back what it had not finished) and closes.
TEST_F(ClipboardExchangeTest, ClosingTheWindowDuringAPasteAsksAndNamesTheJob) {
    open_frame();
    frame->show();
    progress_begin(frame.get(), Progress::MODE_SENDING);  // as a paste brackets its job
    const struct {
        int answer;
        bool closed;
    } cases[] = {{ID_NO, false}, {ID_YES, true}};
    for (const auto& c : cases) {
        seams.messages.calls.clear();
        seams.messages.answers = {c.answer};
        frame->close();
        ASSERT_EQ(seams.messages.calls.size(), 1u) << c.answer;
        EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_STOP_JOB_TO_QUIT);
        EXPECT_EQ(seams.messages.calls[0].args, QStringList{qtr(TEXT_CAPTION_SENDING)});
        EXPECT_EQ(seams.messages.calls[0].flags, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(frame->isVisible(), !c.closed) << c.answer;
        // The job's next step hears whether it goes on.
        EXPECT_EQ(progress_notify(PROGRESS_PACK_START, nullptr, 1), !c.closed) << c.answer;
    }
    progress_end();
    // Without a job the window closes without a question.
    seams.messages.calls.clear();
    frame->show();
    frame->close();
    EXPECT_TRUE(seams.messages.calls.empty());
    EXPECT_FALSE(frame->isVisible());
}

// File managers that offer only their cut or copy mark, without a file list.
TEST_F(ClipboardExchangeTest, FilesOfferedOnlyWithTheCopyMarkArePasted) {
    make_files({{"név szóközzel.txt", "marked"}, {"cut tree/x.txt", "x"}});
    const std::string target = make_folder("Target");
    open_frame();
    select(target);
    auto offer = [](const QByteArray& mark) {
        auto* data = new QMimeData;
        data->setData(exchange::MIME_GNOME_COPIED, mark);
        QApplication::clipboard()->setMimeData(data);
        QApplication::processEvents();
    };
    auto uri = [&](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString(path("in/" + name))).toEncoded();
    };
    offer("copy\n" + uri("név szóközzel.txt"));
    ASSERT_TRUE(enabled(cmd::PASTE));
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_EQ(packs_in("/" + target), std::vector<std::string>{"név szóközzel.txt|file"});
    EXPECT_EQ(testsupport::read_file(path("in/név szóközzel.txt")), "marked");

    offer("cut\n" + uri("cut tree") + "\n");
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_EQ(packs_in("/" + target), (std::vector<std::string>{"cut tree|", "név szóközzel.txt|file"}));
    EXPECT_FALSE(fs::exists(path("in/cut tree")));

    // A mark with no address, or none that is a local file, offers nothing.
    for (const char* mark : {"copy", "copy\n", "copy\nhttps://example.org/a.txt"}) {
        offer(mark);
        EXPECT_FALSE(exchange().clipboard_state().files) << mark;
    }
}

// Paste and drop take names and links as the command line does: a name that would come
// back as folders, or not at all, is refused, and links inside a tree are not followed; one
// message names every entry left out, its control characters shown as escapes.
TEST_F(ClipboardExchangeTest, PasteAndDropNameWhatTheyLeaveOutAndPackTheRest) {
    make_files({{"back\\slash.txt", "slash"},
                {"tree/ok.txt", "ok"},
                {"tree/in\\name.txt", "in"},
                {"tree/line\nbreak.txt", "line"},
                {"outside/shadow", "secret"}});
    fs::create_symlink(path("in/outside/shadow"), path("in/tree/to-shadow"));
    const std::string target = make_folder("Target");
    open_frame();
    select(target);
    seams.messages.calls.clear();

    put_on_clipboard({path("in/back\\slash.txt")}, false);
    ASSERT_TRUE(frame->run_command(cmd::PASTE));
    EXPECT_TRUE(packs_in("/" + target).empty());
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_LEFT_OUT);
    ASSERT_EQ(seams.messages.calls[0].args.size(), 1);
    EXPECT_EQ(seams.messages.calls[0].args[0].toStdString(),
              path("in/back\\slash.txt") + ": " + std::string(tr(TEXT_NAME_BACKSLASH)));

    seams.messages.calls.clear();
    auto* drop = new QMimeData;
    exchange::put_files(drop, {path("in/tree")});
    std::unique_ptr<QMimeData> owned(drop);
    EXPECT_TRUE(exchange().drop_files(*frame, drop, target, Qt::CopyAction));
    EXPECT_EQ(packs_in("/" + target), std::vector<std::string>{"tree|"});
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_LEFT_OUT);
    const QStringList lines = seams.messages.calls[0].args.value(0).split(QLatin1Char('\n'));
    EXPECT_EQ(lines, (QStringList{QString::fromStdString(path("in/tree/in\\name.txt") + ": " +
                                                         std::string(tr(TEXT_NAME_BACKSLASH))),
                                  QString::fromStdString(path("in/tree/line\\nbreak.txt") + ": " +
                                                         std::string(tr(TEXT_NAME_CONTROL))),
                                  QString::fromStdString(path("in/tree/to-shadow") + ": " +
                                                         std::string(tr(TEXT_LEFT_OUT_LINK)))}));
    const QString shown = qtr_fill(TEXT_PACK_LEFT_OUT, seams.messages.calls[0].args);
    EXPECT_TRUE(shown.contains(QStringLiteral("in\\name.txt"))) << shown.toStdString();
}

// Addresses that are no files of this computer come with the files of a drop or a paste: the
// files are packed and the addresses named as left out, never dropped unsaid.
TEST_F(ClipboardExchangeTest, AddressesThatAreNoLocalFilesAreNamedAsLeftOut) {
    make_files({{"one.txt", "one"}});
    const std::string target = make_folder("Target");
    open_frame();
    select(target);
    const QString why = QString::fromStdString(std::string(tr(TEXT_LEFT_OUT_NOT_LOCAL)));
    const QList<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString(path("in/one.txt"))),
                           QUrl(QStringLiteral("https://example.org/report.pdf")),
                           QUrl(QStringLiteral("sftp://host/home/me/notes.txt"))};
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "drop" : "paste");
        seams.messages.calls.clear();
        auto* data = new QMimeData;
        data->setUrls(urls);
        std::unique_ptr<QMimeData> owned;
        if (dropped) {
            owned.reset(data);
            EXPECT_TRUE(exchange().drop_files(*frame, data, target, Qt::CopyAction));
        } else {
            QApplication::clipboard()->setMimeData(data);
            QApplication::processEvents();
            ASSERT_TRUE(frame->run_command(cmd::PASTE));
        }
        ASSERT_EQ(seams.messages.calls.size(), 1u);
        EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_LEFT_OUT);
        EXPECT_EQ(seams.messages.calls[0].args.value(0).split(QLatin1Char('\n')),
                  (QStringList{QStringLiteral("https://example.org/report.pdf: ") + why,
                               QStringLiteral("sftp://host/home/me/notes.txt: ") + why}));
    }
    EXPECT_EQ(packs_in("/" + target), (std::vector<std::string>{"one.txt|file", "one.txt|file"}));
}

TEST_F(ClipboardExchangeTest, AFailedPackKeepsEveryOriginalAndForeignDataMovesNothing) {
    make_files({{"tree/x.txt", "x"}, {"keep.txt", "keep"}});
    const std::string a = make_folder("A");
    const std::string p = add_pack("p.txt", a, "pack p");
    // A folder the engine does not know: it refuses the pack whatever the window believes.
    const std::string gone = "Z9999999-00";
    open_frame();

    auto* drop = new QMimeData;
    exchange::put_files(drop, {path("in/tree"), path("in/keep.txt")});
    std::unique_ptr<QMimeData> owned(drop);
    EXPECT_TRUE(exchange().holds_files(drop));
    EXPECT_FALSE(exchange().drop_files(*frame, drop, gone, Qt::MoveAction));
    EXPECT_EQ(testsupport::read_file(path("in/tree/x.txt")), "x");
    EXPECT_EQ(testsupport::read_file(path("in/keep.txt")), "keep");
    EXPECT_TRUE(packs_in("/").empty());

    // Data of another program that carries the private type: not ours, not files.
    select(a);
    select_row("p.txt");
    ASSERT_TRUE(frame->run_command(cmd::CUT));
    put_on_clipboard({path("in/keep.txt")}, true, true);
    EXPECT_FALSE(exchange().clipboard_state().ours);
    EXPECT_FALSE(exchange().clipboard_state().files);
    select("");
    EXPECT_FALSE(enabled(cmd::PASTE));
    exchange().paste(*frame);  // even asked directly
    EXPECT_EQ(path_of(p), "/" + a);
    EXPECT_TRUE(packs_in("/").empty());
    EXPECT_EQ(testsupport::read_file(path("in/keep.txt")), "keep");
    auto* foreign = new QMimeData;
    foreign->setData(exchange::MIME_PRIVATE, "1");
    exchange::put_files(foreign, {path("in/keep.txt")});
    std::unique_ptr<QMimeData> owned_foreign(foreign);
    EXPECT_FALSE(exchange().holds_files(foreign));
    EXPECT_FALSE(exchange().drop_files(*frame, foreign, "", Qt::MoveAction));
    EXPECT_EQ(testsupport::read_file(path("in/keep.txt")), "keep");
}

TEST_F(ClipboardExchangeTest, ADraggedPackIsExportedOnlyAtTheDropAndOnlyOnce) {
    const std::string p = add_pack("drag.txt", "", "dragged bytes");
    open_frame();
    select("");
    select_row("drag.txt");
    CPackDataSource data(*frame, p);
    EXPECT_TRUE(exchange::is_own(&data));
    EXPECT_TRUE(data.hasFormat(exchange::MIME_URI_LIST));
    // While the mouse button is down receivers get nothing, and nothing is fetched.
    set_drop_released_probe([] { return false; });
    EXPECT_TRUE(data.urls().isEmpty());
    EXPECT_EQ(data.exports(), 0);
    set_drop_released_probe([] { return true; });
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(testsupport::read_file(urls[0].toLocalFile().toStdString()), "dragged bytes");
    (void)data.urls();
    (void)data.data(exchange::MIME_URI_LIST);
    EXPECT_EQ(data.exports(), 1);
    // Handing the files out deletes nothing.
    EXPECT_EQ(path_of(p), "/");
}

// A drop target of another program, as a real widget: it asks for the dragged files at the
// drop and takes them the way a file manager would.
enum class Takes {
    MOVE_BY_RENAME,         // a move on the same disk (also the trash)
    COPY_REPORTING_MOVE,    // says move, copies and leaves the originals where they were
    MOVE_TO_OTHER_DISK,     // copies, then removes the originals itself
    MOVE_THEN_DAMAGE,       // renames, then a file loses its end
    MOVE_WITHOUT_FETCHING,  // says move, takes nothing
    COPY,                   // a plain copy
    COPY_WITHOUT_FETCHING,  // says copy, takes nothing
};

class MoveTarget : public QWidget {
public:
    MoveTarget(Takes takes, std::string dest) : takes_(takes), dest_(std::move(dest)) {
        setAcceptDrops(true);
    }

protected:
    void dropEvent(QDropEvent* event) override {
        const bool copy = takes_ == Takes::COPY || takes_ == Takes::COPY_WITHOUT_FETCHING;
        Qt::DropAction action = copy ? Qt::CopyAction : Qt::MoveAction;
        if (takes_ != Takes::MOVE_WITHOUT_FETCHING && takes_ != Takes::COPY_WITHOUT_FETCHING) {
            fs::create_directories(dest_);
            for (const QUrl& url : event->mimeData()->urls()) {
                const fs::path from = url.toLocalFile().toStdString();
                const fs::path to = fs::path(dest_) / from.filename();
                if (takes_ == Takes::MOVE_BY_RENAME || takes_ == Takes::MOVE_THEN_DAMAGE) {
                    fs::rename(from, to);
                } else {
                    fs::copy(from, to, fs::copy_options::recursive);
                    if (takes_ == Takes::MOVE_TO_OTHER_DISK) fs::remove_all(from);
                }
            }
            if (takes_ == Takes::MOVE_THEN_DAMAGE)
                for (const auto& e : fs::recursive_directory_iterator(dest_))
                    if (e.is_regular_file()) fs::resize_file(e.path(), fs::file_size(e.path()) - 1);
        }
        event->setDropAction(action);
        event->accept();
    }

private:
    Takes takes_;
    std::string dest_;
};

MoveTarget* g_move_target = nullptr;

// The drop lands on the target at once, after the mouse button is up, offering what the
// pack list's drag offers: copy and move.
Qt::DropAction drop_on_target(QDrag& drag) {
    QDropEvent event(QPointF(4, 4), Qt::CopyAction | Qt::MoveAction, drag.mimeData(), Qt::NoButton,
                     Qt::NoModifier);
    static_cast<QObject*>(g_move_target)->event(&event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
}

// The folder tree of this program moved the pack through the engine, as its drop does.
ClipboardExchange* g_tree_exchange = nullptr;
Qt::DropAction drop_on_own_tree(QDrag& drag) {
    g_tree_exchange->pack_moved_by_drop(drag.mimeData());
    return Qt::MoveAction;
}

TEST_F(ClipboardExchangeTest, APackDraggedOutAsAMoveIsDeletedOnlyWhenItsFilesAreWholeWhereDropped) {
    struct Case {
        const char* name;
        Takes takes;
        int answer;         // to the delete question, when it comes
        bool asked;         // the delete question came
        bool kept_message;  // the user was told the pack stays
        bool deleted;
        bool not_taken_message = false;  // the user was told the copy took nothing
    };
    const Case cases[] = {
        {"move on the same disk, yes", Takes::MOVE_BY_RENAME, ID_YES, true, false, true},
        {"move on the same disk, no", Takes::MOVE_BY_RENAME, ID_NO, true, false, false},
        {"copy, originals left", Takes::COPY_REPORTING_MOVE, ID_YES, false, true, false},
        {"move to another disk", Takes::MOVE_TO_OTHER_DISK, ID_YES, false, true, false},
        {"moved file damaged", Takes::MOVE_THEN_DAMAGE, ID_YES, false, true, false},
        {"move without fetching", Takes::MOVE_WITHOUT_FETCHING, ID_YES, false, true, false},
        {"plain copy", Takes::COPY, ID_YES, false, false, false},
        {"copy without fetching", Takes::COPY_WITHOUT_FETCHING, ID_YES, false, false, false, true},
    };
    const std::string folder = make_folder("Drags");
    std::vector<std::string> packs;
    for (size_t i = 0; i < std::size(cases); ++i)
        packs.push_back(uitest::add_members_pack(
            path("work" + std::to_string(i)), "pack" + std::to_string(i),
            {{"a.txt", "alpha " + std::to_string(i)}, {"sub/b.txt", std::string(70000, 'b')}}, folder, "",
            COMPRESS_PPMD));
    open_frame();
    set_drop_released_probe([] { return true; });
    set_drag_runner(&drop_on_target);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string dest = path("dropped" + std::to_string(i));
        MoveTarget target(c.takes, dest);
        g_move_target = &target;
        select(folder);
        select_row(QString::fromStdString("pack" + std::to_string(i)));
        seams.messages.calls.clear();
        seams.messages.answers = {c.answer};
        exchange().drag_pack(*frame, frame->list_view());
        std::vector<int> asked;
        for (const auto& call : seams.messages.calls) asked.push_back(call.text_id);
        std::vector<int> expected;
        if (c.asked) expected.push_back(TEXT_CONFIRM_DELETE_PACK);
        if (c.kept_message) expected.push_back(TEXT_DRAGGED_PACK_KEPT);
        if (c.not_taken_message) expected.push_back(TEXT_DRAGGED_PACK_NOT_TAKEN);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(catalog_ids().count(packs[i]) == 0, c.deleted);
        // Whatever happened to the pack, the files the target holds are the pack's.
        if (c.takes == Takes::MOVE_BY_RENAME || c.takes == Takes::COPY_REPORTING_MOVE) {
            EXPECT_EQ(testsupport::read_file(dest + "/a.txt"), "alpha " + std::to_string(i));
            EXPECT_EQ(testsupport::read_file(dest + "/sub/b.txt"), std::string(70000, 'b'));
        }
    }
    g_move_target = nullptr;
    // The catalog as the engine has it: exactly the deleted packs are gone.
    const std::set<std::string> left = catalog_ids();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(left.count(packs[i]) == 0, cases[i].deleted) << i;
}

TEST_F(ClipboardExchangeTest, APackThisProgramMovedByDropIsNotDeletedAfterTheDrag) {
    const std::string p = add_pack("own.txt", "", "own bytes");
    open_frame();
    select("");
    select_row("own.txt");
    g_tree_exchange = &exchange();
    set_drag_runner(&drop_on_own_tree);
    seams.messages.answers = {ID_YES};
    exchange().drag_pack(*frame, frame->list_view());
    EXPECT_TRUE(seams.messages.calls.empty());
    EXPECT_EQ(catalog_ids().count(p), 1u);
}

// Under xclip_exchange.sh only: the real X clipboard of a private display, which xclip reads
// and writes as any other program would.
class XclipExchangeTest : public ClipboardExchangeTest {
protected:
    void SetUp() override {
        if (!std::getenv("COFFERETTE_XCLIP_TEST"))
            GTEST_SKIP() << "runs on an X display under xclip_exchange.sh";
        ClipboardExchangeTest::SetUp();
    }

    // Runs xclip to its end while this program keeps answering the clipboard's requests.
    QByteArray xclip(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("xclip"), args);
        QElapsedTimer waited;
        waited.start();
        while (p.state() != QProcess::NotRunning && waited.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            p.waitForFinished(10);
        }
        EXPECT_EQ(p.state(), QProcess::NotRunning);
        return p.readAllStandardOutput();
    }
};

TEST_F(XclipExchangeTest, OtherProgramsSeeACopiedPackAndGiveFilesToPaste) {
    const std::string target = make_folder("Target");
    add_pack("shared.txt", "", "shared bytes");
    // Without a window manager the window never becomes active: the exchange is asked
    // directly, as the Copy and Paste commands ask it.
    frame = std::make_unique<CMainFrame>(seams.bundle());
    frame->show();
    frame->show_catalog();
    select("");
    select_row("shared.txt");
    exchange().cut_or_copy(*frame, false, FocusSide::LIST);
    ASSERT_TRUE(exchange::is_own(QApplication::clipboard()->mimeData()));
    const QByteArray targets = xclip({"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains(exchange::MIME_PRIVATE)) << targets.toStdString();
    EXPECT_TRUE(targets.contains(exchange::MIME_URI_LIST)) << targets.toStdString();
    const QByteArray uris = xclip({"-selection", "clipboard", "-t", "text/uri-list", "-o"});
    const QUrl url(QString::fromUtf8(uris.split('\n').front().trimmed()));
    EXPECT_EQ(testsupport::read_file(url.toLocalFile().toStdString()), "shared bytes");

    // A file list another program owns is pasted as a new pack.
    make_files({{"from-xclip.txt", "given by xclip"}});
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "text/uri-list", "-i", "-quiet"});
    owner.write(QUrl::fromLocalFile(QString::fromStdString(path("in/from-xclip.txt"))).toEncoded() + "\n");
    owner.closeWriteChannel();
    QElapsedTimer waited;
    waited.start();
    while (exchange::is_own(QApplication::clipboard()->mimeData()) && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    select(target);
    EXPECT_TRUE(exchange().clipboard_state().files);
    exchange().paste(*frame);
    EXPECT_EQ(packs_in("/" + target), std::vector<std::string>{"from-xclip.txt|file"});
    owner.kill();
    owner.waitForFinished(5000);
}

}  // namespace
