// The catalog search against a real coffer: titles of folders and packs, and in packs of
// several files the folders and files inside, with and without letter case.
#include "client/catalog_search.h"
#include "client/first_store.h"
#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/compress_method.h"
#include "codec/pack_file.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "tests/client/client_test_support.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CatalogSearchTest : public testsupport::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        if (HasFatalFailure()) return;
        reports = folder("Reports", "/");
        annual = pack("Annual report", {"report/a.txt", "report/b.txt", "report/2024/q1.txt"}, reports);
        copy = pack("Copy", {"report/old report.txt", "summary.txt"}, "");
        memo = pack("memo", {"report.txt"}, "", "file");
    }

    std::string folder(const std::string& title, const std::string& long_id) {
        std::string id;
        EXPECT_EQ(DataMan::new_directory(title, id, long_id), 0) << get_last_error();
        return id;
    }

    // A pack of small files under the stored names; its id.
    std::string pack(const std::string& title, const std::vector<std::string>& names,
                     const std::string& folder_id, const std::string& subtype = {}) {
        const std::string source = path("src/" + std::to_string(++made_));
        const std::string target = source + ".pck";
        fs::create_directories(source);
        PackFile file;
        EXPECT_EQ(file.open(target, title, FIRST_STORE_COFFER, clienttest::coffer_key()), 0);
        for (const std::string& name : names) {
            const std::string local = source + "/" + std::to_string(made_++);
            testsupport::write_file(local, name);
            EXPECT_EQ(file.add_file(local, name.c_str(), nullptr, COMPRESS_STORED), 0);
        }
        EXPECT_EQ(file.close(COMPRESS_STORED, nullptr), 0);
        EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(target), folder_id, subtype), 0)
            << get_last_error();
        std::vector<DataMan::SearchHit> hits;
        EXPECT_EQ(DataMan::search_catalog(title, true, hits), 0);
        for (const DataMan::SearchHit& h : hits)
            if (h.pack_title == title && h.file_path.empty()) return h.pack_id;
        ADD_FAILURE() << "no pack " << title;
        return {};
    }

    // Each hit as one line: the ids, the title path and the place inside the pack.
    std::vector<std::string> search(const std::string& text, bool match_case) {
        std::vector<DataMan::SearchHit> hits;
        EXPECT_EQ(DataMan::search_catalog(text, match_case, hits), 0) << get_last_error();
        std::vector<std::string> lines;
        for (const DataMan::SearchHit& h : hits)
            lines.push_back(std::string(h.folder ? "folder " : "pack ") + h.pack_dir_id + " " + h.pack_id +
                            " " + h.title_path + " [" + h.file_path + "|" + h.file_name + "]");
        return lines;
    }

    int made_ = 0;
    std::string reports, annual, copy, memo;
};

TEST_F(CatalogSearchTest, TitlesFoldersAndFilesInCatalogOrder) {
    // The folder and the pack inside it are two rows; the folder "report" is listed once
    // in each pack that holds it, however many of its files are there; the file of the
    // single-file pack is not searched.
    EXPECT_EQ(search("REPORT", false),
              (std::vector<std::string>{
                  "folder " + reports + "  /Reports [|]",
                  "pack " + reports + " " + annual + " /Reports/Annual report [|]",
                  "pack " + reports + " " + annual + " /Reports/Annual report [report|]",
                  "pack  " + copy + " /Copy [report|]",
                  "pack  " + copy + " /Copy [report|old report.txt]",
              }));
    EXPECT_EQ(search("Report", true), (std::vector<std::string>{"folder " + reports + "  /Reports [|]"}));
    EXPECT_EQ(search("REPORT", true), std::vector<std::string>{});
    // A folder deeper inside a pack, and a file directly in it.
    EXPECT_EQ(search("2024", false), (std::vector<std::string>{"pack " + reports + " " + annual +
                                                               " /Reports/Annual report [report/2024|]"}));
    EXPECT_EQ(search("summary", false),
              (std::vector<std::string>{"pack  " + copy + " /Copy [|summary.txt]"}));
    EXPECT_EQ(search("memo", false), (std::vector<std::string>{"pack  " + memo + " /memo [|]"}));
}

TEST_F(CatalogSearchTest, APackAndItsCopyGiveTheSameHits) {
    // The copy lands in the root, after the packs made above; both hold "report/a.txt",
    // "report/b.txt" and "report/2024/q1.txt".
    ASSERT_EQ(DataMan::select_cur_dir(""), 0) << get_last_error();
    ASSERT_EQ(DataMan::open_cur_dir(), 0) << get_last_error();
    ASSERT_EQ(DataMan::copy_pack_to_cur_dir(annual), 0) << get_last_error();
    for (const char* text : {"report", "2024", "a.txt"}) {
        SCOPED_TRACE(text);
        std::vector<DataMan::SearchHit> hits;
        ASSERT_EQ(DataMan::search_catalog(text, false, hits), 0) << get_last_error();
        // What each pack of that title shows inside itself, by pack id.
        std::map<std::string, std::vector<std::string>> inside;
        for (const DataMan::SearchHit& h : hits)
            if (h.pack_title == "Annual report" && !(h.file_path.empty() && h.file_name.empty()))
                inside[h.pack_id].push_back(h.file_path + "|" + h.file_name);
        ASSERT_EQ(inside.size(), 2u);
        EXPECT_EQ(inside.begin()->second, std::next(inside.begin())->second);
    }
}

TEST_F(CatalogSearchTest, RefusesAnEmptyTextAndAClosedCatalog) {
    std::vector<DataMan::SearchHit> hits(1);
    EXPECT_EQ(DataMan::search_catalog("", false, hits), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(hits.empty());
    DataMan::close_catalog();
    EXPECT_EQ(DataMan::search_catalog("report", false, hits), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    // A text longer than the search takes is cut, not refused.
    ASSERT_EQ(DataMan::open_catalog(), 0);
    EXPECT_EQ(DataMan::search_catalog("Reports" + std::string(2000, 'x'), false, hits), 0);
    EXPECT_TRUE(hits.empty());
}

}  // namespace
