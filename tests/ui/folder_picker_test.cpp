// The folder picker and the folder it remembers.
#include "codec/settings.h"
#include "tests/support/temp_dir_test.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CFolderDialog.h"

#include <gtest/gtest.h>

namespace {

class FolderPickerTest : public testsupport::TempDirTest {
protected:
    // Wraps a path as a scripted answer in which the picker reports OK with that folder.
    FolderChoice chosen(const QString& path) { return {CFolderDialog::RESULT_OK, path}; }
    // The pickers' scripted answers are taken one per do_modal call, and each call's instruction,
    // initial folder and flags are recorded.
    uitest::Seams seams_;
};

TEST_F(FolderPickerTest, ChosenFolderIsRememberedForTheNextPicker) {
    const unsigned flags = FOLDER_EDIT_BOX | FOLDER_NEW_DIALOG_STYLE | FOLDER_SHAREABLE;
    const QString first = QString::fromStdString(path("first"));
    seams_.pickers.folder_answers = {chosen(first)};
    // With no given folder and nothing remembered yet, the picker starts from an empty folder.
    CFolderDialog picker(QStringLiteral("Pick"), std::nullopt, nullptr, flags, seams_.bundle());
    EXPECT_EQ(picker.initial_folder(), QString());
    EXPECT_EQ(picker.do_modal(), CFolderDialog::RESULT_OK);
    EXPECT_EQ(picker.chosen_folder(), first);
    ASSERT_EQ(seams_.pickers.folder_calls.size(), 1u);
    EXPECT_EQ(seams_.pickers.folder_calls[0].instruction, QStringLiteral("Pick"));
    EXPECT_EQ(seams_.pickers.folder_calls[0].initial_folder, QString());
    EXPECT_EQ(seams_.pickers.folder_calls[0].flags, flags);

    // Stored encrypted, not in the clear.
    std::u16string raw;
    ASSERT_EQ(settings_get_string(SETTING_DEFAULT_PATH, raw, nullptr, false), 0);
    // An index of -1 means the plain folder name occurs nowhere in the stored value.
    EXPECT_EQ(QString::fromStdU16String(raw).indexOf(QStringLiteral("first")), -1);
    EXPECT_EQ(remembered_folder(), first);

    // A new picker built after the first one's OK starts from the remembered folder, so choosing
    // must also store it.
    CFolderDialog next(QString(), std::nullopt, nullptr, flags, seams_.bundle());
    EXPECT_EQ(next.initial_folder(), first);
    EXPECT_EQ(next.do_modal(), CFolderDialog::RESULT_CANCEL);  // the script has no answer left
    // The remembered folder is also what the picker is handed as its starting point.
    EXPECT_EQ(seams_.pickers.folder_calls.back().initial_folder, first);
}

TEST_F(FolderPickerTest, AGivenFolderWinsAndAnEmptyOneMeansNone) {
    ASSERT_EQ(settings_set_string(SETTING_DEFAULT_PATH, u"/remembered", nullptr, true), 0);
    struct Case {
        std::optional<QString> given;
        QString initial;
    };
    // An absent folder falls back to the remembered one, an empty given folder yields none rather
    // than the remembered one, and a non-empty given folder replaces it.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("/remembered")},
        {QString(), QString()},
        {QStringLiteral("/given"), QStringLiteral("/given")},
    };
    for (const Case& c : cases) {
        CFolderDialog picker(QString(), c.given, nullptr, 0, seams_.bundle());
        EXPECT_EQ(picker.initial_folder(), c.initial);
    }
}

TEST_F(FolderPickerTest, NoFolderOnDiskOrCancelLeavesTheRememberedFolder) {
    ASSERT_EQ(settings_set_string(SETTING_DEFAULT_PATH, u"/kept", nullptr, true), 0);
    seams_.pickers.folder_answers = {{CFolderDialog::RESULT_NOT_A_FOLDER, QString()},
                                     {CFolderDialog::RESULT_CANCEL, QString()},
                                     {CFolderDialog::RESULT_OK, QString()}};
    // The third answer is OK but with an empty path, and the dialog reports it as a cancel.
    const int expected[] = {CFolderDialog::RESULT_NOT_A_FOLDER, CFolderDialog::RESULT_CANCEL,
                            CFolderDialog::RESULT_CANCEL};
    for (int result : expected) {
        CFolderDialog picker(QString(), std::nullopt, nullptr, 0, seams_.bundle());
        EXPECT_EQ(picker.do_modal(), result);
        EXPECT_EQ(picker.chosen_folder(), QString());
        // None of the three outcomes overwrites the stored folder.
        EXPECT_EQ(remembered_folder(), QStringLiteral("/kept"));
    }
}

}  // namespace
