/*
 * Turns GDK key events into the toolkit-neutral KeyEvent: the keyval picks a Key, the state mask
 * gives ModifierFlags, and the keyval's Unicode gives the typed text. keyEventFrom drives the
 * rest. It calls keyFromKeyval, then modifiersFromState and modifiersAfter, then utf8FromKeyval.
 * It then asks the display's default keymap what the same hardware key types with no modifiers,
 * and with Shift or AltGr on each layout the key has. Those answers, with a per-layout judgement
 * of whether the layout types Latin letters, go to shortcutCharacters. That judgement is cached in
 * function-static state shared by every call and emptied when the keymap reports its keys changed.
 */
#include "platform/ui/gtk/GtkEvents.h"

#include <algorithm>
#include <vector>

#include "platform/ui/ShortcutCharacters.h"

#include <gdk/gdkkeysyms.h>

namespace platform::ui::gtk {

Key keyFromKeyval(guint keyval) {
    // F1 through F35 become function keys numbered from 1: GDK_KEY_F5 gives functionKey(5).
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35) return functionKey(static_cast<int>(keyval - GDK_KEY_F1) + 1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
        // This relies on Key::keypad0 through Key::keypad9 being consecutive, so GDK_KEY_KP_7
        // lands on keypad0 + 7.
        return static_cast<Key>(static_cast<int>(Key::keypad0) + static_cast<int>(keyval - GDK_KEY_KP_0));
    }
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter: return Key::returnKey;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return Key::tab;
    case GDK_KEY_BackSpace: return Key::backspace;
    case GDK_KEY_Escape: return Key::escape;
    case GDK_KEY_space: return Key::space;
    case GDK_KEY_Delete: return Key::deleteForward;
    case GDK_KEY_Insert: return Key::insert;
    case GDK_KEY_Home: return Key::home;
    case GDK_KEY_End: return Key::end;
    case GDK_KEY_Page_Up: return Key::pageUp;
    case GDK_KEY_Page_Down: return Key::pageDown;
    case GDK_KEY_Left: return Key::left;
    case GDK_KEY_Right: return Key::right;
    case GDK_KEY_Up: return Key::up;
    case GDK_KEY_Down: return Key::down;
    case GDK_KEY_KP_Decimal: return Key::keypadDecimal;
    case GDK_KEY_KP_Divide: return Key::keypadDivide;
    case GDK_KEY_KP_Multiply: return Key::keypadMultiply;
    case GDK_KEY_KP_Subtract: return Key::keypadSubtract;
    case GDK_KEY_KP_Add: return Key::keypadAdd;
    case GDK_KEY_KP_Enter: return Key::keypadEnter;
    case GDK_KEY_KP_Equal: return Key::keypadEquals;
    case GDK_KEY_KP_Separator: return Key::keypadSeparator;
    case GDK_KEY_KP_Begin: return Key::keypadBegin;
    case GDK_KEY_KP_Left: return Key::keypadLeft;
    case GDK_KEY_KP_Right: return Key::keypadRight;
    case GDK_KEY_KP_Up: return Key::keypadUp;
    case GDK_KEY_KP_Down: return Key::keypadDown;
    case GDK_KEY_KP_Home: return Key::keypadHome;
    case GDK_KEY_KP_End: return Key::keypadEnd;
    case GDK_KEY_KP_Page_Up: return Key::keypadPageUp;
    case GDK_KEY_KP_Page_Down: return Key::keypadPageDown;
    case GDK_KEY_KP_Insert: return Key::keypadInsert;
    case GDK_KEY_KP_Delete: return Key::keypadDelete;
    case GDK_KEY_Shift_L: return Key::shiftLeft;
    case GDK_KEY_Shift_R: return Key::shiftRight;
    case GDK_KEY_Control_L: return Key::controlLeft;
    case GDK_KEY_Control_R: return Key::controlRight;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Meta_L: return Key::altLeft;
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_R: return Key::altRight;
    case GDK_KEY_Super_L:
    case GDK_KEY_Hyper_L: return Key::superLeft;
    case GDK_KEY_Super_R:
    case GDK_KEY_Hyper_R: return Key::superRight;
    case GDK_KEY_Caps_Lock: return Key::capsLock;
    case GDK_KEY_Num_Lock: return Key::numLock;
    case GDK_KEY_ISO_Level3_Shift:
    case GDK_KEY_Mode_switch: return Key::altGraph;
    case GDK_KEY_Menu: return Key::menu;
    case GDK_KEY_Print: return Key::printScreen;
    case GDK_KEY_Scroll_Lock: return Key::scrollLock;
    case GDK_KEY_Pause: return Key::pause;
    default: break;
    }
    // Any keyval outside the named keys counts as a character key only if it has a Unicode code
    // point; keysyms with none are unknown.
    return gdk_keyval_to_unicode(keyval) != 0 ? Key::character : Key::unknown;
}

