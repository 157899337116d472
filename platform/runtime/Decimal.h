#pragma once

#include <locale.h>

#include <charconv>
#include <cmath>
#include <string>

namespace platform::runtime {

// A decimal number for a parser to read (style sheets, log fields): always a '.' and no grouping,
// whatever the user's LC_NUMERIC says, which printf and std::to_string follow once the toolkit has
// taken the desktop's locale. `places` digits after the point; with `trim`, trailing zeros and a
// bare point go, as "%g" leaves them. A value that is not finite is written as 0.
inline std::string decimal(double value, int places, bool trim = true) {
    if (!std::isfinite(value)) value = 0;
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
    if (error != std::errc{}) return "0";
    std::string out(text, end);
    if (trim && out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    if (out == "-0") out = "0";
    return out;
}

// The number at the start of `text` as strtod reads it (`end` where it stopped), with a '.' for
// its point whatever LC_NUMERIC says: what a machine wrote (JSON, a variable's value).
inline double readDecimal(const char* text, char** end = nullptr) {
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return ::strtod_l(text, end, classic);
}

}  // namespace platform::runtime
