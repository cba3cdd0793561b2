// Mixed structural changes with several open cursors, checked step by step against a
// plain model of the list and of where every cursor should stand.
#include "core/last_error.h"
#include "core/xml_document.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace xmltest;

namespace {

using Children = std::vector<std::pair<std::string, std::string>>;

// One modelled <item> element: a serial that names it while its place in the list changes, and its
// children as (name, text) pairs in document order.
struct Item {
    // Taken from next_serial_ and never reused, so a serial that has left items_ makes position()
    // return -1.
    int serial;
    Children children;
};

// A cursor based on the root: the item it stands on (serial, -1 for none), and whether it
// stands one deeper, on the item's "id". Its index is always the item's place in the list.
struct Walker {
    // Slot 0 is the document's base cursor; the constructor also opens three cursors on "r".
    unsigned short slot;
    int serial = -1;
    bool deep = false;
};

// A cursor based on an item.
struct Based {
    unsigned short slot;
    int serial;
};

// Mirrors SOURCE item by item, so SOURCE_ITEMS[k] is what "src/item[k]" copies in case 7. Item 2
// has no children, and item 3's two ids make id_of pick "12".
const Children SOURCE_ITEMS[] = {
    {{"id", "3"}, {"x", "7"}},
    {{"x", "1"}},
    {},
    {{"id", "12"}, {"id", "5"}},
};
constexpr const char* SOURCE =
    "<src><item><id>3</id><x>7</x></item><item><x>1</x></item><item></item>"
    "<item><id>12</id><id>5</id></item></src>";

// Each step applies one random operation to doc_ through a random walker, mirrors it in items_,
// walkers_ and based_, and then check() compares the document and every cursor with that model.
class RandomRun {
public:
    explicit RandomRun(unsigned seed) : random_(seed) {
        parse(doc_, "<r></r>");
        parse(source_, SOURCE);
        walkers_.push_back({0});
        for (int i = 0; i < 3; ++i) {
            unsigned short slot;
            EXPECT_EQ(doc_.open_cursor(&slot, 0, "r"), 0);
            walkers_.push_back({slot});
        }
    }

