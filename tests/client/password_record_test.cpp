// The typed password record against the documents the desktop has always written: a new
// record and an edited one come out byte for byte as the element-by-element writes made
// them, and a record read and written again changes nothing.
#include "client/password_record.h"

#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

namespace {

using DataMan::PasswordRecord;

// The secrets are held as secrets, and a record is copied only by moving it.
static_assert(std::is_same_v<decltype(PasswordRecord::password), Secret>);
static_assert(std::is_same_v<decltype(PasswordRecord::passphrase), Secret>);
static_assert(!std::is_copy_constructible_v<PasswordRecord>);
static_assert(!std::is_copy_assignable_v<PasswordRecord>);

struct Fields {
    std::string user_name, password, passphrase;
    std::optional<std::string> expiry;
    std::string notes;
};

PasswordRecord typed(const Fields& f) {
    PasswordRecord r;
    r.user_name = f.user_name;
    r.password.assign(f.password);
    r.passphrase.assign(f.passphrase);
    r.expiry_date = f.expiry;
    r.notes = f.notes;
    return r;
}

std::string compact(xml& doc) {
    std::string text;
    EXPECT_EQ(doc.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    return text;
}

// A new record as the dialog wrote it element by element.
std::string new_record_by_elements(const Fields& f) {
    xml doc;
    EXPECT_EQ(doc.create(nullptr, "password_file"), 0);
    xml::node* root = doc.root();
    EXPECT_EQ(xml_nodes::set_child_text(doc, root, "user_name", f.user_name), 0);
    EXPECT_EQ(xml_nodes::set_child_text(doc, root, "password", f.password), 0);
    EXPECT_EQ(xml_nodes::set_child_text(doc, root, "passphrase", f.passphrase), 0);
    EXPECT_EQ(xml_nodes::set_child_text(doc, root, "notes", f.notes), 0);
    if (f.expiry && !f.expiry->empty()) {
        EXPECT_EQ(xml_nodes::set_child_text(doc, root, "expiry_date", *f.expiry), 0);
    }
    return compact(doc);
}

// An edited record as the dialog made it: a parsed copy marked field by field against the
// stored document, the marks then removed.
std::string edited_by_marks(xml& stored, const Fields& f, bool& changed) {
    xml copy;
    EXPECT_EQ(copy.parse(nullptr, compact(stored).c_str()), 0);
    const std::pair<const char*, std::string> fields[] = {
        {"password_file/user_name", f.user_name},   {"password_file/password", f.password},
        {"password_file/passphrase", f.passphrase}, {"password_file/expiry_date", f.expiry.value_or("")},
        {"password_file/notes", f.notes},
    };
    for (const auto& [path, value] : fields)
        EXPECT_EQ(copy.set_text_diff(0, stored, 0, path, value.c_str()), 0);
    changed = copy.has_different_marks(0);
    EXPECT_EQ(copy.clear_different_marks(0), 0);
    return compact(copy);
}

const Fields kRecords[] = {
    {"anna", "s3cr3t \xC3\x81\xC3\x89", "", std::string("2027-03-31T00:00:00Z"),
     "PIN in the drawer\nsecond line"},
    {"", "", "correct horse battery staple", std::nullopt, ""},
    {"<b>&\"o'</b>", "p<&>w", "\xF0\x9F\x94\x91 key", std::nullopt, "a & b < c"},
};

TEST(PasswordRecord, ANewRecordIsWrittenAsTheElementWritesWroteIt) {
    for (const Fields& f : kRecords) {
        SCOPED_TRACE(f.user_name);
        const std::string expected = new_record_by_elements(f);
        xml written;  // no root yet: the record makes it
        ASSERT_EQ(DataMan::write_password_record(written, typed(f)), 0);
        EXPECT_EQ(compact(written), expected);

        // Read back and written into a fresh document, and over itself: the same bytes.
        PasswordRecord read;
        ASSERT_EQ(DataMan::read_password_record(written, read), 0);
        EXPECT_EQ(read.user_name, f.user_name);
        EXPECT_EQ(read.password.view(), f.password);
        EXPECT_EQ(read.passphrase.view(), f.passphrase);
        EXPECT_EQ(read.expiry_date, f.expiry);
        EXPECT_EQ(read.notes, f.notes);
        xml again;
        ASSERT_EQ(DataMan::write_password_record(again, read), 0);
        EXPECT_EQ(compact(again), expected);
        ASSERT_EQ(DataMan::write_password_record(written, read), 0);
        EXPECT_EQ(compact(written), expected);
    }
}

// Edits of stored records, a document of another writer among them (other order, an
// element this program does not know): the update gives the bytes and the verdict of the
// marked copy, and leaves the stored document as it was.
TEST(PasswordRecord, AnEditSetsOnlyWhatDiffersAsTheMarkedCopyDid) {
    const std::string with_date = new_record_by_elements(kRecords[0]);
    const std::string without_date = new_record_by_elements(kRecords[1]);
    const std::string foreign =
        "<password_file><notes>n</notes><extra>kept</extra><password>pw</password></password_file>";
    struct Case {
        const char* what;
        const std::string& stored;
        Fields edited;
        bool changed;
    };
    const Case cases[] = {
        {"no change", with_date, kRecords[0], false},
        {"date cleared",
         with_date,
         {"anna", "s3cr3t \xC3\x81\xC3\x89", "", std::string(""), kRecords[0].notes},
         true},
        {"no date either way",
         without_date,
         {"", "", "correct horse battery staple", std::string(""), ""},
         false},
        {"date given",
         without_date,
         {"", "", "correct horse battery staple", std::string("2026-12-24T00:00:00Z"), ""},
         true},
        {"password changed",
         with_date,
         {"anna", "new \xE2\x82\xAC", "", kRecords[0].expiry, kRecords[0].notes},
         true},
        {"foreign, unchanged", foreign, {"", "pw", "", std::nullopt, "n"}, false},
        {"foreign, user and phrase added", foreign, {"bob", "pw", "ph", std::nullopt, "n"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xml stored;
        ASSERT_EQ(stored.parse(nullptr, c.stored.c_str()), 0);
        const std::string before = compact(stored);
        bool expected_changed = false;
        const std::string expected = edited_by_marks(stored, c.edited, expected_changed);
        EXPECT_EQ(expected_changed, c.changed);

        xml updated;
        bool changed = !c.changed;
        ASSERT_EQ(DataMan::update_password_record(stored, typed(c.edited), updated, changed), 0);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(compact(updated), expected);
        EXPECT_EQ(compact(stored), before);
    }
}

TEST(PasswordRecord, ADocumentOfAnotherKindIsRefused) {
    xml other;
    ASSERT_EQ(other.parse(nullptr, "<filelist><password>pw</password></filelist>"), 0);
    const std::string before = compact(other);
    PasswordRecord record;
    EXPECT_EQ(DataMan::read_password_record(other, record), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_TRUE(record.password.empty());
    EXPECT_EQ(DataMan::write_password_record(other, typed(kRecords[0])), 1);
    xml updated;
    bool changed = false;
    EXPECT_EQ(DataMan::update_password_record(other, typed(kRecords[0]), updated, changed), 1);
    EXPECT_EQ(compact(other), before);
}

}  // namespace
