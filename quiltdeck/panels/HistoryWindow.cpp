/*
 * Lists the store's closed tiles in a table sheet. Reopen, by its button, Return or the table's
 * own action, removes the selected record from the store's history, hands it to onReopen and ends
 * the sheet. Forget removes the record and reloads. entries_ is a copy of the store's list taken
 * at build and after each forget, and records are found again in the store by value because that
 * list may have changed meanwhile. Row colours are baked into each row's text, so a theme change
 * reloads the table.
 */
#include "quiltdeck/panels/HistoryWindow.h"

#include <unicode/locid.h>
#include <unicode/datefmt.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <memory>

#include "platform/ui/HiddenCharacters.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/WindowMaker.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/panels/Sheets.h"
#include "quiltdeck/sessions/PathText.h"
#include "quiltdeck/sessions/TileName.h"
#include "quiltdeck/shell/Env.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Shorten.h"

namespace quiltdeck {

namespace {
constexpr auto grown = platform::ui::SystemSettings::grown;
}  // namespace

using platform::gfx::FontWeight;
using platform::ui::Button;
using platform::ui::HiddenCharacters;
using platform::ui::RichText;
using platform::ui::TextAttributes;

namespace {

TextAttributes styled(double size, FontWeight weight, platform::gfx::Rgba color) {
    TextAttributes attributes;
    attributes.font = Fonts::ui(size, weight);
    attributes.color = color;
    return attributes;
}

}  // namespace

// The home folder is read once, for tile names and folder abbreviations.
HistoryWindow::HistoryWindow() : home(homeFolder().string()) {}

HistoryWindow::~HistoryWindow() {
    // content_ is destroyed before panel_, so the panel lets go of it first.
    if (panel_) panel_->setContentView(nullptr);
}

// --- Pure parts ------------------------------------------------------------------------------------

std::string HistoryWindow::formatDate(Date date, Lang lang) {
    // One formatter per language, made at its first use: the pattern comes from the language's
    // own data (order, punctuation, 12 or 24 hours). Main thread.
    static std::array<std::unique_ptr<icu::DateFormat>, Lang::count> formats;
    // One slot per language. A failed creation leaves the slot empty and returns an empty string,
    // and the next call tries again.
    auto& format = formats[static_cast<size_t>(lang.index())];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(std::string(lang.rawValue()).c_str());
        // An ICU skeleton of abbreviated month, day, hour in the locale's preferred cycle and
        // minutes; ICU picks the order and punctuation.
        format.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString::fromUTF8("MMMdjmm"), locale, status));
        if (U_FAILURE(status)) format.reset();
        if (!format) return {};
    }
    icu::UnicodeString shown;
    // UDate counts milliseconds since the Unix epoch.
    format->format(static_cast<UDate>(date.unixSeconds() * 1000.0), shown);
    std::string text;
    // toUTF8String appends to text and returns it.
    return shown.toUTF8String(text);
}

std::string HistoryWindow::detailLine(const Store::ClosedTile& record, const std::string& home) {
    std::vector<std::string> parts;
    // Parts in order: tile name, folder with home abbreviated, date, then the optional flags, with
    // hidden characters spelled out.
    parts.push_back(HiddenCharacters::spelledOut(TileName::name(record.name, record.cwd, record.isShell, home)));
    // Only a leading home folder, whole: "/home/alice" is not under "/home/al".
    parts.push_back(HiddenCharacters::spelledOut(abbreviatingHome(record.cwd, home)));
    parts.push_back(formatDate(record.closedAt, Lang::current()));
    // Each flag appears only when its id is set.
    if (record.browserId) parts.push_back(t("with_browser"));
    if (record.claudeSessionId) parts.push_back(t("resumable"));
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Joined by three spaces, so a record with only a name and a folder reads "api
        // ~/src/api" before the date.
        if (i) line.append("   ");
        line.append(parts[i]);
    }
    return line;
}