    // The loop stops at the first failure, so the last entry of history_ names the failing
    // operation and slot.
    void run(int steps) {
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            Walker& w = walkers_[pick(walkers_.size())];
            int op = static_cast<int>(pick(12));
            history_ += std::to_string(op) + "@" + std::to_string(w.slot) + " ";
            apply(op, w);
            check();
        }
    }

private:
    // Uniform in [0, n - 1]; every caller passes n of at least 1.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    int position(int serial) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].serial == serial) return static_cast<int>(i);
        return -1;
    }

    // Returns the first "id" child's text, so duplicate ids sort by the first one, as with {"12",
    // "5"}.
    static const std::string* id_of(const Item& item) {
        for (const auto& [name, text] : item.children)
            if (name == "id") return &text;
        return nullptr;
    }

    // The item an operation through w reaches by "r/item": its own, else the first one.
    int reached(const Walker& w) const {
        if (w.serial >= 0) return position(w.serial);
        return items_.empty() ? -1 : 0;
    }

    // code() turns the call's result into the expected error code, and history_ is printed on a
    // mismatch.
    void expect(int result, int expected_code) { EXPECT_EQ(code(result), expected_code) << history_; }

    // The new item takes a fresh serial, and the walker stands on it at item level. With chance 7
    // in 10 an id from 0 to 12 is written through "r/item/id", which set_text creates because the
    // item is empty. Two-digit ids make byte and numeric sorts differ: "12" sorts before "5" by
    // bytes but after it by number.
    void new_item_at(size_t at, Walker& w) {
        Item item{next_serial_++, {}};
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), item);
        w.serial = item.serial;
        w.deep = false;
        if (pick(10) < 7) {
            std::string id = std::to_string(pick(13));
            expect(doc_.set_text(w.slot, "r/item/id", id.c_str()), 0);
            items_[at].children.push_back({"id", id});
        }
    }

    // What the repair does to every cursor when the item at p leaves the list.
    void remove_item(int p) {
        int serial = items_[p].serial;
        int following = p + 1 < static_cast<int>(items_.size()) ? items_[p + 1].serial : -1;
        for (Walker& other : walkers_) {
            if (other.serial != serial) continue;
            other.serial = following;
            other.deep = false;
        }
        std::erase_if(based_, [&](const Based& b) { return b.serial == serial; });
        items_.erase(items_.begin() + p);
    }

    // A copy replaces every child, so a walker standing one deeper, on the old id, is pulled back
    // to the item itself.
    void replace_children(int p, const Children& children) {
        items_[p].children = children;
        for (Walker& other : walkers_)
            if (other.serial == items_[p].serial) other.deep = false;
    }

    void apply(int op, Walker& w) {
        // Worked out before the operation, from where the walker stands now.
        int target = reached(w);
        switch (op) {
            case 0:  // first
                expect(doc_.first(w.slot, "r/item"), items_.empty() ? ERR_BAD_DATA : 0);
                if (!items_.empty()) w = {w.slot, items_[0].serial, false};
                break;
            case 1: {  // next
                // Only a walker on an item that has a successor moves; otherwise the call fails
                // and the walker stays where it is.
                int p = w.serial >= 0 ? position(w.serial) : -1;
                bool moves = p >= 0 && p + 1 < static_cast<int>(items_.size());
                expect(doc_.next(w.slot, "r/item"), moves ? 0 : ERR_BAD_DATA);
                if (moves) w = {w.slot, items_[p + 1].serial, false};
                break;
            }
            case 2: {  // one step deeper, onto the id
                bool has_id = target >= 0 && id_of(items_[target]);
                expect(doc_.first(w.slot, "r/item/id"), has_id ? 0 : ERR_BAD_DATA);
                if (has_id) w = {w.slot, items_[target].serial, true};
                break;
            }
            case 3:  // add
                // The new item goes to the end, and the walker moves onto it.
                expect(doc_.add_element(w.slot, "r/item"), 0);
                new_item_at(items_.size(), w);
                break;
            case 4: {  // insert
                expect(doc_.insert_element(w.slot, "r/item"), 0);
                // The new item goes before the reached item, or at place 0 in an empty list.
                new_item_at(target >= 0 ? static_cast<size_t>(target) : 0, w);
                break;
            }
            case 5:  // delete
                // With no item to reach, the delete still returns 0 and changes nothing.
                expect(doc_.delete_element(w.slot, "r/item"), 0);
                if (target >= 0) remove_item(target);
                break;
            case 6: {  // delete and move on
                if (w.serial < 0) {
                    expect(doc_.delete_element_and_next(w.slot, "r/item"), ERR_BAD_DATA);
                    break;
                }
                // The item goes even when there is no next one; only the result reports
                // ERR_BAD_DATA.
                bool has_next = target + 1 < static_cast<int>(items_.size());
                expect(doc_.delete_element_and_next(w.slot, "r/item"), has_next ? 0 : ERR_BAD_DATA);
                remove_item(target);
                break;
            }
            case 7: {  // copy from another document
                size_t k = pick(std::size(SOURCE_ITEMS));
                std::string from = "src/item[" + std::to_string(k) + "]";
                expect(doc_.copy_element(w.slot, "r/item", source_, 0, from.c_str()), 0);
                // An empty list gets a new item made by the path, at place 0, and the walker's
                // serial stays -1.
                if (target < 0) {
                    items_.push_back({next_serial_++, {}});
                    target = 0;
                }
                replace_children(target, SOURCE_ITEMS[k]);
                break;
            }
            case 8: {  // copy within the document, from where another cursor stands
                const Walker& other = walkers_[pick(walkers_.size())];
                // When the other walker reaches nothing, the source is missing and the copy
                // changes nothing. The children are copied first so they stay intact when from
                // equals target.
                int from = reached(other);
                expect(doc_.copy_element(w.slot, "r/item", doc_, other.slot, "r/item"), 0);
                if (from >= 0) replace_children(target, Children(items_[from].children));
                break;
            }
            case 9: {  // sort
                // The model treats SORT_BYTES like 0, comparing the id strings byte by byte.
                static const unsigned FLAGS[] = {0, xml::SORT_DESCENDING, xml::SORT_BYTES, xml::SORT_NUMERIC,
                                                 xml::SORT_NUMERIC | xml::SORT_DESCENDING};
                unsigned flags = FLAGS[pick(std::size(FLAGS))];
                expect(doc_.sort_elements(w.slot, "r/item", "id", flags), 0);
                sort_model(flags);
                break;
            }
            case 10: {  // open a cursor based on an item
                // At most three based cursors are open at a time.
                if (based_.size() >= 3) break;
                unsigned short slot;
                expect(doc_.open_cursor(&slot, w.slot, "r/item"), target >= 0 ? 0 : ERR_BAD_DATA);
                if (target >= 0) based_.push_back({slot, items_[target].serial});
                break;
            }
            default:  // close one
                // Closing is modelled by erasing the entry; check() then expects that slot to be
                // shut.
                if (based_.empty()) break;
                size_t i = pick(based_.size());
                doc_.close_cursor(based_[i].slot);
                based_.erase(based_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
        }
    }

    // stable_sort keeps the document's order among equal keys. Ascending, items with an id come
    // before items without one; descending, items without an id come first. The ids run from 0 to
    // 12, so the numeric difference cannot overflow.
    void sort_model(unsigned flags) {
        if (items_.size() < 2) return;
        bool descending = flags & xml::SORT_DESCENDING;
        std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
            const std::string* x = id_of(a);
            const std::string* y = id_of(b);
            if (!x || !y) return descending ? (!x && y) : (x && !y);
            int order = (flags & xml::SORT_NUMERIC) ? std::stoi(*x) - std::stoi(*y) : x->compare(*y);
            return descending ? order > 0 : order < 0;
        });
    }

    // Builds the compact form the document should print: "<name/>text" for each child and "</>" to
    // close each element.
    std::string model_text() const {
        std::string text = "<r>";
        for (const Item& item : items_) {
            text += "<item>";
            for (const auto& [name, value] : item.children) text += "<" + name + "/>" + value;
            text += "</>";
        }
        return text + "</>";
    }

    // Counts the root's children as items, which holds while r has no attributes.
    xml::node* nth_item(int p) {
        xml::node* n = doc_.root()->first_child;
        while (n && p--) n = n->next;
        return n;
    }

    void check() {
        // ASSERT stops the check once the text differs, because cursor positions mean nothing past
        // that point.
        ASSERT_EQ(compact(doc_), model_text()) << history_;
        for (const Walker& w : walkers_) {
            int index = -1;
            // A walker on no item must fail get_index on "r/item".
            if (w.serial < 0) {
                EXPECT_EQ(code(doc_.get_index(w.slot, "r/item", &index)), ERR_BAD_DATA) << history_;
                continue;
            }
            xml::node* item = nth_item(position(w.serial));
            EXPECT_EQ(xml_test_access::resolve(doc_, w.slot, "r/item"), item)
                << "slot " << w.slot << ": " << history_;
            EXPECT_EQ(doc_.get_index(w.slot, "r/item", &index), 0) << history_;
            EXPECT_EQ(index, position(w.serial)) << "slot " << w.slot << ": " << history_;
            // get_index on the deeper path succeeds only while the cursor stands on the id.
            bool deep = doc_.get_index(w.slot, "r/item/id", &index) == 0;
            EXPECT_EQ(deep, w.deep) << "slot " << w.slot << ": " << history_;
        }
        // Every slot from 1 up must be open exactly when the model holds it. Based cursors must
        // still resolve the relative path "item" to their own item.
        for (unsigned short slot = 1; slot < xml::CURSOR_COUNT; ++slot) {
            bool walker = std::any_of(walkers_.begin(), walkers_.end(),
                                      [&](const Walker& w) { return w.slot == slot; });
            auto based =
                std::find_if(based_.begin(), based_.end(), [&](const Based& b) { return b.slot == slot; });
            EXPECT_EQ(doc_.is_cursor_open(slot), walker || based != based_.end())
                << "slot " << slot << ": " << history_;
            if (based != based_.end()) {
                EXPECT_EQ(xml_test_access::resolve(doc_, slot, "item"), nth_item(position(based->serial)))
                    << history_;
            }
        }
    }

    // Seeded per run, so a seed named in the trace replays the same steps.
    std::mt19937 random_;
    xml doc_;
    xml source_;
    std::vector<Item> items_;
    std::vector<Walker> walkers_;
    std::vector<Based> based_;
    int next_serial_ = 0;
    std::string history_;
};

TEST(XmlRandom, MixedChangesKeepDocumentAndCursorsInStep) {
    // Forty seeds of 300 steps each, stopping after the first seed that fails.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomRun run(seed);
        run.run(300);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
