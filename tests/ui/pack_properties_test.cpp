// The properties dialog of a pack or folder on a real store: what it shows against the
// figures of the store itself, the stored and the empty pack, the folder's short form.
#include "tests/ui/main_frame_fixture.h"
#include "tests/ui/members_pack.h"

#include "client/client_document.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/compress_method.h"
#include "core/translation.h"
#include "core/xml_nodes.h"
#include "engine/store/store_layout.h"
#include "ui/dialogs/CPackPropertiesTab.h"
#include "ui/dialogs/CPackRightsDlg.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/command_table.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using uitest::control;
using uitest::MainFrameTest;
using uitest::Member;

using Tab = CPackPropertiesTab;

// Digits grouped by three with commas: the number form of the tests' C.UTF-8 locale.
std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

QString field(QWidget* dialog, int id) {
    auto* edit = control<QLineEdit>(dialog, id);
    return edit ? edit->text() : QStringLiteral("<none>");
}

// The size of the pack's file in the container.
uint64_t stored_pack_size(const std::string& container, const std::string& pack_id) {
    for (const auto& e : fs::recursive_directory_iterator(container))
        if (e.path().filename() == pack_file_name(pack_id)) return e.file_size();
    ADD_FAILURE() << "no file of pack " << pack_id;
    return 0;
}

class PackPropertiesTest : public MainFrameTest {
protected:
    // Opens the window on the folder with the pack's row selected and the list focused.
    void select_pack(const std::string& folder, const QString& title) {
        if (!frame) open_frame();
        frame->tree_view()->refresh();
        ASSERT_TRUE(frame->tree_view()->select_folder(folder));
        select_row(title);
    }

    // Runs the command and hands its modal dialog to check.
    void with_properties(const std::function<void(CPackRightsDlg*)>& check) {
        // A dialog closed before leaves the window inactive, and the rules see no focus.
        QApplication::setActiveWindow(frame.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        focus_list();
        ASSERT_TRUE(enabled(cmd::PROPERTIES));
        uitest::with_modal([&] { EXPECT_TRUE(frame->run_command(cmd::PROPERTIES)); },
                           [&](QWidget* modal) {
                               auto* dialog = dynamic_cast<CPackRightsDlg*>(modal);
                               EXPECT_NE(dialog, nullptr);
                               if (dialog) check(dialog);
                               modal->close();
                           });
    }
};

TEST_F(PackPropertiesTest, APacksFiguresAreTheStoresOwn) {
    const std::string folder = make_folder("Reports");
    const std::vector<Member> members = {{"report/a.txt", std::string(5000, 'a')},
                                         {"report/2024/q1.txt", "first quarter " + std::string(1200, 'q')},
                                         {"summary.txt", "in short"}};
    const std::string id =
        uitest::add_members_pack(path("work"), "Annual report", members, folder, "", COMPRESS_PPMD);
    uint64_t files = 0;
    for (const Member& m : members) files += m.second.size();
    const uint64_t pack = stored_pack_size(container(0), id);
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f",
                  static_cast<double>(pack) * 100.0 / static_cast<double>(files));

    select_pack(folder, QStringLiteral("Annual report"));
    // The list shows the same creation time as the dialog.
    const QString listed_date = frame->list_view()->list()->currentItem()->text(1);
    for (const auto& [lang, name] : {std::pair{LANG_ENGLISH, "en"}, std::pair{LANG_HUNGARIAN, "hu"},
                                     std::pair{LANG_ITALIAN, "it"}, std::pair{LANG_CZECH, "cs"}}) {
        tr_set_language(lang);
        with_properties([&](CPackRightsDlg* dialog) {
            EXPECT_TRUE(dialog->is_pack());
            EXPECT_EQ(dialog->windowTitle(),
                      qtr_format(CPackRightsDlg::PACK_TITLE_ID, QStringLiteral("Annual report")));
            ASSERT_EQ(dialog->tab_control()->count(), 1);
            EXPECT_EQ(dialog->tab_control()->tabText(0), qtr(Tab::TEMPLATE_ID));
            EXPECT_FALSE(listed_date.isEmpty());
            EXPECT_EQ(field(dialog, Tab::DATE_ID), listed_date);
            EXPECT_EQ(field(dialog, Tab::OWNER_ID), QStringLiteral("alice (Alice Example)"));
            EXPECT_EQ(field(dialog, Tab::COUNT_ID), QStringLiteral("3"));
            EXPECT_EQ(field(dialog, Tab::FILES_SIZE_ID), QString::fromStdString(grouped(files)));
            EXPECT_EQ(field(dialog, Tab::PACK_SIZE_ID), QString::fromStdString(grouped(pack)));
            EXPECT_EQ(field(dialog, Tab::RATIO_ID), QString::fromLatin1(ratio));
            EXPECT_TRUE(control<QLineEdit>(dialog, Tab::RATIO_ID)->isEnabled());
            // Each value carries its label's text as its accessible name.
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(control<QLineEdit>(dialog, Tab::DATE_ID + i)->accessibleName(),
                          qtr(Tab::DATE_LABEL_ID + i));
                EXPECT_EQ(control<QLabel>(dialog, Tab::DATE_LABEL_ID + i)->text(),
                          qtr(Tab::DATE_LABEL_ID + i));
            }
            EXPECT_EQ(uitest::clipped_texts(dialog), std::vector<std::string>{});
            if (lang == LANG_ENGLISH || lang == LANG_HUNGARIAN)
                uitest::grab_to_png(dialog, QStringLiteral("pack-properties-") + QLatin1String(name));
        });
    }
    tr_set_language(LANG_ENGLISH);
}

