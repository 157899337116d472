/*
 * Runs the project picker sheet: present lists the projects with the home row first, builds and
 * lays out the widgets, installs a key monitor ahead of them and shows the panel as a sheet.
 * Typing filters all_ into shown_, which the table shows row by row. The chips mirror browsers_'
 * list and pickedBrowser_, and are rebuilt on a pick, on a browser change and on a theme change. A
 * commit copies the chosen row, calls onChoose, then dismisses; dismiss and the sheet's own end
 * both reach cleanUp, whose cleanedUp_ flag lets onClose run once. Callbacks hold weak pointers,
 * so the picker must be owned by a shared_ptr.
 */
#include "quiltdeck/panels/PickerWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/MainLoop.h"
#include "platform/ui/HiddenCharacters.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/WindowMaker.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/panels/Sheets.h"
#include "quiltdeck/sessions/Browsers.h"
#include "quiltdeck/sessions/PathText.h"
#include "quiltdeck/shell/Env.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Shorten.h"

namespace quiltdeck {

namespace {
// Shorthand for the settings' scaling of a design length; every length in the layout passes
// through it.
constexpr auto grown = platform::ui::SystemSettings::grown;
}  // namespace

using platform::gfx::FontWeight;
using platform::gfx::Rect;
using platform::ui::Button;
using platform::ui::Key;
using platform::ui::KeyEvent;
using platform::ui::RichText;
using platform::ui::TextAttributes;
namespace Modifier = platform::ui::Modifier;

namespace {

// Only the font and the colour are set; every other attribute keeps its default.
TextAttributes styled(platform::gfx::InterfaceFont font, platform::gfx::Rgba color) {
    TextAttributes attributes;
    attributes.font = std::move(font);
    attributes.color = color;
    return attributes;
}

// Spaces and tabs only: a line break typed into the field is part of the query.
std::string_view trimSpacesAndTabs(std::string_view text) {
    // Example: "  ab \t" gives first 2 and last 3, so substr(2, 2) is "ab"; a text of only spaces
    // and tabs gives npos and an empty view.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// The process's shared browser service, for the program; tests use the other constructor.
PickerWindow::PickerWindow(bool shell) : PickerWindow(shell, Browsers::shared()) {}

// listProjects and home are public, so a test can replace them before present reads them.
PickerWindow::PickerWindow(bool shell, Browsers& browsers)
    : listProjects([] { return Projects::list(); }),
      home(homeFolder().string()),
      browsers_(browsers),
      wantsShell_(shell) {
    foot_.setText(t("picker_hint"));
}

PickerWindow::~PickerWindow() {
    browsersToken_.cancel();
    if (panel_) {
        panel_->keyDownMonitor = nullptr;
        // panel_ is declared before content_, so content_ is destroyed first; detaching it keeps
        // the panel from holding a dead view.
        panel_->setContentView(nullptr);
    }
}

// --- Pure parts ------------------------------------------------------------------------------------

std::vector<Project> PickerWindow::withHomeRow(const std::vector<Project>& listed, const std::string& home) {
    // The home row comes first even when the listing is empty, so the list always has a row 0.
    std::vector<Project> rows{Project{home, "~", false, "home"}};
    for (const Project& project : listed) {
        // An exact string comparison of folders: only a listed entry spelled exactly as home is
        // dropped.
        if (project.dir != home) rows.push_back(project);
    }
    return rows;
}

std::vector<Project> PickerWindow::filtered(const std::vector<Project>& all, std::string_view query) {
    // An empty query after trimming returns the list unchanged and in its order.
    const std::string q = lowerCased(trimSpacesAndTabs(query));
    if (q.empty()) return all;
    struct Match {
        const Project* project;
        bool inShortPath;
        size_t length;
    };
    std::vector<Match> matches;
    for (const Project& project : all) {
        // The short path is lower-cased before the search; keywords are searched as stored,
        // against the lower-cased query.
        const bool inShortPath = lowerCased(project.shortPath).find(q) != std::string::npos;
        if (inShortPath || project.keywords.find(q) != std::string::npos) {
            // The pointer stays valid: `all` outlives this function and is not changed in it. The
            // length counts characters, not bytes.
            matches.push_back({&project, inShortPath, characterCount(project.shortPath)});
        }
    }
    // The sort is stable, so ties keep list order. Example for "app": a recent "~/work/appkit",
    // then "~/app" (not recent), then a recent folder matched only by keyword.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        // True means `a` goes first: a short-path match beats a keyword-only one.
        if (a.inShortPath != b.inShortPath) return a.inShortPath;
        if (a.project->isRecent != b.project->isRecent) return a.project->isRecent;
        return a.length < b.length;
    });
    std::vector<Project> shown;
    shown.reserve(matches.size());
    for (const Match& match : matches) shown.push_back(*match.project);
    return shown;
}

RichText PickerWindow::rowText(const Project& project, const std::string& home) {
    // Home is recognised by its folder, not by its short path.
    const bool isHome = project.dir == home;
    RichText text;
    // A folder's name as the tiles' headers show it: a line break or a tab in it as its symbol.
    using platform::ui::HiddenCharacters;
    // The home row shows "~"; any other row shows the last part of its short path, followed by
    // three spaces before the detail.
    text.append((isHome ? std::string("~") : HiddenCharacters::spelledOut(lastPathComponent(project.shortPath))) + "   ",
                styled(Fonts::ui(13, FontWeight::regular), PanelColors::strongText()));
    std::string detail = isHome ? t("home_session") : HiddenCharacters::spelledOut(project.shortPath);
    // The recent tag is never shown on the home row.
    if (!isHome && project.isRecent) detail += " · " + t("recent");
    text.append(detail, styled(Fonts::ui(11, FontWeight::regular), PanelColors::mutedText()));
    return text;
}

std::optional<BrowserInfo> PickerWindow::nextBrowser(const std::vector<BrowserInfo>& list,
                                                     const std::optional<BrowserInfo>& picked, bool back) {
    // Position 0 is "no browser"; browser i stands at i + 1.
    const int n = static_cast<int>(list.size()) + 1;
    // p stays 0 ("no browser") when nothing is picked or the picked device is no longer listed.
    int p = 0;
    if (picked) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const BrowserInfo& b) { return b.deviceId == picked->deviceId; });
        if (found != list.end()) p = static_cast<int>(found - list.begin()) + 1;
    }
    // Adding n keeps the remainder from going negative. Example with two browsers (n = 3): the
    // second (p = 2) goes forward to 0, none; back from none gives (0 − 1 + 3) % 3 = 2, the second
    // browser. With an empty list, n is 1 and the result is always none.
    const int next = (p + (back ? -1 : 1) + n) % n;
    if (next == 0) return std::nullopt;
    return list[static_cast<size_t>(next - 1)];
}

