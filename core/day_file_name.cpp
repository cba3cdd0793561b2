#include "core/day_file_name.h"

#include <cstdio>

std::string day_code(unsigned year, unsigned month, unsigned day) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned d = (year % 100) * 372 + month * 31 + day - 32;
    return std::string{digits[d % 36], digits[d / 36 % 36], digits[d / 1296 % 36]};
}

std::string day_file_name(Timestamp t, const char* extension) {
    DateTime dt = time_split(t);
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04u%02u%02u-00%s", day_code(dt.year, dt.month, dt.day).c_str(),
                  static_cast<unsigned>(dt.year), static_cast<unsigned>(dt.month),
                  static_cast<unsigned>(dt.day), extension ? extension : "");
    return name;
}
