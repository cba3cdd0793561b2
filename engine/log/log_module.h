// The log module: the engine's day log, one record per handled request (and a few free-text
// records), appended to a day file in the log folder with a backup copy every half hour;
// and the command "get_log", which answers today's records filtered by coffer and user.
// Its start and end also start and end the trace. The clock is core's (set_time_now_source).
#pragma once

#include "core/trace.h"
#include "core/xml_document.h"

#include <string>

namespace LogModule {

// Starts the trace and clears the log folder of earlier day files (repairing each first).
// 1 only when the log folder cannot be listed.
[[nodiscard]] int init();
// Deletes the current day file and ends the trace. A failed engine start keeps the trace
// file, the one record of why it failed.
void end(bool keep_trace_file = false);
bool initialised();

// The module's step in the request chain, with the row of the command control found: runs
// "get_log"; never ends the chain.
[[nodiscard]] int message(xml& request, xml& response, int row);
// "get_log": the records of a date range (only today's can exist), filtered by coffer and
// user, as an encrypted "log" attachment. Always 0.
int get_log(xml& request, xml& response, unsigned short return_cursor);

// Writes the record of one answered request, except for the commands that are never
// logged. The tag is not used. Always 0: a day file that cannot be written is traced and
// tried again with the next record, the request has been carried out all the same.
int log_request(const char* tag, const std::string& coffer_id, const std::string& user_id, xml& request,
                xml& response);
// Writes a free-text record (at most 4096 bytes of text).
int log_message(const char* tag, const std::string& coffer_id, const std::string& user_id, const char* format,
                ...) COFFERETTE_PRINTF(4, 5);

// The fields of a record besides the requester's ids, the session and the code; empty
// ones are left out.
struct LogFields {
    std::string text;               // "t"
    std::string request_datetime;   // "ds"
    std::string command;            // "m"
    std::string coffer_login_name;  // "cl"
    std::string user_login_name;    // "ul"
    std::string local_time;         // "dl"
};
// Builds the record, changes the day file when the day has changed, appends the record
// and makes the half-hourly backup copy. 0, or 1 when the record could not be written.
[[nodiscard]] int write_record(const std::string& coffer_id, const std::string& session_id,
                               const std::string& user_id, const LogFields& fields, int code);

// The module's started flag, shared by its source files.
bool& initialised_flag();

// The folder of the day files: the trace's folder, or "." when none is configured.
std::string log_folder();

}  // namespace LogModule