// Packs whose ratio is not shown: a stored pack (the row disabled) and a compressed pack of
// empty files (nothing to divide by, so the field stays empty rather than "nan" or "inf").
TEST_F(PackPropertiesTest, NoRatioForAStoredPackOrForFilesOfNoBytes) {
    struct Case {
        const char* title;
        std::vector<Member> members;
        int method;
        const char* files_size;
        bool ratio_enabled;
    };
    const Case cases[] = {
        {"Stored", {{"a.txt", "plain text"}, {"b/c.txt", "more"}}, COMPRESS_STORED, "14", false},
        {"Empty files", {{"empty.txt", ""}, {"d/empty too.txt", ""}}, COMPRESS_PPMD, "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        (void)uitest::add_members_pack(path("work"), c.title, c.members, "", "", c.method);
        select_pack("", QString::fromLatin1(c.title));
        with_properties([&](CPackRightsDlg* dialog) {
            EXPECT_EQ(field(dialog, Tab::COUNT_ID), QStringLiteral("2"));
            EXPECT_EQ(field(dialog, Tab::FILES_SIZE_ID), QString::fromLatin1(c.files_size));
            EXPECT_FALSE(field(dialog, Tab::PACK_SIZE_ID).isEmpty());
            EXPECT_EQ(field(dialog, Tab::RATIO_ID), QString());
            for (int id : {Tab::RATIO_LABEL_ID, Tab::RATIO_ID, Tab::RATIO_UNIT_ID})
                EXPECT_EQ(control<QWidget>(dialog, id)->isEnabled(), c.ratio_enabled) << id;
        });
    }
}

TEST(CompressionRatioText, PercentWithOneDecimalAndNothingForNoFiles) {
    EXPECT_EQ(compression_ratio_text(250, 1000), "25.0");
    EXPECT_EQ(compression_ratio_text(1, 3), "33.3");
    EXPECT_EQ(compression_ratio_text(1500, 1000), "150.0");
    EXPECT_EQ(compression_ratio_text(0, 1000), "0.0");
    EXPECT_EQ(compression_ratio_text(120, 0), "");
    EXPECT_EQ(compression_ratio_text(0, 0), "");
}

// A folder's properties: its date and owner only, under the folder title; an owner whose
// user record has no name shows nothing; a first page past the only one shows that one.
TEST_F(PackPropertiesTest, AFolderShowsDateAndOwnerOnly) {
    const std::string folder = make_folder("Letters");
    open_frame();
    frame->tree_view()->refresh();
    ASSERT_TRUE(frame->tree_view()->select_folder(folder));
    const std::string created = dm_text(&DataMan::get_cur_dir_created_by);
    ASSERT_EQ(created, "alice");

    xml rights;
    ASSERT_EQ(rights.create(nullptr, "pack_right"), 0);
    ASSERT_EQ(rights.set_text(0, "pack_right/type", "folder"), 0);
    ASSERT_EQ(rights.set_text(0, "pack_right/title", "Letters"), 0);
    {
        CPackRightsDlg dialog(frame.get(), rights, 1, seams.bundle());
        dialog.show();
        EXPECT_FALSE(dialog.is_pack());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Rights for 'Letters'"));
        EXPECT_EQ(dialog.tab_control()->currentIndex(), 0);
        EXPECT_EQ(dialog.current_page(), dialog.properties_page());
        EXPECT_FALSE(field(&dialog, Tab::DATE_ID).isEmpty());
        EXPECT_EQ(field(&dialog, Tab::OWNER_ID), QStringLiteral("alice (Alice Example)"));
        EXPECT_FALSE(control<QWidget>(&dialog, Tab::PACK_GROUP_ID)->isVisible());
        for (int id : {Tab::COUNT_ID, Tab::FILES_SIZE_ID, Tab::PACK_SIZE_ID, Tab::RATIO_ID})
            EXPECT_FALSE(control<QWidget>(&dialog, id)->isVisible()) << id;
        EXPECT_TRUE(control<QWidget>(&dialog, Tab::OWNER_ID)->isVisible());
        uitest::grab_to_png(&dialog, QStringLiteral("folder-properties-en"));
    }

    // The coffer's record of the user without a name.
    xml::node* user = xml_nodes::find_by_child(xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer"),
                                               "user", "user_id", "alice");
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(xml_nodes::set_child_text(DataMan::doc(), user, "user_name", ""), 0);
    CPackRightsDlg unnamed(frame.get(), rights, 0, seams.bundle());
    unnamed.show();
    EXPECT_EQ(field(&unnamed, Tab::OWNER_ID), QString());
}

}  // namespace
