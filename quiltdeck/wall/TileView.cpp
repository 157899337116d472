/*
 * Shows one session as a card on the wall: a header with a status dot, index, logo, title, sub
 * line, browser badge and buttons, an optional band of metric chips and feed headlines, the
 * session's terminal inside a scaler, a launch overlay, a veil over an exited session, and a title
 * editor. Session state reaches the screen in two stages. refresh(), refreshChrome() and
 * refreshLabels() turn it into styled text and measured sizes, and layout() asks TileLayout for
 * frames and places every subview. applyTheme() and applyFont() rerun on theme, language and font
 * notifications. Each callback checks a weak copy of alive_, so a callback that fires after the
 * card is gone does nothing.
 */
#include "quiltdeck/wall/TileView.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/ui/HiddenCharacters.h"
#include "platform/ui/Window.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/sessions/Branding.h"
#include "quiltdeck/sessions/Drop.h"
#include "quiltdeck/sessions/Store.h"
#include "quiltdeck/sessions/TileName.h"
#include "quiltdeck/shell/AnsiPalette.h"
#include "quiltdeck/shell/Env.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Lang.h"
#include "quiltdeck/shell/Shorten.h"
#include "quiltdeck/shell/Theme.h"
#include "quiltdeck/shell/Tints.h"
#include "quiltdeck/wall/TileLayout.h"
#include "vantel/view/TerminalView.h"

