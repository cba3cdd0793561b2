// The planner alone: its one order, and a differential test against an independent
// reference model (backup_plan_reference.py) over seeded random trees and catalogs.
#include "client/backup_plan.h"
#include "client/coffer_list.h"
#include "client/local_walk.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each row is checked in both orders, expecting the negated result the second time, so the table
// also shows that the comparison is antisymmetric; the row that expects 0 checks that swapping
// gives 0 again.
TEST(BackupOrder, FoldsAsciiLettersThenBreaksTiesByBytes) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    const Row rows[] = {
        {"L\\a", "L\\A", 1},  // equal when folded; 'A' < 'a' as bytes
        {"L\\A", "L\\a", -1},
        {"L\\abc", "L\\ABD", -1},            // folding decides before the bytes do
        {"L\\F", "L\\F.zip", -1},            // a prefix first
        {"L\\F\\x", "L\\F.zip", 1},          // '\' (0x5C) after '.' (0x2E)
        {"L\\F\\x", "L\\F_x", -1},           // '\' before '_' (0x5F) ...
        {"L\\F\\x", "L\\f_x", -1},           // ... also when folded
        {"L\\[", "L\\a", -1},                // only A..Z fold: '[' stays 0x5B
        {"L\\\xc3\x89", "L\\\xc3\xa9", -1},  // no folding outside ASCII
        {"L\\same", "L\\same", 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(compare_long_titles(r.a, r.b), r.expected) << r.a << " vs " << r.b;
        EXPECT_EQ(compare_long_titles(r.b, r.a), -r.expected) << r.b << " vs " << r.a;
    }
    // Only A..Z become lowercase; the bracket and the two bytes of the non-ASCII letter come
    // through unchanged, so the folded key keeps the original length.
    EXPECT_EQ(fold_long_title("L\\ABC[\xc3\x89]"), "l\\abc[\xc3\x89]");
}

// A folder whose only file is too large to pack still holds that file's coffer copy:
// neither the folder nor anything in it may be deleted.
TEST(BackupPlanKept, FolderHoldingOnlyAKeptFileStays) {
    // line_folder_paths maps a line folder's id to the catalog path of the folder holding it, here
    // the destination D-00, matching the coffer items' paths below.
    PlanInput input;
    input.line_folder_paths["L1-00"] = "/D-00";
    // Builds one catalog item whose path is the chain of its ancestors' ids, for example
    // "/D-00/L1-00/F1-00" for G inside F inside the line folder.
    auto coffer = [&](const char* path, const char* id, const char* type, const char* title,
                      const char* long_title) {
        PlanItem p;
        p.path = path;
        p.pack_id = id;
        p.pack_type = type;
        p.title = title;
        p.long_title = long_title;
        // Of the two types used here only "pack" starts with 'p', so folders get no file time.
        p.file_datetime = *type == 'p' ? "2023-11-14T22:13:20Z" : "";
        input.coffer.push_back(p);
    };
    coffer("/D-00/L1-00", "F1-00", "folder", "F", "L1-00\\F");
    coffer("/D-00/L1-00/F1-00", "G1-00", "folder", "G", "L1-00\\F\\G");
    coffer("/D-00/L1-00/F1-00/G1-00", "P1-00", "pack", "big.bin", "L1-00\\F\\G\\big.bin");
    // The local side lists only F and G, with big.bin absent; only the kept entry distinguishes
    // that missing file from one deleted on disk.
    for (const char* t : {"L1-00\\F", "L1-00\\F\\G"}) {
        PlanItem l;
        l.pack_type = "folder";
        // The title is what follows the last backslash: "L1-00\\F\\G" gives "G".
        l.title = std::string(t).substr(std::string(t).rfind('\\') + 1);
        l.long_title = t;
        input.local.push_back(l);
    }
    // The set holds folded keys, so the entry goes through the same fold the first test checks.
    input.kept_long_titles.insert(fold_long_title("L1-00\\F\\G\\big.bin"));
    const BackupPlan plan = make_backup_plan(input);
    // The expected plan is empty: every item it holds fails the test and is printed.
    for (const PlanItem& p : plan.items) ADD_FAILURE() << p.command << " " << p.long_title;
}

