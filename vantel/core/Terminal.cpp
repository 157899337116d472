/*
 * Runs the terminal engine outside the escape-sequence handlers: it builds both screen buffers and
 * the parser, resets modes, assembles a child program's environment, switches and resizes screens,
 * turns graphemes into cell codes, tracks dirty rows, times out synchronized output, rations
 * payload codes and rebuilds the palette. The constructor's order matters: the palette comes
 * first, then the parser, then the buffers at their clamped size, then scroll callbacks, tab stops
 * and graphics, and finally setup(false). `buffer_` always points at one of the two owned buffers,
 * and every view-relative call reads through it. The refresh ranges use INT_MAX/-1 as "nothing
 * dirty", and updateRange only ever widens them.
 */
#include "vantel/core/Terminal.h"

#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "vantel/core/CellWriter.h"
#include "vantel/core/SelectionService.h"

namespace vantel {

namespace {

// A function-local static, so the factory exists on first use from any translation unit; it stays
// empty until setFactory is called.
GraphicsProtocols::Factory& graphicsFactory() {
    static GraphicsProtocols::Factory factory;
    return factory;
}

}  // namespace

// Replaces the process-wide factory. A terminal calls make only from its constructor, so terminals
// built earlier keep whatever they got then.
void GraphicsProtocols::setFactory(Factory factory) { graphicsFactory() = std::move(factory); }

// Without an installed factory this gives null, and every graphics forwarding method below checks
// `graphics_` for that.
std::unique_ptr<GraphicsProtocols> GraphicsProtocols::make(Terminal& terminal) {
    auto& factory = graphicsFactory();
    return factory ? factory(terminal) : nullptr;
}

// Built once and holds all four properties, for callers that apply the whole bidi state at once.
const Terminal::BidiStateProperties& Terminal::allBidiStateProperties() {
    static const BidiStateProperties all = {BidiStateProperty::supportMode, BidiStateProperty::autodetectDirection,
                                            BidiStateProperty::fallbackDirection, BidiStateProperty::boxMirroring};
    return all;
}

Terminal::Terminal(TerminalDelegate* delegate, TerminalOptions options, Scheduler* scheduler)
    : tdel_(delegate), scheduler_(scheduler), options_(std::move(options)),
      cellWriters_(std::make_unique<CellWriterCache>()) {
    // The palette is built before anything can read `ansiColors`; `false` keeps colorChanged from
    // being sent during construction.
    installedColors = Color::terminalAppColors();
    rebuildAnsiPalette(false);
    currentBidiState = options_.initialBidiState;
    bidiArrowKeySwap = options_.initialBidiArrowKeySwap;

    // The parser keeps this terminal as the target of its dispatch; configureParser below wires up
    // its handlers.
    parser_ = std::make_unique<EscapeSequenceParser>(this);
    parser_->maximumStringLength = options_.maximumStringLength;
    blankLine_ = BufferLine::make(0);

    // The screens start at their real size: tab stops are set up for the width they start with.
    cols_ = std::clamp(options_.cols, MINIMUM_COLS, MAXIMUM_COLS);
    rows_ = std::clamp(options_.rows, MINIMUM_ROWS, MAXIMUM_ROWS);
    // Only the normal screen has scroll-back and starts with filled rows. The alternate screen
    // gets no scroll-back, and its rows are filled by activateAltBuffer once it holds no lines.
    normalBuffer_ = std::make_unique<Buffer>(cols_, rows_, tabStopWidth, options_.scrollback, currentBidiState);
    normalBuffer_->fillViewportRows(Attribute::defaultAttribute);
    altBuffer_ = std::make_unique<Buffer>(cols_, rows_, tabStopWidth, std::nullopt, currentBidiState);
    // `buffer_` must be set before setup, which writes the scroll region and margins through it.
    buffer_ = normalBuffer_.get();
    cc.send8bit = false;

    configureParser(*parser_);
    // The callbacks capture `this`. That holds because the terminal owns both buffers and so
    // outlives them.
    installScrollCallback(*normalBuffer_);
    installScrollCallback(*altBuffer_);
    normalBuffer_->setupTabStops(-1, tabStopWidth);
    altBuffer_->setupTabStops(-1, tabStopWidth);
    // Made after both buffers exist, since the factory receives the whole terminal.
    graphics_ = GraphicsProtocols::make(*this);
    // The buffers already have this size, so resize here only settles them; the real work is
    // putting every mode at its default.
    setup(false);
}

Terminal::~Terminal() {
    // Cancelled first, so the timeout lambda, which captures `this`, cannot run against a terminal
    // being torn down.
    if (synchronizedOutputTimeoutItem_) synchronizedOutputTimeoutItem_->cancel();
    // Selections are told to let go, because they hold a pointer to this terminal that would
    // otherwise dangle.
    for (SelectionService* selection : selections_) selection->detachFromTerminal();
    // Payloads of a closed terminal must not stay in the process-wide table.
    TinyAtom::release(payloadCodes_);
    // Released explicitly here, while the buffers and the parser it may refer to still exist.
    graphics_.reset();
}

void Terminal::installScrollCallback(Buffer& buffer) {
    // Every scroll a buffer triggers is routed to Terminal::scroll. resetNormalBuffer must call
    // this again for each new buffer.
    buffer.scroll = [this](bool isWrapped) { scroll(isWrapped); };
}

void Terminal::setup(bool isReset) {
    cols_ = std::clamp(options_.cols, MINIMUM_COLS, MAXIMUM_COLS);
    rows_ = std::clamp(options_.rows, MINIMUM_ROWS, MAXIMUM_ROWS);
    // A reset builds a fresh normal screen and switches to it, keeping the alternate screen's
    // contents. A plain setup only resizes both screens.
    if (isReset) {
        resetNormalBuffer();
        activateNormalBuffer(false);
        // Leaving the alternate screen carried its cursor over; a reset starts at home.
        normalBuffer_->setX(0);
        normalBuffer_->setY(0);
        resetSemanticPromptState(true);
    } else {
        normalBuffer_->resize(cols_, rows_);
        altBuffer_->resize(cols_, rows_);
    }
    cursorHidden = false;
    applicationKeypad = false;
    applicationCursor = false;
    // Only when reverse video was on: the whole viewport becomes dirty, in both view and absolute
    // rows, and the delegate is told that every colour changed.
    if (reverseColors) {
        reverseColors = false;
        refreshStart_ = 0;
        refreshEnd_ = rows_;
        scrollInvariantRefreshStart_ = buffer_->yDisp();
        scrollInvariantRefreshEnd_ = buffer_->yDisp() + rows_;
        if (tdel_) tdel_->colorChanged(*this, std::nullopt);
    }
    originMode = false;
    // Each of these modes is kept on the terminal and on both buffers, so they stay equal
    // whichever screen is active.
    marginMode = normalBuffer_->marginMode = altBuffer_->marginMode = false;
    insertMode = normalBuffer_->insertMode = altBuffer_->insertMode = false;
    wraparound = normalBuffer_->wraparound = altBuffer_->wraparound = true;
    bracketedPasteMode = false;
    alternateScrollMode = true;
    keyboardModeNormal = KeyboardModeState();
    keyboardModeAlt = KeyboardModeState();
    // All four slots are cleared, so `charset` ends up null, which stands for no translation
    // table.
    gCharsets = {};
    charset = gCharsets[0];
    gLevel = 0;
    curAttr = Attribute::defaultAttribute;
    mouseMode = MouseMode::off;
    // Sent on every setup, even when the mouse mode was already off.
    if (tdel_) tdel_->mouseModeChanged(*this);
    mouseShiftCapture = false;
    // The scroll region and the left/right margins are reset on the active buffer only.
    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows_ - 1);
    buffer_->marginLeft = 0;
    buffer_->marginRight = cols_ - 1;
    cc.send8bit = false;
    conformance = TerminalConformance::vt500;
    allow80To132 = false;
    xtermTitleSetUtf = xtermTitleSetHex = xtermTitleQueryUtf = xtermTitleQueryHex = false;
    activeHyperlink.reset();
    cursorBlink = false;
    hostCurrentDirectory.reset();
    // Unlike the other modes, line-feed mode comes from the options rather than a fixed default.
    lineFeedMode = options_.convertEol;
}

