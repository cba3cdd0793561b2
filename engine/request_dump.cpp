#include "engine/request_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

namespace request_dump {
namespace {

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool names_a_secret(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("password") != std::string::npos || lower.find("key") != std::string::npos;
}

std::string dump_item(unsigned char byte) {
    char item[4];
    if (byte < 0x20 || byte >= 0x80)
        std::snprintf(item, sizeof item, " %02x", byte);
    else
        std::snprintf(item, sizeof item, "  %c", byte);
    return item;
}

}  // namespace

namespace {

// Masks the bytes of [from, to) when asked; returns to.
std::size_t mask_range(std::string& out, std::size_t from, std::size_t to, bool mask) {
    to = std::min(to, out.size());
    if (mask)
        for (std::size_t k = from; k < to; ++k) out[k] = '*';
    return to;
}

// Walks the markup of a request that may be broken anywhere. The texts of an element whose
// name holds a secret word are masked whatever shape they take: text, CDATA, comments,
// nested elements and their attributes, and the text after "<name/>" (the compact form);
// an attribute whose name holds one has its value masked. Names stay, so the structure
// can still be read. Whatever cannot be told apart is masked.
class SecretMasker {
public:
    explicit SecretMasker(std::string& out) : out_(out) {}

    void run() {
        std::size_t i = 0;
        while (i < out_.size()) {
            if (out_[i] != '<') {
                if (masking()) out_[i] = '*';
                ++i;
            } else {
                i = markup(i);
            }
        }
    }

private:
    bool masking() const { return secret_depth_ > 0 || after_empty_secret_; }

    bool at(std::size_t i, std::string_view text) const { return out_.compare(i, text.size(), text) == 0; }

    // Comments, CDATA, declarations and instructions: their content is text.
    std::size_t special(std::size_t i, std::size_t open, std::string_view close) {
        const std::size_t end = out_.find(close, i + open);
        if (end == std::string::npos) return mask_range(out_, i + open, out_.size(), masking());
        mask_range(out_, i + open, end, masking());
        return end + close.size();
    }

    std::size_t markup(std::size_t i) {
        if (at(i, "<!--")) return special(i, 4, "-->");
        if (at(i, "<![CDATA[")) return special(i, 9, "]]>");
        if (at(i, "<?")) return special(i, 2, "?>");
        if (at(i, "<!")) return special(i, 2, ">");
        const bool closing = i + 1 < out_.size() && out_[i + 1] == '/';
        std::size_t name_end = i + 1 + (closing ? 1 : 0);
        while (name_end < out_.size() && is_name_char(out_[name_end])) ++name_end;
        const std::string name(out_.data() + i + 1 + (closing ? 1 : 0), name_end - i - 1 - (closing ? 1 : 0));
        if (name.empty() && !closing) return i + 1;  // a lone '<' is text
        const bool secret = !name.empty() && names_a_secret(name);
        bool empty_element = false;
        const std::size_t end = attributes(name_end, secret || masking(), empty_element);
        if (closing) {
            close_element(name);
        } else if (empty_element) {
            after_empty_secret_ = secret;
        } else {
            open_.emplace_back(name, secret);
            if (secret) ++secret_depth_;
            after_empty_secret_ = false;
        }
        return end;
    }

    // The rest of a tag after its name; returns the position after its '>'.
    std::size_t attributes(std::size_t i, bool mask_all, bool& empty_element) {
        while (i < out_.size() && out_[i] != '>') {
            const char c = out_[i];
            if (is_name_char(c)) {
                std::size_t name_end = i;
                while (name_end < out_.size() && is_name_char(out_[name_end])) ++name_end;
                const bool secret =
                    mask_all || names_a_secret(std::string_view(out_).substr(i, name_end - i));
                i = value(name_end, secret);
            } else if (c == '"' || c == '\'') {
                i = quoted(i, mask_all);
            } else {
                if (mask_all && c != '/' && c != ' ') out_[i] = '*';
                ++i;
            }
        }
        empty_element = i > 0 && i < out_.size() && out_[i - 1] == '/';
        return i < out_.size() ? i + 1 : i;
    }

    // "= value" after an attribute name, quoted or not.
    std::size_t value(std::size_t i, bool mask) {
        while (i < out_.size() && (out_[i] == ' ' || out_[i] == '\t' || out_[i] == '\n' || out_[i] == '\r'))
            ++i;
        if (i >= out_.size() || out_[i] != '=') return i;
        ++i;
        while (i < out_.size() && (out_[i] == ' ' || out_[i] == '\t' || out_[i] == '\n' || out_[i] == '\r'))
            ++i;
        if (i < out_.size() && (out_[i] == '"' || out_[i] == '\'')) return quoted(i, mask);
        std::size_t end = i;
        while (end < out_.size() && out_[end] != '>' && out_[end] != ' ' && out_[end] != '/') ++end;
        return mask_range(out_, i, end, mask);
    }

    // A quoted value from its opening quote; an unclosed one runs to the end of the data.
    std::size_t quoted(std::size_t i, bool mask) {
        const std::size_t end = out_.find(out_[i], i + 1);
        if (end == std::string::npos) return mask_range(out_, i + 1, out_.size(), mask);
        mask_range(out_, i + 1, end, mask);
        return end + 1;
    }

    // "</>" closes the innermost element; a name closes up to its own opening, if open.
    void close_element(const std::string& name) {
        after_empty_secret_ = false;
        std::size_t depth = open_.size();
        if (!name.empty()) {
            while (depth > 0 && open_[depth - 1].first != name) --depth;
            if (depth == 0) return;
        }
        if (depth == 0) return;
        while (open_.size() >= depth) {
            if (open_.back().second) --secret_depth_;
            open_.pop_back();
        }
    }

    std::string& out_;
    std::vector<std::pair<std::string, bool>> open_;  // open elements: name, names a secret
    int secret_depth_ = 0;
    bool after_empty_secret_ = false;
};

}  // namespace

std::string mask_secrets(std::string_view data) {
    std::string out(data);
    SecretMasker(out).run();
    return out;
}

std::string failure_report(const std::string_view* data) {
    std::string report = "cannot get request";
    if (!data) return report;
    const std::string shown = mask_secrets(data->substr(0, std::min(data->size(), kDumpBytesMax)));
    char head[64];
    std::snprintf(head, sizeof head, " (bytes read (%zu):", data->size());
    report += head;
    const std::size_t room = kReportLimit - 2;  // the closing ")" and the terminator
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::size_t need = 3 + (i % 25 == 0 ? 1 : 0);
        if (report.size() + need > room) break;
        if (i % 25 == 0) report += '\n';
        report += dump_item(static_cast<unsigned char>(shown[i]));
    }
    report += ')';
    return report;
}

}  // namespace request_dump