// --- Building and showing ----------------------------------------------------------------------------

void PickerWindow::build(double maximumHeight) {
    search_.setFont(platform::gfx::InterfaceFont::system(15, FontWeight::regular));
    search_.setBordered(false);
    search_.setDrawsBackground(false);
    search_.setShowsFocusRing(false);
    search_.setPlaceholder(t("search_project"));
    // Every widget callback locks this weak pointer, so it does nothing once the picker is gone.
    std::weak_ptr<PickerWindow> weak = weak_from_this();
    search_.onTextChange = [weak](platform::ui::TextField&) {
        if (auto self = weak.lock()) self->searchChanged();
    };
    content_.addSubview(&search_);

    close_.setTitle("");
    // An icon-only button: its title is empty and the symbol is sized with the text.
    close_.setSymbol("window-close-symbolic", grown(11));
    close_.setBordered(false);
    close_.setBezelStyle(Button::BezelStyle::regularSquare);
    close_.setToolTip(t("close") + "  esc");
    close_.setAction([weak](platform::ui::Control&) {
        if (auto self = weak.lock()) self->dismiss();
    });
    content_.addSubview(&close_);

    platform::ui::SegmentedControl::Segment claude, shell;
    claude.label = "Claude";
    claude.width = grown(72);
    shell.label = t("kind_shell");
    shell.width = grown(72);
    // Set once at the design widths so that the control can measure each label; the second
    // setSegments applies the widened widths.
    kind_.setSegments({claude, shell});
    // A word wider than the design's 72 (a language's, large text) widens its segment.
    claude.width = std::max(claude.width, kind_.neededWidthOfSegment(0));
    shell.width = std::max(shell.width, kind_.neededWidthOfSegment(1));
    kind_.setSegments({claude, shell});
    // Segment 1 is the shell; kindChanged reads it the same way.
    kind_.setSelectedSegment(wantsShell_ ? 1 : 0);
    kind_.setAction([weak](platform::ui::Control&) {
        if (auto self = weak.lock()) self->kindChanged();
    });
    content_.addSubview(&kind_);

    table_.setRowHeight(grown(rowHeight));
    table_.setDrawsBackground(false);
    // The double action: a double click chooses the kind shown, whatever keys are held.
    table_.setAction([weak](platform::ui::Control&) {
        if (auto self = weak.lock()) self->commit(self->wantsShell_);
    });
    content_.addSubview(&table_);

    chipRow_.setSpacing(grown(6));
    content_.addSubview(&chipRow_);

    foot_.setFont(platform::gfx::InterfaceFont::system(11, FontWeight::regular));
    foot_.setText(t("picker_hint"));
    foot_.setWraps(true);
    content_.addSubview(&foot_);

    // The chips are hidden while the shell kind is chosen.
    chipRow_.setHidden(wantsShell_);
    // It has to come before layout: applyTheme builds the chips, and layout measures their height.
    applyTheme();
    layout(maximumHeight);
    // Row 0 exists whenever reloadProjects has run, because of the home row.
    table_.selectRow(0);
    std::weak_ptr<PickerWindow> themed = weak_from_this();
    // It stays subscribed for the picker's whole life; cleanUp leaves it in place.
    themeObserver_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Theme::didChange), [themed](const auto&) {
        if (auto self = themed.lock()) self->applyTheme();
    });
}

