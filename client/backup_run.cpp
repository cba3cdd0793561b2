#include "client/backup_run.h"

#include "client/backup_definition.h"
#include "client/backup_requests.h"
#include "client/client_document.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/coffer_list.h"
#include "client/folder_requests.h"
#include "client/local_sources.h"
#include "client/local_walk.h"
#include "client/pack_order.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "client/selections.h"
#include "codec/codec_workers.h"
#include "codec/memory_budget.h"
#include "codec/pack_messages.h"
#include "codec/ppmd.h"
#include "codec/string_crypt.h"
#include "core/background_close.h"
#include "core/file_handle.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/temp_names.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace DataMan {
namespace {

constexpr std::size_t DIRNAME_TITLE_MAX = 256;
constexpr std::size_t MASKS_MAX = 128;
constexpr std::size_t SUMMARY_LINES_MAX = 40;
constexpr std::size_t KEY_CAPACITY = 33;

const xml::node* catalog_node() {
    return bookmark_open(BM_CATALOG) ? doc().cursor_base(bookmark(BM_CATALOG)) : nullptr;
}

// The title of a new line folder: the folder, then its include and exclude masks.
std::string line_folder_title(const BackupLine& line) {
    auto joined = [](const std::vector<std::string>& masks) {
        std::string text;
        for (const std::string& m : masks) text += (text.empty() ? "" : ";") + m;
        return utf8_cut(text, MASKS_MAX);
    };
    std::string title = utf8_cut(line.dirname, DIRNAME_TITLE_MAX);
    if (!line.includes.empty()) title += " +{" + joined(line.includes) + "}";
    if (!line.excludes.empty()) title += " -{" + joined(line.excludes) + "}";
    return title;
}

// "<pack_info><title>…</title></pack_info>" encrypted under the key, in Base64.
int folder_description(const std::string& title, const char* key, std::string& out) {
    xml info;
    std::string text;
    if (info.create(nullptr, "pack_info") || info.set_text(0, "pack_info/title", title.c_str()) ||
        info.to_string(0, nullptr, text, xml::TEXT_COMPACT))
        return 1;
    return encrypt_string(text, out, key);
}

// Creates a folder directly inside the destination; its id goes to id. The request shows
// its own message on failure.
int make_line_folder(const std::string& title, const std::string& destination_long_id, std::string& id) {
    std::string new_id;
    if (new_directory(title, new_id, destination_long_id)) return 1;
    id = new_id;
    return id.empty() ? fail(ERR_FAILED) : 0;
}

// Everything one run needs: the definition's lines, the destination, the key and the lists.
struct RunState {
    RunState(xml& d, unsigned short c, ProgressBar* b, BackupReport& r)
        : defs(d), cursor(c), bar(b), report(r) {}
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
    xml& defs;
    unsigned short cursor;
    ProgressBar* bar;
    BackupReport& report;
    ProgressCallback progress = nullptr;  // handed to every file's transfer
    std::string destination_id;
    std::string prefix;
    std::vector<BackupLine> lines;
    std::vector<xml::node*> line_nodes;
    Secret key;  // the unmasked coffer key, wiped with the run
    PlanInput input;
    std::vector<PlanItem> plan;
};

// Destination, key and catalog checks; nothing is sent and the bar stays untouched when
// one fails.
int check_start(RunState& run) {
    const xml::node* backup = run.defs.cursor_base(run.cursor);
    if (!backup) return fail(ERR_BAD_PARAMETER);
    run.destination_id = utf8_cut(xml_nodes::child_text(backup, "destination_id"), 19);
    if (backup_destination_prefix(run.destination_id, run.prefix)) return 1;
    // Without the coffer's key nothing can be compared or packed.
    run.key.resize(KEY_CAPACITY);
    if (get_coffer_key(run.key.data(), static_cast<int>(KEY_CAPACITY))) return 1;
    run.key.resize(std::strlen(run.key.c_str()));
    if (read_backup_lines(run.defs, run.cursor, run.lines)) return 1;
    run.line_nodes = xml_nodes::children(backup, "line");
    return 0;
}

// A line keeps its folder when it is a folder lying directly inside the destination.
bool line_folder_valid(const std::string& folder_id, const std::string& prefix) {
    if (folder_id.empty()) return false;
    const xml::node* pack = xml_nodes::find_by_child(catalog_node(), "pack", "pack_id", folder_id);
    return pack && xml_nodes::child_text(pack, "pack_type") == "folder" &&
           xml_nodes::child_text(pack, "path") == prefix;
}

// Step of the run: every line gets its folder. With create false (planning only) a line
// without one gets a stand-in id, under which everything is new.
int settle_line_folders(RunState& run, bool create) {
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        BackupLine& line = run.lines[i];
        if (line_folder_valid(line.folder_id, run.prefix)) continue;
        if (!is_local_line_folder(line.dirname)) continue;  // never walked: no folder needed
        if (!create) {
            line.folder_id = "(new line " + std::to_string(i + 1) + ")";
            continue;
        }
        std::string id;
        if (make_line_folder(line_folder_title(line), run.prefix, id)) return 1;
        line.folder_id = id;
        xml::node* node = run.line_nodes[i];
        unsigned short c = xml::NO_CURSOR;
        if (xml_nodes::set_child_text(run.defs, node, "folder_id", id)) return 1;
        // The element is marked for the caller, which saves the definitions.
        if (run.defs.clone_cursor(&c, run.cursor) == 0) {
            const std::string path = "backup/line[" + std::to_string(i) + "]/folder_id";
            (void)run.defs.mark_different(c, path.c_str());
            run.defs.close_cursor(c);
        }
    }
    return 0;
}

