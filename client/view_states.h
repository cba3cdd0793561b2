// The main window's saved view states, typed: the pack list's "ListViewState" (sort column
// and direction, the selected pack) and the folder tree's "TreeViewState" (expanded folders,
// the selected one). Each keeps the document it read, so what it writes back differs from
// the stored text only in the values set: elements this version does not know and the
// stored order stay.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace DataMan {

constexpr const char* SETTING_LIST_VIEW_STATE = "ListViewState";
constexpr const char* SETTING_TREE_VIEW_STATE = "TreeViewState";

class ListViewState {
public:
    static constexpr int COLUMN_COUNT = 4;

    // Reads the setting; an absent or unreadable one leaves an empty state (the defaults).
    void load();
    // The stored sort column (0 when absent or not one of the columns) and direction
    // (ascending when absent).
    int sort_by() const;
    bool sort_down() const;
    std::string selected_pack_id() const;
    // The sort settings the state lacks are written with their defaults.
    void add_missing_sort();
    void set_sort(int by, bool down);
    void set_selected_pack_id(const std::string& id);
    [[nodiscard]] int save();

private:
    std::string child_text(const char* name) const;
    xml doc_;
};

class TreeViewState {
public:
    // Reads the setting; an absent or unreadable one leaves an empty state (the root
    // expanded and selected).
    void load();
    std::vector<std::string> expanded_ids() const;
    std::string selected_id() const;
    // The state becomes these folders and nothing else.
    void set(const std::vector<std::string>& expanded, const std::string& selected);
    [[nodiscard]] int save();

private:
    xml doc_;
};

}  // namespace DataMan