// Laid out for text at 96 dpi, every length grown as the text is: the search field, the kind's
// switch and the close button on the top line, as tall as their words; the list; the browsers'
// chips; the hint, which wraps where the language's words need a second line (the sheet grows by
// it). A sheet held lower than that shortens its list.
void PickerWindow::layout(double maximumHeight) {
    // The sheet is 620 wide at the design scale; the top line is at least 26 high, or as tall as
    // the field or the switch needs.
    const double width = grown(size.width);
    const double top = grown(14);
    const double line = std::max({grown(26), std::ceil(search_.fittingSize().height), std::ceil(kind_.fittingSize().height)});
    const double closeSize = std::max(grown(26), line);
    // Right-aligned 16 in from the edge, square and centred on the top line.
    close_.setFrame({width - grown(16) - closeSize, top + (line - closeSize) / 2, closeSize, closeSize});
    // The segments, and the design's 10 to spare.
    double kindWidth = grown(10);
    // The switch's width is its segments' widths plus 10.
    for (int i = 0; i < static_cast<int>(kind_.segments().size()); ++i) kindWidth += kind_.segments()[static_cast<size_t>(i)].width;
    kind_.setFrame({close_.frame().x - grown(12) - kindWidth, top, kindWidth, line});
    // Up to the switch, apart from it: the field's own clear button stays in sight.
    search_.setFrame({grown(16), top, std::max(0.0, kind_.frame().x - grown(8) - grown(16)), line});
    const double inner = width - 2 * grown(12);
    // The width is set before measuring, so the fitted height counts the wrapped lines.
    foot_.setFrame({grown(14), 0, inner, grown(20)});
    foot_.setFrameSize({inner, std::max(grown(20), std::ceil(foot_.fittingSize().height))});
    double chipHeight = grown(26);
    for (const auto& chip : chips_) chipHeight = std::max(chipHeight, std::ceil(chip->fittingSize().height));
    // Under the list: the chips 8 down, the hint 12 under them, 22 under that.
    const double below = grown(8) + chipHeight + grown(12) + foot_.frame().height + grown(22);
    const double listTop = top + line + grown(12);
    // Example at scale 1 with the one-line hint: listTop = 14 + 26 + 12 = 52 and below = 8 + 26 +
    // 12 + 20 + 22 = 88, so a maximum of 400 gives 260. With no maximum it gives 330, and it never
    // falls under three rows, even if the sheet then exceeds its maximum.
    const double listHeight = std::clamp(maximumHeight - listTop - below, 3 * grown(rowHeight), grown(330));
    table_.setFrame({grown(6), listTop, width - 2 * grown(6), listHeight});
    chipRow_.setFrame({grown(12), table_.frame().maxY() + grown(8), inner, chipHeight});
    foot_.setFrameOrigin({grown(14), chipRow_.frame().maxY() + grown(12)});
    // present sizes the panel from this frame, so the panel is 22 taller than the hint's bottom.
    content_.setFrame({0, 0, width, foot_.frame().maxY() + grown(22)});
}