ModifierFlags modifiersFromState(guint state) {
    // X-style masks map as follows: MOD1 is alt, MOD2 is Num Lock and MOD5 is AltGr, while either
    // SUPER or MOD4 sets super.
    ModifierFlags flags = 0;
    if (state & GDK_SHIFT_MASK) flags |= Modifier::shift;
    if (state & GDK_CONTROL_MASK) flags |= Modifier::control;
    if (state & GDK_MOD1_MASK) flags |= Modifier::alt;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) flags |= Modifier::super;
    if (state & GDK_LOCK_MASK) flags |= Modifier::capsLock;
    if (state & GDK_MOD2_MASK) flags |= Modifier::numLock;
    if (state & GDK_MOD5_MASK) flags |= Modifier::altGraph;
    return flags;
}

// The state mask gives the modifiers as they were before this key, so a modifier key folds in its
// own change. For example, pressing Shift with before 0 gives shift, and releasing it with before
// shift gives 0.
ModifierFlags modifiersAfter(Key key, bool pressed, ModifierFlags before) {
    ModifierFlags bit = 0;
    switch (key) {
    case Key::shiftLeft:
    case Key::shiftRight: bit = Modifier::shift; break;
    case Key::controlLeft:
    case Key::controlRight: bit = Modifier::control; break;
    case Key::altLeft:
    case Key::altRight: bit = Modifier::alt; break;
    case Key::superLeft:
    case Key::superRight: bit = Modifier::super; break;
    case Key::altGraph: bit = Modifier::altGraph; break;
    // Locks toggle: the press that turns them on and the release after the one turning them off.
    case Key::capsLock: return pressed ? before ^ Modifier::capsLock : before;
    case Key::numLock: return pressed ? before ^ Modifier::numLock : before;
    // Keys that are not modifiers leave the flags exactly as the state mask gave them.
    default: return before;
    }
    return pressed ? before | bit : before & ~bit;
}

std::string utf8FromKeyval(guint keyval) {
    const gunichar c = gdk_keyval_to_unicode(keyval);
    // A zero from gdk_keyval_to_unicode means the keyval has no character, so no text is typed.
    if (c == 0) return {};
    char buffer[8];
    // g_unichar_to_utf8 writes at most six bytes without a terminator, so the string is built from
    // the returned length.
    const int n = g_unichar_to_utf8(c, buffer);
    return std::string(buffer, static_cast<size_t>(n));
}

namespace {

// Whether a layout of the keymap types Latin letters, kept until the keyboard changes.
bool layoutIsLatin(GdkKeymap* keymap, int layout) {
    // The cache belongs to one keymap at a time; seeing another keymap drops every answer learned
    // for the last one.
    static GdkKeymap* known = nullptr;
    static std::vector<signed char> latin;
    if (known != keymap) {
        known = keymap;
        latin.clear();
        // The unary plus makes the captureless lambda a plain function pointer; it can clear the
        // cache without capturing it because the vector is static.
        g_signal_connect(keymap, "keys-changed", G_CALLBACK(+[](GdkKeymap*, gpointer) { latin.clear(); }), nullptr);
    }
    // A negative layout is treated as Latin without consulting or growing the cache.
    if (layout < 0) return true;
    // Slots start at -1 for not yet known; 0 and 1 are cached answers.
    if (static_cast<size_t>(layout) >= latin.size()) latin.resize(static_cast<size_t>(layout) + 1, -1);
    signed char& answer = latin[static_cast<size_t>(layout)];
    if (answer < 0) {
        answer = typesLatinLetters([&](char letter) {
            GdkKeymapKey* keys = nullptr;
            gint count = 0;
            bool found = false;
            if (gdk_keymap_get_entries_for_keyval(keymap, GDK_KEY_a + static_cast<guint>(letter - 'a'), &keys, &count)) {
                // A letter counts only if this layout reaches it at level 0 or 1, that is, plain
                // or with Shift.
                for (gint i = 0; i < count; ++i) found = found || (keys[i].group == layout && keys[i].level < 2);
                g_free(keys);
            }
            return found;
        }) ? 1 : 0;
    }
    return answer == 1;
}

}  // namespace