RichText HistoryWindow::rowText(const Store::ClosedTile& record, const std::string& home) {
    // Three lines at most: a semibold title, the muted detail line, and the start of the last
    // prompt when there is one.
    const TextAttributes detail = styled(11, FontWeight::regular, PanelColors::mutedText());
    std::string title =
        HiddenCharacters::spelledOut(TileName::shown(record.title, record.name, record.cwd, record.isShell, home));
    title.push_back('\n');
    RichText text(std::move(title), styled(13, FontWeight::semibold, PanelColors::strongText()));
    text.append(detailLine(record, home), detail);
    if (record.lastPrompt) {
        std::string prompt(1, '\n');
        // A prompt may run to a megabyte; its first few kilobytes give the characters shown. A paste
        // is told by its text, as the tile's title is.
        const auto words = TileName::promptWords(prefixWithin(*record.lastPrompt, promptBytesRead));
        // When promptWords yields nothing, the localised word for pasted text stands in; either is
        // shortened to promptLength.
        prompt.append(HiddenCharacters::spelledOut(shorten(words ? *words : t("pasted_text"), promptLength)));
        text.append(std::move(prompt), detail);
    }
    return text;
}

// --- Building --------------------------------------------------------------------------------------

platform::gfx::Size HistoryWindow::sheetSize(double maximumHeight) {
    return {grown(size.width), std::min(grown(size.height), maximumHeight)};
}

void HistoryWindow::build(double maximumHeight) {
    std::weak_ptr<HistoryWindow> weak = weak_from_this();
    // Wraps a member function in a control callback that holds only a weak pointer.
    auto action = [weak](void (HistoryWindow::*method)()) {
        return [weak, method](platform::ui::Control&) {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    // Laid out for text at 96 dpi, every length grown as the text is; a sheet held lower than
    // that scrolls its rows.
    const platform::gfx::Size sheet = sheetSize(maximumHeight);
    const double edge = grown(12);
    content_.setFrame({0, 0, sheet.width, sheet.height});
    content_.setLayerBackgroundColor(PanelColors::panelBackground());
    for (const auto& [button, key] : {std::pair{&reopen_, "reopen"}, std::pair{&forget_, "forget"}, std::pair{&close_, "close"}})
        button->setTitle(t(key));
    double buttonHeight = grown(28);
    for (Button* button : {&reopen_, &forget_, &close_}) buttonHeight = std::max(buttonHeight, std::ceil(button->fittingSize().height));
    // Buttons sit 16 above the foot: at identity scale a 380 high sheet with 28 high buttons puts
    // them at y 336.
    const double buttonsY = sheet.height - grown(16) - buttonHeight;
    // The table fills from 12 in to 12 above the buttons, 336 - 24 = 312 high in that example, or
    // zero on a sheet too low.
    table_.setFrame({edge, edge, sheet.width - 2 * edge, std::max(0.0, buttonsY - 2 * edge)});
    table_.setRowHeight(grown(rowHeight));
    table_.setDrawsBackground(false);
    table_.setSelectionColor(PanelColors::selectedRow());
    // The table's own action reopens the selected row, as the reopen button does.
    table_.setAction(action(&HistoryWindow::reopenSelected));
    content_.addSubview(&table_);
    struct Spec {
        Button* button;
        const char* key;
        void (HistoryWindow::*method)();
        platform::gfx::Rect frame;
        Button::KeyEquivalent key_equivalent;
    };
    for (const Spec& spec : {Spec{&reopen_, "reopen", &HistoryWindow::reopenSelected, {12, 0, 110, 0}, Button::KeyEquivalent::returnKey},
                             Spec{&forget_, "forget", &HistoryWindow::forgetSelected, {0, 0, 150, 0}, Button::KeyEquivalent::none},
                             Spec{&close_, "close", &HistoryWindow::dismiss, {0, 0, 88, 0}, Button::KeyEquivalent::escape}}) {
        // At least as wide as the sheet's design, wider where the language's title needs it.
        const double width = std::max(grown(spec.frame.width), std::ceil(spec.button->fittingSize().width));
        spec.button->setFrame({grown(spec.frame.x), buttonsY, width, buttonHeight});
        spec.button->setKeyEquivalent(spec.key_equivalent);
        spec.button->setAction(action(spec.method));
        content_.addSubview(spec.button);
    }
    forget_.setFrameOrigin({reopen_.frame().maxX() + grown(8), buttonsY});
    close_.setFrameOrigin({sheet.width - edge - close_.frame().width, buttonsY});
    // A copy of the store's list: table rows index into it, not into the store.
    entries_ = Store::shared().closed();
    reload();
    // The first record starts selected; an empty history selects nothing.
    if (!entries_.empty()) table_.selectRow(0);
    themeObserver_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Theme::didChange), [weak](const auto&) {
        if (auto self = weak.lock()) self->applyTheme();
    });
}