// Local folders F and f are both kept; a file that moved from F to f is not the coffer's
// F\x: it is sent into the new f, and the copy in F goes.
TEST(BackupPlanFolded, FilesPairOnlyInsideTheirMatchedFolder) {
    const std::string when = "2023-11-14T22:13:20Z";
    PlanInput input;
    input.line_folder_paths["L1-00"] = "/D-00";
    auto item = [](const char* type, const char* long_title, const std::string& datetime) {
        PlanItem p;
        p.pack_type = type;
        p.long_title = long_title;
        // For example "L1-00\\f\\x" yields the title "x".
        p.title = p.long_title.substr(p.long_title.rfind('\\') + 1);
        p.file_datetime = datetime;
        return p;
    };
    PlanItem folder = item("folder", "L1-00\\F", "");
    folder.path = "/D-00/L1-00";
    folder.pack_id = "F1-00";
    PlanItem file = item("pack", "L1-00\\F\\x", when);
    file.path = "/D-00/L1-00/F1-00";
    file.pack_id = "P1-00";
    input.coffer = {folder, file};
    // F pairs with the coffer's F, so f has no coffer folder and is sent new together with its x,
    // while the coffer's F\x, absent from the local F, is the one deletion.
    input.local = {item("folder", "L1-00\\F", ""), item("pack", "L1-00\\F\\y", when),
                   item("folder", "L1-00\\f", ""), item("pack", "L1-00\\f\\x", when)};
    std::vector<std::string> rows;
    for (const PlanItem& p : make_backup_plan(input).items)
        rows.push_back(p.command + " " + p.long_title + (p.deferred ? " deferred" : ""));
    // Sorting makes the comparison independent of plan order; no expected row carries the deferred
    // suffix.
    std::sort(rows.begin(), rows.end());
    const std::vector<std::string> expected = {"delete L1-00\\F\\x", "new L1-00\\F\\y", "new L1-00\\f",
                                               "new L1-00\\f\\x"};
    EXPECT_EQ(rows, expected);
}

// ---- differential test ----

constexpr const char* DESTINATION = "DEST0001-00";
// The destination's catalog path; both line folders and the loose pack sit directly below it.
constexpr const char* PREFIX = "/DEST0001-00";
// Pairs that differ only in case ("a"/"A", "b.txt"/"B.txt", "F"/"f") and names around '.', ' ' and
// '-' bring the folding and byte-order rules of the first test into the random cases.
const char* const NAMES[] = {"a", "A",     "b",   "B.txt", "b.txt", "F",
                             "f", "F.zip", "F 2", "x-1",   ".hid",  "c.log"};
// Two whole-second times 100 seconds apart; time_text maps any value other than T1 to T2's text.
constexpr long long T1 = 1700000000, T2 = 1700000100;

std::string time_text(long long seconds) {
    return seconds == T1 ? "2023-11-14T22:13:20Z" : "2023-11-14T22:15:00Z";
}

struct Node {
    std::string name;
    bool folder = false;
    long long seconds = T1;
    std::vector<Node> children;
};

// All randomness comes from one generator seeded per case, so a case is reproduced by its seed
// alone, provided the calls are made in the same order.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // n must be at least 1; the result lies in 0..n-1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    std::vector<Node> tree(int depth) {
        std::vector<Node> out;
        std::vector<std::string> used;
        // Up to 5 entries at the top and up to 3 below; a duplicate draw is skipped, so the count
        // is only an upper bound.
        const int count = pick(depth == 0 ? 6 : 4);
        for (int k = 0; k < count; ++k) {
            Node n;
            n.name = NAMES[pick(std::size(NAMES))];
            // Only exact duplicates are skipped: "a" and "A" can both be siblings.
            if (std::find(used.begin(), used.end(), n.name) != used.end()) continue;
            used.push_back(n.name);
            // Folders stop below depth 3, which bounds the recursion.
            n.folder = depth < 3 && chance(40);
            n.seconds = chance(50) ? T1 : T2;
            if (n.folder) n.children = tree(depth + 1);
            out.push_back(std::move(n));
        }
        return out;
    }

    // The tree of a later day: items kept, touched, renamed in case, removed, flipped,
    // and a few new ones.
    std::vector<Node> change(const std::vector<Node>& old, int depth) {
        std::vector<Node> out;
        for (const Node& o : old) {
            Node n = o;
            // Ranges of what: below 10 removed, 10..19 a file's time flipped (a folder stays as it
            // was), 20..25 letter case swapped, 26..31 file and folder flipped, 32 and above kept.
            const int what = pick(100);
            if (what < 10) continue;  // removed
            if (what < 20 && !n.folder) n.seconds = n.seconds == T1 ? T2 : T1;
            if (what >= 20 && what < 26) {
                for (char& c : n.name)
                    c = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
            }
            if (what >= 26 && what < 32) {
                n.folder = !n.folder;
                // A file turned folder gets a fresh random subtree; a folder turned file loses its
                // children.
                n.children = n.folder ? tree(depth + 1) : std::vector<Node>{};
            }
            // A folder that stayed a folder changes its old children; one just turned into a
            // folder changes the subtree drawn a line above.
            if (n.folder) n.children = change(o.folder ? o.children : n.children, depth + 1);
            // A case swap can collide with a sibling, e.g. "a" becoming "A" next to an existing
            // "A"; the later entry is dropped so sibling names stay unique.
            if (std::any_of(out.begin(), out.end(), [&](const Node& x) { return x.name == n.name; }))
                continue;
            out.push_back(std::move(n));
        }
        // A fresh subtree supplies new entries, each taken with a 30% chance when its name is
        // still free.
        for (Node& extra : tree(depth + 1))
            if (chance(30) &&
                std::none_of(out.begin(), out.end(), [&](const Node& x) { return x.name == extra.name; }))
                out.push_back(std::move(extra));
        return out;
    }

