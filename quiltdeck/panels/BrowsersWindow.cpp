/*
 * Shows the service's connected browsers in a sheet over a window. Each device gets one row
 * holding its short id, an editable label, an identify button and the stored account. present
 * makes the panel. build lays out the note, the buttons and the list from the foot up and
 * subscribes to the service's and the theme's change notices. rebuild then matches the rows to the
 * service's list, keeping and reordering rows by device id. Each row's controls carry its current
 * index as their tag, and the actions act only when that index still names the row's device.
 */
#include "quiltdeck/panels/BrowsersWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/SystemSettings.h"
#include "platform/ui/WindowMaker.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/panels/Sheets.h"
#include "quiltdeck/sessions/Browsers.h"
#include "quiltdeck/sessions/Store.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Shorten.h"

namespace quiltdeck {

namespace {
// Scales a length designed at 96 dpi to the desktop's text size; the worked numbers below take it
// as the identity.
constexpr auto grown = platform::ui::SystemSettings::grown;
}  // namespace

using platform::gfx::FontWeight;
using platform::gfx::InterfaceFont;
using platform::ui::Button;
using platform::ui::Label;

namespace {

// The terminal font of the settings at 11 points, else the system's monospaced one.
InterfaceFont deviceFont() {
    InterfaceFont font = InterfaceFont::system(11, FontWeight::regular);
    // Only the family is taken, so the size and weight stay 11 points regular whichever branch
    // runs.
    if (auto terminal = Fonts::terminal(11)) font.family = terminal->family();
    else font.family = "monospace";
    return font;
}

// Looks `key` up once and returns a copy of its value, or `fallback` when the map lacks it; used
// for the store's labels and accounts by device id.
template <class Map>
std::string valueOr(const Map& map, const std::string& key, std::string fallback) {
    const auto found = map.find(key);
    return found != map.end() ? found->second : fallback;
}

}  // namespace

// Uses the process's shared service; the second constructor takes any other one that outlives the
// panel.
BrowsersWindow::BrowsersWindow(uint16_t hookPort) : BrowsersWindow(hookPort, Browsers::shared()) {}

BrowsersWindow::BrowsersWindow(uint16_t hookPort, Browsers& browsers) : browsers_(browsers), hookPort_(hookPort) {}

BrowsersWindow::~BrowsersWindow() {
    // The list subscription goes first; the content view is detached because content_ is destroyed
    // before panel_, members going in reverse order of declaration.
    observer_.cancel();
    if (panel_) panel_->setContentView(nullptr);
}

platform::gfx::Size BrowsersWindow::sheetSize(double maximumHeight) {
    // A 760 by 380 design under a window allowing 300 comes out 760 by 300; the width is never
    // capped.
    return {grown(size.width), std::min(grown(size.height), maximumHeight)};
}

void BrowsersWindow::build(double maximumHeight) {
    // Empty unless the object is owned by a shared_ptr, in which case every callback below does
    // nothing.
    std::weak_ptr<BrowsersWindow> weak = weak_from_this();
    // Laid out for text at 96 dpi, every length grown as the text is; from the foot up: the note
    // as tall as its lines, the buttons as their words, the list in what is left.
    const platform::gfx::Size sheet = sheetSize(maximumHeight);
    // Worked at identity scale on a 760 by 380 sheet: edge 16, inner 728.
    const double edge = grown(16), inner = sheet.width - 2 * edge;
    content_.setFrame({0, 0, sheet.width, sheet.height});
    note_.setText(t("browsers_note"));
    note_.setFont(InterfaceFont::system(11, FontWeight::regular));
    note_.setWraps(true);
    note_.setFrame({edge, 0, inner, grown(34)});
    note_.setFrameSize({inner, std::max(grown(34), std::ceil(note_.fittingSize().height))});
    // A 34 high note sits at y 380 - 12 - 34 = 334.
    note_.setFrameOrigin({edge, sheet.height - grown(12) - note_.frame().height});
    // Titles are set before any measuring, since the heights and widths below come from each
    // button's fitted size.
    for (const auto& [button, key] : {std::pair{&refresh_, "refresh"}, std::pair{&identifyAll_, "identify_all"}, std::pair{&close_, "close"}})
        button->setTitle(t(key));
    double buttonHeight = grown(26);
    for (Button* button : {&refresh_, &identifyAll_, &close_}) buttonHeight = std::max(buttonHeight, std::ceil(button->fittingSize().height));
    // Continuing the example, with 26 high buttons: 334 - 8 - 26 puts them at y 300.
    const double buttonsY = note_.frame().y - grown(8) - buttonHeight;
    // The list runs from y 40 to 10 above the buttons, 300 - 10 - 40 = 250 high; a sheet too low
    // gives it height zero, not a negative one.
    stack_.setFrame({edge, grown(40), inner, std::max(0.0, buttonsY - grown(10) - grown(40))});
    stack_.setSpacing(grown(8));
    stack_.setAlignment(platform::ui::StackView::Alignment::leading);
    content_.addSubview(&stack_);
    // A button's design at 96 dpi: its x and width, its handler and its key; y and height come
    // from the shared row of buttons.
    struct Spec {
        Button* button;
        const char* key;
        void (BrowsersWindow::*method)();
        platform::gfx::Rect frame;
        Button::KeyEquivalent keyEquivalent;
    };
    for (const Spec& spec : {Spec{&refresh_, "refresh", &BrowsersWindow::refresh, {16, 0, 100, 0}, Button::KeyEquivalent::none},
                             Spec{&identifyAll_, "identify_all", &BrowsersWindow::identifyAll, {0, 0, 130, 0}, Button::KeyEquivalent::none},
                             Spec{&close_, "close", &BrowsersWindow::close, {0, 0, 90, 0}, Button::KeyEquivalent::escape}}) {
        // At least as wide as the sheet's design, wider where the language's title needs it.
        const double width = std::max(grown(spec.frame.width), std::ceil(spec.button->fittingSize().width));
        // Only refresh keeps its design x; the other two are moved after the loop, once widths are
        // known.
        spec.button->setFrame({grown(spec.frame.x), buttonsY, width, buttonHeight});
        spec.button->setKeyEquivalent(spec.keyEquivalent);
        // The member pointer is bound per button; through the weak pointer a click after the
        // object is gone is ignored.
        spec.button->setAction([weak, method = spec.method](platform::ui::Control&) {
            if (auto self = weak.lock()) ((*self).*method)();
        });
        content_.addSubview(spec.button);
    }
    // Identify all follows refresh's actual width, so a longer refresh title pushes it right;
    // close stays flush with the right edge.
    identifyAll_.setFrameOrigin({refresh_.frame().maxX() + grown(8), buttonsY});
    close_.setFrameOrigin({sheet.width - edge - close_.frame().width, buttonsY});
    content_.addSubview(&note_);
    // Kept in observer_ so present's completion can cancel it; the rebuild right after fills the
    // list with what the service holds now.
    observer_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Browsers::didChange), [weak](const auto&) {
        if (auto self = weak.lock()) self->rebuild();
    });
    rebuild();
    applyTheme();
    themeObserver_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Theme::didChange), [weak](const auto&) {
        if (auto self = weak.lock()) self->applyTheme();
    });
}