void build_local_list(RunState& run) {
    walk_backup_lines(run.lines, run.prefix, run.input, run.report.skipped_lines, run.report.skipped_entries);
}

int plan_run(RunState& run, bool create) {
    if (check_start(run) || build_coffer_list(catalog_node(), run.prefix, run.input.coffer)) return 1;
    progress_set_range(run.bar, 0, 100);
    progress_set_step(run.bar, 1);
    progress_set_pos(run.bar, 0);
    if (settle_line_folders(run, create)) return 1;
    progress_set_pos(run.bar, 1);
    progress_set_pos(run.bar, 2);
    progress_set_pos(run.bar, 3);
    build_local_list(run);
    progress_set_pos(run.bar, 8);
    std::map<std::string, std::string> line_paths = run.input.line_folder_paths;
    run.plan = make_backup_plan(std::move(run.input)).items;
    for (int pos : {10, 11, 12}) progress_set_pos(run.bar, pos);
    for (PlanItem& item : run.plan) {
        if (item.command == "new" && item.is_folder() &&
            folder_description(item.title, run.key.c_str(), item.pack_info))
            return 1;
        // A changed file's old copy goes as a deferred delete paired with its new copy:
        // that is a change, not a deletion.
        if (item.command == "delete" && !item.deferred) ++run.report.deletions_planned;
    }
    progress_set_pos(run.bar, 19);
    return 0;
}

void put_field(xml& list, xml::node* item, const char* name, const std::string& value, int& failed) {
    if (!value.empty() && xml_nodes::set_child_text(list, item, name, value)) failed = 1;
}

// The list document of "backup_init" from the chosen plan items.
int plan_document(const std::vector<PlanItem>& plan, const std::vector<std::size_t>& chosen, xml& list) {
    if (list.create(nullptr, "list")) return 1;
    int failed = 0;
    xml::node* item = nullptr;
    for (std::size_t k : chosen) {
        const PlanItem& p = plan[k];
        // After the last one: a list of thousands is never walked again for each item.
        item = xml_nodes::add_after(list, list.root(), item, "item");
        if (!item) return 1;
        put_field(list, item, "path", p.path, failed);
        put_field(list, item, "pack_id", p.pack_id, failed);
        put_field(list, item, "pack_type", p.pack_type, failed);
        put_field(list, item, "title", p.title, failed);
        put_field(list, item, "file_datetime", p.file_datetime, failed);
        if (p.has_file_size) put_field(list, item, "file_size", std::to_string(p.file_size), failed);
        put_field(list, item, "file_path", p.file_path, failed);
        put_field(list, item, "fullfilename", p.fullfilename, failed);
        put_field(list, item, "long_title", p.long_title, failed);
        put_field(list, item, "command", p.command, failed);
        put_field(list, item, "pack_info", p.pack_info, failed);
        put_field(list, item, "parent_id", p.parent_id, failed);
    }
    return failed;
}

// Sends the chosen items in one "backup_init" and takes the new folders' ids and paths
// from the answer (which keeps the list's order). 0, or 1 after the request's message.
int send_plan(RunState& run, const std::vector<std::size_t>& chosen) {
    xml list;
    if (plan_document(run.plan, chosen, list)) return 1;
    if (backup_init(list)) return 1;
    const std::vector<xml::node*> answered = xml_nodes::children(list.root(), "item");
    if (answered.size() != chosen.size()) return fail(ERR_BAD_DATA);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        PlanItem& item = run.plan[chosen[k]];
        if (item.command != "new" || !item.is_folder()) continue;
        item.pack_id = xml_nodes::child_text(answered[k], "pack_id");
        item.path = xml_nodes::child_text(answered[k], "path");
    }
    return 0;
}

