// The typed backup definitions against a real store: a document written by the dialogs as
// they stood before the typed model (the texts below are what those dialogs stored, with
// the test's folder shown as /home/anna/) is read and written back without a byte of
// difference, and every kind of edit the dialogs make leaves exactly what they left.
#include "client/backup_definitions.h"
#include "client/backup_records.h"
#include "client/backup_requests.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// A definition as the command line's "defs add" writes it (line first, then its own
// fields), with a run's line folder and stamp.
constexpr const char* kMadeByTool =
    "<backup><line><dirname/>/home/anna/src<subdir/>yes<folder_id/>ZZZZZZZZ-00</><name/>tool"
    "<destination_id/>abd48834-00<compression_type/>1<last_backup/>2026-12-01T10:00:00Z</>";
// One no dialog wrote: an element this program does not know, a boolean spelled "Y", an
// empty mask, fields in another order.
constexpr const char* kForeign =
    "<backup><name/>other<note/>kept<line><subdir/>Y<dirname/>/elsewhere<excludes><exclude></>"
    "<exclude/>*.bak</></><destination_id/>NOWHERE0-00</>";

std::string document_of(const std::string& first, const std::string& more = "") {
    return "<backups>" + first + kForeign + more + "</>";
}

std::string text_of(BackupDefinitions& defs) {
    std::string text;
    EXPECT_EQ(defs.document().to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    return text;
}

BackupDefinitionLine new_line(const std::string& dirname, bool subdir, std::vector<std::string> includes,
                              std::vector<std::string> excludes) {
    return {{dirname, subdir, std::move(includes), std::move(excludes)}, {}, -1};
}

// The value as it reads back from the document: new lines then have their place.
BackupDefinition as_stored(BackupDefinition d) {
    for (std::size_t i = 0; i < d.lines.size(); ++i) d.lines[i].stored = static_cast<int>(i);
    return d;
}

class BackupDefinitionsTest : public testsupport::VaultFixture {
protected:
    void store(const std::string& text) {
        xml doc;
        ASSERT_EQ(doc.parse(nullptr, text.c_str()), 0);
        ASSERT_EQ(DataMan::put_backup_defs(doc), 0) << get_last_error();
    }
    // The coffer's definitions file in the container.
    fs::path stored_file() {
        for (const auto& e : fs::recursive_directory_iterator(container(0)))
            if (e.path().filename() == "Cofferette-00.bkp") return e.path();
        ADD_FAILURE() << "no definitions file";
        return {};
    }
    // The stored file's bytes, as the container holds them.
    std::string stored_bytes() {
        std::ifstream in(stored_file(), std::ios::binary);
        EXPECT_TRUE(in.good());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(BackupDefinitionsTest, UnchangedDefinitionsAreStoredByteForByte) {
    const std::string made = document_of(kMadeByTool);
    ASSERT_NO_FATAL_FAILURE(store(made));
    const std::string before = stored_bytes();
    ASSERT_FALSE(before.empty());

    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);
    ASSERT_EQ(defs.size(), 2);
    for (int i = 0; i < defs.size(); ++i) ASSERT_EQ(defs.replace(i, defs.at(i)), 0);
    ASSERT_EQ(defs.save(), 0);
    EXPECT_EQ(text_of(defs), made);
    EXPECT_EQ(stored_bytes(), before);

    // What the dialogs and the runs read of them.
    const BackupDefinition tool = defs.at(0);
    EXPECT_EQ(tool.name, "tool");
    EXPECT_EQ(tool.compression_type, 1);
    EXPECT_EQ(tool.last_backup, time_parse("2026-12-01T10:00:00Z"));
    EXPECT_EQ(tool.last_restore, 0);
    ASSERT_EQ(tool.lines.size(), 1u);
    EXPECT_EQ(tool.lines[0].rules, (BackupLineRules{"/home/anna/src", true, {}, {}}));
    EXPECT_EQ(tool.lines[0].folder_id, "ZZZZZZZZ-00");
    const BackupDefinition other = defs.at(1);
    EXPECT_EQ(other.compression_type, std::nullopt);
    ASSERT_EQ(other.lines.size(), 1u);
    EXPECT_EQ(other.lines[0].rules, (BackupLineRules{"/elsewhere", true, {}, {"", "*.bak"}}));
}

// Each kind of edit the dialogs make, one after another on the first definition, leaves the
// bytes the dialogs left; the other definition keeps its own throughout, and every state
// reads back through the engine as the value written.
TEST_F(BackupDefinitionsTest, EachEditOfTheDialogsLeavesWhatTheyLeft) {
    ASSERT_NO_FATAL_FAILURE(store(document_of(kMadeByTool)));
    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);

    struct Step {
        const char* edit;
        std::function<void(BackupDefinition&)> change;
        const char* first;  // the first definition afterwards
    } steps[] = {
        {"rename", [](BackupDefinition& d) { d.name = "renamed"; },
         "<backup><line><dirname/>/home/anna/src<subdir/>yes<folder_id/>ZZZZZZZZ-00</><name/>renamed"
         "<destination_id/>abd48834-00<compression_type/>1<last_backup/>2026-12-01T10:00:00Z</>"},
        {"compression", [](BackupDefinition& d) { d.compression_type = 2; },
         "<backup><line><dirname/>/home/anna/src<subdir/>yes<folder_id/>ZZZZZZZZ-00</><name/>renamed"
         "<destination_id/>abd48834-00<compression_type/>2<last_backup/>2026-12-01T10:00:00Z</>"},
        {"destination", [](BackupDefinition& d) { d.destination_id = "xxu32662-00"; },
         "<backup><line><dirname/>/home/anna/src<subdir/>yes<folder_id/>ZZZZZZZZ-00</><name/>renamed"
         "<destination_id/>xxu32662-00<compression_type/>2<last_backup/>2026-12-01T10:00:00Z</>"},
        {"new line",
         [](BackupDefinition& d) {
             d.lines.push_back(new_line("/home/anna/src2", true, {"*.txt"}, {"*.tmp"}));
         },
         "<backup><line><dirname/>/home/anna/src<subdir/>yes<folder_id/>ZZZZZZZZ-00</><line><includes>"
         "<include/>*.txt</><excludes><exclude/>*.tmp</><dirname/>/home/anna/src2<subdir/>yes</><name/"
         ">renamed"
         "<destination_id/>xxu32662-00<compression_type/>2<last_backup/>2026-12-01T10:00:00Z</>"},
        {"mask added, sub folders off",
         [](BackupDefinition& d) {
             d.lines[0].rules.includes.push_back("*.doc");
             d.lines[0].rules.subdir = false;
         },
         "<backup><line><dirname/>/home/anna/src<subdir/>no<folder_id/>ZZZZZZZZ-00<includes><include/>*.doc</"
         "></>"
         "<line><includes><include/>*.txt</><excludes><exclude/>*.tmp</><dirname/>/home/anna/src2<subdir/"
         ">yes</>"
         "<name/>renamed<destination_id/>xxu32662-00<compression_type/>2<last_backup/>2026-12-01T10:00:00Z</"
         ">"},
        {"mask edited, mask deleted, folder changed",
         [](BackupDefinition& d) {
             BackupLineRules& r = d.lines[1].rules;
             r.includes[0] = "*.pdf";
             r.excludes.erase(r.excludes.begin());
             r.dirname = "/home/anna/src";
         },
         "<backup><line><dirname/>/home/anna/src<subdir/>no<folder_id/>ZZZZZZZZ-00<includes><include/>*.doc</"
         "></>"
         "<line><includes><include/>*.pdf</><excludes></><dirname/>/home/anna/src<subdir/>yes</><name/"
         ">renamed"
         "<destination_id/>xxu32662-00<compression_type/>2<last_backup/>2026-12-01T10:00:00Z</>"},
        {"line deleted", [](BackupDefinition& d) { d.lines.erase(d.lines.begin()); },
         "<backup><line><includes><include/>*.pdf</><excludes></><dirname/>/home/anna/src<subdir/>yes</>"
         "<name/>renamed<destination_id/>xxu32662-00<compression_type/>2<last_backup/>2026-12-01T10:00:00Z</"
         ">"},
    };
    for (const Step& step : steps) {
        BackupDefinition edited = defs.at(0);
        step.change(edited);
        ASSERT_EQ(defs.replace(0, edited), 0) << step.edit;
        EXPECT_EQ(text_of(defs), document_of(step.first)) << step.edit;
        ASSERT_EQ(defs.save(), 0) << step.edit;
        BackupDefinitions back;
        ASSERT_EQ(back.load(), 0) << step.edit;
        EXPECT_EQ(back.at(0), as_stored(edited)) << step.edit;
        EXPECT_EQ(text_of(back), text_of(defs)) << step.edit;
    }

    // A new definition goes to the end, its lines before its own fields. Within a new line
    // the includes come before the excludes (the dialogs wrote whichever was added first;
    // the order carries no meaning).
    BackupDefinition fresh;
    fresh.name = "fresh";
    fresh.destination_id = "c2d77323-00";
    fresh.compression_type = 1;
    fresh.lines.push_back(new_line("/home/anna/src", false, {"*.c"}, {"*.o"}));
    int at = -1;
    ASSERT_EQ(defs.add(fresh, at), 0);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(text_of(defs),
              document_of(steps[std::size(steps) - 1].first,
                          "<backup><line><includes><include/>*.c</><excludes><exclude/>*.o</><dirname/>"
                          "/home/anna/src<subdir/>no</><name/>fresh<destination_id/>c2d77323-00"
                          "<compression_type/>1</>"));
    EXPECT_EQ(defs.at(2), as_stored(fresh));

    // Deleting one leaves the others as they were.
    ASSERT_EQ(defs.remove(0), 0);
    ASSERT_EQ(defs.size(), 2);
    EXPECT_EQ(defs.at(0).name, "other");
    EXPECT_EQ(defs.at(1).name, "fresh");
}

// A value that names a line the definition does not hold, or an index out of range, is
// refused before anything changes.
TEST_F(BackupDefinitionsTest, ValuesThatDoNotFitAreRefusedWhole) {
    ASSERT_NO_FATAL_FAILURE(store(document_of(kMadeByTool)));
    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);
    const std::string before = text_of(defs);

    BackupDefinition twice = defs.at(0);
    twice.name = "changed";
    twice.lines.push_back(twice.lines[0]);
    BackupDefinition beyond = defs.at(0);
    beyond.name = "changed";
    beyond.lines[0].stored = 1;
    for (const BackupDefinition& bad : {twice, beyond}) {
        EXPECT_EQ(defs.replace(0, bad), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(defs.replace(2, defs.at(0)), 1);
    EXPECT_EQ(defs.remove(-1), 1);
    EXPECT_EQ(text_of(defs), before);
}

// Names and destinations as the definition dialog checks them: the definition's own name is
// never taken, names compare exactly, and a definition without a destination takes none.
TEST_F(BackupDefinitionsTest, NamesAndDestinationsOfTheOthers) {
    ASSERT_NO_FATAL_FAILURE(store(document_of(kMadeByTool, "<backup><name/>unset</>")));
    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);
    EXPECT_EQ(defs.index_of("other"), 1);
    EXPECT_EQ(defs.index_of("Other"), -1);
    EXPECT_TRUE(defs.name_taken("other", "tool"));
    EXPECT_FALSE(defs.name_taken("tool", "tool"));
    EXPECT_FALSE(defs.name_taken("TOOL", "x"));
    EXPECT_EQ(defs.other_destinations("tool"), std::vector<std::string>{"NOWHERE0-00"});
    EXPECT_EQ(defs.other_destinations(""), (std::vector<std::string>{"abd48834-00", "NOWHERE0-00"}));
}

// Definitions that cannot be read leave the model empty, with the request's code.
TEST_F(BackupDefinitionsTest, AFailedLoadLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(store(document_of(kMadeByTool)));
    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);
    ASSERT_EQ(defs.size(), 2);
    {
        std::ofstream damaged(stored_file(), std::ios::binary | std::ios::trunc);
        damaged << "not a definitions file";
    }
    EXPECT_EQ(defs.load(), 1);
    EXPECT_NE(get_last_error(), 0);
    EXPECT_EQ(defs.size(), 0);
    EXPECT_EQ(text_of(defs), "<backups></>");
}

}  // namespace