// Panel and message may not exist yet, so both are checked; each row's id, placeholder and account
// take the muted colour.
void BrowsersWindow::applyTheme() {
    using C = PanelColors;
    content_.setLayerBackgroundColor(C::panelBackground());
    if (panel_) panel_->setBackgroundColor(C::panelBackground());
    note_.setTextColor(C::mutedText());
    if (message_) message_->setTextColor(C::mutedText());
    for (const auto& row : rows_) {
        row->device.setTextColor(C::mutedText());
        row->field.setPlaceholderColor(C::mutedText());
        row->account.setTextColor(C::mutedText());
    }
}

void BrowsersWindow::present(platform::ui::Window& window) {
    const double maximumHeight = Sheets::maximumHeight(window);
    // The panel is made at the same size that build gives the content.
    panel_ = platform::ui::WindowMaker::make(sheetSize(maximumHeight), t("connected_browsers"));
    panel_->setBackgroundColor(PanelColors::panelBackground());
    build(maximumHeight);
    // Asked after build has subscribed, so a listing the service reports at once still reaches the
    // list.
    browsers_.refresh(false);
    panel_->setContentView(&content_);
    std::weak_ptr<BrowsersWindow> weak = weak_from_this();
    // Once the sheet is gone, list changes leave the panel alone.
    Sheets::present(*panel_, window, shared_from_this(), [weak](int) {
        if (auto self = weak.lock()) self->observer_.cancel();
    });
}

