// Typed positional formatting for texts that come from the text table. A table text is
// never handed to printf as a format: its placeholders are filled here from arguments
// whose types are known, so a text that does not match its arguments shows a "?" and
// leaves a trace line instead of reading the stack.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class FormatArg {
public:
    enum class Kind { Text, Signed, Unsigned, Real };

    FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
    FormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
    // A null text counts as the empty text.
    FormatArg(const char* text)
        : kind_(Kind::Text), text_(text ? std::string_view(text) : std::string_view()) {}

    template <std::signed_integral T>
    FormatArg(T value) : kind_(Kind::Signed), signed_(value) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FormatArg(T value) : kind_(Kind::Unsigned), unsigned_(value) {}
    template <std::floating_point T>
    FormatArg(T value) : kind_(Kind::Real), real_(value) {}

    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    std::int64_t signed_value() const { return signed_; }
    std::uint64_t unsigned_value() const { return unsigned_; }
    double real_value() const { return real_; }

private:
    Kind kind_;
    std::string_view text_;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double real_ = 0;
};

// Fills the placeholders of `format` in order from `args`:
//   %s  a text
//   %d  an integer
//   %u  a non-negative integer
//   %f, %.Nf  a real number, N (0-9) digits after the point
//   %%  a percent sign
// A placeholder without a fitting argument, or one of any other form, becomes "?" and is
// reported in the trace. Arguments beyond the placeholders are ignored.
std::string format_text(std::string_view format, std::span<const FormatArg> args);
std::string format_text(std::string_view format, std::initializer_list<FormatArg> args);
