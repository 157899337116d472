/*
 * Draws the brand: a mark scaled into a square glyph frame and, optionally, a two-weight word
 * beside it. applyTheme reads the ink colour and the stored mark style, rebuilds the word and
 * redraws. It runs at construction and again on each theme change. inkRight gives where the drawn
 * ink ends, so that items placed right of the brand can start after it.
 */
#include "quiltdeck/panels/BrandView.h"

#include <algorithm>
#include <string>

#include "platform/ui/SystemSettings.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/sessions/Store.h"
#include "quiltdeck/shell/Fonts.h"

namespace quiltdeck {

using platform::gfx::FontWeight;

namespace {
constexpr auto grown = platform::ui::SystemSettings::grown;
}  // namespace

BrandView::BrandView(const Rect& frame) : View(frame) {
    applyTheme();
    themeObserver_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(
        std::string(Theme::didChange), [this](const platform::runtime::Notification&) { applyTheme(); });
}

// A stored style other than tiles or dots, or one markStyleFrom cannot read, falls back to
// converge.
MarkStyle BrandView::barStyle(std::string_view stored) {
    const std::optional<MarkStyle> style = markStyleFrom(stored);
    return style == MarkStyle::tiles || style == MarkStyle::dots ? *style : MarkStyle::converge;
}

void BrandView::applyTheme() {
    ink_ = PanelColors::strongText();
    style_ = barStyle(Store::shared().markStyle());
    platform::ui::TextAttributes attributes;
    attributes.color = ink_;
    attributes.kern = -0.1;
    attributes.font = Fonts::ui(13.5, FontWeight::bold);
    platform::ui::RichText word("Quilt", attributes);
    attributes.font = Fonts::ui(13.5, FontWeight::regular);
    word.append("deck", attributes);
    word_ = std::move(word);
    setNeedsDisplay();
}

void BrandView::setShowsWord(bool shows) {
    // An unchanged setting skips the redraw; layout may set it on every pass.
    if (showsWord_ == shows) return;
    showsWord_ = shows;
    setNeedsDisplay();
}

// The mark grows with the word beside it at the desktop's font resolution.
double BrandView::inkRight() const {
    const Rect glyph = glyphFrame();
    // The mark's own margin lies outside its ink: it ends where the word would start.
    return showsWord_ ? wordFrame().maxX() : std::min(glyph.maxX(), grown(wordX));
}

platform::ui::View::Rect BrandView::glyphFrame() const {
    const double side = grown(glyphSide);
    // Centred in the view's height: a height of 52 and a side of 20 put its top at 16.
    return {grown(glyphX), (frame().height - side) / 2, side, side};
}

platform::ui::View::Rect BrandView::wordFrame() const {
    const Size size = word_.measure();
    return {grown(wordX), (frame().height - size.height) / 2, size.width, size.height};
}

void BrandView::draw(platform::gfx::Canvas& canvas, const Rect&) {
    const Rect glyph = glyphFrame();
    // Maps the mark's own markSize units onto the glyph's width; the negative y scale below flips
    // it upright.
    const double scale = glyph.width / markSize;
    canvas.save();
    // The mark is drawn y-up, into a view that counts y downwards.
    canvas.translate(glyph.x, glyph.maxY());
    canvas.scaleBy(scale, -scale);
    Mark::draw(canvas, markSize, ink_, std::nullopt, style_);
    canvas.restore();
    // The word is drawn only while shown; the mark is drawn always.
    if (showsWord_) word_.draw(canvas, wordFrame(), true, {});
}

}  // namespace quiltdeck
