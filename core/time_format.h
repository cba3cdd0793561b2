// Text forms of timestamps: letter patterns ("yyyy-mm-ddThh:ii:ssZ", "hh:ii:ss.ccc", ...)
// and the user's locale forms for display.
#pragma once

#include "core/time_value.h"

#include <string>

// The document form, written into every stored time.
inline constexpr const char* TIME_FORMAT_DEFAULT = "yyyy-mm-ddThh:ii:ssZ";

// A zero timestamp gives the empty text. Without a format (nullptr or ""), the document form.
// A format holding "date", "shorttime" or "time" gives the user's locale forms; any other
// format is a letter pattern: y, m, d, h, i, s take the digits of year, month, day, hour,
// minute and second, c those of the milliseconds, each filled from its last digit backwards;
// every other character is kept.
std::string time_format(Timestamp t, const char* format = nullptr);

// The user's locale date form in strftime directives ("%m/%d/%y"), as the "date" of
// time_format shows it.
std::string locale_date_form();
