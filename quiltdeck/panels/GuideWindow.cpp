/*
 * Shows the guide as one read-only, selectable block of rich text with a single close pill at its
 * foot. present builds the content at a height the parent window allows, then makes a panel of
 * that size with a capitalised title. It also wires the pill to dismiss through a weak pointer.
 * The whole body is rebuilt from localised strings on each theme change, because its colours live
 * in the text's attributes.
 */
#include "quiltdeck/panels/GuideWindow.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/SystemSettings.h"
#include "platform/ui/WindowMaker.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/panels/Sheets.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"

namespace quiltdeck {

namespace {
constexpr auto grown = platform::ui::SystemSettings::grown;
}  // namespace

using platform::gfx::FontWeight;
using platform::ui::RichText;
using platform::ui::TextAttributes;

namespace {

// The interface font at `size` and `weight` in `color`; paragraph settings stay at their defaults.
TextAttributes styled(double size, FontWeight weight, platform::gfx::Rgba color) {
    TextAttributes attributes;
    attributes.font = Fonts::ui(size, weight);
    attributes.color = color;
    return attributes;
}

// The terminal font of the settings, as interface text, at 12.5 points.
platform::gfx::InterfaceFont keyFont() { return Fonts::terminalText(12.5); }

}  // namespace

GuideWindow::GuideWindow() = default;
GuideWindow::~GuideWindow() = default;

std::string GuideWindow::title() {
    const std::string word = t("guide");
    // An empty word or one that is not valid UTF-8 is returned as it is, so nothing is cut
    // mid-character.
    if (word.empty() || !g_utf8_validate(word.data(), static_cast<gssize>(word.size()), nullptr)) return word;
    const gunichar first = g_utf8_get_char(word.data());
    // Six bytes hold any character GLib writes as UTF-8.
    char upper[6];
    const int length = g_unichar_to_utf8(g_unichar_toupper(first), upper);
    // Only the first character is upper-cased and the rest is taken from its byte offset on: "été"
    // becomes "Été", the first character two bytes long both before and after.
    return std::string(upper, static_cast<size_t>(length)) + word.substr(static_cast<size_t>(g_utf8_next_char(word.data()) - word.data()));
}

RichText GuideWindow::body() {
    const auto strong = PanelColors::strongText();
    RichText text;
    // Each helper appends one paragraph ending in a newline, so the order of the calls below is
    // the order on screen.
    auto heading = [&](std::string_view key) {
        TextAttributes attributes = styled(15, FontWeight::semibold, strong);
        attributes.paragraph.spacingBefore = 18;
        attributes.paragraph.spacingAfter = 6;
        text.append(t(key) + "\n", attributes);
    };
    auto para = [&](std::string_view key) {
        TextAttributes attributes = styled(13, FontWeight::regular, strong);
        attributes.paragraph.spacingAfter = 8;
        attributes.paragraph.lineSpacing = 2;
        text.append(t(key) + "\n", attributes);
    };
    const platform::gfx::InterfaceFont keys = keyFont();
    auto key = [&](std::string_view keyText, std::string_view description) {
        platform::ui::ParagraphStyle row;
        row.spacingAfter = 4;
        // The tab sends the description to the key column, and the head indent keeps its wrapped
        // lines in that same column.
        row.tabStops = {grown(keyColumn)};
        row.headIndent = grown(keyColumn);
        TextAttributes keyAttributes;
        keyAttributes.font = keys;
        keyAttributes.color = strong;
        keyAttributes.paragraph = row;
        TextAttributes descriptionAttributes = styled(13, FontWeight::regular, PanelColors::mutedText());
        descriptionAttributes.paragraph = row;
        // Each key text is formatted with one argument, the localised word for a click.
        const L10nArg click(t("guide_key_click"));
        text.append(L10n::format(keyText, std::span<const L10nArg>(&click, 1)) + "\t", keyAttributes);
        text.append(t(description) + "\n", descriptionAttributes);
    };

    text.append(t("guide_title") + "\n", styled(22, FontWeight::semibold, strong));
    para("guide_intro");
    heading("guide_h_tiles");
    para("guide_tiles_1");
    para("guide_tiles_2");
    para("guide_tiles_3");
    heading("guide_h_keys");
    para("guide_keys_intro");
    for (const KeyRow& row : keyRows) key(row.keys, row.description);
    heading("guide_h_tabs");
    para("guide_tabs_1");
    heading("guide_h_names");
    para("guide_names_1");
    para("guide_names_2");
    heading("guide_h_numbers");
    para("guide_numbers_1");
    heading("guide_h_files");
    para("guide_files_1");
    heading("guide_h_browsers");
    para("guide_browsers_1");
    heading("guide_h_privacy");
    para("guide_privacy_1");
    return text;
}

void GuideWindow::present(platform::ui::Window& window) {
    build(Sheets::maximumHeight(window));
    // The panel takes the content's size, so build must run first.
    panel_ = platform::ui::WindowMaker::make({content_.frame().width, content_.frame().height}, title());
    panel_->setContentView(&content_);
    std::weak_ptr<GuideWindow> weak = weak_from_this();
    // Wired here, after build has made the pill; the weak pointer makes a late press do nothing.
    close_->setAction([weak](platform::ui::Control&) {
        if (auto self = weak.lock()) self->dismiss();
    });
    Sheets::present(*panel_, window, shared_from_this());
    // The text takes the keyboard first.
    panel_->makeFirstResponder(&text_);
}

void GuideWindow::dismiss() {
    // Nothing happens without a panel or when it is not shown as a sheet.
    if (!panel_) return;
    if (platform::ui::Window* parent = panel_->sheetParent()) parent->endSheet(*panel_);
}

void GuideWindow::build(double maximumHeight) {
    // Laid out for text at 96 dpi, every length grown as the text is. Never lower than a few
    // lines of text above the pill.
    const double sheetWidth = grown(width);
    // At identity scale a parent allowing 150 still gets 200, and one allowing more than `height`
    // gets `height`.
    const double shown = std::clamp(maximumHeight, grown(200), grown(height));
    content_.setFrame({0, 0, sheetWidth, shown});
    text_.setSelectable(true);
    text_.setDrawsBackground(false);
    text_.setTextInset({grown(24), grown(20)});
    content_.addSubview(&text_);
    close_ = PillButton::make(t("close"), nullptr, true);
    const double closeHeight = std::max(grown(28), std::ceil(close_->fittingSize().height));
    const double closeWidth = std::max(grown(90), std::ceil(close_->fittingSize().width));
    // Right edge 24 in, foot 16 up; the text ends 12 above the pill's top.
    close_->setFrame({sheetWidth - grown(24) - closeWidth, shown - grown(16) - closeHeight, closeWidth, closeHeight});
    text_.setFrame({0, 0, sheetWidth, close_->frame().y - grown(12)});
    // The accent pill is the sheet's default button: Return presses it, as its look says.
    close_->setKeyEquivalent(platform::ui::Button::KeyEquivalent::returnKey);
    content_.addSubview(close_.get());
    // Colours and body are set once now, then again on each theme notice.
    applyTheme();
    std::weak_ptr<GuideWindow> weak = weak_from_this();
    themeObserver_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Theme::didChange), [weak](const auto&) {
        if (auto self = weak.lock()) self->applyTheme();
    });
}

void GuideWindow::applyTheme() {
    content_.setLayerBackgroundColor(PanelColors::panelBackground());
    if (panel_) panel_->setBackgroundColor(PanelColors::panelBackground());
    // Rebuilt rather than recoloured, since the colours sit in the text's attributes.
    text_.setText(body());
    // Only once build has made the pill.
    if (close_) close_->restyle();
}

}  // namespace quiltdeck
