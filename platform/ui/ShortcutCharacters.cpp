#include "platform/ui/ShortcutCharacters.h"

#include <algorithm>

namespace platform::ui {

namespace {

bool isPlainAscii(const std::string& text) { return text.size() == 1 && text[0] > ' ' && text[0] < 0x7f; }

bool isTileDigit(const std::string& text) { return text.size() == 1 && text[0] >= '1' && text[0] <= '9'; }

}  // namespace

int numberRowDigit(unsigned hardwareKeycode) { return hardwareKeycode >= 10 && hardwareKeycode <= 18 ? int(hardwareKeycode) - 9 : 0; }

std::vector<std::string> shortcutCharacters(const KeyCharacters& key, int layouts, int active,
                                            const std::function<bool(int layout)>& isLatin, bool shift, bool altGr,
                                            int rowDigit) {
    std::vector<std::string> found;
    const auto add = [&](std::string text) {
        if (text.empty()) return;
        if (text.size() == 1) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(std::move(text));
    };
    const std::string own = key(active, false, false);
    const bool activeIsLatin = isLatin(active);
    // The Latin legend of the key: under a Latin layout only where its own character is none.
    int latin = -1;
    if (!activeIsLatin || !isPlainAscii(own)) {
        for (int layout = 0; layout < layouts && latin < 0; ++layout) {
            if (layout != active && isLatin(layout) && isPlainAscii(key(layout, false, false))) latin = layout;
        }
    }
    const int reading = !activeIsLatin && latin >= 0 ? latin : active;
    for (const bool shifted : {false, true}) {
        if (const std::string digit = key(reading, shifted, false); isTileDigit(digit)) add(digit);
    }
    // By its place only where the key types no character a shortcut could name itself: a typing
    // tool's keymap puts whatever it types on those codes (an "n" where the 1 would be).
    if (rowDigit > 0 && found.empty() && !isPlainAscii(key(reading, false, false))) {
        for (const bool shifted : {false, true}) {
            if (const std::string digit = key(reading, shifted, true); isTileDigit(digit)) add(digit);
        }
        if (found.empty()) add(std::to_string(rowDigit));
    }
    if (reading != active) {
        add(key(reading, shift, false));
        add(key(reading, false, false));
        return found;
    }
    // A shortcut is written with the key's own character, Shift held for it: the key's own
    // character names it before what Shift makes of the key (Japanese "-" types "=" with Shift).
    // What AltGr types is the character the user reached for.
    if (!altGr) add(own);
    add(key(active, shift, altGr));
    if (shift && altGr) {
        add(key(active, false, true));
        add(key(active, true, false));
    }
    add(own);
    if (latin >= 0) add(key(latin, false, false));
    return found;
}

bool typesLatinLetters(const std::function<bool(char letter)>& typesLetter) {
    int typed = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) typed += typesLetter(letter) ? 1 : 0;
    return typed >= 13;
}

}  // namespace platform::ui