// --- The list ------------------------------------------------------------------------------------------

BrowsersWindow::Row& BrowsersWindow::makeRow(const std::string& deviceId) {
    using C = PanelColors;
    // Rows live behind unique_ptr, so a row's views keep their address as rows_ grows or shrinks;
    // fields_ and the stack hold those addresses.
    auto row = std::make_unique<Row>();
    row->deviceId = deviceId;
    row->line.setSpacing(grown(9));
    row->device.setText(firstCharacters(deviceId, 8));
    row->device.setFont(deviceFont());
    row->device.setTextColor(C::mutedText());
    // The stored label, or an empty field when the device has none.
    row->field.setStringValue(valueOr(Store::shared().browserLabels(), deviceId, ""));
    row->field.setFont(InterfaceFont::system(13, FontWeight::regular));
    std::weak_ptr<BrowsersWindow> weak = weak_from_this();
    // The device id is captured by value and the index read from the tag when the action fires;
    // commitLabel checks that the two still agree.
    row->field.setAction([weak, deviceId](platform::ui::Control& sender) {
        if (auto self = weak.lock()) {
            self->commitLabel(sender.tag(), deviceId, static_cast<platform::ui::TextField&>(sender).stringValue());
        }
    });
    row->identify.setTitle(t("identify"));
    row->identify.setBezelStyle(Button::BezelStyle::rounded);
    row->identify.setAction([weak, deviceId](platform::ui::Control& sender) {
        if (auto self = weak.lock()) self->identify(sender.tag(), deviceId);
    });
    row->account.setFont(Fonts::ui(11, FontWeight::regular));
    row->account.setTextColor(C::mutedText());
    row->field.setPlaceholderColor(C::mutedText());
    // Returns the row just appended; its index-dependent parts are left to updateRow.
    rows_.push_back(std::move(row));
    return *rows_.back();
}

void BrowsersWindow::updateRow(Row& row, size_t index) {
    // index must be below the service list's size; rebuild passes its loop index.
    const BrowserInfo& browser = browsers_.list()[index];
    const std::string account = valueOr(Store::shared().browserAccounts(), row.deviceId, "");
    // Tags are renewed on each update, so after a reorder they hold the row's new place.
    row.field.setTag(static_cast<int>(index));
    row.identify.setTag(static_cast<int>(index));
    row.field.setPlaceholder(account.empty() ? browser.name : account);
    row.account.setText(account);
    // The field gives up width for a long account or a language's wide button, down to its
    // smallest; past that the account is cut in its middle.
    const double spacing = row.line.spacing();
    // The toolkit sets each glyph of a monospaced line on a whole pixel, so the line takes up to
    // half a point more per character than it measures.
    const double deviceWidth = std::ceil(row.device.fittingSize().width + 0.5 * static_cast<double>(row.device.text().size()));
    // Four views leave three gaps. Worked: an 8-character id measuring 60 takes ceil(60 + 4) = 64.
    // With a 70 wide identify button and spacing 9, fixed is 64 + 70 + 27 = 161, leaving room 728
    // - 161 = 567.
    const double fixed = deviceWidth + row.identify.fittingSize().width + 3 * spacing;
    const double room = stack_.frame().width - fixed;
    const double accountWidth = std::ceil(row.account.fittingSize().width);
    // A 200 wide account leaves 367 for the field, inside 240 to 420. A 400 wide one would leave
    // 167, so the field holds at 240 and the account gets 567 - 240 = 327.
    const double field = std::clamp(room - accountWidth, grown(smallestFieldWidth), grown(fieldWidth));
    row.account.setTruncation(platform::ui::Truncation::middle);
    // Arranged again in place (the field keeps its keyboard and caret), with the widths of now.
    row.line.addArrangedSubview(&row.device, deviceWidth);
    row.line.addArrangedSubview(&row.field, field);
    row.line.addArrangedSubview(&row.identify);
    row.line.addArrangedSubview(&row.account, std::max(0.0, std::min(accountWidth, room - field)));
    row.line.layout();
}

