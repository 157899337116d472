#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// What one key types (UTF-8; empty for nothing) in a layout of the keyboard, with Shift and AltGr
// held or not.
using KeyCharacters = std::function<std::string(int layout, bool shift, bool altGr)>;

// The characters a key press names for menu shortcuts, the likeliest first.
// - A key of the number row names its digit 1-9 first, whether the digit is its own character or
//   its Shift one (German and French alike), so that Ctrl+Shift and a digit always zooms that tile.
// - While the active layout types no Latin letters, the key is read by the first layout that does,
//   with the Shift held, then without: users of such layouts press shortcuts by their keys' Latin
//   legends, punctuation as letters (the key of "/" is the guide's under Russian, not ",").
// - Otherwise as the toolkit's own accelerators match: what it types with the Shift and AltGr held
//   (with one of the two alone too, where both are), then the key's own character in the active
//   layout, then its character in the first layout that gives plain ASCII there.
// Letters in lower case, each once.
// - A key of the number row (`rowDigit` 1-9 by its place, 0 for any other key) names its digit
//   also where the layout types it with AltGr alone (Lithuanian), or by its place where the layout
//   types no digit there at all, nor an ASCII character of its own.
std::vector<std::string> shortcutCharacters(const KeyCharacters& key, int layouts, int active,
                                            const std::function<bool(int layout)>& isLatin, bool shift, bool altGr,
                                            int rowDigit = 0);

// The digit a key of the number row stands for by its place (1-9), from its hardware code as XKB
// numbers the keys on Linux (evdev code + 8); 0 for any other key.
int numberRowDigit(unsigned hardwareKeycode);

// Whether a layout types Latin letters, from what it types for a..z: a layout is Latin where it
// types most of them on some key, with or without Shift.
bool typesLatinLetters(const std::function<bool(char letter)>& typesLetter);

}  // namespace platform::ui