namespace quiltdeck {

using platform::gfx::FontWeight;
using platform::gfx::Rgba;
using platform::runtime::NotificationCenter;
using platform::ui::Button;
using platform::ui::DrawnButton;
using platform::ui::RichText;
using platform::ui::TextAttributes;
using platform::ui::TextLayer;
using platform::ui::Truncation;
using C = PanelColors;

namespace {

// The most of a session's text a label of the card lays out, in bytes: more than the widest card
// shows. A title of megabytes held the main thread in text layout.
constexpr size_t shownTextLimit = 1024;

// A text of the session as a label shows it: bounded, with the characters that would hide or
// reorder what is shown spelt out.
std::string labelText(std::string_view text) {
    // The limit is applied to the source bytes before any characters are spelt out. The ellipsis
    // is added only when something was cut, so a 3000-byte title ends in one and a 40-byte title
    // does not.
    const std::string_view kept = prefixWithin(text, shownTextLimit);
    std::string visible = platform::ui::HiddenCharacters::spelledOut(kept);
    return kept.size() == text.size() ? visible : visible + "\u2026";
}

// Builds the attributes for one run of styled text. kern defaults to 0, so most callers pass only
// a font and a colour.
TextAttributes style(platform::gfx::InterfaceFont font, Rgba color, double kern = 0) {
    TextAttributes attributes;
    attributes.font = std::move(font);
    attributes.color = color;
    attributes.kern = kern;
    return attributes;
}

// The dead veil's buttons: a pill of the panel's control colours.
void pillLook(DrawnButton& button) {
    // Restyled from applyTheme, so the pill follows the current panel colours.
    button.setLayerBackgroundColor(C::controlBackground());
    button.setBorder(1, C::hairline());
    button.setCornerRadius(14);
}

// An editor button's size with `word` on it, whatever the button shows now.
platform::gfx::Size editButtonSize(const std::string& word) {
    // One hidden Button is built on the first call and kept for the life of the program, shared by
    // every card. Its title is set on each call and its fitting size read, so measuring a word
    // never changes a button that is on screen.
    static Button& measure = *[] {
        auto* button = new Button();
        button->setBezelStyle(Button::BezelStyle::rounded);
        button->setControlSize(Button::ControlSize::small);
        return button;
    }();
    measure.setTitle(word);
    return measure.fittingSize();
}

// An editor button as a symbol: the symbol and the bezel's margins around it.
constexpr platform::gfx::Size editSymbolButton{30, 22};

}  // namespace

// Children are added in stacking order, so each later subview draws in front of the earlier ones.
// The card clips to its rounded corners, but the tile itself does not, which leaves room for the
// shadow and for the suggestion note.
TileView::TileView(WallTile& session) : session_(session) {
    setClipsToBounds(false);
    card_.setCornerRadius(cornerRadius);
    card_.setClipsToBounds(true);
    addSubview(&card_);
    card_.addSubview(&wash_);
    dot_.setCornerRadius(3);
    card_.addSubview(&dot_);
    logo_.setCornerRadius(6);
    logo_.setClipsToBounds(true);
    logo_.setHidden(true);
    card_.addSubview(&logo_);
    editorBack_.setCornerRadius(7);
    editorBack_.setHidden(true);
    card_.addSubview(&editorBack_);
    editor_.setHidden(true);
    editor_.setFont(Fonts::ui(14, FontWeight::semibold));
    editor_.setShowsFocusRing(false);
    editor_.setBordered(false);
    editor_.setDrawsBackground(false);
    // Each callback below captures this copy rather than alive_, so it can tell that the card is
    // gone without touching the card.
    std::weak_ptr<int> alive = alive_;
    editor_.onCommand = [this, alive](platform::ui::TextField&, platform::ui::TextField::Command command) {
        // Gives back editorCommand's answer, or false once the card is gone.
        return !alive.expired() && editorCommand(command);
    };
    // Focus gone elsewhere: the editor closes without renaming (after a Return it is closed already).
    editor_.onEndEditing = [this, alive](platform::ui::TextField&) {
        if (!alive.expired()) editorLostKeyboard();
    };
    card_.addSubview(&editor_);
    closeButton_.setSymbol(DrawnButton::Symbol::xmark, 10, FontWeight::bold);
    closeButton_.action = [this](DrawnButton&) {
        if (onCloseRequested) onCloseRequested();
    };
    card_.addSubview(&closeButton_);
    moveButton_.setSymbol(DrawnButton::Symbol::stack, 11, FontWeight::semibold);
    moveButton_.action = [this](DrawnButton& button) {
        if (onMoveRequested) onMoveRequested(button);
    };
    card_.addSubview(&moveButton_);
    // Drops of the listed types are accepted; while one hovers, dropHover_ feeds the border and
    // shadow in refreshChrome.
    registerForDraggedTypes(Drop::types());
    saveButton_.setSymbol("object-select-symbolic", 12);
    cancelButton_.setSymbol("window-close-symbolic", 12);
    suggestButton_.setSymbol("starred-symbolic", 12);
    // All three buttons share one look, start hidden and report a loss of keyboard focus the same
    // way the editor field does, so focus leaving any of them closes the editor.
    for (EditorButton* button : {&saveButton_, &cancelButton_, &suggestButton_}) {
        button->setBezelStyle(Button::BezelStyle::rounded);
        button->setControlSize(Button::ControlSize::small);
        button->setHidden(true);
        button->onResign = [this, alive] {
            if (!alive.expired()) editorLostKeyboard();
        };
        card_.addSubview(button);
    }
    // Return saves the name and Escape cancels it, while the editor's buttons hold the keys.
    saveButton_.setKeyEquivalent(Button::KeyEquivalent::returnKey);
    cancelButton_.setKeyEquivalent(Button::KeyEquivalent::escape);
    saveButton_.setAction([this](platform::ui::Control&) { endRename(true); });
    cancelButton_.setAction([this](platform::ui::Control&) { endRename(false); });
    suggestButton_.setAction([this](platform::ui::Control&) { tapSuggest(); });
    badgePill_.setCornerRadius(10);
    card_.addSubview(&badgePill_);
    badge_.setAlignment(platform::ui::TextAlignment::center);
    // Every header label cuts long text at its end rather than wrapping it.
    for (TextLayer* label : {&indexLabel_, &titleLabel_, &subLabel_, &badge_, &feedSource_, &escapeHintLabel_}) {
        label->setTruncation(Truncation::tail);
        card_.addSubview(label);
    }
    escapeHintLabel_.setAlignment(platform::ui::TextAlignment::right);
    escapeHintLabel_.setHidden(true);
    feedSource_.setHidden(true);
    scaler_.setTerminal(&session_.view(), session_.terminal());
    card_.addSubview(&scaler_);
    grip_.setHidden(true);
    // The drag point is converted from window coordinates into the superview's coordinates before
    // it is reported. With no superview or no handler the drag is ignored.
    grip_.onDrag = [this, alive](Point locationInWindow) {
        if (alive.expired() || !superview() || !onResizeCorner) return;
        onResizeCorner(superview()->convertFromWindow(locationInWindow));
    };
    card_.addSubview(&grip_);
    // The launch overlay and its animation appear only for a non-shell session that has not booted
    // yet. onBoot then lets finishLaunch retire it.
    launch_.setHidden(session_.isShell() || session_.booted());
    launch_.setCaption(t("launching"));
    launch_.setClipsToBounds(true);
    card_.addSubview(&launch_);
    if (!launch_.isHidden()) launch_.start();
    session_.onBoot = [this, alive] {
        if (!alive.expired()) finishLaunch();
    };
    deadVeil_.setHidden(true);
    card_.addSubview(&deadVeil_);
    deadLabel_.setAlignment(platform::ui::TextAlignment::center);
    deadLabel_.setTruncation(Truncation::tail);
    deadVeil_.addSubview(&deadLabel_);
    deadDetail_.setAlignment(platform::ui::TextAlignment::center);
    deadDetail_.setTruncation(Truncation::tail);
    deadDetail_.setMaximumLines(2);
    deadVeil_.addSubview(&deadDetail_);
    resumeButton_.action = [this](DrawnButton&) {
        if (onRestart) onRestart(true);
    };
    restartButton_.action = [this](DrawnButton&) {
        if (onRestart) onRestart(false);
    };
    for (DrawnButton* button : {&resumeButton_, &restartButton_}) {
        button->setKeyboardOperable(true);
        deadVeil_.addSubview(button);
    }
    // Over the terminal's top, in front of it and its veils; while it shows, in front of the
    // window's whole content, since a low card's edge would cut it (see showSuggestNote).
    noteBack_.setHidden(true);
    noteBack_.setCornerRadius(6);
    note_.setMaximumLines(2);
    note_.setTruncation(Truncation::tail);
    noteBack_.addSubview(&note_);
    addSubview(&noteBack_);
    // These run last because applyTheme restyles every subview and ends in a layout, so all of
    // them must already exist.
    reloadLogo();
    applyTheme();
    // Held as subscriptions: they end with the card.
    auto& center = NotificationCenter::defaultCenter();
    // A language change reruns applyTheme as well, since applyTheme also resets every translated
    // word and tooltip.
    for (const std::string_view name : {Theme::didChange, Lang::didChange}) {
        observers_.push_back(center.subscribe(std::string(name), [this, alive](const auto&) {
            if (!alive.expired()) applyTheme();
        }));
    }
    observers_.push_back(center.subscribe(std::string(Fonts::didChange), [this, alive](const auto&) {
        if (!alive.expired()) applyFont();
    }));
}

TileView::~TileView() {
    // The subscriptions end first, so no notification reaches a card that is partway through
    // destruction.
    observers_.clear();
    cancelPendingClick();
    // The session keeps running after the card is gone, so its boot callback is cleared so that it
    // cannot call into this card.
    session_.onBoot = nullptr;
    launch_.stop();
    if (feedTracking_) removeTrackingArea(*feedTracking_);
    // The session's terminal outlives the card it was shown in.
    if (session_.view().superview() == &scaler_) session_.view().removeFromSuperview();
}

// Depends only on the number of metrics, which sets where the band below the header starts.
double TileView::headerHeightNow() const { return TileLayout::bandTop(session_.metricCount()); }

double TileView::feedH() const {
    const auto& feed = session_.feed();
    // With no feed the count passed is 0, and the zoom state chooses between the two row limits.
    return TileLayout::feedHeight(feed.has_value(), feed ? feed->items.size() : 0, zoomed_);
}

size_t TileView::shownFeedRows() const {
    const auto& feed = session_.feed();
    return TileLayout::shownFeedRows(feed.has_value(), feed ? feed->items.size() : 0, zoomed_);
}

size_t TileView::visibleFeedRows() const {
    // Counts the rows that are actually shown now, which can differ from shownFeedRows until
    // placeFeed has run.
    return static_cast<size_t>(std::count_if(feedRows_.begin(), feedRows_.end(), [](const auto& row) { return !row->isHidden(); }));
}

platform::ui::View::Rect TileView::feedRect() const {
    // A session without a feed has an empty band; otherwise the band spans the full width directly
    // under the header.
    if (!session_.hasFeed()) return {};
    return {0, headerHeightNow(), bounds().width, feedH()};
}

std::optional<size_t> TileView::feedRow(Point p) const {
    const auto& feed = session_.feed();
    // p is in the tile's coordinates, while the rows are children of card_, so the point is
    // shifted by the card's origin before it is tested.
    if (!feed || !TileLayout::holds(feedRect(), p)) return std::nullopt;
    const Point q{p.x - card_.frame().x, p.y - card_.frame().y};
    // Hidden rows and rows beyond the current items are skipped, and the first row holding the
    // point wins.
    for (size_t i = 0; i < feedRows_.size() && i < feed->items.size(); ++i) {
        if (!feedRows_[i]->isHidden() && TileLayout::holds(feedRows_[i]->frame(), q)) return i;
    }
    return std::nullopt;
}

void TileView::setIndexText(std::string text) {
    // Setting the same text again measures and lays out nothing.
    if (text == indexText_) return;
    indexText_ = std::move(text);
    // Tabular digits keep every index the same width, so the header does not shift as the number
    // changes.
    TextAttributes attributes = style(platform::gfx::InterfaceFont::system(15, FontWeight::bold), C::strongText());
    attributes.tabularDigits = true;
    indexLabel_.setRichText(RichText(indexText_, attributes));
    indexSize_ = indexLabel_.fittingSize();
    layout();
}

void TileView::setEscapeHint(std::optional<vantel::KeysReader> reader) {
    // The hint's words and sizes are worked out only when the reader changes.
    if (reader == escapeHint_) return;
    escapeHint_ = reader;
    setEscapeHintText();
    layout();
}

void TileView::setEscapeHintText() {
    using vantel::KeysReader;
    // keyProgram and lineProgram have their own texts; any other reader, and no reader at all,
    // gets the prompt text.
    const char* key = escapeHint_ == KeysReader::keyProgram    ? "zoom_escape_hint"
                      : escapeHint_ == KeysReader::lineProgram ? "zoom_escape_hint_command"
                                                               : "zoom_escape_hint_prompt";
    escapeHintWhole_ = t(key);
    // Escape leaves the zoom at the prompt and while a command runs: one short form says both.
    escapeHintShort_ = t(escapeHint_ == KeysReader::keyProgram ? "zoom_escape_hint_short" : "zoom_escape_hint_prompt_short");
    // Both forms are measured by setting each one in turn. The label is left holding the whole
    // form, and layout switches to the short form only when the whole one does not fit.
    escapeHintLabel_.setString(escapeHintShort_);
    escapeHintShortSize_ = escapeHintLabel_.fittingSize();
    escapeHintLabel_.setString(escapeHintWhole_);
    escapeHintSize_ = escapeHintLabel_.fittingSize();
}

void TileView::setZoomed(bool zoomed) {
    if (zoomed == zoomed_) return;
    zoomed_ = zoomed;
    // Leaving the zoom drops the hint, so a later zoom starts without one until setEscapeHint
    // gives it again.
    if (!zoomed) escapeHint_.reset();
    // Only the zoomed tile passes input to its terminal, and fit rescales the terminal to the
    // scaler's new state.
    scaler_.setInteractive(zoomed);
    scaler_.fit();
    refreshChrome();
    // Three headline rows on the zoomed tile, four otherwise.
    if (session_.hasFeed()) fillFeed();
    layout();
}

// --- Refresh ---------------------------------------------------------------------------------------

void TileView::refresh() {
    // Filling comes first, because the layout run by refreshLabels places the chips and rows that
    // the fills create.
    fillMetrics();
    fillFeed();
    refreshChrome();
    // Lays the card out, chips and rows included.
    refreshLabels();
}

void TileView::refreshChrome() {
    // The border, shadow and dot are derived from status, finish, zoom, drop hover, theme and the
    // folder's tint.
    TileLayout::ChromeInput input;
    input.status = session_.status();
    input.finished = session_.finished();
    input.zoomed = zoomed_;
    input.dropHover = dropHover_;
    input.dark = Theme::isDark();
    input.tint = Tints::tint(session_.cwd());
    const TileLayout::Chrome chrome = TileLayout::chrome(input);
    card_.setBorder(chrome.borderWidth, chrome.border);
    Shadow shadow;
    shadow.color = Rgba{0, 0, 0, 1};
    shadow.opacity = chrome.shadowOpacity;
    shadow.radius = chrome.shadowRadius;
    shadow.offset = {0, chrome.shadowOffsetY};
    shadow.cornerRadius = cornerRadius;
    setShadow(shadow);
    // A ring dot has no fill and a border of dotRingWidth in the dot's colour. A solid dot has the
    // fill and no border.
    dot_.setLayerBackgroundColor(chrome.dotRing ? std::nullopt : std::optional<Rgba>(chrome.dot));
    dot_.setBorder(chrome.dotRing ? TileLayout::dotRingWidth : 0, chrome.dot);

    const bool exited = session_.status() == SessionStatus::exited;
    // Works only on a change: the veil is filled and shown when the session has just exited,
    // hidden when it has just left that state, and left alone otherwise.
    if (deadVeil_.isHidden() != exited) return;
    deadVeil_.setHidden(!exited);
    if (!exited) return;
    fillDeadVeil();
    layout();
    // The ended terminal takes no more keys: they go to the veil's buttons, once what was typed
    // ahead into the terminal (a Return after "exit") has passed.
    if (platform::ui::Window* w = window(); w && w->firstResponder() == &session_.view()) {
        for (DrawnButton* button : {&resumeButton_, &restartButton_}) button->ignoreKeyPressesFor(veilKeysDelay);
        w->makeFirstResponder(&keyboardTarget());
    }
}

void TileView::fillDeadVeil() {
    ++deadVeilFills_;
    TextAttributes title = style(Fonts::ui(15, FontWeight::semibold), C::strongText());
    // Centred as the detail under it: a styled text aligns by its own paragraph.
    title.paragraph.alignment = platform::ui::TextAlignment::center;
    deadLabel_.setRichText(RichText(labelText(TileName::shown(session_.title(), session_.name(), session_.cwd(),
                                                              session_.isShell(), homeFolder().string())),
                                    title));
    // A child that ended before any prompt with an error says why: its own words, which the
    // veil would hide, stand where the last request would.
    const std::string prompt = session_.lastPrompt();
    std::string words;
    // Only a session with no last prompt shows its own output. Each line is cut to the limit and
    // spelt out, and the lines are joined by newlines.
    if (prompt.empty()) {
        // Its lines as lines; what could hide or reorder them spelt out.
        std::istringstream lines(session_.lastWords());
        for (std::string line; std::getline(lines, line);) {
            if (!words.empty()) words += '\n';
            words += platform::ui::HiddenCharacters::spelledOut(prefixWithin(line, shownTextLimit));
        }
    }
    // Each of the program's lines on a line of its own, its start shown and its cut marked.
    deadDetail_.setLinesPerParagraph(words.empty() ? 0 : 1);
    // With no output lines, the detail is formed from the last prompt instead.
    deadDetail_.setString(words.empty() ? TileLayout::deadDetail(prefixWithin(prompt, shownTextLimit)) : words);
    // Only a conversation the assistant kept can be continued: a tile ended before its first
    // prompt has an id, but a resume of it fails.
    resumeButton_.setHidden(!session_.canResume());
}

RichText TileView::veilTitle(bool resume, bool shortWords) const {
    // Picks one of four translated titles; the resume button's title is semibold and the restart
    // button's is medium.
    const char* key = resume ? (shortWords ? "resume_short" : "resume") : (shortWords ? "restart_short" : "restart");
    return RichText(t(key), style(Fonts::ui(12, resume ? FontWeight::semibold : FontWeight::medium), C::strongText()));
}

void TileView::setVeilWords(bool shortWords, bool cut) {
    const std::pair words{shortWords, cut};
    // Layout calls this on every pass, so titles and tooltips are rebuilt only when the pair
    // changes. applyTheme clears the pair, which forces a rebuild in the new font and language.
    if (veilWords_ == words) return;
    veilWords_ = words;
    resumeButton_.setAttributedTitle(veilTitle(true, shortWords));
    restartButton_.setAttributedTitle(veilTitle(false, shortWords));
    // What the button does in whole words, wherever its title gives less.
    const bool tip = shortWords || cut;
    resumeButton_.setToolTip(tip ? t("resume") : "");
    restartButton_.setToolTip(tip ? t("restart") : "");
}

platform::ui::View& TileView::keyboardTarget() {
    // The terminal takes the keys while the veil is hidden, then resume if it is offered,
    // otherwise restart.
    if (deadVeil_.isHidden()) return session_.view();
    if (!resumeButton_.isHidden()) return resumeButton_;
    return restartButton_;
}

void TileView::refreshLabels() {
    const std::string title = session_.title();
    // While a name is being suggested, a non-empty title that differs from the one the suggestion
    // started from is taken as the answer.
    if (suggesting_ && !title.empty() && title != suggestFrom_) suggestionArrived(title);
    const bool dark = Theme::isDark();
    TextAttributes titleStyle = style(Fonts::ui(14, FontWeight::semibold), TileLayout::primaryText(dark), -0.15);
    const std::string home = homeFolder().string();
    const std::string name = TileName::name(session_.name(), session_.cwd(), session_.isShell(), home);
    titleLabel_.setRichText(
        RichText(labelText(TileName::shown(title, session_.name(), session_.cwd(), session_.isShell(), home)), titleStyle));

    SubParts parts;
    parts.name = labelText(name);
    parts.word = TileLayout::statusWord(session_.status(), session_.finished());
    parts.tool = labelText(session_.tool());
    parts.folder = labelText(TileLayout::shortFolder(session_.cwd(), home));
    parts.done = session_.finished() && session_.status() == SessionStatus::idle;
    parts.kind = session_.isShell();
    parts.dark = dark;
    // The sub line is rebuilt and refitted only when one of its parts changes, or after its fitted
    // width was cleared. subNeeds_ is the width of the status word, plus the tool name when there
    // is a tool, and layout reserves that much for the line.
    if (parts != subParts_ || !subFittedWidth_) {
        // Fitted again by the layout below.
        subParts_ = std::move(parts);
        subFittedWidth_.reset();
        const std::string needed = subParts_.tool.empty()
                                       ? subParts_.word
                                       : subParts_.word + "   " + TileLayout::toolName(subParts_.tool);
        // Rounded up, so a width of 71.2 reserves 72 and the measured text is never a fraction
        // wider than its room.
        subNeeds_ = std::ceil(subWidth(needed));
    }

    const std::optional<BrowserInfo> browser = session_.browser();
    const std::string badgeText = browser ? browser->label() : t("no_browser");
    // A size of zero marks the badge as unmeasured. applyTheme clears the size so that a new font
    // is measured again even when the text is the same.
    if (badgeText != badge_.string() || badgeSize_.width == 0) {
        badge_.setString(badgeText);
        badgeSize_ = badge_.fittingSize();
    }
    // Shell sessions never show the badge.
    badgeWanted_ = !session_.isShell();
    // Set back without a browser, by a fainter colour that still reads (not by its opacity).
    badge_.setForegroundColor(browser ? TileLayout::secondaryText(dark) : TileLayout::faintText(dark));
    layout();
}

RichText TileView::subText(const std::string& line) const {
    const bool dark = Theme::isDark();
    const TextAttributes plain = style(Fonts::ui(11.5, FontWeight::regular), TileLayout::secondaryText(dark));
    RichText text;
    const std::string& word = subParts_.word;
    // Only a finished, idle session sets its status word apart, and only the word's first
    // occurrence in the line is styled.
    const size_t at = subParts_.done ? line.find(word) : std::string::npos;
    if (at == std::string::npos) {
        text.append(line, plain);
    } else {
        // The line is split around the word, so the text before and after keeps the plain style
        // and the word gets the semibold done colour.
        text.append(line.substr(0, at), plain);
        text.append(word, style(Fonts::ui(11.5, FontWeight::semibold), TileLayout::doneText(dark)));
        text.append(line.substr(at + word.size()), plain);
    }
    return text;
}

void TileView::fitSubLine(double width) {
    // Fitting runs again only for a new width, or after refreshLabels has cleared the stored
    // width.
    if (subFittedWidth_ == width) return;
    subFittedWidth_ = width;
    const SubParts& p = subParts_;
    const std::string line = TileLayout::fittedSubLine(p.name, p.word, p.tool, p.folder, width,
                                                       [this](const std::string& text) { return subWidth(text); }, p.kind);
    subLabel_.setRichText(subText(line));
}

// A line's width depends on its text and on whether the word is set apart, not on the theme: a
// card whose status comes and goes measures each of its lines once.
double TileView::subWidth(const std::string& line) {
    // The prefix keeps the two stylings apart, because the semibold word makes the same line wider
    // when done.
    std::string key = (subParts_.done ? "d" : "-") + line;
    if (const auto found = subWidths_.find(key); found != subWidths_.end()) return found->second;
    // The cache is emptied completely at 256 entries, which bounds its size at the cost of
    // measuring again afterwards.
    if (subWidths_.size() >= 256) subWidths_.clear();
    const double width = subText(line).measure().width;
    subWidths_.emplace(std::move(key), width);
    return width;
}

// --- Theme, font, logo -----------------------------------------------------------------------------

void TileView::applyTheme() {
    const bool dark = Theme::isDark();
    wash_.setTint(Tints::tint(session_.cwd()));
    card_.setLayerBackgroundColor(TileLayout::cardGround(dark));
    scaler_.setLayerBackgroundColor(TileLayout::terminalGround(dark));
    launch_.setGround(TileLayout::terminalGround(dark));
    launch_.setCaption(t("launching"));
    // An open title editor takes the theme too.
    styleEditor();
    indexLabel_.setFont(platform::gfx::InterfaceFont::system(15, FontWeight::bold));
    indexLabel_.setForegroundColor(C::strongText());
    if (!indexText_.empty()) {
        TextAttributes attributes = style(platform::gfx::InterfaceFont::system(15, FontWeight::bold), C::strongText());
        attributes.tabularDigits = true;
        indexLabel_.setRichText(RichText(indexText_, attributes));
    }
    indexSize_ = indexLabel_.fittingSize();
    subLabel_.setFont(Fonts::ui(11.5, FontWeight::regular));
    subLabel_.setForegroundColor(C::mutedText());
    badge_.setFont(Fonts::ui(10.5, FontWeight::medium));
    // Cleared so that refreshLabels measures the badge again in its new font.
    badgeSize_ = {};
    escapeHintLabel_.setFont(Fonts::ui(10.5, FontWeight::medium));
    escapeHintLabel_.setForegroundColor(C::mutedText());
    // Measures the hint's two forms again in the new font and language.
    setEscapeHintText();
    badgePill_.setBorder(1, C::hairline());
    badgePill_.setLayerBackgroundColor(C::controlBackground());
    if (vantel::TerminalView* terminal = session_.terminal()) {
        terminal->setNativeBackgroundColor(TileLayout::terminalGround(dark));
        terminal->setNativeForegroundColor(TileLayout::terminalText());
        terminal->installColors(AnsiPalette::current());
        terminal->setNeedsDisplay();
    }
    Rgba veil = TileLayout::cardGround(dark);
    // The veil is 90% opaque, so the ended terminal still shows faintly beneath it.
    veil.alpha = 0.9;
    deadVeil_.setLayerBackgroundColor(veil);
    pillLook(restartButton_);
    pillLook(resumeButton_);
    // All four titles are measured in the current font, and layout later chooses between the whole
    // and short forms by these widths.
    restartSize_ = veilTitle(false, false).measure();
    resumeSize_ = veilTitle(true, false).measure();
    restartShortSize_ = veilTitle(false, true).measure();
    resumeShortSize_ = veilTitle(true, true).measure();
    // Cleared so the next layout sets the veil titles again in the new font and language.
    veilWords_.reset();
    showEditWords();
    deadDetail_.setFont(Fonts::ui(12, FontWeight::regular));
    deadDetail_.setForegroundColor(C::mutedText());
    closeButton_.setTint(C::mutedText());
    moveButton_.setTint(C::mutedText());
    // Words too: this runs again when the language changes.
    closeButton_.setAccessibilityDescription(t("menu_close"));
    closeButton_.setToolTip(t("menu_close") + "  Ctrl+Shift+W");
    moveButton_.setAccessibilityDescription(t("move_to_tab"));
    moveButton_.setToolTip(t("move_to_tab"));
    // An exited card's veil text is rebuilt, because its title and detail words depend on the
    // language.
    if (!deadVeil_.isHidden()) fillDeadVeil();
    grip_.setTint(C::mutedText());
    refreshChrome();
    refreshLabels();
}

// Keeps the terminal's current font size, or the scaler's default size for the zoom state when
// there is no font, and swaps in the current terminal family.
void TileView::applyFont() {
    vantel::TerminalView* terminal = session_.terminal();
    if (!terminal) return;
    // Registered before the terminal font is looked up.
    Fonts::registerBundled();
    const double size = terminal->font() ? terminal->font()->size() : ScalerView::fontSize(zoomed_);
    terminal->setFont(Fonts::terminal(size));
    // The scaler brings the size to the setting.
    scaler_.fit();
}

void TileView::reloadLogo() {
    const auto& logos = Store::shared().tileLogos();
    const auto chosen = logos.find(session_.cwd());
    std::optional<platform::gfx::Image> image;
    // With no stored entry, or a non-empty one, the folder's branding logo is used. An empty
    // stored entry leaves the card without a logo.
    if (chosen == logos.end() || !chosen->second.empty()) {
        if (auto logo = Branding::logo(session_.cwd())) image = std::move(logo->image);
    }
    logo_.setImage(std::move(image));
    logo_.setHidden(!logo_.image());
    layout();
}

// --- Layout ----------------------------------------------------------------------------------------

void TileView::setFrameSize(Size size) {
    // Every resize lays the card out again.
    View::setFrameSize(size);
    layout();
}

void TileView::layout() {
    const bool dark = Theme::isDark();
    // Everything below the header and the feed band belongs to the body.
    const double bodyTop = headerHeightNow() + feedH();
    card_.setFrame(bounds());
    // The tint wash reaches 40 points below the top of the body.
    wash_.setFrame(Rect{0, 0, bounds().width, bodyTop + 40});
    placeMetrics();
    placeFeed();

    TileLayout::HeaderInput input;
    input.tile = Size{bounds().width, bounds().height};
    input.index = indexSize_;
    input.logoVisible = !logo_.isHidden();
    // While zoomed, what Escape does there stands beside the buttons, the badge before it.
    const bool hint = escapeHint_ && zoomed_;
    if (badgeWanted_) input.badge = badgeSize_;
    if (hint) input.hint = escapeHintSize_;
    input.subNeeds = subNeeds_;
    input.editing = isRenaming();
    if (input.editing) {
        // The editor buttons are measured only while renaming. The suggest button is measured with
        // an ellipsis while a suggestion is pending.
        input.save = editButtonSize(t("save"));
        input.cancel = editButtonSize(t("cancel"));
        input.suggest = editButtonSize(suggesting_ ? "\u2026" : t("suggest_name"));
        input.symbolButton = editSymbolButton;
    }
    input.bodyTop = bodyTop;
    input.dark = dark;
    TileLayout::HeaderFrames f = TileLayout::header(input);
    // Where the whole hint does not fit (a narrow window, a long language), its short form.
    bool shortHint = false;
    // A second layout with the short hint is tried only when the whole hint was left out and the
    // editor is closed.
    if (hint && !f.hintShown && !input.editing) {
        input.hint = escapeHintShortSize_;
        f = TileLayout::header(input);
        shortHint = true;
    }
    const std::string& hintText = shortHint ? escapeHintShort_ : escapeHintWhole_;
    // The text is set only when it changed, so repeated layouts leave the label alone.
    if (hint && escapeHintLabel_.string() != hintText) escapeHintLabel_.setString(hintText);
    dot_.setFrame(f.dot);
    indexLabel_.setFrame(f.index);
    if (input.logoVisible) logo_.setFrame(f.logo);
    closeButton_.setFrame(f.close);
    closeButton_.setCornerRadius(11);
    moveButton_.setFrame(f.move);
    // A stacked title editor takes the line they stand on.
    closeButton_.setHidden(f.editStacked);
    moveButton_.setHidden(f.editStacked);
    escapeHintLabel_.setHidden(!hint || !f.hintShown);
    if (hint && f.hintShown) escapeHintLabel_.setFrame(f.hint);
    badge_.setHidden(!badgeWanted_ || !f.badgeShown);
    badgePill_.setHidden(!badgeWanted_ || !f.badgeShown);
    if (badgeWanted_ && f.badgeShown) {
        badgePill_.setFrame(f.badgePill);
        badge_.setFrame(f.badge);
    }
    titleLabel_.setFrame(f.title);
    subLabel_.setFrame(f.sub);
    // Fits the sub line to the width the header gave it, which is usually free because the width
    // repeats.
    fitSubLine(f.sub.width);
    if (input.editing) {
        editorBack_.setFrame(f.editorBack);
        editor_.setFrame(f.editor);
        saveButton_.setFrame(f.save);
        cancelButton_.setFrame(f.cancel);
        suggestButton_.setFrame(f.suggest);
        // The button faces change only when the layout switches between symbols and words.
        if (f.editSymbols != editSymbols_) {
            editSymbols_ = f.editSymbols;
            showEditWords();
        }
        // Stacked, the buttons stand over the terminal's top: moved in front of it once.
        const auto& views = card_.subviews();
        // If the suggest button still stands before the scaler, the three buttons are added again,
        // which moves them to the front. After that the test fails, so this happens only once.
        if (f.editStacked && std::find(views.begin(), views.end(), &suggestButton_) < std::find(views.begin(), views.end(), &scaler_)) {
            for (Button* button : {&suggestButton_, &saveButton_, &cancelButton_}) card_.addSubview(button);
        }
        if (!noteBack_.isHidden()) placeSuggestNote(f.note);
    }
    scaler_.setFrame(f.scaler);
    scaler_.setCornerRadius(f.scalerCornerRadius);
    grip_.setHidden(!zoomed_);
    grip_.setFrame(f.grip);
    // In front of the scaler, always; moved only when something came over it (a move restacks
    // the toolkit's widgets in the card).
    if (card_.subviews().back() != &grip_) card_.addSubview(&grip_);
    // The launch overlay and the veil cover exactly the terminal's area and share its corners.
    launch_.setFrame(f.scaler);
    launch_.setCornerRadius(f.scalerCornerRadius);
    deadVeil_.setFrame(f.scaler);
    // The remaining steps lay out the veil's contents, so a hidden veil skips them.
    if (deadVeil_.isHidden()) return;
    const bool resume = !resumeButton_.isHidden();
    const Size veil{f.scaler.width, f.scaler.height};
    auto framesWith = [&](Size resumeTitle, Size restartTitle) {
        return TileLayout::deadVeil(veil, resume ? std::optional<double>(resumeTitle.width) : std::nullopt, restartTitle.width);
    };
    // The words whole where they fit, else the short ones.
    TileLayout::DeadVeilFrames d = framesWith(resumeSize_, restartSize_);
    const bool shortWords = d.cut;
    // A layout that is still cut with the short words keeps them, and setVeilWords then gives both
    // buttons tooltips with the whole words.
    if (shortWords) d = framesWith(resumeShortSize_, restartShortSize_);
    setVeilWords(shortWords, d.cut);
    deadLabel_.setFrame(d.label);
    deadLabel_.setHidden(!d.showsLabel);
    deadDetail_.setFrame(d.detail);
    deadDetail_.setHidden(!d.showsDetail);
    // resume is empty when the resume button is hidden, and it then keeps its last frame.
    if (d.resume) resumeButton_.setFrame(*d.resume);
    restartButton_.setFrame(d.restart);
}

// --- Metrics and headlines -------------------------------------------------------------------------

void TileView::fillMetrics() {
    // Chips only ever grow in number. The label and value of a new chip are added with the scaler
    // as a reference view, and each gets tail truncation.
    const auto& metrics = session_.metrics();
    while (metricViews_.size() < metrics.size()) {
        auto chip = std::make_unique<MetricChip>();
        for (TextLayer* label : {&chip->value, &chip->label}) {
            label->setTruncation(Truncation::tail);
            card_.addSubview(label, &scaler_);
        }
        metricViews_.push_back(std::move(chip));
    }
    for (size_t i = 0; i < metricViews_.size(); ++i) {
        MetricChip& chip = *metricViews_[i];
        const bool shown = i < metrics.size();
        // Hidden, never removed: the numbers may come back.
        chip.value.setHidden(!shown);
        chip.label.setHidden(!shown);
        if (!shown) continue;
        TextAttributes value = style(platform::gfx::InterfaceFont::system(15, FontWeight::semibold), C::strongText());
        value.tabularDigits = true;
        value.paragraph.alignment = platform::ui::TextAlignment::center;
        // The value and the name are both bounded and spelt out like any other session text.
        chip.value.setRichText(RichText(labelText(TileLayout::metricValue(metrics[i].value)), value));
        TextAttributes name = style(Fonts::ui(9.5, FontWeight::semibold), C::mutedText(), 0.6);
        name.paragraph.alignment = platform::ui::TextAlignment::center;
        chip.label.setRichText(RichText(labelText(TileLayout::metricName(metrics[i].label)), name));
    }
}

void TileView::placeMetrics() {
    // Bounded by the chips already made as well, so a layout that runs before fillMetrics never
    // indexes past them.
    const size_t count = std::min(session_.metricCount(), metricViews_.size());
    const std::vector<TileLayout::Chip> chips = TileLayout::chips(count, bounds().width);
    for (size_t i = 0; i < count; ++i) {
        metricViews_[i]->value.setFrame(chips[i].value);
        metricViews_[i]->label.setFrame(chips[i].name);
    }
}

void TileView::fillFeed() {
    const auto& feed = session_.feed();
    const size_t shown = shownFeedRows();
    feedSource_.setHidden(!feed);
    // Rows are created only up to the count shown now; rows made earlier are hidden rather than
    // removed.
    while (feedRows_.size() < shown) {
        auto row = std::make_unique<TextLayer>();
        row->setTruncation(Truncation::tail);
        card_.addSubview(row.get(), &scaler_);
        feedRows_.push_back(std::move(row));
    }
    for (size_t i = 0; i < feedRows_.size(); ++i) feedRows_[i]->setHidden(i >= shown);
    if (!feed) return;
    std::optional<std::string> updated;
    if (feed->updatedAt) updated = TileLayout::shortTime(*feed->updatedAt, Lang::current());
    // The source line shows the feed's label and, when the feed gives one, a short local time of
    // its last update; it is also told when no headlines show.
    feedSource_.setRichText(RichText(TileLayout::feedSource(labelText(feed->label), updated, shown == 0),
                                     style(Fonts::ui(9.5, FontWeight::semibold), C::mutedText(), 0.6)));
    styleFeedRows();
}

void TileView::placeFeed() {
    const auto& feed = session_.feed();
    if (!feed) {
        // Without a feed, any tracking area over the old band is removed and its number forgotten.
        if (feedTracking_) removeTrackingArea(*feedTracking_);
        feedTracking_.reset();
        return;
    }
    // The zoom changes how many rows show without a refresh.
    const size_t shown = std::min(shownFeedRows(), feedRows_.size());
    for (size_t i = 0; i < feedRows_.size(); ++i) feedRows_[i]->setHidden(i >= shown);
    const double top = headerHeightNow();
    const double w = bounds().width;
    feedSource_.setFrame(TileLayout::feedSourceFrame(top, w));
    for (size_t i = 0; i < shown; ++i) feedRows_[i]->setFrame(TileLayout::feedRowFrame(top, i, w));
    const Rect band = feedRect();
    // An existing tracking area is kept while its rect still matches the band; otherwise it is
    // replaced by one over the current band.
    if (feedTracking_) {
        const auto& areas = trackingAreas();
        const auto area = std::find_if(areas.begin(), areas.end(), [this](const auto& a) { return a.number == *feedTracking_; });
        if (area != areas.end() && area->rect == band) return;
        removeTrackingArea(*feedTracking_);
    }
    feedTracking_ = addTrackingArea(band);
}

void TileView::styleFeedRows() {
    const auto& feed = session_.feed();
    if (!feed) return;
    // Styles at most as many rows as the zoom state shows, and never more than the feed has items.
    const size_t limit = zoomed_ ? TileLayout::zoomedFeedRows : TileLayout::feedRows;
    for (size_t i = 0; i < feedRows_.size() && i < feed->items.size() && i < limit; ++i) {
        const Store::FeedItem& item = feed->items[i];
        const bool linked = !item.url.empty();
        // Only a linked row shows hovering; a row without a URL stays regular and muted under the
        // pointer.
        const bool hovered = hoveredFeedRow_ == i && linked;
        RichText text("\u203A  ", style(Fonts::ui(11.5, FontWeight::semibold), C::mutedText()));
        TextAttributes title =
            style(Fonts::ui(11.5, hovered ? FontWeight::semibold : FontWeight::regular), linked ? C::strongText() : C::mutedText());
        title.underline = hovered;
        text.append(labelText(item.title), title);
        feedRows_[i]->setRichText(std::move(text));
    }
}

}  // namespace quiltdeck