private:
    std::mt19937 rng_;
};

class BackupPlanDifferential : public testsupport::TempDirTest {
protected:
    // The old tree as catalog packs below the line folder.
    void add_to_catalog(const std::vector<Node>& nodes, const std::string& path) {
        for (const Node& n : nodes) {
            // next_id_ is never reset between cases, so ids like "F1-00" or "P2-00" stay unique
            // across the whole test.
            const std::string id = (n.folder ? "F" : "P") + std::to_string(++next_id_) + "-00";
            packs_.push_back(
                {id, path, n.folder ? "folder" : "pack", n.name, n.folder ? "" : time_text(n.seconds)});
            // A child's path appends its folder's id, the same chain shape the catalog uses.
            if (n.folder) add_to_catalog(n.children, path + "/" + id);
        }
    }
    void write_tree(const std::vector<Node>& nodes, const std::string& folder, Generator& g) {
        for (const Node& n : nodes) {
            const std::string full = folder + "/" + n.name;
            if (n.folder) {
                fs::create_directories(full);
                write_tree(n.children, full, g);
            } else {
                testsupport::write_file(full, n.name);
            }
            // Nanoseconds up to 998999001 vary the sub-second part while the whole second stays
            // n.seconds, the only part the catalog stores.
            const struct timespec t[2] = {{n.seconds, g.pick(1000) * 999999L},
                                          {n.seconds, g.pick(1000) * 999999L}};
            // The time is set after the children are written, since creating them would change a
            // folder's time.
            ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
        }
    }

    struct Pack {
        std::string id, path, type, title, datetime;
    };
    std::vector<Pack> packs_;
    int next_id_ = 0;
};

// Every field of a plan item, tab-separated and in a fixed order, so each row can be compared as
// text with the reference's output.
std::string row_of(const PlanItem& p) {
    std::ostringstream out;
    out << p.command << '\t' << p.pack_type << '\t' << p.long_title << '\t' << p.title << '\t' << p.path
        << '\t' << p.pack_id << '\t' << p.parent_id << '\t' << p.file_datetime << '\t' << p.file_path << '\t'
        << p.fullfilename << '\t' << (p.deferred ? 1 : 0) << '\t' << p.parent_index;
    return out.str();
}

