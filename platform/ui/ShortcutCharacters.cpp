#include "platform/ui/ShortcutCharacters.h"

#include <algorithm>

namespace platform::ui {

namespace {

bool isPlainAscii(const std::string& text) { return text.size() == 1 && text[0] > ' ' && text[0] < 0x7f; }

}  // namespace

std::vector<std::string> shortcutCharacters(const KeyCharacters& key, int layouts, int active, bool shift, bool altGr) {
    std::vector<std::string> found;
    const auto add = [&](std::string text) {
        if (text.empty()) return;
        if (text.size() == 1) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(std::move(text));
    };
    add(key(active, shift, altGr));
    if (shift && altGr) {
        add(key(active, false, true));
        add(key(active, true, false));
    }
    const std::string own = key(active, false, false);
    add(own);
    if (!isPlainAscii(own)) {
        for (int layout = 0; layout < layouts; ++layout) {
            if (layout == active) continue;
            if (const std::string other = key(layout, false, false); isPlainAscii(other)) {
                add(other);
                break;
            }
        }
    }
    return found;
}

}  // namespace platform::ui