void PickerWindow::applyTheme() {
    using C = PanelColors;
    content_.setLayerBackgroundColor(C::panelBackground());
    // There is no panel yet when build calls this; present sets the colour itself.
    if (panel_) panel_->setBackgroundColor(C::panelBackground());
    search_.setTextColor(C::strongText());
    search_.setPlaceholderColor(C::mutedText());
    table_.setSelectionColor(C::selectedRow());
    close_.setContentTintColor(C::mutedText());
    Button::Look look;
    look.fill = C::controlBackground();
    look.borderWidth = 1;
    look.borderColor = C::hairline();
    look.cornerRadius = 13;
    close_.setLook(look);
    kind_.setLook(C::segmentLook());
    foot_.setTextColor(C::mutedText());
    rebuildChips();
    // The reload would lose the selection, so it is read before and restored after.
    const int selected = table_.selectedRow();
    reloadTable();
    table_.selectRow(selected);
}

void PickerWindow::present(platform::ui::Window& window) {
    // It must come before build: build's theme pass fills the table from shown_ and selects row 0.
    reloadProjects();
    build(Sheets::maximumHeight(window));
    // The panel takes its size from content_, which build has laid out.
    panel_ = platform::ui::WindowMaker::make({content_.frame().width, content_.frame().height}, "");
    panel_->setBackgroundColor(PanelColors::panelBackground());
    panel_->setContentView(&content_);
    std::weak_ptr<PickerWindow> weak = weak_from_this();
    // Ahead of the widgets: the search field never sees the keys the picker takes.
    panel_->keyDownMonitor = [weak](const KeyEvent& event) {
        auto self = weak.lock();
        // True swallows the key; once the picker is gone, every key passes to the widgets.
        return self && self->handleKey(event);
    };
    showing_ = true;
    // The sheet's end, however it comes, reaches cleanUp; the result code is ignored.
    Sheets::present(*panel_, window, shared_from_this(), [weak](int) {
        if (auto self = weak.lock()) self->cleanUp();
    });
    panel_->makeFirstResponder(&search_);
    // On the next loop pass, the first row is selected again if there are rows but none is
    // selected.
    platform::runtime::MainLoop::main().post([weak] {
        auto self = weak.lock();
        if (self && !self->shown_.empty() && self->table_.selectedRow() < 0) self->table_.selectRow(0);
    });
    // Only while showing; cleanUp cancels it, as does the destructor.
    browsersToken_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(
        std::string(Browsers::didChange), [weak](const auto&) {
            if (auto self = weak.lock()) self->rebuildChips();
        });
}

// --- The list ------------------------------------------------------------------------------------------

