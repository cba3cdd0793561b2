/*
 * Gathers the files and folders chosen for a pack as rows, each pairing its displayed Row with the
 * PackEntry made from collect_local_source, and keeps running totals of files and bytes. Short
 * names must be unique, ignoring case. A file with an HTML companion folder goes in together with
 * that folder, and removing the file removes the folder row again. Items the walk leaves out
 * accumulate until take_left_out hands them over, and order turns the rows into a PackOrder.
 */
#include "ui/dialogs/create_pack_list.h"

#include "client/local_walk.h"
#include "core/file_info.h"
#include "core/html_companion.h"
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/trace.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// One "/" is kept so that the root does not become empty: "a//" gives "a", "/" stays "/".
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// The part after the last slash: "/x/y/" gives "y"; a path without a slash comes back whole.
std::string short_name_of(const std::string& path) {
    const std::string p = without_trailing_slashes(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

CreatePackList::Row CreatePackList::row(size_t index) const {
    // An index out of range gives a default Row.
    return index < rows_.size() ? rows_[index].row : Row{};
}

int CreatePackList::find_exact(const std::string& name) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].row.short_name == name) return static_cast<int>(i);
    return -1;
}

bool CreatePackList::has_short_name(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    return std::any_of(rows_.begin(), rows_.end(), [&](const Entry& e) {
        // Compared ignoring case, so "Report.txt" and "report.TXT" count as the same name.
        return QString::fromStdString(e.row.short_name).compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

bool CreatePackList::sizes_allow_build() const {
    // The total must lie strictly between zero and SIZE_LIMIT, so rows of empty files alone allow
    // no build.
    return !rows_.empty() && total_size_ > 0 && total_size_ < SIZE_LIMIT;
}

CreatePackList::Added CreatePackList::add_file(const std::string& given) {
    const std::string path = without_trailing_slashes(given);
    FileStat st;
    // A nonzero result of file_stat is a failure; folders are refused here and go through
    // add_folder.
    if (path.empty() || file_stat(path, st) || (st.attributes & FILE_ATTR_FOLDER)) return Added::SKIPPED;
    const std::string name = short_name_of(path);
    if (has_short_name(name)) return Added::SKIPPED;
    DataMan::LocalSource source;
    // A refused walk is reported before the size, and its left-out items are still kept.
    if (!DataMan::collect_local_source(path, source, left_out_)) return Added::REFUSED;
    // Counted whole: a file of 4 GB and more is refused, never taken by its low 32 bits.
    if (st.size >= SIZE_LIMIT) return Added::TOO_BIG;
    source.size = st.size;
    // A file row counts as one file.
    rows_.push_back({Row{false, name, path, st.modified, st.size, 1}, DataMan::PackEntry::of(source)});
    file_count_ += 1;
    total_size_ += st.size;

    // Only a real folder travels with the page: a link beside it is not the user's choice.
    const std::string companion = html_companion_folder(path);
    // The companion is left out when a row with its short name already exists.
    if (!companion.empty() && !has_short_name(short_name_of(companion))) {
        // The page is of no use without its folder: both go in, or neither.
        const Added folder = append_folder(companion, short_name_of(companion), st.modified);
        if (folder != Added::ADDED) {
            // Removes the file row just appended, taking its file and bytes off the totals.
            drop_row(rows_.size() - 1);
            return folder;
        }
    }
    return Added::ADDED;
}

CreatePackList::Added CreatePackList::add_folder(const std::string& given, std::optional<Timestamp> time) {
    const std::string path = without_trailing_slashes(given);
    FileStat st;
    // A modification time of zero counts as an unusable folder.
    if (path.empty() || !dir_exists(path) || file_stat(path, st) || st.modified == 0) return Added::SKIPPED;
    const std::string name = short_name_of(path);
    if (has_short_name(name)) return Added::SKIPPED;
    // A time given by the caller wins over the folder's own.
    return append_folder(path, name, time.value_or(st.modified));
}

CreatePackList::Added CreatePackList::append_folder(const std::string& path, const std::string& name,
                                                    Timestamp time) {
    DataMan::LocalSource source;
    if (!DataMan::collect_local_source(path, source, left_out_)) return Added::REFUSED;
    // The size is known only after the whole walk; TOO_BIG when it exceeds SIZE_LIMIT.
    if (source.size > SIZE_LIMIT) return Added::TOO_BIG;
    // The row's full name is the path the walk reports, not the given one.
    rows_.push_back({Row{true, name, source.path, time, source.size, source.files.size()},
                     DataMan::PackEntry::of(source)});
    file_count_ += source.files.size();
    total_size_ += source.size;
    return Added::ADDED;
}

std::vector<DataMan::LeftOut> CreatePackList::take_left_out() {
    // Leaves the list empty for the next additions.
    return std::exchange(left_out_, {});
}

void CreatePackList::drop_row(size_t index) {
    const Row& r = rows_[index].row;
    // Both subtractions are clamped, so the totals never wrap below zero.
    file_count_ -= std::min(file_count_, r.files);
    total_size_ -= std::min(total_size_, r.size);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool CreatePackList::remove(size_t index) {
    if (index >= rows_.size()) return false;
    const bool dir = rows_[index].row.dir;
    std::string companion = rows_[index].row.full_name;
    drop_row(index);
    // For a file row, its path goes to find_html_companion_dir; when that returns 0, the first
    // folder row whose full name then equals it is dropped too.
    if (!dir && find_html_companion_dir(companion) == 0) {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].row.dir && rows_[i].row.full_name == companion) {
                drop_row(i);
                break;
            }
        }
    }
    // True whenever the index named a row.
    return true;
}

DataMan::PackOrder CreatePackList::order(const std::string& title, int compress) const {
    DataMan::PackOrder order{title, {}, compress, {}};
    // Entries follow the order of the rows.
    for (const Entry& e : rows_) order.entries.push_back(e.packed);
    return order;
}