// The flag of the run whose pack this thread builds: once set, the build's events are
// refused, so a cancelled run does not wait for packs it will never send.
thread_local const std::atomic<bool>* t_run_stopping = nullptr;

bool build_events(uint32_t, const char16_t*, int64_t) {
    return !t_run_stopping || !t_run_stopping->load(std::memory_order_relaxed);
}

// The pack of one file (and the companion folder of a saved web page): a small one in
// memory (bytes), a larger one into a new temporary file that make_file names and makes.
// Touches nothing of the run's thread: the packs of a run are built on worker threads. The
// build gives up as soon as `stopping` is set.
int build_pack(const PlanItem& item, const std::string& owner, const std::string& key, int compression,
               std::string& bytes, const std::function<int(std::string&, FileHandle&)>& make_file,
               bool& with_companion, std::vector<DataMan::LeftOut>& left_out,
               const std::atomic<bool>& stopping) {
    // The companion folder is walked under the rule of every other tree: its links are not
    // followed but left out and named, as the walk of the line does.
    const std::string companion = html_companion_folder(item.fullfilename);
    DataMan::LocalSource folder;
    with_companion = !companion.empty() && DataMan::collect_local_source(companion, folder, left_out);
    PackOrder order{item.title, owner, compression, {PackEntry::at(item.fullfilename)}};
    if (with_companion) order.entries.push_back(PackEntry::of(folder));
    t_run_stopping = &stopping;
    int built = build_pack_bytes(order, key, bytes, &build_events);
    if (built && get_last_error() == ERR_BUFFER_LENGTH) {
        std::string file;
        FileHandle fd = INVALID_FILE_HANDLE;
        built = make_file(file, fd) || build_pack_file(order, key, file, &build_events, fd);
    }
    t_run_stopping = nullptr;
    if (built) return fail(last_error_or(ERR_FAILED));
    return 0;
}

// The packs of a run's files, built ahead of their sends by worker threads: each file's
// pack stands alone, so several are compressed at once while the run's thread sends the
// finished ones, in plan order. A build's messages are kept and shown by the run's thread
// when its pack's turn comes, so the run shows what one thread building in order would.
// The workers make the packs' temporary files themselves, off the run's thread; they are
// woken in batches, not once per pack sent.
class PackPipeline {
public:
    struct Job {
        const PlanItem* item = nullptr;
        std::string file;   // named and made by the worker that builds it (a larger pack)
        std::string bytes;  // a small pack, built in memory
        bool with_companion = false;
        std::vector<DataMan::LeftOut> left_out;  // of the companion folder
        int result = 0;
        int code = 0;
        std::vector<PackMessage> messages;
        bool built = false;
    };

    PackPipeline(RunState& run, std::vector<const PlanItem*> items, int compression, unsigned workers)
        : key_(run.key.str()), owner_(text_at(BM_COFFER, "coffer/coffer_id")), compression_(compression) {
        jobs_.resize(items.size());
        for (std::size_t j = 0; j < items.size(); ++j) jobs_[j].item = items[j];
        if (workers == 0) workers = 1;
        // Enough ahead to keep every worker busy while a send waits; small packs many more,
        // so a woken worker finds several, within a bound on the temporary files of packs not
        // sent yet.
        min_ahead_ = 2 * static_cast<std::size_t>(workers);
        max_ahead_ = 32 * static_cast<std::size_t>(workers);
        refill_at_ = 8 * static_cast<std::size_t>(workers);
        open_window();
        for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
    }
    // Builds still running are stopped (a run that ends early never sends them) and queued
    // ones never start; every file of a pack not taken is removed.
    ~PackPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopping_.store(true, std::memory_order_relaxed);
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        // Packs built or begun but never sent.
        for (std::size_t j = taken_; j < opened_; ++j)
            if (!jobs_[j].file.empty()) (void)file_delete(jobs_[j].file);
    }
    PackPipeline(const PackPipeline&) = delete;
    PackPipeline& operator=(const PackPipeline&) = delete;

    std::size_t size() const { return jobs_.size(); }
    // The next job in order, once built; its messages are shown here first. Its file is the
    // caller's from now on.
    Job& take() {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t j = taken_;
        built_.wait(lock, [&] { return jobs_[j].built; });
        ++taken_;
        bytes_ahead_ -= item_bytes(j);
        const bool refill = opened_ - taken_ <= refill_at_;
        lock.unlock();
        Job& job = jobs_[j];
        pack_show_messages(job.messages);
        if (refill) open_window();
        return job;
    }

