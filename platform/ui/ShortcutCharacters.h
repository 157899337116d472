#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// What one key types (UTF-8; empty for nothing) in a layout of the keyboard, with Shift and AltGr
// held or not.
using KeyCharacters = std::function<std::string(int layout, bool shift, bool altGr)>;

// The characters a key press names for menu shortcuts, the likeliest first, as the toolkit's own
// accelerators match them: what it types with the Shift and AltGr held (with one of the two alone
// too, where both are), so that a shortcut named by a character the layout types with Shift or
// AltGr matches that character (Ctrl+Shift+7 on a German layout is Ctrl+Shift+/); then the key's
// own character in the active layout; then its character in the first layout that gives plain
// ASCII there (a Cyrillic layout's key names the US letter beside it). Letters in lower case, each
// once.
std::vector<std::string> shortcutCharacters(const KeyCharacters& key, int layouts, int active, bool shift, bool altGr);

}  // namespace platform::ui