KeyEvent keyEventFrom(const GdkEventKey& event, bool isRepeat) {
    KeyEvent key;
    key.key = keyFromKeyval(event.keyval);
    // Anything other than a press, such as GDK_KEY_RELEASE, is treated as a release.
    const bool pressed = event.type == GDK_KEY_PRESS;
    key.type = isModifierKey(key.key) ? KeyEvent::Type::flagsChanged
                                      : (pressed ? KeyEvent::Type::down : KeyEvent::Type::up);
    key.keyval = event.keyval;
    key.hardwareKeycode = event.hardware_keycode;
    key.modifiers = modifiersAfter(key.key, pressed, modifiersFromState(event.state));
    key.isRepeat = isRepeat;
    // GDK times are milliseconds, so 1500 becomes 1.5 seconds.
    key.timestamp = event.time / 1000.0;
    // The control characters these keys type; the others type their symbol's character.
    char control = 0;
    switch (key.key) {
    case Key::returnKey:
    case Key::keypadEnter: control = '\r'; break;
    case Key::tab: control = '\t'; break;
    case Key::backspace: control = '\x7f'; break;
    case Key::escape: control = '\x1b'; break;
    default: break;
    }
    if (control) key.characters = std::string(1, control);
    else if (!isModifierKey(key.key)) key.characters = utf8FromKeyval(event.keyval);
    // These copies are taken before the Control mapping below, so Control+C keeps "c" here while
    // characters becomes 0x03.
    key.charactersIgnoringModifiers = key.characters;
    key.unshiftedCharacters = key.characters;
    if (!isModifierKey(key.key)) {
        guint unshifted = 0;
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        // Translating with no modifiers in the event's own group gives the key's base symbol. On a
        // US layout, Shift+1 types "!" but leaves unshiftedCharacters "1".
        if (keymap && gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, GdkModifierType(0),
                                                          event.group, &unshifted, nullptr, nullptr, nullptr)) {
            const std::string text = utf8FromKeyval(unshifted);
            if (!text.empty()) key.unshiftedCharacters = text;
        }
        if (keymap) {
            // The layouts the key has, as the keymap lists them.
            GdkKeymapKey* entries = nullptr;
            guint* keyvals = nullptr;
            gint count = 0;
            // The event's own group always counts, even when the keymap lists no entries for the
            // keycode.
            int layouts = event.group + 1;
            if (gdk_keymap_get_entries_for_keycode(keymap, event.hardware_keycode, &entries, &keyvals, &count)) {
                // The count is the highest group listed plus one. Entries in groups 0 and 2 give
                // three layouts, even though group 1 is absent.
                for (gint i = 0; i < count; ++i) layouts = std::max(layouts, entries[i].group + 1);
                g_free(entries);
                g_free(keyvals);
            }
            // An empty string means the key types nothing in that layout and modifier state,
            // either because translation failed or because the keyval has no character.
            const auto typed = [&](int layout, bool shift, bool altGr) {
                guint keyval = 0;
                const auto state = GdkModifierType((shift ? GDK_SHIFT_MASK : 0) | (altGr ? GDK_MOD5_MASK : 0));
                if (!gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, state, layout, &keyval, nullptr,
                                                         nullptr, nullptr))
                    return std::string();
                return utf8FromKeyval(keyval);
            };
            const auto isLatin = [keymap](int layout) { return layoutIsLatin(keymap, layout); };
            key.latinLayout = isLatin(event.group);
            // shortcutCharacters receives the per-layout typing function, the layout count, the
            // current group, the Latin test, and whether Shift and AltGr are held, along with the
            // number-row digit for this keycode.
            key.shortcutCharacters = shortcutCharacters(typed, layouts, event.group, isLatin,
                                                        key.modifiers & Modifier::shift,
                                                        key.modifiers & Modifier::altGraph,
                                                        numberRowDigit(event.hardware_keycode));
        }
    }
    // Control turns the ASCII letters and @[\]^_ into their control characters, as typed text.
    if ((key.modifiers & Modifier::control) && key.characters.size() == 1) {
        // Only single-byte text is mapped, so multibyte characters typed with Control keep their
        // text.
        const char c = key.characters[0];
        // '@' through '_' map to 0 through 31, so '[' (0x5B) becomes ESC (0x1B) and 'A' becomes 1;
        // lowercase letters map alike, 'c' becoming 3, and space or '2' gives NUL.
        if (c >= '@' && c <= '_') key.characters = std::string(1, static_cast<char>(c - '@'));
        else if (c >= 'a' && c <= 'z') key.characters = std::string(1, static_cast<char>(c - 'a' + 1));
        else if (c == ' ' || c == '2') key.characters = std::string(1, '\0');
    }
    return key;
}

}  // namespace platform::ui::gtk