private:
    uint64_t item_bytes(std::size_t j) const { return jobs_[j].item->file_size; }

    // Lets the workers take the jobs that come into the window.
    void open_window() {
        std::size_t added = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (opened_ < jobs_.size()) {
                const std::size_t ahead = opened_ - taken_;
                if (ahead >= min_ahead_ && (ahead >= max_ahead_ || bytes_ahead_ >= kAheadBytes)) break;
                bytes_ahead_ += item_bytes(opened_);
                ++opened_;
                ++added;
            }
        }
        // Only as many workers as there are new jobs are woken.
        if (added == 1)
            work_.notify_one();
        else if (added > 1)
            work_.notify_all();
    }

    void work() {
        // This thread's builds take their PPMd memory from the budget every build's workers share.
        ppmd_process_coder().share_budget(&codec_build_memory_budget());
        for (;;) {
            std::size_t j = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return stop_ || next_ < opened_; });
                if (stop_) return;
                j = next_++;
            }
            Job& job = jobs_[j];
            // A larger pack's new empty file goes to the build open: it is written where it is.
            const auto make_file = [&](std::string& file, FileHandle& fd) {
                if (temp_file_create(file, fd)) return fail(last_error_or(ERR_CREATE));
                // The destructor removes the files of jobs not taken.
                std::lock_guard<std::mutex> lock(mutex_);
                job.file = file;
                return 0;
            };
            pack_keep_messages(&job.messages);
            job.result = build_pack(*job.item, owner_, key_, compression_, job.bytes, make_file,
                                    job.with_companion, job.left_out, stopping_);
            job.code = job.result ? get_last_error() : 0;
            pack_keep_messages(nullptr);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job.built = true;
            }
            built_.notify_one();  // only the run's thread waits for a build
        }
    }

    // Input bytes the jobs ahead may hold beyond the first min_ahead_ of them.
    static constexpr uint64_t kAheadBytes = 32u << 20;

    const std::string& key_;  // the run's key, only read
    const std::string owner_;
    const int compression_;
    std::vector<Job> jobs_;
    std::size_t min_ahead_ = 1;
    std::size_t max_ahead_ = 1;
    std::size_t refill_at_ = 1;  // the run's thread opens more once this few are ahead
    uint64_t bytes_ahead_ = 0;   // input bytes of the jobs opened and not taken
    std::size_t opened_ = 0;     // jobs the workers may take
    std::size_t next_ = 0;       // the next job a worker takes
    std::size_t taken_ = 0;      // jobs the run's thread took
    bool stop_ = false;
    std::atomic<bool> stopping_{false};  // stop_, read by the builds without the lock
    std::mutex mutex_;
    std::condition_variable work_;   // the workers wait for open jobs
    std::condition_variable built_;  // the run's thread waits for its next pack
    std::vector<std::thread> threads_;
};

// What a page's companion folder left out joins the walk's entries; the walk of a line with
// its sub folders has named them already.
void add_left_out(std::vector<std::string>& skipped, const std::vector<DataMan::LeftOut>& left_out) {
    for (const DataMan::LeftOut& entry : left_out) {
        const std::string named = entry.path + ": ";
        if (std::none_of(skipped.begin(), skipped.end(),
                         [&](const std::string& s) { return s.compare(0, named.size(), named) == 0; }))
            skipped.push_back(DataMan::left_out_line(entry));
    }
}

// One built pack into the folder path: a small one's bytes as they are, a larger one's file.
int send_pack(PackPipeline::Job& pack, const std::string& path, ProgressCallback progress) {
    const char* subtype = pack.with_companion ? nullptr : "file";
    if (pack.file.empty()) return backup_pack_bytes(subtype, std::move(pack.bytes), path, progress);
    return backup_file(subtype, pack.file, path, progress);
}

void show_summary(const BackupReport& report) {
    std::vector<std::string> lines;
    for (const std::string& l : report.skipped_lines) lines.push_back(l);
    for (const std::string& f : report.failed_items) lines.push_back(f);
    for (const std::string& s : report.skipped_entries) lines.push_back(s);
    if (lines.empty()) return;
    std::string text(tr(ERR_FAILED));
    for (std::size_t i = 0; i < lines.size() && i < SUMMARY_LINES_MAX; ++i) text += "\n" + lines[i];
    if (lines.size() > SUMMARY_LINES_MAX) text += "\n…";
    (void)host_message_box(ERR_FAILED, text, MB_OK | MB_ICONWARNING);
}