void BrowsersWindow::rebuild() {
    const std::vector<BrowserInfo>& list = browsers_.list();
    // Rows whose device is gone leave; the others stay as the user left them.
    std::erase_if(rows_, [&](const std::unique_ptr<Row>& row) {
        const bool listed = std::any_of(list.begin(), list.end(), [&](const BrowserInfo& b) { return b.deviceId == row->deviceId; });
        if (!listed) {
            // A vanished row also leaves fields_ and the stack before erase_if destroys its views.
            fields_.erase(row->deviceId);
            stack_.removeArrangedSubview(&row->line);
        }
        return !listed;
    });
    if (list.empty()) {
        std::string text = t("browsers_none");
        // Loading while the service is busy, else its error text, else the plain none message.
        if (browsers_.busy()) text = t("browsers_loading");
        else if (browsers_.error()) text = *browsers_.error();
        // Made once and reused while the list stays empty; only its text changes between rebuilds.
        if (!message_) {
            message_ = std::make_unique<Label>();
            message_->setTextColor(PanelColors::mutedText());
            // As wide as the list, on as many lines as the language's words need.
            message_->setWraps(true);
            message_->setPreferredMaxLayoutWidth(stack_.frame().width);
            stack_.addArrangedSubview(message_.get());
        }
        message_->setText(text);
        stack_.layout();
        return;
    }
    // Rows and message never show together: the first listed browser takes the message away.
    if (message_) {
        stack_.removeArrangedSubview(message_.get());
        message_.reset();
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // Matching by device id keeps an edited field's text, focus and caret across rebuilds.
        const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row->deviceId == list[i].deviceId; });
        Row& row = found != rows_.end() ? **found : makeRow(list[i].deviceId);
        updateRow(row, i);
        fields_[row.deviceId] = &row.field;
        // A new row's line joins the stack once; lines already there are only moved.
        if (row.line.superview() != &stack_) stack_.addArrangedSubview(&row.line);
        // Moving each line to index i leaves the rows in the service's order.
        stack_.moveArrangedSubview(&row.line, i);
    }
}

// --- Actions ---------------------------------------------------------------------------------------

bool BrowsersWindow::listed(int tag, const std::string& deviceId) const {
    // A tag is the row's index as of its last update. With two browsers listed, tag 2 fails the
    // range check, and tag 0 fails when index 0 now holds another id.
    const std::vector<BrowserInfo>& list = browsers_.list();
    return tag >= 0 && tag < static_cast<int>(list.size()) && list[static_cast<size_t>(tag)].deviceId == deviceId;
}

// The button asks with true, where opening the sheet asks with false.
void BrowsersWindow::refresh() { browsers_.refresh(true); }

void BrowsersWindow::identifyAll() { browsers_.identifyAll(hookPort_, 0); }

void BrowsersWindow::identify(int tag, const std::string& deviceId) {
    if (!listed(tag, deviceId)) return;
    // The outcome passed to the completion is ignored.
    browsers_.identify(deviceId, hookPort_, [](bool) {});
}

void BrowsersWindow::commitLabel(int tag, const std::string& deviceId, const std::string& text) {
    if (!listed(tag, deviceId)) return;
    Store::shared().setLabel(text, deviceId);
}

void BrowsersWindow::close() {
    // Nothing happens unless the panel is showing as a sheet.
    if (panel_ && panel_->sheetParent()) panel_->sheetParent()->endSheet(*panel_);
}

}  // namespace quiltdeck
