#include "client/backup_plan.h"
#include "engine/store/coffer_catalog.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

unsigned char fold_byte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold_byte(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold_byte(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The first step of a long title: the line folder's id.
std::string_view line_of(std::string_view long_title) {
    return long_title.substr(0, long_title.find('\\'));
}

// The long title of the item's parent; empty for an item directly in its line folder
// (whose parent is the line folder itself).
std::string_view parent_key(std::string_view long_title) {
    const std::size_t cut = long_title.rfind('\\');
    return cut == std::string_view::npos ? std::string_view() : long_title.substr(0, cut);
}

// Every folder above the long title, as a proper prefix up to a backslash.
template <typename Set>
void insert_ancestors(std::string_view t, Set& holding) {
    for (std::size_t cut = t.rfind('\\'); cut != std::string_view::npos && cut > 0;
         cut = t.rfind('\\', cut - 1))
        if (!holding.insert(typename Set::key_type(t.substr(0, cut))).second)
            break;  // its ancestors are in already
}

// A folder keeps its place when some file lies below it: every folder that holds a file
// is a proper prefix (up to a backslash) of that file's long title. A file left out on
// purpose (kept_folded) holds its folders too, or deleting them would take its coffer copy.
void drop_empty_folders(std::vector<PlanItem>& local, const std::set<std::string>& kept_folded) {
    std::unordered_set<std::string_view> holding;
    for (const PlanItem& item : local)
        if (!item.is_folder()) insert_ancestors(item.long_title, holding);
    std::unordered_set<std::string> holding_kept;
    for (const std::string& t : kept_folded) insert_ancestors(t, holding_kept);
    std::vector<PlanItem> kept;
    kept.reserve(local.size());
    for (PlanItem& item : local)
        if (!item.is_folder() || holding.count(item.long_title) ||
            (!holding_kept.empty() && holding_kept.count(fold_long_title(item.long_title))))
            kept.push_back(std::move(item));
    local.swap(kept);
}

class Merge {
public:
    Merge(std::vector<PlanItem>& coffer, std::vector<PlanItem>& local, const PlanInput& input)
        : coffer_(coffer), local_(local), input_(input) {}

    std::vector<PlanItem> run() {
        std::size_t i = 0, j = 0;
        while (i < coffer_.size() || j < local_.size()) {
            if (i < coffer_.size() && left_out(coffer_[i])) {
                ++i;
                continue;
            }
            const int order = i == coffer_.size() ? 1
                              : j == local_.size()
                                  ? -1
                                  : compare_folded(coffer_[i].long_title, local_[j].long_title);
            if (order < 0) {
                remove(coffer_[i++]);
            } else if (order > 0) {
                add(local_[j++], nullptr);
            } else {
                std::size_t i_end = i, j_end = j;
                while (i_end < coffer_.size() &&
                       compare_folded(coffer_[i_end].long_title, local_[j].long_title) == 0)
                    ++i_end;
                while (j_end < local_.size() &&
                       compare_folded(local_[j_end].long_title, local_[j].long_title) == 0)
                    ++j_end;
                match_group(i, i_end, j, j_end);
                i = i_end;
                j = j_end;
            }
        }
        return std::move(plan_);
    }

private:
    // Inside a folder the plan deletes (the engine deletes its content with it), or kept
    // because its local copy was left out on purpose.
    bool left_out(const PlanItem& item) const {
        if (!input_.kept_long_titles.empty() &&
            input_.kept_long_titles.count(fold_long_title(item.long_title)))
            return true;
        std::string_view path = item.path;
        while (!path.empty()) {
            if (!deleted_folders_.empty() && deleted_folders_.count(std::string(path))) return true;
            const std::size_t cut = path.rfind('/');
            if (cut == std::string_view::npos || cut == 0) break;
            path = path.substr(0, cut);
        }
        return false;
    }

    void remove(const PlanItem& coffer_item, bool deferred = false) {
        PlanItem item = coffer_item;
        item.command = "delete";
        item.deferred = deferred;
        if (item.is_folder()) deleted_folders_.insert(StoreModule::full_path_of(item.path, item.pack_id));
        plan_.push_back(std::move(item));
    }

    // A new local item; `replaces` is the coffer item whose place it takes, if any.
    void add(const PlanItem& local_item, const PlanItem* replaces) {
        PlanItem item = local_item;
        item.command = "new";
        if (replaces) {
            item.path = replaces->path;
        } else {
            place(item);
        }
        if (item.is_folder()) new_folders_[local_item.long_title] = static_cast<int>(plan_.size());
        plan_.push_back(std::move(item));
    }

    // The parent of a new item: its line folder, a coffer folder its local folder matched,
    // or a new folder of this plan (then known only after the engine made it).
    void place(PlanItem& item) {
        const std::string_view key = parent_key(item.long_title);
        if (key.find('\\') == std::string_view::npos) {
            const std::string line(key.empty() ? line_of(item.long_title) : key);
            const auto found = input_.line_folder_paths.find(line);
            if (found == input_.line_folder_paths.end()) return;
            item.path = StoreModule::full_path_of(found->second, line);
            if (!item.is_folder()) item.parent_id = line;
            return;
        }
        const std::string parent(key);
        if (const auto m = matched_folders_.find(parent); m != matched_folders_.end()) {
            item.path = StoreModule::full_path_of(m->second->path, m->second->pack_id);
            if (!item.is_folder()) item.parent_id = m->second->pack_id;
        } else if (const auto n = new_folders_.find(parent); n != new_folders_.end()) {
            item.parent_index = n->second;
        }
    }

    static bool size_differs(const PlanItem& c, const PlanItem& l) {
        return c.stored_file_size && l.has_file_size && *c.stored_file_size != l.file_size;
    }

    void pair(const PlanItem& c, const PlanItem& l) {
        if (c.pack_type != l.pack_type) {
            remove(c);
            add(l, &c);
        } else if (c.is_folder()) {
            matched_folders_[l.long_title] = &c;
        } else if (c.file_datetime != l.file_datetime || size_differs(c, l)) {
            remove(c, true);
            add(l, &c);
            const std::size_t cut = c.path.rfind('/');
            plan_.back().parent_id = cut == std::string::npos ? c.path : c.path.substr(cut + 1);
        }
    }

    // A coffer item stands for a local one only inside the coffer folder that the local
    // item's folder matched (or both directly in the line folder): with local folders F and
    // f both kept, f\x is not the coffer's F\x.
    bool pairable(const PlanItem& c, const PlanItem& l) const {
        const std::string_view parent = parent_key(l.long_title);
        if (parent.find('\\') == std::string_view::npos) return true;
        const auto m = matched_folders_.find(std::string(parent));
        return m != matched_folders_.end() &&
               StoreModule::full_path_of(m->second->path, m->second->pack_id) == c.path;
    }

    // Items whose long titles fold equal: those equal byte for byte pair first, then the
    // rest pair in order; what is left is deleted or new.
    void match_group(std::size_t i, std::size_t i_end, std::size_t j, std::size_t j_end) {
        if (i_end - i == 1 && j_end - j == 1 && pairable(coffer_[i], local_[j])) {
            pair(coffer_[i], local_[j]);
            return;
        }
        std::vector<std::size_t> coffer_items;
        for (std::size_t k = i; k < i_end; ++k)
            if (!left_out(coffer_[k])) coffer_items.push_back(k);
        std::vector<long> partner(j_end - j, -1);
        std::vector<bool> used(coffer_items.size(), false);
        for (std::size_t l = j; l < j_end; ++l)
            for (std::size_t c = 0; c < coffer_items.size(); ++c)
                if (!used[c] && coffer_[coffer_items[c]].long_title == local_[l].long_title &&
                    pairable(coffer_[coffer_items[c]], local_[l])) {
                    used[c] = true;
                    partner[l - j] = static_cast<long>(coffer_items[c]);
                    break;
                }
        for (std::size_t l = j; l < j_end; ++l) {
            if (partner[l - j] >= 0) continue;
            for (std::size_t c = 0; c < coffer_items.size(); ++c)
                if (!used[c] && pairable(coffer_[coffer_items[c]], local_[l])) {
                    used[c] = true;
                    partner[l - j] = static_cast<long>(coffer_items[c]);
                    break;
                }
        }
        for (std::size_t c = 0; c < coffer_items.size(); ++c)
            if (!used[c]) remove(coffer_[coffer_items[c]]);
        for (std::size_t l = j; l < j_end; ++l) {
            if (partner[l - j] >= 0)
                pair(coffer_[static_cast<std::size_t>(partner[l - j])], local_[l]);
            else
                add(local_[l], nullptr);
        }
    }

    std::vector<PlanItem>& coffer_;
    std::vector<PlanItem>& local_;
    const PlanInput& input_;
    std::vector<PlanItem> plan_;
    std::unordered_set<std::string> deleted_folders_;
    // By the exact long title of the local folder: the coffer folder it matched.
    std::unordered_map<std::string, const PlanItem*> matched_folders_;
    // By the exact long title of the local folder: its index in the plan.
    std::unordered_map<std::string, int> new_folders_;
};

}  // namespace

int compare_long_titles(std::string_view a, std::string_view b) {
    const int folded = compare_folded(a, b);
    if (folded) return folded;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

std::string fold_long_title(std::string_view title) {
    std::string out(title);
    for (char& c : out) c = static_cast<char>(fold_byte(static_cast<unsigned char>(c)));
    return out;
}

void sort_by_long_title(std::vector<PlanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const PlanItem& a, const PlanItem& b) {
        return compare_long_titles(a.long_title, b.long_title) < 0;
    });
}

BackupPlan make_backup_plan(PlanInput input) {
    // Nothing is planned inside a line whose walk failed or was not made.
    auto frozen = [&](const PlanItem& item) {
        return input.frozen_line_folders.count(std::string(line_of(item.long_title))) > 0;
    };
    std::erase_if(input.coffer, frozen);
    std::erase_if(input.local, frozen);
    sort_by_long_title(input.coffer);
    sort_by_long_title(input.local);
    drop_empty_folders(input.local, input.kept_long_titles);
    BackupPlan plan;
    plan.items = Merge(input.coffer, input.local, input).run();
    return plan;
}

void resolve_new_parents(std::vector<PlanItem>& plan) {
    for (PlanItem& item : plan) {
        if (item.command != "new" || item.is_folder() || !item.path.empty() || item.parent_index < 0)
            continue;
        const PlanItem& parent = plan[static_cast<std::size_t>(item.parent_index)];
        if (parent.pack_id.empty() || parent.path.empty()) continue;
        item.path = StoreModule::full_path_of(parent.path, parent.pack_id);
        item.parent_id = parent.pack_id;
    }
}