void PickerWindow::reloadProjects() {
    // Without a listing function, only the home row is shown.
    all_ = withHomeRow(listProjects ? listProjects() : std::vector<Project>{}, home);
    // The search text is not applied here; it takes effect on the field's next change.
    shown_ = all_;
}

void PickerWindow::reloadTable() {
    std::vector<platform::ui::TableView::Row> rows;
    rows.reserve(shown_.size());
    // Long rows are shortened in the middle, so both the name and the end of the path stay
    // visible.
    for (const Project& project : shown_) rows.push_back({rowText(project, home), 1, platform::ui::Truncation::middle});
    table_.setRows(std::move(rows));
}

void PickerWindow::searchChanged() {
    shown_ = filtered(all_, search_.stringValue());
    reloadTable();
    // -1 clears the selection when nothing matches.
    table_.selectRow(shown_.empty() ? -1 : 0);
}

void PickerWindow::move(int delta) {
    if (shown_.empty()) return;
    // From no selection (-1), down gives 0 and up is clamped to 0; the last row stays last.
    const int row = std::clamp(table_.selectedRow() + delta, 0, static_cast<int>(shown_.size()) - 1);
    table_.selectRow(row);
    table_.scrollRowToVisible(row);
}

// --- Browser chips -------------------------------------------------------------------------------------

void PickerWindow::rebuildChips() {
    using C = PanelColors;
    // A chip with the keyboard hands it to its successor of the same tag.
    std::optional<int> focusedTag;
    // The focused chip's tag is read before the chips are destroyed.
    for (const auto& chip : chips_) {
        if (chip->isFirstResponder()) focusedTag = chip->tag();
    }
    // The views are removed from the row before the buttons that chips_ owns are freed.
    chipRow_.removeAllArrangedSubviews();
    chips_.clear();
    const std::vector<BrowserInfo>& list = browsers_.list();
    std::weak_ptr<PickerWindow> weak = weak_from_this();
    // A tag is -1 for "no browser" or an index into the list as it is now; pickChip resolves it
    // against the list at click time, and the row is rebuilt whenever the browsers change.
    auto addChip = [&](const std::string& title, int tag, bool selected) {
        auto chip = std::make_unique<Button>();
        chip->setBezelStyle(Button::BezelStyle::badge);
        chip->setShowsFocusRing(false);
        // A small rounded plate in the panel's colours, filled when chosen.
        Button::Look plate;
        if (selected) plate.fill = C::controlBackground();
        plate.borderWidth = 1;
        plate.borderColor = C::hairline();
        plate.cornerRadius = 6;
        chip->setLook(plate);
        chip->setTag(tag);
        chip->setContentTintColor(selected ? C::strongText() : C::mutedText());
        chip->setAttributedTitle(RichText(title, styled(Fonts::ui(11, selected ? FontWeight::semibold : FontWeight::regular),
                                                        selected ? C::strongText() : C::mutedText())));
        chip->setAction([weak](platform::ui::Control& sender) {
            if (auto self = weak.lock()) self->pickChip(sender.tag());
        });
        chipRow_.addArrangedSubview(chip.get());
        chips_.push_back(std::move(chip));
    };
    // "No browser" is the chosen chip when nothing is picked.
    addChip(t("no_browser"), -1, !pickedBrowser_);
    for (size_t i = 0; i < list.size(); ++i) {
        // A browser is matched by deviceId, so a new BrowserInfo for the same device still counts
        // as chosen.
        addChip(list[i].label(), static_cast<int>(i), pickedBrowser_ && pickedBrowser_->deviceId == list[i].deviceId);
    }
    for (const auto& chip : chips_) {
        // If the list has shrunk and the tag is gone, no chip takes the keyboard.
        if (panel_ && focusedTag == chip->tag()) panel_->makeFirstResponder(chip.get());
    }
}