void HistoryWindow::applyTheme() {
    content_.setLayerBackgroundColor(PanelColors::panelBackground());
    table_.setSelectionColor(PanelColors::selectedRow());
    if (panel_) panel_->setBackgroundColor(PanelColors::panelBackground());
    // Rows are rebuilt so their text takes the new colours.
    reload();
}

void HistoryWindow::present(platform::ui::Window& window) {
    const double maximumHeight = Sheets::maximumHeight(window);
    panel_ = platform::ui::WindowMaker::make(sheetSize(maximumHeight), t("closed_tiles"));
    panel_->setBackgroundColor(PanelColors::panelBackground());
    build(maximumHeight);
    // The content is set only after build has laid it out.
    panel_->setContentView(&content_);
    Sheets::present(*panel_, window, shared_from_this());
    // The table takes the keyboard first.
    panel_->makeFirstResponder(&table_);
}

void HistoryWindow::reload() {
    std::vector<platform::ui::TableView::Row> rows;
    // With no records, one muted message row stands in.
    if (entries_.empty()) {
        TextAttributes empty;
        empty.font = platform::gfx::InterfaceFont::system(13, FontWeight::regular);
        empty.color = PanelColors::mutedText();
        rows.push_back({RichText(t("history_empty"), empty), 3, platform::ui::Truncation::tail});
    }
    for (const Store::ClosedTile& record : entries_) rows.push_back({rowText(record, home), 3, platform::ui::Truncation::tail});
    // The selection is read before setRows. It is cleared when the list is empty or the old index
    // lies past the records, as when row 2 of three is forgotten.
    const int selected = table_.selectedRow();
    table_.setRows(std::move(rows));
    // The empty row is a message, not a record to select.
    if (entries_.empty() || selected >= static_cast<int>(entries_.size())) table_.selectRow(-1);
}

// --- Actions ---------------------------------------------------------------------------------------

namespace {

// The record shown, by value: a tile closed meanwhile has moved the store's list on.
void removeFromHistory(const Store::ClosedTile& shown) {
    const auto& closed = Store::shared().closed();
    // Compares whole records. The first equal one is removed, and nothing happens when none is
    // left.
    const auto found = std::find(closed.begin(), closed.end(), shown);
    if (found != closed.end()) Store::shared().removeClosed(static_cast<size_t>(found - closed.begin()));
}

}  // namespace

void HistoryWindow::reopenSelected() {
    const int row = table_.selectedRow();
    if (row < 0 || row >= static_cast<int>(entries_.size())) return;
    // A copy, so it holds after the store's list changes.
    const Store::ClosedTile chosen = entries_[static_cast<size_t>(row)];
    // Keeps this object alive through the callback and the sheet's end, whatever references those
    // drop.
    auto keep = shared_from_this();
    // Open again, it is no longer closed: it comes back here when it closes (or when its folder is missing).
    removeFromHistory(chosen);
    // The callback is copied first, so it survives being reassigned during its own call; an empty
    // one is skipped.
    if (auto reopen = onReopen) reopen(chosen);
    dismiss();
}

void HistoryWindow::forgetSelected() {
    const int row = table_.selectedRow();
    if (row < 0 || row >= static_cast<int>(entries_.size())) return;
    removeFromHistory(entries_[static_cast<size_t>(row)]);
    // Re-read from the store, so tiles closed meanwhile show up too.
    entries_ = Store::shared().closed();
    reload();
}

void HistoryWindow::dismiss() {
    // Nothing happens unless the panel is showing as a sheet.
    if (panel_ && panel_->sheetParent()) panel_->sheetParent()->endSheet(*panel_);
}

}  // namespace quiltdeck