int send_files(RunState& run, bool& cancelled) {
    const xml::node* backup = run.defs.cursor_base(run.cursor);
    const std::string compression_text = xml_nodes::child_text(backup, "compression_type");
    const int compression = compression_text.empty() ? 0 : xml::read_int(compression_text.c_str());
    uint64_t total = 0, done = 0;
    for (const PlanItem& item : run.plan)
        if (item.command == "new" && !item.is_folder()) total += item.file_size;
    std::vector<std::size_t> paired_deletions;
    // The files that go, in plan order; a file without its folder would land in the
    // coffer's root, so it is not built.
    std::vector<std::size_t> sent;
    std::vector<const PlanItem*> built;
    for (std::size_t k = 0; k < run.plan.size(); ++k) {
        const PlanItem& item = run.plan[k];
        if (item.command != "new" || item.is_folder()) continue;
        sent.push_back(k);
        if (!item.path.empty()) built.push_back(&item);
    }
    PackPipeline packs(run, std::move(built), compression, codec_worker_count());
    bool first = true;
    for (std::size_t k : sent) {
        const PlanItem& item = run.plan[k];
        if (!first && host_cancel_requested()) {
            cancelled = true;
            break;
        }
        first = false;
        if (item.path.empty()) {
            run.report.failed_items.push_back(item.fullfilename + ": " +
                                              std::string(tr(ENGINE_NO_DIRECTORY)));
        } else {
            PackPipeline::Job& pack = packs.take();
            add_left_out(run.report.skipped_entries, pack.left_out);
            bool sent_whole = false;
            if (pack.result) {
                run.report.failed_items.push_back(item.fullfilename + ": " +
                                                  std::string(tr(pack.code ? pack.code : ERR_FAILED)));
            } else if (send_pack(pack, item.path, run.progress)) {
                run.report.failed_items.push_back(item.fullfilename + ": " +
                                                  std::string(tr(get_last_error())));
            } else {
                sent_whole = true;
                ++run.report.files_sent;
                if (k > 0 && run.plan[k - 1].deferred) {
                    paired_deletions.push_back(k - 1);
                    ++run.report.files_changed;
                }
            }
            // The engine removes a request's attachments once it has answered it; a pack
            // that did not go is removed here.
            if (!sent_whole && !pack.file.empty()) (void)file_delete_in_background(pack.file);
        }
        done += item.file_size;
        progress_set_pos(run.bar, total ? static_cast<int>(20 + done * 80 / total) : 100);
    }
    // A changed file's old pack goes only once its replacement has arrived.
    if (!paired_deletions.empty() && send_plan(run, paired_deletions))
        run.report.failed_items.push_back(std::string("backup_init: ") + std::string(tr(get_last_error())));
    return 0;
}

}  // namespace

int run_backup(xml& defs, unsigned short cursor, ProgressBar* bar, BackupReport* report,
               ProgressCallback progress) {
    BackupReport local_report;
    RunState run(defs, cursor, bar, report ? *report : local_report);
    run.progress = progress;
    if (plan_run(run, true)) return 1;

    std::vector<std::size_t> first_list;
    for (std::size_t k = 0; k < run.plan.size(); ++k)
        if (!run.plan[k].deferred) first_list.push_back(k);
    // A refused list leaves new folders without ids; their files then count as failed.
    if (send_plan(run, first_list))
        run.report.failed_items.push_back(std::string("backup_init: ") + std::string(tr(get_last_error())));
    resolve_new_parents(run.plan);
    progress_set_pos(run.bar, 20);

    bool cancelled = false;
    (void)send_files(run, cancelled);
    progress_set_pos(run.bar, 100);
    (void)backup_done();
    progress_set_pos(run.bar, 0);
    run.report.partial = !run.report.skipped_lines.empty() || !run.report.skipped_entries.empty();
    show_summary(run.report);
    if (cancelled) return fail(ERR_CANCELLED);
    if (!run.report.failed_items.empty()) return fail(ERR_FAILED);
    set_last_error(0);
    return 0;
}

int plan_backup(xml& defs, unsigned short cursor, std::vector<PlanItem>& plan, BackupReport* report) {
    BackupReport local_report;
    RunState run(defs, cursor, nullptr, report ? *report : local_report);
    if (plan_run(run, false)) return 1;
    plan = std::move(run.plan);
    return 0;
}

}  // namespace DataMan