void PickerWindow::pickChip(int tag) {
    const std::vector<BrowserInfo>& list = browsers_.list();
    // -1, or an index past a shrunken list, clears the pick.
    if (tag >= 0 && tag < static_cast<int>(list.size())) pickedBrowser_ = list[static_cast<size_t>(tag)];
    else pickedBrowser_.reset();
    rebuildChips();
}

void PickerWindow::cycleBrowser(bool back) {
    // Tab cycles forward, Shift+Tab back, through none and each browser.
    pickedBrowser_ = nextBrowser(browsers_.list(), pickedBrowser_, back);
    rebuildChips();
}

// --- Kind, keys, commit and the end ------------------------------------------------------------------

void PickerWindow::kindChanged() {
    // Segment 1 is the shell; the browser pick is kept while the chips are hidden.
    wantsShell_ = kind_.selectedSegment() == 1;
    chipRow_.setHidden(wantsShell_);
    // The folders are read again and the search is reset to the full list.
    reloadProjects();
    reloadTable();
    if (!shown_.empty()) table_.selectRow(0);
}

bool PickerWindow::controlHasKeyboard() const {
    // Only a Control counts; the field and the list give false whenever isKeyboardOperable says
    // so.
    const auto* control = panel_ ? dynamic_cast<const platform::ui::Control*>(panel_->firstResponder()) : nullptr;
    return control && control->isKeyboardOperable();
}

bool PickerWindow::handleKey(const KeyEvent& event) {
    // After cleanup every key is refused, so nothing acts on an ending sheet.
    if (event.type != KeyEvent::Type::down || cleanedUp_) return false;
    const bool shift = event.modifiers & Modifier::shift;
    // Shortcuts with Ctrl or Super belong to the application's menus; Ctrl+Tab moves the keyboard
    // from the field on to the switch, the close button and the chips.
    if (event.modifiers & (Modifier::control | Modifier::super)) return false;
    // There, Tab goes on and Return presses what has the keyboard, as on every sheet.
    const bool onControl = controlHasKeyboard();
    switch (event.key) {
        case Key::returnKey:
        case Key::keypadEnter:
            // With a button, a chip or the switch holding the keyboard, Return goes to that
            // control.
            if (onControl) return false;
            // Shift opens a shell even under the Claude kind.
            commit(wantsShell_ || shift);
            return true;
        case Key::tab:
            if (onControl) return false;
            cycleBrowser(shift);
            return true;
        // Escape and the arrows act wherever the keyboard is.
        case Key::escape: dismiss(); return true;
        case Key::down: move(+1); return true;
        case Key::up: move(-1); return true;
        default: return false;
    }
}

void PickerWindow::commit(bool shell) {
    const int row = table_.selectedRow();
    // A missing or stale selection makes the commit do nothing; the sheet stays up.
    if (row < 0 || row >= static_cast<int>(shown_.size())) return;
    // Copies: the handler may let the picker go.
    const Project chosen = shown_[static_cast<size_t>(row)];
    const std::optional<BrowserInfo> browser = pickedBrowser_;
    // The picked browser is passed even for a shell, while its chips are hidden.
    if (auto choose = onChoose) choose(chosen, shell, browser);
    // The end of the sheet then runs cleanUp, which calls onClose after onChoose.
    dismiss();
}

void PickerWindow::dismiss() {
    // Kept alive until the sheet's end has run its course.
    auto keep = shared_from_this();
    // It runs before endSheet; the sheet's end callback calls cleanUp again, and the flag returns
    // at once.
    cleanUp();
    // endSheet is only called while the panel is attached to a parent as a sheet.
    if (panel_ && panel_->sheetParent()) panel_->sheetParent()->endSheet(*panel_);
}

void PickerWindow::cleanUp() {
    if (cleanedUp_) return;
    // onClose may drop the last owner, so the picker keeps itself alive until the end.
    auto keep = shared_from_this();
    cleanedUp_ = true;
    showing_ = false;
    // Only the browsers' subscription ends here; the theme observer lasts as long as the picker.
    browsersToken_.cancel();
    if (auto closed = onClose) closed();
}

}  // namespace quiltdeck