namespace {

// "PATH=/bin" gives "PATH". An entry with no '=' or an empty name gives "", which makes the caller
// drop it.
std::string_view variableName(std::string_view entry) {
    const size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string_view{} : entry.substr(0, equals);
}

// What a terminal the program itself runs in tells its own children: handed on, a tile would be
// taken for a pane of that terminal, be sized as it is, or pick its colours for that terminal's
// background (COLORFGBG). Also what the assistant sets for the programs its shell tool runs, where
// this program was started from there.
bool belongsToOuterTerminal(std::string_view name) {
    // Matched whole and case-sensitively, so a name such as "TERMINFO" is not caught by "TERM".
    static constexpr std::string_view names[] = {
        "TERM", "COLORTERM", "COLORFGBG", "LINES", "COLUMNS", "WINDOWID", "TERM_PROGRAM", "TERM_PROGRAM_VERSION",
        "TERM_SESSION_ID", "TERMINAL_EMULATOR", "VTE_VERSION", "XTERM_VERSION", "XTERM_SHELL", "XTERM_LOCALE",
        "TMUX", "TMUX_PANE", "STY", "ZELLIJ", "ZELLIJ_SESSION_NAME", "ZELLIJ_PANE_ID", "KITTY_WINDOW_ID", "KITTY_PID",
        "KITTY_PUBLIC_KEY", "KITTY_LISTEN_ON", "KITTY_INSTALLATION_DIR", "ALACRITTY_WINDOW_ID", "ALACRITTY_SOCKET",
        "ALACRITTY_LOG", "WEZTERM_PANE", "WEZTERM_UNIX_SOCKET", "WEZTERM_EXECUTABLE", "WEZTERM_EXECUTABLE_DIR",
        "KONSOLE_VERSION", "KONSOLE_DBUS_SERVICE", "KONSOLE_DBUS_SESSION", "KONSOLE_DBUS_WINDOW", "SHELL_SESSION_ID",
        "GNOME_TERMINAL_SCREEN", "GNOME_TERMINAL_SERVICE", "TILIX_ID", "TERMINATOR_UUID", "TERMINATOR_DBUS_NAME",
        "TERMINATOR_DBUS_PATH", "GHOSTTY_RESOURCES_DIR", "GHOSTTY_BIN_DIR", "GHOSTTY_SHELL_FEATURES",
        // A launcher's one-time tokens for this program's own first window.
        "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID",
        // The assistant's own session, handed to what its shell tool runs.
        "CLAUDECODE", "CLAUDE_PID", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_EXECPATH", "CLAUDE_CODE_SESSION_ID",
        "CLAUDE_CODE_SESSION_ATTENDED", "CLAUDE_CODE_CHILD_SESSION", "CLAUDE_CODE_CHILD_NOTES_DIR",
        "CLAUDE_CODE_MESSAGING_SOCKET", "CLAUDE_CODE_MESSAGING_TOKEN", "CLAUDE_CODE_SSE_PORT"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// What the assistant's shell tool sets for the programs it runs, told by its mark beside them
// (GIT_EDITOR=true: a commit in a tile would take no message), where a user may set the same names
// for themselves: without the mark, or with another value, they stay.
bool setByAssistantShell(std::string_view entry, bool underAssistant) {
    // With the marker absent nothing is dropped. The three listed entries must match name and
    // value exactly, so "GIT_EDITOR=vim" stays; one further name goes with any value, another only
    // when its value starts with the given prefix.
    if (!underAssistant) return false;
    static constexpr std::string_view entries[] = {"GIT_EDITOR=true", "COREPACK_ENABLE_AUTO_PIN=0",
                                                   "NoDefaultCurrentDirectoryInExePath=1"};
    const std::string_view name = variableName(entry);
    return std::find(std::begin(entries), std::end(entries), entry) != std::end(entries) || name == "CLAUDE_EFFORT" ||
           (name == "AI_AGENT" && entry.substr(name.size() + 1).starts_with("claude-code"));
}

// "de_DE.UTF-8", "C.utf8", "sr_RS.UTF-8@latin": the codeset after the point, before a modifier.
bool namesUtf8(std::string_view locale) {
    // "sr_RS.UTF-8@latin": the dot is at 5 and '@' at 11, so substr(6, 5) gives "UTF-8", which
    // becomes "utf8". Without '@', find gives npos and the huge length takes the rest; without a
    // dot, the result is false.
    const size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return false;
    std::string codeset;
    for (const char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
        if (c != '-') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return codeset == "utf8";
}

// The names a locale may be handed on as, in order: itself where it says UTF-8, then its UTF-8
// form ("de_DE" and "de_DE.ISO-8859-1" give "de_DE.UTF-8", "C" and "POSIX" "C.UTF-8"), with its
// modifier and without ("de_DE@euro": "de_DE.UTF-8@euro", "de_DE.UTF-8").
std::vector<std::string> utf8Forms(std::string_view locale) {
    std::vector<std::string> forms;
    // An empty value, or one with '/', which names a locale by path, gives no forms, so the caller
    // leaves that variable out.
    if (locale.empty() || locale.find('/') != std::string_view::npos) return forms;
    if (namesUtf8(locale)) forms.emplace_back(locale);
    const size_t at = locale.find('@');
    const std::string_view modifier = at == std::string_view::npos ? std::string_view{} : locale.substr(at);
    // With neither '.' nor '@', min gives npos and the whole value is the base.
    // "de_DE.ISO-8859-1@euro" gives base "de_DE" and modifier "@euro".
    std::string_view base = locale.substr(0, std::min(locale.find('.'), at));
    if (base == "POSIX") base = "C";
    const std::string utf8 = std::string(base) + ".UTF-8";
    if (!modifier.empty()) forms.push_back(utf8 + std::string(modifier));
    // A value already in UTF-8 form can appear twice ("en_US.UTF-8" then "en_US.UTF-8"); the
    // caller stops at the first installed form, so the repeat costs one more probe at most.
    forms.push_back(utf8);
    return forms;
}

// The variables the C library reads a locale from: LANG and the categories. Other LC_ names (a
// terminal's LC_TERMINAL, a user's own passed over ssh's AcceptEnv LC_*) pass as any variable does.
bool isLocaleVariable(std::string_view name) {
    static constexpr std::string_view categories[] = {
        "LANG",        "LC_ALL",     "LC_CTYPE",   "LC_NUMERIC",   "LC_TIME",      "LC_COLLATE",       "LC_MONETARY",
        "LC_MESSAGES", "LC_PAPER",   "LC_NAME",    "LC_ADDRESS",   "LC_TELEPHONE", "LC_MEASUREMENT",   "LC_IDENTIFICATION"};
    // Only these exact names go through locale rewriting; any other name reaches the child
    // unchanged.
    return std::find(std::begin(categories), std::end(categories), name) != std::end(categories);
}

}  // namespace

std::vector<std::string> Terminal::getEnvironmentVariables(std::optional<std::string> termName, bool trueColor) {
    // Probes locales with localeInstalled, the default of the overload below.
    return getEnvironmentVariables(std::move(termName), trueColor, processEnvironment(), fallbackLocale());
}

std::vector<std::string> Terminal::processEnvironment() {
    std::vector<std::string> entries;
    // Each "NAME=value" string is copied, so later changes to the process environment do not
    // affect the result.
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::vector<std::string> Terminal::getEnvironmentVariables(std::optional<std::string> termName, bool trueColor,
                                                           std::span<const std::string> inherited,
                                                           std::string_view fallbackLocale,
                                                           const std::function<bool(const std::string&)>& installed) {
    std::vector<std::string> env;
    // TERM comes first and COLORTERM second; the fallback LANG is later inserted right after them,
    // at index 1 or 2.
    env.push_back("TERM=" + termName.value_or("xterm-256color"));
    if (trueColor) env.push_back("COLORTERM=truecolor");
    // As getenv reads it: the first entry of a name counts. A set, so that a large environment
    // costs its length.
    std::unordered_set<std::string_view> seen;
    bool underAssistant = false;
    // The marker is searched for across the whole environment before any filtering, so its
    // position does not matter. The marker entry itself is then dropped as an outer-terminal name.
    for (const std::string& entry : inherited) underAssistant = underAssistant || entry.starts_with("CLAUDECODE=");
    // Every locale variable in the form the tile's programs can use: as it is where it is
    // installed and says UTF-8, else its UTF-8 form where that is installed, else left out, so
    // that the tile reads and writes UTF-8 as the engine does (a category naming a locale the
    // machine lacks would fail every other: the program would run in ASCII).
    bool encodingSet = false;
    for (const std::string& entry : inherited) {
        const std::string_view name = variableName(entry);
        // Dropped entries never reach `seen`, so a later entry of the same name is judged on its
        // own. An inherited TERM or COLORTERM is always dropped here and never duplicates the ones
        // set above.
        if (name.empty() || belongsToOuterTerminal(name) || setByAssistantShell(entry, underAssistant)) continue;
        // The views in `seen` point into `inherited`, which outlives this loop.
        if (!seen.insert(name).second) continue;
        if (!isLocaleVariable(name)) {
            env.push_back(entry);
            continue;
        }
        for (const std::string& form : utf8Forms(std::string_view(entry).substr(name.size() + 1))) {
            // The first installed form wins. When none is installed the variable is left out
            // entirely rather than passed in a form that cannot load.
            if (!installed(form)) continue;
            env.push_back(std::string(name) + "=" + form);
            // Only these three set the character encoding. An environment with only LC_TIME still
            // gets the fallback LANG.
            encodingSet = encodingSet || name == "LANG" || name == "LC_ALL" || name == "LC_CTYPE";
            break;
        }
    }
    // Example: "LANG=de_DE" with de_DE.UTF-8 installed becomes "LANG=de_DE.UTF-8" and no fallback
    // is added. With only "LC_TIME=fr_FR.UTF-8", "LANG=" plus the fallback is inserted after TERM
    // (and COLORTERM).
    if (!encodingSet) env.insert(env.begin() + (trueColor ? 2 : 1), "LANG=" + std::string(fallbackLocale));
    return env;
}

bool Terminal::localeInstalled(const std::string& name) {
    // A probe only: the locale is loaded for all categories and freed at once. Null means the C
    // library cannot load it.
    const locale_t locale = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!locale) return false;
    ::freelocale(locale);
    return true;
}

const std::string& Terminal::fallbackLocale() {
    // Probed once per process on first call; the static's initialization runs once even when
    // threads race to it.
    static const std::string name = localeInstalled("en_US.UTF-8") ? "en_US.UTF-8" : "C.UTF-8";
    return name;
}

// --- Buffers ----------------------------------------------------------------------------

void Terminal::resetNormalBuffer() {
    // While the alternate screen is active, `buffer_` stays on it; setup's following
    // activateNormalBuffer does the switch. Nulling first keeps `buffer_` from pointing into the
    // buffer about to be freed.
    if (buffer_ == normalBuffer_.get()) buffer_ = nullptr;
    normalBuffer_ = std::make_unique<Buffer>(cols_, rows_, tabStopWidth, options_.scrollback, currentBidiState);
    // The new buffer needs its own scroll callback and tab stops; without them its scrolls would
    // not reach Terminal::scroll.
    installScrollCallback(*normalBuffer_);
    normalBuffer_->fillViewportRows(Attribute::defaultAttribute);
    normalBuffer_->setupTabStops(-1, tabStopWidth);
    // A reset always returns to the normal screen; never leave the active pointer dangling.
    if (!buffer_) buffer_ = normalBuffer_.get();
}

void Terminal::activateNormalBuffer(bool clearAlt) {
    // Already on the normal screen: nothing happens, and in particular the semantic prompt state
    // is not told of a switch.
    if (buffer_ == normalBuffer_.get()) return;
    semanticNoteAlternateScreenSwitch();
    // The cursor carries over from the alternate screen, each coordinate only when non-negative.
    if (altBuffer_->x() >= 0) normalBuffer_->setX(altBuffer_->x());
    if (altBuffer_->y() >= 0) normalBuffer_->setY(altBuffer_->y());
    // Images are cleared before the lines, so the graphics side drops its placements for the
    // alternate screen first.
    if (clearAlt) {
        clearKittyImages(*altBuffer_, true);
        altBuffer_->clear();
    }
    buffer_ = normalBuffer_.get();
}

void Terminal::activateAltBuffer(std::optional<Attribute> fillAttr) {
    if (buffer_ == altBuffer_.get()) return;
    semanticNoteAlternateScreenSwitch();
    // The cursor carries over from the normal screen, as in activateNormalBuffer, each coordinate
    // only when non-negative.
    if (normalBuffer_->x() >= 0) altBuffer_->setX(normalBuffer_->x());
    if (normalBuffer_->y() >= 0) altBuffer_->setY(normalBuffer_->y());
    // The alternate screen holds no lines after construction or after clear(). It is filled with
    // blank rows in `fillAttr`, or the default attribute.
    if (altBuffer_->lines().count() == 0) {
        const Attribute fill = fillAttr.value_or(Attribute::defaultAttribute);
        for (int i = 0; i < altBuffer_->rows(); ++i) altBuffer_->lines().push(altBuffer_->getBlankLine(fill));
    }
    buffer_ = altBuffer_.get();
    // Runs after the switch, so images left from an earlier visit to the alternate screen are gone
    // before anything draws.
    clearKittyImages(*altBuffer_, true);
}

void Terminal::resizeBuffers(int newColumns, int newRows) {
    // Keeps the saved cursor at the same distance from the cursor. Example: y 10, savedY 12,
    // distance 2; if the resize moves y to 8, savedY becomes 10. The alternate screen's saved
    // cursor is left to its own resize.
    const int distance = normalBuffer_->savedY - normalBuffer_->y();
    normalBuffer_->resize(newColumns, newRows);
    normalBuffer_->savedY = normalBuffer_->y() + distance;
    altBuffer_->resize(newColumns, newRows);
}

// --- Accessors --------------------------------------------------------------------------

BufferLine* Terminal::getLine(int row) {
    // `row` counts from the top of the view and is offset by yDisp into the ring; rows outside the
    // view give null.
    if (row < 0 || row >= rows_) return nullptr;
    return &buffer_->lines()[buffer_->yDisp() + row];
}

BufferLine* Terminal::getScrollInvariantLine(int row) {
    const int top = buffer_->totalLinesTrimmed();
    // Rows are absolute, counting lines trimmed off the top. Example: 100 trimmed and 50 stored
    // accept rows 100 to 149, and row 120 reads ring index 20.
    if (row < top || row >= top + buffer_->lines().count()) return nullptr;
    return &buffer_->lines()[row - top];
}

std::optional<CharData> Terminal::getCharData(int col, int row) {
    if (col < 0 || col >= cols_) return std::nullopt;
    BufferLine* line = getLine(row);
    // A line with no cells (such as a zero-width blank) gives nothing, not a default cell.
    if (!line || line->count() == 0) return std::nullopt;
    return (*line)[col];
}

std::optional<Character> Terminal::getCharacter(int col, int row) {
    auto cell = getCharData(col, row);
    if (!cell) return std::nullopt;
    return character(cell->code);
}

KittyKeyboardFlags Terminal::keyboardEnhancementFlags() const {
    // Each screen keeps its own flags, so switching screens changes what is reported.
    return isCurrentBufferAlternate() ? keyboardModeAlt.flags : keyboardModeNormal.flags;
}

void Terminal::registerOscHandler(int64_t code, std::function<void(std::span<const uint8_t>)> handler) {
    // Replaces any handler already registered for that code.
    parser_->oscHandlers[code] = std::move(handler);
}

// --- Graphemes --------------------------------------------------------------------------

int32_t Terminal::code(const Character& ch) {
    if (auto interned = internedCode(ch)) return *interned;
    // The table is full: a lone scalar is stored as itself, a cluster as its first scalar.
    return ch.empty() ? 0 : static_cast<int32_t>(ch[0]);
}

std::optional<int32_t> Terminal::internedCode(const Character& ch) {
    if (ch.size() == 1) {
        // Scalars up to U+FFFF are their own codes and take no table entry.
        if (ch[0] <= 0xFFFF) return static_cast<int32_t>(ch[0]);
        auto known = scalarToIndexMap_.find(ch[0]);
        if (known != scalarToIndexMap_.end()) return known->second;
        if (graphemeTableFull()) return std::nullopt;
        // Codes come from a counter that only grows, so a code once given is never reused.
        const int32_t index = lastCharIndex_++;
        scalarToIndexMap_.emplace(ch[0], index);
        indexToCharMap_.emplace(index, ch);
        return index;
    }
    // CR LF as one cluster takes the code 10 and no table entry.
    if (ch == U"\r\n") return 10;
    auto it = charToIndexMap_.find(ch);
    if (it != charToIndexMap_.end()) return it->second;
    // Two bounds are checked before adding: the entry count and the scalars all clusters hold.
    // Example: a 3-scalar cluster is refused once the sum is within 2 of the maximum, even with
    // entries to spare.
    if (graphemeTableFull() || internedClusterScalars_ + ch.size() > maximumInternedClusterScalars) return std::nullopt;
    const int32_t index = lastCharIndex_++;
    internedClusterScalars_ += ch.size();
    charToIndexMap_.emplace(ch, index);
    indexToCharMap_.emplace(index, ch);
    return index;
}

Character Terminal::character(int32_t code) const {
    if (code <= CharData::maxRune) {
        // A negative code or a non-scalar value, such as a surrogate, is shown as a space.
        if (code < 0 || !isUnicodeScalar(static_cast<uint32_t>(code))) return U" ";
        return Character(1, static_cast<char32_t>(code));
    }
    auto it = indexToCharMap_.find(code);
    // An unknown interned code is shown as a space as well.
    return it == indexToCharMap_.end() ? Character(U" ") : it->second;
}

// --- Feeding, dirty rows and replies ------------------------------------------------------

void Terminal::feed(std::span<const uint8_t> bytes) {
    // Counted before parsing; makePayload uses this total to space out payload collections.
    bytesFed_ += bytes.size();
    parser_->parse(bytes);
}

void Terminal::feed(std::string_view text) {
    feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Terminal::refresh(int startRow, int endRow) {
    // The ranges keep only a minimum and a maximum, so marking the two ends also covers every row
    // between them.
    updateRange(startRow, false);
    updateRange(endRow, false);
}

void Terminal::updateFullScreen() {
    ++fullScreenUpdates_;
    refreshStart_ = 0;
    refreshEnd_ = rows_;
    // The absolute range starts at yDisp, so it stays right when the view later moves through
    // scroll-back.
    scrollInvariantRefreshStart_ = buffer_->yDisp();
    scrollInvariantRefreshEnd_ = buffer_->yDisp() + rows_;
}

std::optional<std::pair<int, int>> Terminal::getUpdateRange() const {
    // INT_MAX/-1 is the empty state that clearUpdateRange sets.
    if (refreshEnd_ == -1 && refreshStart_ == INT_MAX) return std::nullopt;
    return std::make_pair(refreshStart_, refreshEnd_);
}

std::optional<std::pair<int, int>> Terminal::getScrollInvariantUpdateRange() const {
    if (scrollInvariantRefreshEnd_ == -1 && scrollInvariantRefreshStart_ == INT_MAX) return std::nullopt;
    return std::make_pair(scrollInvariantRefreshStart_, scrollInvariantRefreshEnd_);
}

void Terminal::clearUpdateRange() {
    refreshStart_ = scrollInvariantRefreshStart_ = INT_MAX;
    refreshEnd_ = scrollInvariantRefreshEnd_ = -1;
}

void Terminal::sendResponse(std::span<const uint8_t> bytes) {
    // Without a delegate the reply is dropped.
    if (tdel_) tdel_->send(*this, bytes);
}

void Terminal::sendResponse(std::string_view text) {
    sendResponse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Terminal::log(const std::string& message) const {
    // silentLog starts true, so nothing is printed until a host clears it.
    if (silentLog) return;
    std::printf("Info: %s\n", message.c_str());
    std::fflush(stdout);
}

// --- Synchronized output ------------------------------------------------------------------

void Terminal::beginSynchronizedOutput() {
    const bool wasActive = synchronizedOutputActive_;
    synchronizedOutputActive_ = true;
    // A repeated begin restarts the timeout, but the delegate hears only the switch from off to
    // on.
    scheduleSynchronizedOutputTimeout();
    if (!wasActive && tdel_) tdel_->synchronizedOutputChanged(*this, true);
}

void Terminal::scheduleSynchronizedOutputTimeout() {
    if (synchronizedOutputTimeoutItem_) synchronizedOutputTimeoutItem_->cancel();
    synchronizedOutputTimeoutItem_.reset();
    // Without a scheduler there is no timeout, and output stays synchronized until
    // endSynchronizedOutput is called.
    if (!scheduler_) return;
    // The item is cancelled when the terminal goes away, so `this` stays valid while it can run.
    synchronizedOutputTimeoutItem_ = scheduler_->scheduleAfter(synchronizedOutputTimeoutSeconds, [this] {
        // Checked again because an explicit end may already have run.
        if (synchronizedOutputActive_) endSynchronizedOutput();
    });
}

void Terminal::endSynchronizedOutput() {
    // An end without a begin does nothing and sends nothing.
    if (!synchronizedOutputActive_) return;
    synchronizedOutputActive_ = false;
    if (synchronizedOutputTimeoutItem_) synchronizedOutputTimeoutItem_->cancel();
    synchronizedOutputTimeoutItem_.reset();
    // Marking the first and last rows makes the whole screen dirty, since the range spans between
    // them.
    updateRange(0, false);
    updateRange(rows_ - 1, false);
    if (tdel_) tdel_->synchronizedOutputChanged(*this, false);
}

// --- Payloads -----------------------------------------------------------------------------

std::optional<TinyAtom> Terminal::makePayload(std::any value) {
    if (payloadCodes_.size() >= options_.maximumPayloadCodes) {
        // Codes die with their cells (overwritten, erased, scrolled off, reset), and nothing counts
        // that: look before refusing. A walk of the lines is paid for by output, a byte fed per cell
        // walked, so a flood of links that all stay on the lines costs next to nothing.
        if (bytesFed_ - bytesFedAtCollection_ >= payloadCellsWalked_) garbageCollectPayload();
        if (payloadCodes_.size() >= options_.maximumPayloadCodes) {
            // Every refusal is counted, but the delegate hears only once, until a collection frees
            // half the quota.
            ++payloadCodesRefused_;
            if (!payloadQuotaSaid_) {
                payloadQuotaSaid_ = true;
                if (tdel_) tdel_->payloadCodesUsedUp(*this);
            }
            return std::nullopt;
        }
    }
    // lookup may give nothing when the process-wide table is full; then no code is recorded.
    auto atom = TinyAtom::lookup(std::move(value));
    if (atom) payloadCodes_.insert(atom->code);
    return atom;
}

void Terminal::garbageCollectPayload() {
    // With no codes nothing is walked, and the pacing counters keep their values.
    if (payloadCodes_.empty()) return;
    // One bit per possible code: no hashing per linked cell.
    std::bitset<65536> live;
    // An open link counts as live even before any cell carries it, so its atom is not released
    // underneath it.
    if (activeHyperlink && activeHyperlink->kind == ActiveHyperlink::Kind::resolved) live[activeHyperlink->atom.code] = true;
    uint64_t walked = 0;
    // Both screens and every stored line, scroll-back included, are walked.
    for (Buffer* b : {normalBuffer_.get(), altBuffer_.get()}) {
        b->lines().forEachStoredLine([&](const BufferLine& line) {
            const CharData* cells = line.cells();
            const int count = line.count();
            walked += static_cast<uint64_t>(std::max(count, 0));
            for (int i = 0; i < count; ++i) {
                // Code 0 marks a cell with no payload.
                if (cells[i].payload.code != 0) live[cells[i].payload.code] = true;
            }
        });
    }
    payloadCellsWalked_ = walked;
    bytesFedAtCollection_ = bytesFed_;
    std::vector<uint16_t> dead;
    // Dead codes are gathered first and erased afterwards, so the set is not changed while it is
    // being iterated; they are also released in one call.
    for (uint16_t code : payloadCodes_) {
        if (!live[code]) dead.push_back(code);
    }
    if (!dead.empty()) {
        TinyAtom::release(dead);
        for (uint16_t code : dead) payloadCodes_.erase(code);
    }
    // Example: with a quota of 1000, the delegate is told again only after the live codes fall to
    // 500 or fewer.
    if (payloadCodes_.size() <= options_.maximumPayloadCodes / 2) payloadQuotaSaid_ = false;
}

// --- Palette and colours --------------------------------------------------------------------

void Terminal::installPalette(const std::vector<Color>& colors) {
    // Only a set of exactly 16 colours is accepted; any other size is ignored without notice.
    if (colors.size() != 16) return;
    installedColors = colors;
    rebuildAnsiPalette(false);
}

void Terminal::rebuildAnsiPalette(bool notifyDelegate) {
    switch (options_.ansi256PaletteStrategy) {
    case Ansi256PaletteStrategy::xterm:
        // The xterm strategy derives the 256 colours from the installed 16 alone. The others also
        // use the current background and foreground.
        defaultAnsiColors = Color::generateXtermPalette(installedColors);
        break;
    case Ansi256PaletteStrategy::base16Lab:
    case Ansi256PaletteStrategy::base16LabHarmonious:
        defaultAnsiColors = Color::generateBase16LabPalette(
            installedColors, backgroundColor_, foregroundColor_,
            options_.ansi256PaletteStrategy == Ansi256PaletteStrategy::base16LabHarmonious);
        break;
    }
    // Any per-index colour changes made since the last rebuild are discarded.
    ansiColors = defaultAnsiColors;
    if (notifyDelegate && tdel_) tdel_->colorChanged(*this, std::nullopt);
}

void Terminal::setAnsi256PaletteStrategy(Ansi256PaletteStrategy strategy) {
    // Setting the current strategy again does nothing, so the delegate is not told.
    if (strategy == options_.ansi256PaletteStrategy) return;
    options_.ansi256PaletteStrategy = strategy;
    rebuildAnsiPalette(true);
}

void Terminal::setForegroundColor(const Color& color) {
    foregroundColor_ = color;
    // The default delegate calls back into this setter; the guard ends that call after storing,
    // and the outer call then rebuilds.
    if (settingFgColor_) return;
    settingFgColor_ = true;
    if (tdel_) tdel_->setForegroundColor(*this, color);
    settingFgColor_ = false;
    // Only strategies that depend on foreground and background rebuild, and they notify the
    // delegate.
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) rebuildAnsiPalette(true);
}

void Terminal::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    if (settingBgColor_) return;
    settingBgColor_ = true;
    if (tdel_) tdel_->setBackgroundColor(*this, color);
    settingBgColor_ = false;
    // Same as the foreground case: the guard stops the delegate's call back, and only non-xterm
    // strategies rebuild.
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) rebuildAnsiPalette(true);
}

void Terminal::setCursorColor(const std::optional<Color>& color) {
    cursorColor_ = color;
    if (settingCursorColor_) return;
    settingCursorColor_ = true;
    if (tdel_) tdel_->setCursorColor(*this, color);
    // The cursor colour plays no part in the palette, so nothing is rebuilt.
    settingCursorColor_ = false;
}

// --- Selections ------------------------------------------------------------------------------

void Terminal::registerSelection(SelectionService* selection) {
    // Registering twice keeps one entry.
    if (std::find(selections_.begin(), selections_.end(), selection) == selections_.end()) {
        selections_.push_back(selection);
    }
}

void Terminal::unregisterSelection(SelectionService* selection) {
    // Removes every occurrence; an unregistered pointer is ignored.
    selections_.erase(std::remove(selections_.begin(), selections_.end(), selection), selections_.end());
}

void Terminal::selectionsInvalidateForColumnRestrictedScroll(int top, int bottom, int left, int right) {
    // Copy: deactivating notifies the delegate, which may change the list.
    std::vector<SelectionService*> current = selections_;
    for (SelectionService* selection : current) selection->invalidateForColumnRestrictedScroll(top, bottom, left, right);
}

// --- Graphics -----------------------------------------------------------------------------------

void Terminal::handleKittyGraphics(std::span<const uint8_t> content) {
    // Without graphics protocols the sequence is ignored.
    if (graphics_) graphics_->handleKittyGraphics(content);
}

// Needs all three: a scheduler, a delegate, and that delegate's agreement to feed in steps.
bool Terminal::mayHoldInput() { return scheduler_ && tdel_ && tdel_->feedsInSteps(*this); }

bool Terminal::holdsInput() const { return parser_->holdingInput(); }

void Terminal::inputReleased() {
    if (tdel_) tdel_->inputReleased(*this);
}

void Terminal::finishHeldInputWork() {
    // The pending graphics work runs first, so the held output is parsed against its result.
    if (graphics_) graphics_->finishPendingWork();
    // Whatever held the input is done with it now.
    parser_->releaseInput();
}

void Terminal::clearKittyImages(Buffer& target, bool isAlternateBuffer) {
    if (graphics_) graphics_->clearKittyImages(target, isAlternateBuffer);
}

void Terminal::clearAllKittyImages() {
    // The active screen comes first, then the other; screens without images are skipped.
    for (Buffer* b : {buffer_, buffer_ == normalBuffer_.get() ? altBuffer_.get() : normalBuffer_.get()}) {
        if (!b->hasAnyImages()) continue;
        for (int row = 0; row < b->lines().count(); ++row) b->clearImagesFromLine(row);
    }
    if (graphics_) graphics_->clearAllKittyImages();
    // Only the active screen's scroll region is marked dirty.
    updateRange(buffer_->scrollTop(), false);
    updateRange(buffer_->scrollBottom(), false);
}

void Terminal::updateKittyRelativePlacementsForCurrentBuffer() {
    if (graphics_) graphics_->updateKittyRelativePlacementsForCurrentBuffer();
}

// --- Delegate defaults -----------------------------------------------------------------------

void TerminalDelegate::setForegroundColor(Terminal& source, const Color& color) { source.setForegroundColor(color); }
void TerminalDelegate::setBackgroundColor(Terminal& source, const Color& color) { source.setBackgroundColor(color); }
void TerminalDelegate::setCursorColor(Terminal& source, const std::optional<Color>& color) {
    source.setCursorColor(color);
}
// Reports the terminal's current foreground and background, in that order.
std::pair<Color, Color> TerminalDelegate::getColors(Terminal& source) {
    return {source.foregroundColor(), source.backgroundColor()};
}

}  // namespace vantel
