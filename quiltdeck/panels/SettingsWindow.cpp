/*
 * Builds and runs the settings sheet. build() stacks labels and controls in rows_ inside a scroll
 * view, reads their starting values from the store and wires each control to a pick or toggle
 * method through a weak pointer to this window. Each action writes the store at once, then posts a
 * font or theme change, resolves the theme or applies the login item. The theme subscription
 * repaints colours and mark images through applyTheme(), which ends in layout(). layout() sizes
 * the sheet to its rows within the height limit, with the close button pinned below the scroll
 * view.
 */
#include "quiltdeck/panels/SettingsWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/gfx/Canvas.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/WindowMaker.h"
#include "quiltdeck/panels/Mark.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/panels/Sheets.h"
#include "quiltdeck/sessions/Store.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/LoginItem.h"
#include "quiltdeck/shell/StoredSettings.h"
#include "quiltdeck/shell/Theme.h"

namespace quiltdeck {

namespace {
constexpr auto grown = platform::ui::SystemSettings::grown;
}  // namespace

using platform::gfx::FontWeight;
using platform::gfx::Rect;
using platform::ui::Button;
using platform::ui::Label;
using platform::ui::SegmentedControl;

namespace {

// Parallel to themeLabels: a segment's index selects both its mode and its label key.
constexpr std::array<ThemeMode, 3> themeModes = {ThemeMode::system, ThemeMode::dark, ThemeMode::light};
constexpr std::array<std::string_view, 3> themeLabels = {"theme_system", "theme_dark", "theme_light"};

void post(std::string_view name) { platform::runtime::NotificationCenter::defaultCenter().post(std::string(name)); }

}  // namespace

SettingsWindow::SettingsWindow() = default;

SettingsWindow::~SettingsWindow() {
    // content_ is a member of this object, not of the panel, so it is detached before the panel is
    // destroyed.
    if (panel_) panel_->setContentView(nullptr);
}

// --- Pure parts ------------------------------------------------------------------------------------

std::optional<std::string> SettingsWindow::sizeItemTitle(double stored) {
    // NaN and infinities have no item.
    if (!std::isfinite(stored)) return std::nullopt;
    // std::round rounds halves away from zero: 12.5 becomes 13 and gives "13 pt", while 14.6
    // becomes 15, which is not offered, so it has no item.
    const double whole = std::round(stored);
    // Values outside int range are rejected before the cast, which would otherwise be undefined.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) return std::nullopt;
    const int points = static_cast<int>(whole);
    for (int offered : minimumSizes) {
        if (offered == points) return std::to_string(points) + " pt";
    }
    return std::nullopt;
}

double SettingsWindow::sizeFromTitle(std::string title) {
    // Every " pt" is removed, so "12 pt" becomes "12".
    for (size_t at = title.find(" pt"); at != std::string::npos; at = title.find(" pt")) title.erase(at, 3);
    if (title.empty()) return 11.0;
    char* end = nullptr;
    const double value = std::strtod(title.c_str(), &end);
    // strtod must consume the whole text: "12.5" stores 12.5, but "12x" falls back to 11.
    if (end != title.c_str() + title.size() || !std::isfinite(value)) return 11.0;
    return value;
}

int SettingsWindow::markSegment(std::string_view stored) {
    // A missing or unknown stored style shows as converge.
    const MarkStyle style = markStyleFrom(stored).value_or(MarkStyle::converge);
    const MarkStyle shown = style == MarkStyle::chevrons ? MarkStyle::converge : style;
    for (size_t i = 0; i < allMarkStyles.size(); ++i) {
        if (allMarkStyles[i] == shown) return static_cast<int>(i);
    }
    return 3;
}

int SettingsWindow::permIndex(std::string_view stored) {
    // Needs an exact match of the stored string; otherwise the first mode is shown.
    for (size_t i = 0; i < permModes.size(); ++i) {
        if (permModes[i] == stored) return static_cast<int>(i);
    }
    return 0;
}

platform::gfx::Image SettingsWindow::markImage(int style, platform::gfx::Rgba ink, double scale) {
    // A canvas of its own counts y upwards, as the mark is drawn.
    platform::gfx::Canvas canvas({markImageSize, markImageSize}, scale);
    // The cast to size_t and the modulo keep any int index, even a negative one, inside
    // allMarkStyles.
    Mark::draw(canvas, markImageSize, ink, std::nullopt, allMarkStyles[static_cast<size_t>(style) % allMarkStyles.size()]);
    return canvas.image();
}

// --- Building --------------------------------------------------------------------------------------

namespace {

// The texts of the sheet, in the order build() makes them.
enum TextRow : size_t { appearanceHeading, themeNote, fontHeading, fontNote, logoHeading, logoNote, permHeading, permNote, trustHeading, trustNote };

}  // namespace

// Appends to texts_ in call order. layout() finds each text by its TextRow index, so build() must
// call this in the enum's order. The returned reference stays valid because the unique_ptr, not
// the vector slot, owns the label.
Label& SettingsWindow::addText(std::string_view key, bool heading) {
    auto label = std::make_unique<Label>();
    label->setText(t(key));
    // The weight also marks the role: applyTheme() tells headings from notes by the semibold
    // weight alone.
    label->setFont(Fonts::ui(heading ? 13 : 11, heading ? FontWeight::semibold : FontWeight::regular));
    // A note wraps to as many lines as it needs; layout() makes it that tall.
    label->setWraps(!heading);
    rows_.addSubview(label.get());
    texts_.push_back(std::move(label));
    return *texts_.back();
}

void SettingsWindow::build(double scale, double maximumHeight) {
    const Store& store = Store::shared();
    // Kept for applyTheme(), which draws the mark images at this scale, and for layout(), which
    // caps the height.
    scale_ = scale;
    maximumHeight_ = maximumHeight;
    content_.addSubview(&scroll_);
    scroll_.setDocumentView(&rows_);
    // Empty unless this object is owned by a std::shared_ptr; then no action below ever runs.
    std::weak_ptr<SettingsWindow> weak = weak_from_this();
    // Turns a member function into a control action that calls it only while the window still
    // exists.
    auto action = [weak](void (SettingsWindow::*method)()) {
        return [weak, method](platform::ui::Control&) {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    texts_.clear();

    addText("appearance", true);
    std::vector<SegmentedControl::Segment> themes;
    for (std::string_view key : themeLabels) {
        SegmentedControl::Segment segment;
        segment.label = t(key);
        // Three equal shares of the row: (560 - 2 × 24) / 3, about 170.7 when grown leaves lengths
        // unchanged.
        segment.width = (panelWidth() - 2 * grown(margin)) / static_cast<double>(themeLabels.size());
        themes.push_back(std::move(segment));
    }
    themePicker_.setSegments(std::move(themes));
    // Falls back to the first segment, system, when the current mode matches none.
    int themeIndex = 0;
    for (size_t i = 0; i < themeModes.size(); ++i) {
        if (themeModes[i] == Theme::mode()) themeIndex = static_cast<int>(i);
    }
    themePicker_.setSelectedSegment(themeIndex);
    themePicker_.setAction(action(&SettingsWindow::pickTheme));
    rows_.addSubview(&themePicker_);
    addText("theme_note", false);

    addText("terminal_font", true);
    fontPicker_.removeAllItems();
    // Stays -1 when the stored font's choice is not listed, leaving nothing selected; pickFont()
    // then stores the default name.
    int fontIndex = -1;
    const std::vector<Fonts::Choice> fonts = Fonts::choices();
    for (size_t i = 0; i < fonts.size(); ++i) {
        fontPicker_.addItem(fonts[i].label);
        if (fonts[i].label == Fonts::choiceOf(store.fontName())) fontIndex = static_cast<int>(i);
    }
    fontPicker_.selectItem(fontIndex);
    fontPicker_.setAction(action(&SettingsWindow::pickFont));
    rows_.addSubview(&fontPicker_);

    sizePicker_.removeAllItems();
    // With no item for the stored size, the comparison below never matches and nothing is
    // selected.
    const std::optional<std::string> sizeTitle = sizeItemTitle(store.minFontSize());
    int sizeIndex = -1;
    for (size_t i = 0; i < minimumSizes.size(); ++i) {
        const std::string title = std::to_string(minimumSizes[i]) + " pt";
        sizePicker_.addItem(title);
        if (sizeTitle == title) sizeIndex = static_cast<int>(i);
    }
    sizePicker_.selectItem(sizeIndex);
    sizePicker_.setAction(action(&SettingsWindow::pickSize));
    rows_.addSubview(&sizePicker_);
    addText("font_note", false);

    addText("logo", true);
    // No segments exist yet; applyTheme() makes them, and with no selection it picks the stored
    // style through markSegment().
    markPicker_.setSelectedSegment(-1);
    markPicker_.setAction(action(&SettingsWindow::pickMark));
    rows_.addSubview(&markPicker_);
    addText("logo_note", false);

    addText("perm_mode", true);
    permPicker_.removeAllItems();
    // The interface font, as the notes: the longest choice still fits the row in every language.
    permPicker_.setFont(Fonts::ui(12, FontWeight::regular));
    for (std::string_view key : permLabels) permPicker_.addItem(t(key));
    permPicker_.selectItem(permIndex(store.permissionMode()));
    permPicker_.setAction(action(&SettingsWindow::pickPerm));
    rows_.addSubview(&permPicker_);
    addText("perm_note", false);

    addText("home_trust", true);
    // Both check boxes get the same setup from a tuple of box, text key, stored state and action.
    for (auto [box, key, on, method] :
         {std::tuple{&trustToggle_, "home_trust_toggle", store.autoTrustHome(), &SettingsWindow::toggleTrust},
          std::tuple{&loginToggle_, "open_at_login", store.openAtLogin(), &SettingsWindow::toggleLogin}}) {
        box->setTitle(t(key));
        box->setWrapsTitle(true);
        box->setState(on ? Button::State::on : Button::State::off);
        box->setIdentifier(std::string(noPill));
        box->setFont(Fonts::ui(12, FontWeight::regular));
        box->setAction(action(method));
        rows_.addSubview(box);
    }
    // Under the trust box, the note that belongs to it; the login box below.
    addText("home_trust_note", false);

    close_.setTitle(t("close"));
    // Escape presses the close button.
    close_.setKeyEquivalent(Button::KeyEquivalent::escape);
    close_.setAction(action(&SettingsWindow::close));
    content_.addSubview(&close_);
    pillifyButtons(rows_);
    pillifyButtons(content_);
    applyTheme();
    layout();
    // The subscription lasts as long as themeObserver_, and the weak pointer keeps it from
    // reaching a destroyed window.
    themeObserver_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Theme::didChange), [weak](const auto&) {
        if (auto self = weak.lock()) self->applyTheme();
    });
}

void SettingsWindow::applyTheme() {
    content_.setLayerBackgroundColor(PanelColors::panelBackground());
    if (panel_) panel_->setBackgroundColor(PanelColors::panelBackground());
    for (const auto& text : texts_) {
        // Headings were given the semibold font in addText(); notes are regular.
        const bool heading = text->font().weight == FontWeight::semibold;
        text->setTextColor(heading ? PanelColors::strongText() : PanelColors::mutedText());
    }
    themePicker_.setLook(PanelColors::segmentLook());
    markPicker_.setLook(PanelColors::segmentLook());
    // The marks are drawn in the heading colour of the theme.
    const int selectedMark = markPicker_.selectedSegment() >= 0 ? markPicker_.selectedSegment() : markSegment(Store::shared().markStyle());
    std::vector<SegmentedControl::Segment> marks;
    for (size_t i = 0; i < allMarkStyles.size(); ++i) {
        SegmentedControl::Segment segment;
        segment.image = markImage(static_cast<int>(i), PanelColors::strongText(), scale_);
        segment.imageSize = platform::gfx::Size{markImageSize, markImageSize};
        // Matches the picker width layout() gives, 60 per style.
        segment.width = grown(60);
        segment.toolTip = std::string(rawValue(allMarkStyles[i]));
        marks.push_back(std::move(segment));
    }
    markPicker_.setSegments(std::move(marks));
    markPicker_.setSelectedSegment(selectedMark);
    for (Button* box : {&trustToggle_, &loginToggle_}) box->setContentTintColor(PanelColors::strongText());
    Button::Look pill = PillButton::lookFor(false);
    // Keeps the corner radius layout() last set, so a theme change does not reset the round ends.
    if (close_.look()) pill.cornerRadius = close_.look()->cornerRadius;
    close_.setLook(pill);
    close_.setAttributedTitle(platform::ui::RichText(t("close"), PillButton::titleAttributes(false)));
    layout();
}

double SettingsWindow::panelWidth() { return grown(width); }

void SettingsWindow::layout() {
    // Before build() has made all the texts up to the trust note, there is nothing to place.
    if (texts_.size() <= trustNote) return;
    // Laid out for text at 96 dpi, every length grown as the text is; each text as tall as its lines.
    const double sheetWidth = panelWidth(), left = grown(margin);
    const double rowWidth = sheetWidth - 2 * left;
    double y = left;
    // A text as tall as its lines at the row's width.
    auto text = [&](TextRow row, double after) {
        Label& label = *texts_[row];
        // The width is set first, so fittingSize() measures the wrapped height at the row's width.
        label.setFrame({left, y, rowWidth, 0});
        label.setFrameSize({rowWidth, std::ceil(label.fittingSize().height)});
        y += label.frame().height + grown(after);
    };
    // A control as tall as its words need, the row under it after `after`.
    auto control = [&](platform::ui::Control& view, double x, double viewWidth, double height) {
        // A control is at least its given height, and taller if its words need more.
        view.setFrame({left + grown(x), y, viewWidth, std::max(grown(height), std::ceil(view.fittingSize().height))});
    };
    auto under = [&](const platform::ui::View& view, double after) { y = view.frame().maxY() + grown(after); };
    text(appearanceHeading, 10);
    control(themePicker_, 0, rowWidth, 26);
    under(themePicker_, 10);
    text(themeNote, 20);
    text(fontHeading, 8);
    control(fontPicker_, 0, grown(220), 26);
    // Placed beside the font picker on the same row: 220 wide plus a 10 gap.
    control(sizePicker_, 230, grown(100), 26);
    under(fontPicker_, 10);
    text(fontNote, 12);
    text(logoHeading, 8);
    control(markPicker_, 0, grown(60) * static_cast<double>(allMarkStyles.size()), 30);
    under(markPicker_, 8);
    text(logoNote, 10);
    text(permHeading, 6);
    control(permPicker_, 0, rowWidth, 26);
    under(permPicker_, 6);
    text(permNote, 10);
    text(trustHeading, 6);
    for (Button* box : {&trustToggle_, &loginToggle_}) {
        box->setFrame({left, y, rowWidth, 20});
        box->setFrameSize({rowWidth, std::max(grown(20), std::ceil(box->fittingSize().height))});
        y += box->frame().height + grown(4);
        // The trust note goes between the two boxes.
        if (box == &trustToggle_) text(trustNote, 8);
    }
    // The rows end 12 above the close button's row; a sheet held lower scrolls them.
    rows_.setFrameSize({sheetWidth, y + grown(12)});
    const double closeHeight = std::max(grown(28), std::ceil(close_.fittingSize().height));
    const double below = grown(12) + closeHeight + grown(16);
    // For example, rows 700 tall and a 28-tall close button make below 56. A limit of 500 gives a
    // height of min(756, 500) = 500 and a scroll view 444 tall, so the rows scroll. The sheet is
    // never held under 160.
    const double height = std::min(rows_.frame().height + below, std::max(maximumHeight_, 160.0));
    content_.setFrame({0, 0, sheetWidth, height});
    scroll_.setFrame({0, 0, sheetWidth, height - below});
    // Tells the scroll view that the rows' size has changed.
    scroll_.documentDidResize();
    const double closeWidth = std::max(grown(90), std::ceil(close_.fittingSize().width));
    close_.setFrame({sheetWidth - left - closeWidth, scroll_.frame().maxY() + grown(12), closeWidth, closeHeight});
    // The radius is half the button's height, and the look is set only when the radius differs.
    if (Button::Look pill = close_.look().value_or(PillButton::lookFor(false)); pill.cornerRadius != closeHeight / 2) {
        pill.cornerRadius = closeHeight / 2;  // half its height: round ends
        close_.setLook(pill);
    }
}

void SettingsWindow::present(platform::ui::Window& window) {
    // Rebuilt at each showing, from the stored values and at the window's scale and height limit.
    build(window.backingScaleFactor(), Sheets::maximumHeight(window));
    // size() reads the frame that build() gave content_, so it must follow build().
    panel_ = platform::ui::WindowMaker::make(size(), t("menu_settings"));
    panel_->setBackgroundColor(PanelColors::panelBackground());
    panel_->setContentView(&content_);
    std::weak_ptr<SettingsWindow> weak = weak_from_this();
    // The page keys page the rows, whoever has the keyboard (nobody, when the sheet opens).
    panel_->keyDownMonitor = [weak](const platform::ui::KeyEvent& event) {
        auto self = weak.lock();
        return self && self->scroll_.pageByKey(event);
    };
    // shared_from_this() requires this object to be owned by a std::shared_ptr.
    Sheets::present(*panel_, window, shared_from_this());
}

// --- Actions ---------------------------------------------------------------------------------------

void SettingsWindow::pickTheme() {
    const int segment = themePicker_.selectedSegment();
    // No selection (-1) and any index past the three modes are ignored.
    if (segment < 0 || segment > 2) return;
    const ThemeMode mode = themeModes[static_cast<size_t>(segment)];
    // The mode is set, then stored as its raw value, then resolved.
    Theme::setMode(mode);
    Store::shared().setThemeMode(std::string(rawValue(mode)));
    Theme::resolve();
}

void SettingsWindow::pickFont() {
    std::string title = fontPicker_.titleOfSelectedItem();
    // With no selection, the default font name is stored instead of an empty title.
    if (fontPicker_.indexOfSelectedItem() < 0) title = std::string(StoredSettings::defaultFontName);
    Store::shared().setFontName(std::move(title));
    post(Fonts::didChange);
}

void SettingsWindow::pickSize() {
    // With no selection, "11" is used and stores 11.
    const std::string title = sizePicker_.indexOfSelectedItem() < 0 ? std::string("11") : sizePicker_.titleOfSelectedItem();
    Store::shared().setMinFontSize(sizeFromTitle(title));
    post(Fonts::didChange);
}

void SettingsWindow::pickMark() {
    const int segment = markPicker_.selectedSegment();
    if (segment < 0 || segment > 3) return;
    Store::shared().setMarkStyle(std::string(rawValue(allMarkStyles[static_cast<size_t>(segment)])));
    // Posted as a theme change, which also reaches this sheet's own applyTheme() through its
    // subscription.
    post(Theme::didChange);
}

void SettingsWindow::pickPerm() {
    const int index = permPicker_.indexOfSelectedItem();
    // Only the three menu items map to a mode; anything else is ignored.
    if (index < 0 || index > 2) return;
    // Read by a tile when it starts: running tiles keep their mode.
    Store::shared().setPermissionMode(std::string(permModes[static_cast<size_t>(index)]));
}

void SettingsWindow::toggleTrust() { Store::shared().setAutoTrustHome(trustToggle_.state() == Button::State::on); }

void SettingsWindow::toggleLogin() {
    Store::shared().setOpenAtLogin(loginToggle_.state() == Button::State::on);
    // Applied after the new value is stored.
    LoginItem::apply();
}

void SettingsWindow::close() {
    // Ends the sheet only while it is attached to a parent window.
    if (panel_ && panel_->sheetParent()) panel_->sheetParent()->endSheet(*panel_);
}

}  // namespace quiltdeck