TEST_F(BackupPlanDifferential, MatchesTheReferenceModelItemByItem) {
    constexpr int CASES = 300;
    std::vector<std::string> folders;
    std::map<std::string, std::vector<std::string>> ours;
    for (int seed = 1; seed <= CASES; ++seed) {
        Generator g(static_cast<unsigned>(seed));
        packs_.clear();
        const std::string folder = path("case" + std::to_string(seed));
        const std::string line1 = "LINEA001-00", line2 = "LINEB002-00";
        // Each case's catalog: the destination at the root, two line folders and a loose pack
        // directly below the destination.
        packs_.push_back({DESTINATION, "/", "folder", "Backups", ""});
        packs_.push_back({line1, PREFIX, "folder", "line 1", ""});
        packs_.push_back({line2, PREFIX, "folder", "line 2", ""});
        packs_.push_back({"LOOSE001-00", PREFIX, "pack", "loose", time_text(T1)});  // never touched
        // Both old trees are drawn before any change, which keeps the order of draws fixed for the
        // seed.
        const std::vector<Node> old1 = g.tree(0), old2 = g.tree(0);
        add_to_catalog(old1, std::string(PREFIX) + "/" + line1);
        add_to_catalog(old2, std::string(PREFIX) + "/" + line2);
        if (g.chance(20)) {  // a folder of no line: its content goes
            packs_.push_back({"HAND0001-00", PREFIX, "folder", "by hand", ""});
            packs_.push_back(
                {"HANDP001-00", std::string(PREFIX) + "/HAND0001-00", "pack", "x", time_text(T1)});
        }
        const std::string tree1 = folder + "/tree1", tree2 = folder + "/tree2";
        fs::create_directories(tree1);
        write_tree(g.change(old1, 0), tree1, g);
        if (g.chance(70)) {  // else the second line's disk is unplugged
            fs::create_directories(tree2);
            write_tree(g.change(old2, 0), tree2, g);
        }
        // An ASSERT inside write_tree only returns from write_tree; this stops the case there.
        ASSERT_FALSE(HasFatalFailure());

        // Fields in order: local folder, line folder id, sub folders (l1 goes without them in 15%
        // of cases), includes flag, includes, excludes.
        BackupLine l1{tree1, line1, !g.chance(15), false, {}, {}};
        BackupLine l2{tree2, line2, true, false, {}, {}};
        switch (g.pick(6)) {
            case 0:
                l1.has_includes = true, l1.includes = {"*.txt"};
                break;
            case 1:
                l1.excludes = {"b*"};
                break;
            case 2:
                l1.has_includes = true;
                // has_includes with an empty list is written as an empty field, unlike "-" for no
                // includes at all, so the reference can tell them apart.
                break;  // only empty includes: no file at all
            default:
                break;
        }
        // The catalog as the client caches it, and as the reference reads it.
        xml catalog;
        // The same packs go both into an XML catalog for the client and into catalog.tsv for the
        // reference.
        ASSERT_EQ(catalog.create(nullptr, "coffer_catalog"), 0);
        std::ofstream tsv(folder + "/catalog.tsv");
        for (const Pack& p : packs_) {
            xml::node* n = xml_nodes::add(catalog, catalog.root(), "pack");
            ASSERT_EQ(xml_nodes::set_child_text(catalog, n, "pack_id", p.id), 0);
            ASSERT_EQ(xml_nodes::set_child_text(catalog, n, "path", p.path), 0);
            ASSERT_EQ(xml_nodes::set_child_text(catalog, n, "pack_type", p.type), 0);
            xml::node* info = xml_nodes::child_element(catalog, n, "pack_info");
            ASSERT_EQ(xml_nodes::set_child_text(catalog, info, "title", p.title), 0);
            if (!p.datetime.empty()) {
                xml::node* file = xml_nodes::child_element(catalog, info, "file");
                ASSERT_EQ(xml_nodes::set_child_text(catalog, file, "datetime", p.datetime), 0);
            }
            tsv << p.id << '\t' << p.path << '\t' << p.type << '\t' << p.title << '\t' << p.datetime << '\n';
        }
        tsv.close();
        std::ofstream lines(folder + "/lines.tsv");
        lines << "PREFIX\t" << PREFIX << '\n';
        for (const BackupLine& l : {l1, l2}) {
            auto joined = [](const std::vector<std::string>& v) {
                std::string s;
                for (const auto& m : v) s += (s.empty() ? "" : ";") + m;
                return s;
            };
            lines << l.folder_id << '\t' << l.dirname << '\t' << (l.subdir ? "yes" : "no") << '\t'
                  << (l.has_includes ? joined(l.includes) : "-") << '\t' << joined(l.excludes) << '\n';
        }
        lines.close();

        PlanInput input;
        // The planner's input comes from the client's own list building and local walk; the
        // skipped lists are not compared.
        ASSERT_EQ(build_coffer_list(catalog.root(), PREFIX, input.coffer), 0);
        std::vector<std::string> skipped_lines, skipped_entries;
        walk_backup_lines({l1, l2}, PREFIX, input, skipped_lines, skipped_entries);
        for (const PlanItem& item : make_backup_plan(std::move(input)).items)
            ours[folder].push_back(row_of(item));
        folders.push_back(folder);
    }

    // One python3 run handles every case folder, each passed in single quotes.
    std::string command =
        "python3 '" + (fs::path(testsupport::tests_dir() + "/client") / "backup_plan_reference.py").string() +
        "'";
    for (const std::string& f : folders) command += " '" + f + "'";
    const testsupport::CommandRun reference = testsupport::run_command(command);
    ASSERT_EQ(reference.exit_code, 0) << reference.output;

    std::map<std::string, std::vector<std::string>> theirs;
    std::istringstream in(reference.output);
    std::string row, current;
    while (std::getline(in, row)) {
        // A row starting with "#" and a tab names a case folder and creates its entry, so a case
        // with no rows compares equal to an empty plan.
        if (row.rfind("#\t", 0) == 0)
            current = row.substr(2), theirs[current];
        else
            theirs[current].push_back(row);
    }
    std::size_t items = 0, non_trivial = 0;
    for (const std::string& f : folders) {
        // Rows are compared in order, so the plan's order must match the reference as well as its
        // content.
        ASSERT_EQ(ours[f], theirs[f]) << "case " << f;
        items += ours[f].size();
        non_trivial += !ours[f].empty();
    }
    // The cases exercise the planner: most of them plan something.
    EXPECT_GT(non_trivial, CASES * 3 / 4);
    // Together with the check above (more than 225 of 300 non-empty cases), this guards against a
    // generator whose cases plan almost nothing.
    EXPECT_GT(items, 1000u);
}

}  // namespace
