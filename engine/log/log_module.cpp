/*
 * Keeps the engine's day log. log_request and log_message gather a record's fields and pass them
 * to write_record. write_record builds the compact record, moves to a new day file when the date
 * has changed, appends through one DayLogFile kept open across records, then makes the half-hourly
 * backup copy. The dates and the day file's name and path are shared through the log_state
 * accessors, and initialised_flag gates all writing. message runs get_log for its command's row.
 */
#include "engine/log/log_module.h"

#include "core/day_file_name.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/log_file_state.h"
#include "core/path_ops.h"
#include "core/time_format.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/command_names.h"
#include "engine/log/day_log_file.h"
#include "engine/log/log_record.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace LogModule {

namespace {

constexpr const char* TAG = "LogModule";
constexpr std::int64_t BACKUP_EVERY_SECONDS = 1800;
constexpr std::size_t COMMAND_MAX = 64;
constexpr std::size_t LOGIN_NAME_MAX = 16;
constexpr std::size_t SESSION_ID_MAX = 28;
constexpr std::size_t MESSAGE_MAX = 4096;

// Requests of the operator's polling and of backup transfers, which would swamp the log.
constexpr std::array<std::string_view, 7> UNLOGGED_COMMANDS = {
    "ping",        "get_todays_statistics", "get_server_status", "get_process_list", "get_active_users",
    "backup_init", "backup_file",
};

// Compares calendar fields, so 23:59 and 00:01 of the next day differ though two minutes apart.
bool same_day(Timestamp a, Timestamp b) {
    const DateTime x = time_split(a);
    const DateTime y = time_split(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

void add_field(xml& doc, const char* name, const std::string& value) {
    if (!value.empty()) (void)xml_nodes::set_child_text(doc, doc.root(), name, value);
}

// The record's compact text with "0000" in place of its check value; empty when it does
// not fit a record.
std::string build_record(Timestamp now, const std::string& coffer_id, const std::string& session_id,
                         const std::string& user_id, const LogFields& f, int code) {
    xml record;
    // "0000" is the placeholder log_record_stamp overwrites once the record's offset in the file
    // is known.
    if (record.create(nullptr, "log") || record.set_attr(0, "log/h", "0000")) return {};
    add_field(record, "d", time_format(now));
    add_field(record, "s", session_id);
    add_field(record, "c", coffer_id);
    add_field(record, "u", user_id);
    if (code != 0) add_field(record, "e", std::to_string(code));
    add_field(record, "t", f.text);
    add_field(record, "ds", f.request_datetime);
    add_field(record, "m", f.command);
    add_field(record, "cl", f.coffer_login_name);
    add_field(record, "ul", f.user_login_name);
    add_field(record, "dl", f.local_time);
    std::string text;
    // An oversized or unserialisable record yields an empty string, which write_record traces as
    // too long.
    if (record.to_string(0, nullptr, text, xml::TEXT_COMPACT) || text.size() > LOG_RECORD_MAX) return {};
    return text;
}

// The current day file, open from its first record to the change of day or the module's end.
DayLogFile& open_day_file() {
    // A function-local static: open and locked between records, closed by change_day and end, and
    // by its destructor at exit.
    static DayLogFile file;
    return file;
}

// A new day: the previous day file goes, the new one starts with only the header and footer.
void change_day(Timestamp now) {
    open_day_file().close();
    if (!log_state_name().empty() && !log_state_path().empty()) (void)file_delete(log_state_path());
    Timestamp next_backup = now;
    // A day change at 00:00:10 sets the next backup to 00:30:10.
    time_add_seconds(next_backup, BACKUP_EVERY_SECONDS);
    log_state_set_dates(now, next_backup);
    log_state_name() = day_file_name(now, DAY_LOG_EXTENSION);
    std::string path;
    const std::string folder = log_folder();
    // A failed join leaves an empty path: write_record then traces "no log folder" for every
    // record until the next day change.
    if (path_join(path, folder, {log_state_name()})) path.clear();
    log_state_path() = path;
    if (!path.empty()) (void)create_log_file(path);
}

void make_backup(Timestamp now) {
    Timestamp current = 0;
    Timestamp next_backup = 0;
    log_state_get_dates(current, next_backup);
    // With next_backup at 10:30:00, a record at 10:31:00 copies the file and moves next_backup to
    // 11:01:00, keeping current as it was.
    if (time_compare(now, next_backup) <= 0) return;
    // A failed copy is only traced; next_backup still advances, so the next attempt comes half an
    // hour on.
    if (file_copy(log_state_path(), log_state_path() + ".backup"))
        trace_error(TAG, "Can't copy file %s", log_state_path().c_str());
    time_add_seconds(now, BACKUP_EVERY_SECONDS);
    log_state_set_dates(current, now);
}

std::string text_at(xml& doc, const char* path, std::size_t max) {
    return utf8_cut(xml_nodes::text_of(xml_nodes::at(doc, path)), max);
}

int response_code(xml& response) {
    const std::string text = xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/code"));
    int code = 0;
    // Empty or non-numeric text leaves code at 0 (from_chars writes nothing on failure), so no "e"
    // field is logged.
    std::from_chars(text.data(), text.data() + text.size(), code);
    return code;
}

}  // namespace

bool& initialised_flag() {
    static bool flag = false;
    return flag;
}

std::string log_folder() {
    // Where neither the Log module nor the program names a folder, the day files go to the
    // engine's current folder.
    const std::string folder = trace_log_folder();
    return folder.empty() ? std::string(".") : folder;
}

bool initialised() {
    return initialised_flag();
}

void end(bool keep_trace_file) {
    // Closes the kept file before its deletion; deletion and clearing the flag happen only when
    // the flag is set, while the trace always ends.
    open_day_file().close();
    if (initialised_flag()) {
        if (!log_state_name().empty() && !log_state_path().empty()) (void)file_delete(log_state_path());
        initialised_flag() = false;
    }
    trace_end(keep_trace_file);
}

int write_record(const std::string& coffer_id, const std::string& session_id, const std::string& user_id,
                 const LogFields& fields, int code) {
    // Before start or after end nothing is written and 0 is returned.
    if (!initialised_flag()) return 0;
    const LastErrorGuard keep;
    const Timestamp now = time_now();
    // Built with the same now that decides the day, so its "d" names the day of the file it goes
    // into.
    const std::string record = build_record(now, coffer_id, session_id, user_id, fields, code);

    Timestamp current = 0;
    Timestamp next_backup = 0;
    log_state_get_dates(current, next_backup);
    if (!time_is_set(current) || !same_day(current, now)) change_day(now);

    const std::string path = log_state_path();
    int result = 1;
    if (record.empty()) {
        trace_error(TAG, "record too long (%s)", fields.command.c_str());
    } else if (path.empty()) {
        trace_error(TAG, "no log folder");
    } else {
        result = open_day_file().append(path, record);
        if (result == 0) make_backup(now);
    }
    return result;
}

int log_request(const char*, const std::string& coffer_id, const std::string& user_id, xml& request,
                xml& response) {
    // Cut to 64 bytes before it is compared with the unlogged names and stored as "m".
    const std::string command = text_at(request, "Envelope/Header/request/command", COMMAND_MAX);
    for (std::string_view skipped : UNLOGGED_COMMANDS)
        if (command == skipped) return 0;

    LogFields fields;
    fields.command = command;
    fields.request_datetime = xml_nodes::text_of(xml_nodes::at(request, "Envelope/Header/request/datetime"));
    // The body element is found by comparing names: the command never becomes a path.
    const xml::node* body = xml_nodes::child(xml_nodes::at(request, "Envelope/Body"), command.c_str());
    std::string session_id;
    // A login takes its session id from the answer and keeps the body's local_time; other commands
    // take the session from the header and both login names, cut to 16 bytes, from the body.
    if (command == "login") {
        session_id = text_at(response, "Envelope/Body/return/session_id", SESSION_ID_MAX);
        fields.local_time = xml_nodes::child_text(body, "local_time");
    } else {
        session_id = text_at(request, "Envelope/Header/request/session_id", SESSION_ID_MAX);
        fields.coffer_login_name = utf8_cut(xml_nodes::child_text(body, "coffer_login_name"), LOGIN_NAME_MAX);
        fields.user_login_name = utf8_cut(xml_nodes::child_text(body, "user_login_name"), LOGIN_NAME_MAX);
    }
    (void)write_record(coffer_id, session_id, user_id, fields, response_code(response));
    return 0;
}

int log_message(const char*, const std::string& coffer_id, const std::string& user_id, const char* format,
                ...) {
    // One byte beyond the limit tells the cut whether a character runs across it: the record
    // keeps whole characters only.
    char text[MESSAGE_MAX + 2] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        // vsnprintf stops at 4097 bytes plus the terminator; a null format leaves the text empty.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    LogFields fields;
    fields.text = utf8_cut(text, MESSAGE_MAX);
    (void)write_record(coffer_id, "", user_id, fields, 0);
    return 0;
}

int message(xml& request, xml& response, int row) {
    // Other rows pass untouched; returning 0 lets the chain go on.
    if (row != static_cast<int>(command_names::index_of("get_log"))) return 0;
    unsigned short cursor = xml::NO_CURSOR;
    if (response.open_cursor(&cursor, 0, "Envelope/Body/return")) return 0;
    (void)get_log(request, response, cursor);
    response.close_cursor(cursor);
    return 0;
}

}  // namespace LogModule
