// The real seams: Qt's message box and folder dialog, the system's process runner and
// file associations.
#include "core/error_codes.h"
#include "core/ui_hooks.h"
#include "tests/support/temp_dir_test.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CFolderDialog.h"
#include "ui/shell/ui_seams.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include <filesystem>

namespace {

TEST(DefaultSeams, MessageBoxShowsTheTextOfItsIdAndAnswersTheButton) {
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton press;
        int answer;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, ID_NO, QMessageBox::Question},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, ID_YES, QMessageBox::Question},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Cancel, ID_CANCEL, QMessageBox::Warning},
        {MB_OK | MB_ICONERROR, QMessageBox::Ok, ID_OK, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        int answer = 0;
        uitest::with_modal(
            [&] {
                answer = default_seams().messages->show(nullptr, ERR_DIR_NOT_EXIST, {QStringLiteral("/data")},
                                                        c.flags);
            },
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QStringLiteral("Directory /data not exist."));
                EXPECT_EQ(box->icon(), c.icon);
                box->button(c.press)->click();
            });
        EXPECT_EQ(answer, c.answer);
    }
}

class DefaultFolderPickerTest : public testsupport::TempDirTest {};

TEST_F(DefaultFolderPickerTest, QtFolderDialogChoosesAndCancels) {
    std::filesystem::create_directory(path("chosen"));
    const QString chosen = QString::fromStdString(path("chosen"));
    {
        CFolderDialog picker(QStringLiteral("Pick a folder"), QString::fromStdString(root()), nullptr, 0);
        int result = 0;
        uitest::with_modal([&] { result = picker.do_modal(); },
                           [&](QWidget* modal) {
                               auto* dialog = qobject_cast<QFileDialog*>(modal);
                               ASSERT_NE(dialog, nullptr);
                               dialog->selectUrl(QUrl::fromLocalFile(chosen));
                               static_cast<QDialog*>(dialog)->accept();  // the dialog's own OK path
                           });
        EXPECT_EQ(result, CFolderDialog::RESULT_OK);
        EXPECT_EQ(picker.chosen_folder(), chosen);
        EXPECT_EQ(remembered_folder(), chosen);
    }
    {
        CFolderDialog picker(QString(), std::nullopt, nullptr, 0);
        int result = 0;
        uitest::with_modal([&] { result = picker.do_modal(); },
                           [&](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        EXPECT_EQ(result, CFolderDialog::RESULT_CANCEL);
        EXPECT_EQ(remembered_folder(), chosen);
    }
}

TEST_F(DefaultFolderPickerTest, ProcessRunnerRunsWithoutAShell) {
    // Names a shell would split, quote or run; as one argument they only name a file.
    for (const char* name : {"ran; touch injected", "it's \"quoted\"", "$(touch injected)", "-rf"}) {
        const std::string marker = path(name);
        EXPECT_EQ(default_seams().processes->run("touch %s", marker, true), 0) << name;
        EXPECT_TRUE(std::filesystem::exists(marker)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists("injected"));
    EXPECT_EQ(default_seams().processes->run("sh -c \"exit 3\"", "", true), 3);
    EXPECT_GT(default_seams().clock->now(), Timestamp(0));
}

}  // namespace
