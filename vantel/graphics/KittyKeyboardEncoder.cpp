/*
 * Turns a key event into the bytes a program in the terminal expects, following the kitty keyboard
 * protocol's enhancement flags and the cursor and keypad modes taken from a Terminal. encodeText
 * first drops what the flags do not report (releases, lone modifier keys, composing keys) and
 * decides whether text goes out as it is. With reportAllKeys, encodeAllKeys writes every key as an
 * escape sequence. Otherwise encodeNonText uses the xterm-style legacy forms when no known flag is
 * set, and encodeFunctional the disambiguated ones. A table built at compile time gives each
 * functional key its form and number.
 */
#include "vantel/graphics/KittyKeyboardEncoder.h"

#include <array>
#include <string_view>

#include "vantel/core/Character.h"
#include "vantel/core/Terminal.h"

namespace vantel {

namespace {

using FK = KittyFunctionalKey;
using Mods = KittyKeyboardModifiers;
using EventType = KittyKeyboardEventType;
using Sequence = std::optional<std::string>;

constexpr std::string_view CSI = "\x1b[";
constexpr std::string_view SS3 = "\x1bO";
constexpr char ESC = '\x1b';

const Mods locks = Mods::capsLock | Mods::numLock;
const Mods superHyperMeta = Mods::super | Mods::hyper | Mods::meta;

// How the protocol writes a functional key: a fixed code (Escape, Enter, Tab,
// Backspace), CSI 1;m letter, CSI n;m ~ or CSI code;m u.
enum class Form : uint8_t { fixed, letter, tilde, code };

// number is the key code for fixed and code forms, the number before the tilde for tilde forms,
// and 1 for letter forms; letter is used only by the letter form.
struct FunctionalEncoding {
    Form form = Form::code;
    int number = 0;
    char letter = 0;
};

constexpr int functionalKeyCount = static_cast<int>(FK::isoLevel5Shift) + 1;
// Ties the table's size to the enumeration: a key added after isoLevel5Shift changes the count and
// stops the build here.
static_assert(functionalKeyCount == 111);

constexpr int indexOf(FK key) { return static_cast<int>(key); }

constexpr std::array<FunctionalEncoding, functionalKeyCount> makeFunctionalTable() {
    // An entry never set keeps the default: code form with number 0.
    std::array<FunctionalEncoding, functionalKeyCount> table{};
    auto set = [&](FK key, Form form, int number, char letter = 0) { table[indexOf(key)] = {form, number, letter}; };
    // Gives consecutive codes in enumeration order, so it relies on the keys from first to last
    // being contiguous there: run(f13, f35, 57376) gives f13 57376, f14 57377, up to f35 57398.
    auto run = [&](FK first, FK last, int firstCode) {
        for (int i = indexOf(first); i <= indexOf(last); ++i)
            table[i] = {Form::code, firstCode + i - indexOf(first), 0};
    };
    set(FK::escape, Form::fixed, 27);
    set(FK::enter, Form::fixed, 13);
    set(FK::tab, Form::fixed, 9);
    set(FK::backspace, Form::fixed, 127);
    set(FK::up, Form::letter, 1, 'A');
    set(FK::down, Form::letter, 1, 'B');
    set(FK::right, Form::letter, 1, 'C');
    set(FK::left, Form::letter, 1, 'D');
    set(FK::home, Form::letter, 1, 'H');
    set(FK::end, Form::letter, 1, 'F');
    set(FK::f1, Form::letter, 1, 'P');
    set(FK::f2, Form::letter, 1, 'Q');
    set(FK::f4, Form::letter, 1, 'S');
    set(FK::insert, Form::tilde, 2);
    set(FK::deleteKey, Form::tilde, 3);
    set(FK::pageUp, Form::tilde, 5);
    set(FK::pageDown, Form::tilde, 6);
    set(FK::f3, Form::tilde, 13);
    set(FK::f5, Form::tilde, 15);
    set(FK::f6, Form::tilde, 17);
    set(FK::f7, Form::tilde, 18);
    set(FK::f8, Form::tilde, 19);
    set(FK::f9, Form::tilde, 20);
    set(FK::f10, Form::tilde, 21);
    set(FK::f11, Form::tilde, 23);
    set(FK::f12, Form::tilde, 24);
    run(FK::f13, FK::f35, 57376);
    set(FK::capsLock, Form::code, 57358);
    set(FK::scrollLock, Form::code, 57359);
    set(FK::numLock, Form::code, 57360);
    set(FK::printScreen, Form::code, 57361);
    set(FK::pause, Form::code, 57362);
    set(FK::menu, Form::code, 57363);
    // keypad0 gets 57399 and each later keypad key, up to keypadBegin, one more.
    run(FK::keypad0, FK::keypadBegin, 57399);
    run(FK::mediaPlay, FK::volumeMute, 57428);
    run(FK::leftShift, FK::isoLevel5Shift, 57441);
    return table;
}

// Built at compile time, so a key set twice or a range out of bounds fails the build rather than a
// run.
constexpr auto functionalTable = makeFunctionalTable();

constexpr const FunctionalEncoding& functionalEncoding(FK key) { return functionalTable[indexOf(key)]; }

// Application keypad letters, ESC O letter, for keypad0..keypadBegin in enumeration order.
// The navigation keys take the letter of the digit that carries them.
constexpr std::string_view keypadApplicationLetters = "pqrstuvwxynojmkMXltvxryswqpnu";
// One letter for each keypad key, indexed from keypad0 in legacyKeypadSequence.
static_assert(keypadApplicationLetters.size() ==
              static_cast<size_t>(FK::keypadBegin) - static_cast<size_t>(FK::keypad0) + 1);

constexpr bool isKeypad(FK key) { return key >= FK::keypad0 && key <= FK::keypadBegin; }
constexpr bool isEnterTabOrBackspace(const KittyKey& key) {
    return key.is(FK::enter) || key.is(FK::tab) || key.is(FK::backspace);
}

// C0 controls, DEL and the C1 controls 0x80 to 0x9F.
bool isControlScalar(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool containsControlScalars(std::string_view text) {
    for (char32_t c : fromUtf8(text))
        if (isControlScalar(c)) return true;
    return false;
}

// Strips controls from the text: "a\tb" gives the two scalars a and b.
std::u32string textCodepoints(std::string_view text) {
    std::u32string scalars = fromUtf8(text);
    std::erase_if(scalars, isControlScalar);
    return scalars;
}

// A press is never reported, since it is the protocol's default; a repeat or release is, when
// asked for.
std::optional<EventType> reportedEventType(const KittyKeyEvent& event, bool includeEventType) {
    if (includeEventType && event.eventType != EventType::press) return event.eventType;
    return std::nullopt;
}

// CSI [number] [;modifiers+1[:event]] terminator. With omitDefaultNumber a bare 1
// with nothing after it is left out (CSI A).
std::string buildCsiWithModifier(int number, Mods modifiers, std::optional<EventType> eventType,
                                 std::string_view terminator, bool omitDefaultNumber = false) {
    std::string out(CSI);
    const bool hasField = !modifiers.empty() || eventType;
    // The number is left out only when it is 1, leaving it out was asked for and no field follows:
    // an unmodified Up press gives CSI A, while tilde keys always keep theirs (CSI 2~).
    if (number != 1 || !omitDefaultNumber || hasField) out += std::to_string(number);
    if (hasField) {
        out += ';';
        // The field is the modifiers' raw value plus one, so empty modifiers with an event type
        // give ;1:type.
        out += std::to_string(modifiers.rawValue + 1);
        if (eventType) {
            out += ':';
            out += std::to_string(static_cast<int>(*eventType));
        }
    }
    out += terminator;
    return out;
}

std::string encodeCsiU(const KittyKeyEvent& event, std::optional<int> overrideKeyCode, bool includeText,
                       bool includeAlternates, bool includeEventType, bool includeLocks) {
    // The code comes from the override, the key's scalar, or the table for fixed and code forms; a
    // letter or tilde key, or a key of no kind, gets 0 here.
    int keyCode = 0;
    if (overrideKeyCode) {
        keyCode = *overrideKeyCode;
    } else if (event.key.kind == KittyKey::Kind::unicode) {
        keyCode = static_cast<int>(event.key.scalar);
    } else if (event.key.kind == KittyKey::Kind::functional) {
        const FunctionalEncoding& encoding = functionalEncoding(event.key.functionalKey);
        if (encoding.form == Form::fixed || encoding.form == Form::code) keyCode = encoding.number;
    }
    const Mods modifiers = includeLocks ? event.modifiers : event.modifiers.subtracting(locks);
    const std::optional<EventType> eventType = reportedEventType(event, includeEventType);
    const std::u32string text = includeText && event.text ? textCodepoints(*event.text) : std::u32string();

    std::string out(CSI);
    out += std::to_string(keyCode);
    if (includeAlternates) {
        // The shifted key goes out only while Shift is held and one is known.
        const bool writeShifted = event.modifiers.contains(Mods::shift) && event.shiftedKey;
        if (writeShifted) {
            out += ':';
            out += std::to_string(static_cast<uint32_t>(*event.shiftedKey));
        }
        if (event.baseLayoutKey) {
            // Without a shifted key an empty subfield keeps the base layout key third: key 97 with
            // base 113 gives CSI 97::113u.
            out += writeShifted ? ":" : "::";
            out += std::to_string(static_cast<uint32_t>(*event.baseLayoutKey));
        }
    }
    const bool hasField = !modifiers.empty() || eventType;
    if (hasField) {
        out += ';';
        out += std::to_string(modifiers.rawValue + 1);
        if (eventType) {
            out += ':';
            out += std::to_string(static_cast<int>(*eventType));
        }
    }
    if (!text.empty()) {
        // With no modifier field an empty one is left, so the text stays the third field: 'a'
        // typing "a" gives CSI 97;;97u, several scalars joined by colons.
        out += hasField ? ";" : ";;";
        for (size_t i = 0; i < text.size(); ++i) {
            if (i > 0) out += ':';
            out += std::to_string(static_cast<uint32_t>(text[i]));
        }
    }
    out += 'u';
    return out;
}

// --- Legacy sequences -------------------------------------------------------------------

std::optional<char> legacyControlMapping(char32_t key) {
    // Ctrl with a letter gives 1 to 26 ('c' gives 0x03); digits and punctuation follow the
    // traditional control mapping, and 0, 1 and 9 map to themselves.
    auto lookup = [](char32_t c) -> std::optional<char> {
        if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 1);
        switch (c) {
        case ' ':
        case '@':
        case '2': return '\x00';
        case '[':
        case '3': return '\x1b';
        case '\\':
        case '4': return '\x1c';
        case ']':
        case '5': return '\x1d';
        case '^':
        case '~':
        case '6': return '\x1e';
        case '_':
        case '/':
        case '7': return '\x1f';
        case '?':
        case '8': return '\x7f';
        case '0':
        case '1':
        case '9': return static_cast<char>(c);
        default: return std::nullopt;
        }
    };
    // Uppercase letters are folded first, so Ctrl+C gives 0x03 as Ctrl+c does.
    const char32_t lower = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    if (auto mapped = lookup(lower)) return mapped;
    return lookup(key);
}

Sequence legacyTextKeySequence(const KittyKeyEvent& event) {
    const Mods mods = event.modifiers;
    // No legacy form for releases, keys that are not scalars, invalid scalars, Super, Hyper or
    // Meta, or Ctrl with Shift; encodeNonText then falls back to CSI u.
    if (event.eventType == EventType::release || event.key.kind != KittyKey::Kind::unicode) return std::nullopt;
    if (!isUnicodeScalar(event.key.scalar) || mods.intersects(superHyperMeta)) return std::nullopt;
    if (mods.contains(Mods::ctrl | Mods::shift)) return std::nullopt;
    std::string out;
    // Alt is written as an ESC before whatever the key sends, the control byte included:
    // Alt+Ctrl+a gives ESC 0x01.
    if (mods.contains(Mods::alt)) out += ESC;
    if (mods.contains(Mods::ctrl)) {
        if (auto mapped = legacyControlMapping(event.key.scalar)) {
            out += *mapped;
            return out;
        }
    }
    // A Ctrl key with no control mapping falls through to here, its ESC for Alt kept.
    if (event.text && !event.text->empty()) {
        out += *event.text;
    } else {
        const bool shifted = mods.contains(Mods::shift) && event.shiftedKey;
        appendUtf8(out, shifted ? *event.shiftedKey : event.key.scalar);
    }
    return out;
}

// CSI 1;modifier letter.
std::string modifiedLetterSequence(int modifier, char letter) {
    std::string out(CSI);
    out += "1;";
    out += std::to_string(modifier);
    out += letter;
    return out;
}

std::string legacyNavigationSequence(char letter, int modifier, bool useApplication) {
    // A modifier of 1 means none: in application cursor mode Up gives ESC O A, otherwise ESC [ A;
    // a modified key always gets CSI 1;m letter.
    if (modifier == 1) return std::string(useApplication ? SS3 : CSI) + letter;
    return modifiedLetterSequence(modifier, letter);
}

std::string legacyTildeSequence(int number, int modifier) {
    std::string out(CSI);
    out += std::to_string(number);
    // Delete with modifier 5 gives CSI 3;5~, unmodified CSI 3~.
    if (modifier != 1) {
        out += ';';
        out += std::to_string(modifier);
    }
    out += '~';
    return out;
}

// Relies on f1 to f35 being contiguous: f1 gives 1, f13 gives 13.
int legacyFunctionNumber(FK key) { return indexOf(key) - indexOf(FK::f1) + 1; }

// F1-F12 as the function capabilities write them: F1-F4 in SS3 or CSI 1;m form, the rest as tildes.
Sequence legacyFunctionSequence(int baseNumber, int modifier) {
    // The numbers skip 16 and 22: F5 gives 15, F6 17, F11 23, F12 24.
    static constexpr std::array<int, 8> tildeNumbers = {15, 17, 18, 19, 20, 21, 23, 24};
    if (baseNumber >= 1 && baseNumber <= 4) {
        // F1 to F4 take P to S: F2 with modifier 5 gives CSI 1;5Q.
        const char letter = static_cast<char>('P' + baseNumber - 1);
        if (modifier == 1) return std::string(SS3) + letter;
        return modifiedLetterSequence(modifier, letter);
    }
    if (baseNumber >= 5 && baseNumber <= 12) return legacyTildeSequence(tildeNumbers[baseNumber - 5], modifier);
    return std::nullopt;
}

// Function numbers 13 and up stand for F1-F12 with shift (13-24), ctrl (25-36),
// shift+ctrl (37-48), alt (49-60) and shift+alt (61-72).
Sequence legacyFunctionCapability(int number) {
    static constexpr std::array<int, 6> modifierOfBlock = {1, 2, 5, 6, 3, 4};
    if (number < 1 || number > 72) return std::nullopt;
    // Number 26 is in block 2, so F2 with modifier 5; F13 with no modifiers thus sends what
    // Shift+F1 sends.
    const int block = (number - 1) / 12;
    return legacyFunctionSequence(number - block * 12, modifierOfBlock[block]);
}

}  // namespace

// --- Encoder -----------------------------------------------------------------------------

KittyKeyboardEncoder KittyKeyboardEncoder::forTerminal(const Terminal& terminal, bool backspaceSendsControlH) {
    // Copies the terminal's flags and cursor and keypad modes as they are at the call.
    KittyKeyboardEncoder encoder;
    encoder.flags = KittyKeyboardFlags(terminal.keyboardEnhancementFlags());
    encoder.applicationCursor = terminal.applicationCursor;
    encoder.applicationKeypad = terminal.applicationKeypad;
    encoder.backspaceSendsControlH = backspaceSendsControlH;
    return encoder;
}

std::optional<std::vector<uint8_t>> KittyKeyboardEncoder::encode(const KittyKeyEvent& event) const {
    // nullopt when the event sends nothing; the bytes are those of the sequence as written.
    const Sequence sequence = encodeText(event);
    if (!sequence) return std::nullopt;
    return std::vector<uint8_t>(sequence->begin(), sequence->end());
}

KittyKeyboardEncoder::Sequence KittyKeyboardEncoder::encodeText(const KittyKeyEvent& event) const {
    // Bits the protocol does not define mean nothing to the encoder.
    const KittyKeyboardFlags f = flags & KittyKeyboardFlags::knownMask;
    const bool allKeys = f.contains(KittyKeyboardFlags::reportAllKeys);
    const bool isRelease = event.eventType == EventType::release;
    const KittyKey& key = event.key;

    // Releases go out only with reportEvents, whatever the key.
    if (isRelease && !f.contains(KittyKeyboardFlags::reportEvents)) return std::nullopt;
    // Text goes inside the sequence only with reportAllKeys and reportText, never on a release,
    // and never with Alt, Ctrl, Super, Hyper or Meta held.
    const bool includeText = allKeys && f.contains(KittyKeyboardFlags::reportText) && !isRelease &&
                             !event.modifiers.intersects(Mods::alt | Mods::ctrl | superHyperMeta);
    // Without reportAllKeys, releases of Enter, Tab and Backspace never go out, even with
    // reportEvents.
    if (!allKeys && isRelease && isEnterTabOrBackspace(key)) return std::nullopt;
    // While composing only modifier keys go out, and only with reportAllKeys; otherwise a lone
    // modifier key needs reportAllKeys.
    if (event.composing) {
        if (!(key.isModifierKey() && allKeys)) return std::nullopt;
    } else if (!allKeys && key.isModifierKey()) {
        return std::nullopt;
    }

    const KittyKeyboardEncoder& self = *this;
    // Lock modifiers are counted only once some known flag is set.
    auto nonText = [&] {
        return self.encodeNonText(event, f.contains(KittyKeyboardFlags::disambiguate),
                                  f.contains(KittyKeyboardFlags::reportEvents),
                                  f.contains(KittyKeyboardFlags::reportAlternates), !f.empty());
    };
    if (event.text && !event.text->empty()) {
        const std::string& text = *event.text;
        // Text of no key (an input method's commit) has no code to stand for it: without its text
        // carried in the sequence it goes as it is, never as an empty key.
        if (key.kind == KittyKey::Kind::none && !includeText) return text;
        // Enter or Backspace carrying printable text: Backspace sends nothing and Enter sends its
        // text as it is, checked ahead of reportAllKeys.
        if ((key.is(FK::enter) || key.is(FK::backspace)) && !containsControlScalars(text)) {
            if (key.is(FK::backspace)) return std::nullopt;
            return text;
        }
        if (!allKeys) {
            const bool modifiedTextKey = key.kind == KittyKey::Kind::unicode &&
                                         event.modifiers.intersects(Mods::alt | Mods::ctrl) &&
                                         f.contains(KittyKeyboardFlags::disambiguate);
            // Without reportAllKeys a functional key, or a text key with Alt or Ctrl under
            // disambiguate, is encoded; any other text goes as it is, except on a release.
            if (key.kind == KittyKey::Kind::functional || modifiedTextKey) return nonText();
            if (isRelease) return std::nullopt;
            return text;
        }
    } else if (!allKeys) {
        return nonText();
    }
    // Reached only with reportAllKeys, for keys with or without text.
    return encodeAllKeys(event, includeText);
}

// With reportAllKeys every key becomes an escape sequence.
KittyKeyboardEncoder::Sequence KittyKeyboardEncoder::encodeAllKeys(const KittyKeyEvent& event, bool includeText) const {
    const bool alternates = flags.contains(KittyKeyboardFlags::reportAlternates);
    const bool events = flags.contains(KittyKeyboardFlags::reportEvents);
    // Text keys and keys of no kind go as CSI u, locks included; a key of no kind gets code 0.
    if (event.key.kind != KittyKey::Kind::functional)
        return encodeCsiU(event, std::nullopt, includeText, alternates, events, true);

    const FK key = event.key.functionalKey;
    const FunctionalEncoding& encoding = functionalEncoding(key);
    const std::optional<EventType> eventType = reportedEventType(event, events);
    switch (encoding.form) {
    case Form::fixed:
        // Escape never carries text; a fixed key goes by its legacy byte as a code, Enter giving
        // CSI 13u.
        return encodeCsiU(event, encoding.number, includeText && key != FK::escape, alternates, events, true);
    case Form::letter:
        // Letter forms keep their legacy letter, with all modifiers, locks included: an unmodified
        // Up press gives CSI A.
        return buildCsiWithModifier(1, event.modifiers, eventType, std::string_view(&encoding.letter, 1), true);
    case Form::tilde: return buildCsiWithModifier(encoding.number, event.modifiers, eventType, "~");
    case Form::code: return encodeCsiU(event, encoding.number, includeText, alternates, events, true);
    }
    return std::nullopt;
}

KittyKeyboardEncoder::Sequence KittyKeyboardEncoder::encodeNonText(const KittyKeyEvent& event, bool disambiguate,
                                                                   bool includeEventType, bool includeAlternates,
                                                                   bool includeLocks) const {
    // A text key without disambiguate tries the legacy form first; a key of no kind goes as CSI 0u
    // with any modifier field.
    switch (event.key.kind) {
    case KittyKey::Kind::unicode:
        if (!disambiguate) {
            if (Sequence legacy = legacyTextKeySequence(event)) return legacy;
        }
        return encodeCsiU(event, std::nullopt, false, includeAlternates, includeEventType, includeLocks);
    case KittyKey::Kind::none: return encodeCsiU(event, 0, false, includeAlternates, includeEventType, includeLocks);
    case KittyKey::Kind::functional: break;
    }
    // With no known flag set, functional keys take the legacy xterm-style forms.
    if ((flags & KittyKeyboardFlags::knownMask).empty())
        return legacyFunctionalKeySequence(event.key.functionalKey, event);
    return encodeFunctional(event, disambiguate, includeEventType, includeAlternates, includeLocks);
}

KittyKeyboardEncoder::Sequence KittyKeyboardEncoder::encodeFunctional(const KittyKeyEvent& event, bool disambiguate,
                                                                      bool includeEventType, bool includeAlternates,
                                                                      bool includeLocks) const {
    const FK key = event.key.functionalKey;
    const FunctionalEncoding& encoding = functionalEncoding(key);
    const Mods modifiers = includeLocks ? event.modifiers : event.modifiers.subtracting(locks);
    const std::optional<EventType> eventType = reportedEventType(event, includeEventType);
    const bool modified = !modifiers.empty() || eventType;

    switch (encoding.form) {
    case Form::fixed:
        // Escape goes as CSI 27u whenever disambiguate is set; Enter, Tab and Backspace only when
        // they are also modified or report a non-press event. Otherwise the legacy bytes go, so
        // with disambiguate a plain Enter still sends a carriage return.
        if (key == FK::escape ? disambiguate : disambiguate && modified)
            return encodeCsiU(event, encoding.number, false, includeAlternates, includeEventType, includeLocks);
        return legacySpecialKeySequence(key, event.modifiers, event.eventType);
    case Form::letter:
        // Disambiguate or any modification gives CSI 1;m letter, or CSI letter when there is
        // nothing to add; otherwise F1, F2 and F4 always use SS3, and arrows, Home and End follow
        // the application cursor mode.
        if (disambiguate || modified)
            return buildCsiWithModifier(1, modifiers, eventType, std::string_view(&encoding.letter, 1), true);
        if (key == FK::f1 || key == FK::f2 || key == FK::f4) return std::string(SS3) + encoding.letter;
        return std::string(applicationCursor ? SS3 : CSI) + encoding.letter;
    case Form::tilde: return buildCsiWithModifier(encoding.number, modifiers, eventType, "~");
    case Form::code:
        return encodeCsiU(event, encoding.number, false, includeAlternates, includeEventType, includeLocks);
    }
    return std::nullopt;
}

KittyKeyboardEncoder::Sequence KittyKeyboardEncoder::legacySpecialKeySequence(FK key, Mods modifiers,
                                                                              EventType eventType) const {
    // Releases send nothing. Alt puts ESC first: Alt+Enter gives ESC then a carriage return.
    // Shift+Tab gives CSI Z, and Backspace gives 0x08 with Ctrl or when so configured, else 0x7F.
    if (eventType == EventType::release) return std::nullopt;
    std::string out;
    if (modifiers.contains(Mods::alt)) out += ESC;
    switch (key) {
    case FK::escape: out += ESC; break;
    case FK::enter: out += '\r'; break;
    case FK::tab:
        if (modifiers.contains(Mods::shift))
            out += std::string(CSI) + 'Z';
        else
            out += '\t';
        break;
    case FK::backspace: out += backspaceSendsControlH || modifiers.contains(Mods::ctrl) ? '\x08' : '\x7f'; break;
    default: return std::nullopt;
    }
    return out;
}

// Functional keys while no flag is set: the xterm-style sequences.
KittyKeyboardEncoder::Sequence KittyKeyboardEncoder::legacyFunctionalKeySequence(FK key,
                                                                                 const KittyKeyEvent& event) const {
    // Locks are dropped before the modifier number, which is their raw value plus one.
    if (event.eventType == EventType::release || event.modifiers.intersects(superHyperMeta)) return std::nullopt;
    const Mods modifiers = event.modifiers.subtracting(locks);
    const int modifier = modifiers.rawValue + 1;

    // Keypad keys are looked at first, ahead of the function and navigation keys.
    if (Sequence keypad = legacyKeypadSequence(key, event.text, modifiers)) return keypad;
    if (key >= FK::f1 && key <= FK::f35) {
        const int number = legacyFunctionNumber(key);
        if (number >= 13) return legacyFunctionCapability(number);
        // shift, alt, ctrl and their pairs move F1-F12 into the extended numbers.
        static constexpr std::array<int, 6> offsetByModifiers = {0, 12, 48, 60, 24, 36};
        // A raw value of 4 adds 24, so F2 becomes 26, which legacyFunctionCapability writes as CSI
        // 1;5Q: either path gives the modifier as the raw value plus one.
        if (modifiers.rawValue < 6) return legacyFunctionCapability(number + offsetByModifiers[modifiers.rawValue]);
        return legacyFunctionSequence(number, modifier);
    }
    switch (key) {
    case FK::insert: return legacyTildeSequence(2, modifier);
    case FK::deleteKey: return legacyTildeSequence(3, modifier);
    case FK::pageUp: return legacyTildeSequence(5, modifier);
    case FK::pageDown: return legacyTildeSequence(6, modifier);
    case FK::up:
    case FK::down:
    case FK::left:
    case FK::right:
    case FK::home:
    // The letters come from the table: Up A, Down B, Right C, Left D, Home H, End F.
    case FK::end: return legacyNavigationSequence(functionalEncoding(key).letter, modifier, applicationCursor);
    case FK::escape:
    case FK::enter:
    case FK::tab:
    case FK::backspace: return legacySpecialKeySequence(key, event.modifiers, event.eventType);
    // Keys with no legacy form (media keys, locks, lone modifiers) send nothing.
    default: return std::nullopt;
    }
}

KittyKeyboardEncoder::Sequence KittyKeyboardEncoder::legacyKeypadSequence(FK key,
                                                                          const std::optional<std::string>& text,
                                                                          Mods modifiers) const {
    if (!isKeypad(key)) return std::nullopt;
    // Application keypad mode applies only to unmodified keys: keypad0 gives ESC O p.
    if (applicationKeypad && modifiers.empty())
        return std::string(SS3) + keypadApplicationLetters[indexOf(key) - indexOf(FK::keypad0)];
    const std::string prefix = modifiers.contains(Mods::alt) ? std::string(1, ESC) : std::string();
    if (key == FK::keypadEnter) return prefix + '\r';
    // Text, when given, goes ahead of the navigation meaning of the key.
    if (text && !text->empty()) return prefix + *text;
    const int modifier = modifiers.rawValue + 1;
    switch (key) {
    // Keypad navigation keys always take the CSI form, whatever the application cursor mode.
    case FK::keypadLeft: return legacyNavigationSequence('D', modifier, false);
    case FK::keypadRight: return legacyNavigationSequence('C', modifier, false);
    case FK::keypadUp: return legacyNavigationSequence('A', modifier, false);
    case FK::keypadDown: return legacyNavigationSequence('B', modifier, false);
    case FK::keypadHome: return legacyNavigationSequence('H', modifier, false);
    case FK::keypadEnd: return legacyNavigationSequence('F', modifier, false);
    case FK::keypadPageUp: return legacyTildeSequence(5, modifier);
    case FK::keypadPageDown: return legacyTildeSequence(6, modifier);
    case FK::keypadInsert: return legacyTildeSequence(2, modifier);
    case FK::keypadDelete: return legacyTildeSequence(3, modifier);
    // A keypad key with no text and no navigation meaning sends nothing.
    default: return std::nullopt;
    }
}

}  // namespace vantel
