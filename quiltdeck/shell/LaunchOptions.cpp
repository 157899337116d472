/*
 * Reads two launch settings from text: a comma list of startup folders, where a leading ~ stands
 * for the home folder, and the snapshot delay in seconds, which falls back to six on anything it
 * cannot read whole.
 */
#include "quiltdeck/shell/LaunchOptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/runtime/Decimal.h"

namespace quiltdeck {

namespace {

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<std::filesystem::path> startupFolders(std::string_view value, const std::filesystem::path& home) {
    std::vector<std::filesystem::path> folders;
    size_t start = 0;
    // Example: " ~/src, ,/tmp" gives home/src and /tmp; blank pieces, a trailing comma and an
    // empty value add nothing, and ~name is kept as written, not expanded.
    while (start <= value.size()) {
        const size_t comma = value.find(',', start);
        const size_t end = comma == std::string_view::npos ? value.size() : comma;
        const std::string_view piece = trimmed(value.substr(start, end - start));
        if (!piece.empty()) {
            if (piece == "~" || piece == "~/") folders.push_back(home);
            else if (piece.starts_with("~/")) folders.push_back(home / std::filesystem::path(piece.substr(2)));
            else folders.emplace_back(piece);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return folders;
}

double snapshotDelay(const std::optional<std::string>& value) {
    constexpr double fallback = 6.0;
    if (!value || value->empty() || std::isspace(static_cast<unsigned char>(value->front()))) return fallback;
    char* end = nullptr;
    // A point whatever the desktop's LC_NUMERIC, which the toolkit takes before this is read.
    const double seconds = platform::runtime::readDecimal(value->c_str(), &end);
    // Example: "2.5" gives 2.5, "3s" or "inf" gives six, and "-1" is clamped to zero at the next
    // line.
    if (end != value->c_str() + value->size() || !std::isfinite(seconds)) return fallback;
    return std::max(seconds, 0.0);
}

}  // namespace quiltdeck
