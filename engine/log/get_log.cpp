// "get_log": today's records of the day log, filtered by coffer and user. Day files live
// only for their day, so earlier days contribute nothing; a leftover file of such a day is
// removed on the way.
#include "codec/document_file.h"
#include "core/day_file_name.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/log_file_state.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/time_format.h"
#include "core/xml_nodes.h"
#include "engine/handler_support.h"
#include "engine/log/log_module.h"

namespace LogModule {
namespace {

constexpr std::size_t ID_MAX = 16;

std::string field(xml& request, const char* name, std::size_t max = 0) {
    std::string text = xml_nodes::child_text(xml_nodes::at(request, "Envelope/Body/get_log"), name);
    if (max && text.size() > max) text.resize(max);
    return text;
}

struct Range {
    Timestamp from = 0;
    Timestamp to = 0;
};

// Both ends at the start of their day; never after today, "from" never after "to".
Range range_of(xml& request, Timestamp today) {
    const std::string to_text = field(request, "to_date");
    const std::string from_text = field(request, "from_date");
    Range r;
    r.to = to_text.empty() ? time_now() : time_parse(to_text);
    r.from = from_text.empty() ? r.to : time_parse(from_text);
    time_date_only(r.to);
    time_date_only(r.from);
    if (time_compare(r.to, today) > 0) r.to = today;
    if (time_compare(r.from, r.to) > 0) r.from = r.to;
    return r;
}

// Only the day file's own day and today can have a file: every other one was removed at
// start or at the change of day. So the walk starts no earlier than the day file's day,
// however far back the request reaches.
Timestamp first_day_with_a_file(Timestamp from, Timestamp today) {
    Timestamp current = 0;
    Timestamp next_backup = 0;
    log_state_get_dates(current, next_backup);
    Timestamp oldest = time_is_set(current) ? current : today;
    time_date_only(oldest);
    if (time_compare(oldest, today) > 0) oldest = today;
    return time_compare(from, oldest) < 0 ? oldest : from;
}

void copy_matching_records(xml& result, const std::string& coffer_id, const std::string& user_id) {
    if (log_state_path().empty()) return;
    xml day;
    // The answer goes on without the records; no failure here is the command's.
    const LastErrorGuard keep;
    if (xml_load_from_encrypted_file(day, nullptr, log_state_path().c_str(), "logfile", nullptr)) return;
    unsigned short cursor = xml::NO_CURSOR;
    if (day.open_cursor(&cursor, 0, "logfile")) return;
    char text[64];
    for (int more = day.first(cursor, "logfile/log"); more == 0; more = day.next(cursor, "logfile/log")) {
        if (!coffer_id.empty() &&
            (day.get_text(cursor, "logfile/log/c", text, sizeof text) || coffer_id != text))
            continue;
        if (!user_id.empty() && (day.get_text(cursor, "logfile/log/u", text, sizeof text) || user_id != text))
            continue;
        // Session ids open sessions: they never leave the engine.
        (void)day.delete_element(cursor, "logfile/log/s");
        std::string record;
        if (day.to_string(cursor, "logfile/log", record, xml::TEXT_COMPACT) ||
            result.add_fragment(0, "logfile", record.c_str()))
            break;
    }
    (void)day.close_cursor(cursor);
}

void remove_day_file(Timestamp day) {
    const std::string folder = log_folder();
    std::string path;
    if (path_join(path, folder, {day_file_name(day, DAY_LOG_EXTENSION)})) return;
    if (path_exists(path)) (void)file_delete(path);
}

}  // namespace

int get_log(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = field(request, "coffer_id", ID_MAX);
    const std::string user_id = field(request, "user_id", ID_MAX);
    const Timestamp today = time_today();
    const Range range = range_of(request, today);

    xml result;
    if (result.create(nullptr, "logfile")) return 0;
    (void)xml_nodes::set_child_text(result, result.root(), "coffer_id", coffer_id);
    (void)xml_nodes::set_child_text(result, result.root(), "user_id", user_id);
    (void)xml_nodes::set_child_text(result, result.root(), "from_date", time_format(range.from));
    (void)xml_nodes::set_child_text(result, result.root(), "to_date", time_format(range.to));

    for (Timestamp day = first_day_with_a_file(range.from, today); time_compare(day, range.to) <= 0;
         time_add_days(day, 1)) {
        if (time_compare(day, today) < 0)
            remove_day_file(day);
        else
            copy_matching_records(result, coffer_id, user_id);
    }

    std::string file;
    if (make_temp_file_name(file) ||
        xml_save_to_encrypted_file(result, 0, file.c_str(), DOC_ENCRYPTED, nullptr)) {
        (void)file_delete(file);
        (void)handler_support::refuse(response, return_cursor, last_error_or(ERR_WRITE));
        return 0;
    }
    (void)handler_support::add_attachment(response, "log", file);
    return 0;
}

}  // namespace LogModule
