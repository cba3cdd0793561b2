#include "ui/dialogs/create_pack_list.h"

#include "client/local_walk.h"
#include "core/file_info.h"
#include "core/html_companion.h"
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/xml_nodes.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// The document lives in memory only; an element it cannot take means memory ran out.
[[noreturn]] void fatal_out_of_memory() {
    fatal_error("CreatePackList", "out of memory");
}

uint64_t number_of(const xml::node* entry, const char* name) {
    return std::strtoull(xml_nodes::child_text(entry, name).c_str(), nullptr, 10);
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string short_name_of(const std::string& path) {
    const std::string p = without_trailing_slashes(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

CreatePackList::CreatePackList() {
    if (doc_.create(nullptr, "filelist")) fatal_out_of_memory();
}

CreatePackList::Row CreatePackList::row(size_t index) const {
    Row r;
    if (index >= rows_.size()) return r;
    const xml::node* e = rows_[index];
    r.dir = xml_nodes::attribute(e, "dir") == "yes";
    r.short_name = xml_nodes::child_text(e, "shortfilename");
    r.full_name = xml_nodes::child_text(e, "fullfilename");
    r.time = time_parse(xml_nodes::child_text(e, "filetime"));
    r.size = number_of(e, r.dir ? "dirsize" : "filesize");
    r.files = r.dir ? number_of(e, "no_of_dirfiles") : 1;
    return r;
}

int CreatePackList::find_exact(const std::string& name) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (xml_nodes::child_text(rows_[i], "shortfilename") == name) return static_cast<int>(i);
    return -1;
}

bool CreatePackList::has_short_name(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    return std::any_of(rows_.begin(), rows_.end(), [&](const xml::node* e) {
        return QString::fromStdString(xml_nodes::child_text(e, "shortfilename"))
                   .compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

bool CreatePackList::sizes_allow_build() const {
    return !rows_.empty() && total_size_ > 0 && total_size_ < SIZE_LIMIT;
}

CreatePackList::Added CreatePackList::add_file(const std::string& given) {
    const std::string path = without_trailing_slashes(given);
    FileStat st;
    if (path.empty() || file_stat(path, st) || (st.attributes & FILE_ATTR_FOLDER)) return Added::SKIPPED;
    const std::string name = short_name_of(path);
    if (has_short_name(name)) return Added::SKIPPED;
    DataMan::LocalSource source;
    if (!DataMan::collect_local_source(path, source, left_out_)) return Added::REFUSED;
    // Counted whole: a file of 4 GB and more is refused, never taken by its low 32 bits.
    if (st.size >= SIZE_LIMIT) return Added::TOO_BIG;
    xml::node* e = xml_nodes::add(doc_, doc_.root(), "file");
    if (!e || xml_nodes::set_attribute(doc_, e, "dir", "no") ||
        xml_nodes::set_child_text(doc_, e, "shortfilename", name) ||
        xml_nodes::set_child_text(doc_, e, "fullfilename", path) ||
        xml_nodes::set_child_text(doc_, e, "filetime", time_format(st.modified)) ||
        xml_nodes::set_child_text(doc_, e, "filesize", std::to_string(st.size)))
        fatal_out_of_memory();
    rows_.push_back(e);
    file_count_ += 1;
    total_size_ += st.size;

    // Only a real folder travels with the page: a link beside it is not the user's choice.
    const std::string companion = html_companion_folder(path);
    if (!companion.empty() && !has_short_name(short_name_of(companion))) {
        // The page is of no use without its folder: both go in, or neither.
        const Added folder = append_folder(companion, short_name_of(companion), st.modified);
        if (folder != Added::ADDED) {
            drop_row(rows_.size() - 1);
            return folder;
        }
    }
    return Added::ADDED;
}

CreatePackList::Added CreatePackList::add_folder(const std::string& given, std::optional<Timestamp> time) {
    const std::string path = without_trailing_slashes(given);
    FileStat st;
    if (path.empty() || !dir_exists(path) || file_stat(path, st) || st.modified == 0) return Added::SKIPPED;
    const std::string name = short_name_of(path);
    if (has_short_name(name)) return Added::SKIPPED;
    return append_folder(path, name, time.value_or(st.modified));
}

CreatePackList::Added CreatePackList::append_folder(const std::string& path, const std::string& name,
                                                    Timestamp time) {
    DataMan::LocalSource source;
    if (!DataMan::collect_local_source(path, source, left_out_)) return Added::REFUSED;
    if (source.size > SIZE_LIMIT) return Added::TOO_BIG;
    xml::node* e = DataMan::add_local_source(doc_, source);
    if (!e || xml_nodes::set_child_text(doc_, e, "shortfilename", name) ||
        xml_nodes::set_child_text(doc_, e, "filetime", time_format(time)))
        fatal_out_of_memory();
    rows_.push_back(e);
    file_count_ += source.files.size();
    total_size_ += source.size;
    return Added::ADDED;
}

std::vector<DataMan::LeftOut> CreatePackList::take_left_out() {
    return std::exchange(left_out_, {});
}

void CreatePackList::drop_row(size_t index) {
    xml::node* e = rows_[index];
    const bool dir = xml_nodes::attribute(e, "dir") == "yes";
    file_count_ -= std::min(file_count_, dir ? number_of(e, "no_of_dirfiles") : uint64_t{1});
    total_size_ -= std::min(total_size_, number_of(e, dir ? "dirsize" : "filesize"));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    xml_nodes::remove(doc_, doc_.root(), e);
}

bool CreatePackList::remove(size_t index) {
    if (index >= rows_.size()) return false;
    const bool dir = xml_nodes::attribute(rows_[index], "dir") == "yes";
    std::string companion = xml_nodes::child_text(rows_[index], "fullfilename");
    drop_row(index);
    if (!dir && find_html_companion_dir(companion) == 0) {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (xml_nodes::attribute(rows_[i], "dir") == "yes" &&
                xml_nodes::child_text(rows_[i], "fullfilename") == companion) {
                drop_row(i);
                break;
            }
        }
    }
    return true;
}

xml& CreatePackList::document_for_build(const std::string& title, int compress, const std::string& owner) {
    if (xml_nodes::set_child_text(doc_, doc_.root(), "title", title) ||
        xml_nodes::set_child_text(doc_, doc_.root(), "compress", std::to_string(compress)) ||
        xml_nodes::set_child_text(doc_, doc_.root(), "owner", owner))
        fatal_out_of_memory();
    return doc_;
}
