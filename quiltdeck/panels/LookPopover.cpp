/*
 * Popover for one folder (cwd_) that sets its tile colour from the current tint palette, and its
 * logo from the project's branding candidates, a file on disk, the automatic choice, or none.
 * view() builds the controls once through loadView, marking the stored colour and logo as
 * selected. show records the parent window and sets dismiss to close the popover. Every action
 * writes to Store::shared() under cwd_ and then calls finish, which runs onChange_ and then
 * dismiss. pickFile answers through an asynchronous chooser and holds the popover only weakly, so
 * instances must be owned by a shared_ptr, as make creates them.
 */
#include "quiltdeck/panels/LookPopover.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/gfx/ImageDecoder.h"
#include "platform/ui/Alert.h"
#include "platform/ui/SystemSettings.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/sessions/Branding.h"
#include "quiltdeck/sessions/Store.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Tints.h"

namespace quiltdeck {

namespace {
constexpr auto grown = platform::ui::SystemSettings::grown;
}  // namespace

using platform::gfx::FontWeight;
using platform::gfx::Rect;
using platform::gfx::Rgba;
using platform::ui::Button;

namespace {

// A stored colour is the palette entry it parses to, in either case.
bool sameColour(const std::string& stored, uint32_t entry) {
    const auto value = Tints::parse(stored);
    // Only the low 24 bits of the parsed value are compared, so any bits above the colour part do
    // not matter. A string that does not parse never matches.
    return value && (*value & 0xFFFFFFu) == entry;
}

// Returning a pointer tells "no entry" apart from an entry holding an empty string, which is how
// noLogo stores its choice.
const std::string* storedFor(const Store::StringMap& map, const std::string& cwd) {
    const auto found = map.find(cwd);
    return found == map.end() ? nullptr : &found->second;
}

// The image types the chooser offers, of those the decoder reads here.
std::vector<std::string> chooserTypes() {
    std::vector<std::string> types;
    for (const char* type : {"image/png", "image/jpeg", "image/svg+xml", "image/tiff", "image/x-icns", "image/webp"}) {
        // A type is offered only if the decoder reports it can read it, so the list may come out
        // empty.
        if (platform::gfx::ImageDecoder::readsMimeType(type)) types.emplace_back(type);
    }
    return types;
}

}  // namespace

std::shared_ptr<LookPopover> LookPopover::make(std::string cwd, std::function<void()> onChange) {
    return std::make_shared<LookPopover>(std::move(cwd), std::move(onChange));
}

LookPopover::LookPopover(std::string cwd, std::function<void()> onChange) : cwd_(std::move(cwd)), onChange_(std::move(onChange)) {
    candidates_ = Branding::candidates(cwd_);
    // Only the first maxCandidates are kept, in Branding's order. The auto-pick line later names
    // the first of them.
    if (candidates_.size() > maxCandidates) candidates_.resize(maxCandidates);
}

LookPopover::~LookPopover() = default;

platform::ui::FlippedView& LookPopover::view() {
    // loaded_ is set at the start of loadView, so the view is built only on the first call.
    if (!loaded_) loadView();
    return root_;
}

// Reads the root frame set at the end of loadView, so calling this builds the view if it is not
// built yet.
platform::gfx::Size LookPopover::preferredContentSize() { return {view().frame().width, view().frame().height}; }

// As tall as its line, as wide as the popover holds.
std::unique_ptr<platform::ui::Label> LookPopover::heading(const std::string& text, double y) {
    const double inner = grown(width) - 2 * grown(16);
    auto label = std::make_unique<platform::ui::Label>(Rect{grown(16), y, inner, grown(16)});
    label->setText(text);
    label->setFont(Fonts::ui(12, FontWeight::semibold));
    label->setTextColor(PanelColors::strongText());
    // The label takes the full inner width and its fitted height, but is never shorter than
    // grown(16).
    label->setFrameSize({inner, std::max(grown(16), std::ceil(label->fittingSize().height))});
    root_.addSubview(label.get());
    return label;
}

void LookPopover::loadView() {
    loaded_ = true;
    const Store& store = Store::shared();
    root_.setLayerBackgroundColor(PanelColors::panelBackground());
    // Laid out for text at 96 dpi, every length grown as the text is; each line as tall as its text.
    const double popoverWidth = grown(width), edge = grown(16), inner = popoverWidth - 2 * edge;
    headings_.push_back(heading(t("colour"), edge));

    // The swatch row starts grown(8) below the first heading. Later headings chain off each
    // previous frame's maxY.
    swatchRow_.setFrame({edge, headings_.back()->frame().maxY() + grown(8), inner, grown(28)});
    root_.addSubview(&swatchRow_);
    const std::string* storedColour = storedFor(store.tileColors(), cwd_);
    const auto& palette = Tints::current();
    for (size_t i = 0; i < palette.size(); ++i) {
        // Swatches sit grown(36) apart and are grown(28) square, so index 2 starts at x =
        // grown(72).
        auto swatch = std::make_unique<Button>(Button::Type::push, Rect{grown(36) * static_cast<double>(i), 0, grown(28), grown(28)});
        // A swatch gets the 2.5-wide border only if a colour is stored and it parses to this
        // palette entry.
        const bool selected = storedColour && sameColour(*storedColour, palette[i]);
        swatch->setBordered(false);
        Button::Look look;
        look.fill = Tints::colour(palette[i]);
        look.cornerRadius = 8;
        look.borderWidth = selected ? 2.5 : 0;
        look.borderColor = PanelColors::strongText();
        swatch->setLook(look);
        swatch->setTag(static_cast<int>(i));
        // The tag carries the palette index. pickColour reads the palette again at click time and
        // drops indices that are out of range.
        swatch->setAction([this](platform::ui::Control& sender) { pickColour(sender.tag()); });
        swatchRow_.addSubview(swatch.get());
        swatches_.push_back(std::move(swatch));
    }
    automatic_.setTitle(t("automatic"));
    automatic_.setBezelStyle(Button::BezelStyle::badge);
    automatic_.setFont(Fonts::ui(11, FontWeight::regular));
    automatic_.sizeToFit();
    // Placed at the x of a ninth swatch slot plus grown(4), a position computed from eight slots
    // rather than from palette.size().
    automatic_.setFrameOrigin({8 * grown(36) + grown(4), grown(4)});
    automatic_.setAction([this](platform::ui::Control&) { autoColour(); });
    swatchRow_.addSubview(&automatic_);

    headings_.push_back(heading(candidates_.empty() ? t("no_logo_found") : t("logo_from_project"), swatchRow_.frame().maxY() + grown(12)));
    double y = headings_.back()->frame().maxY() + grown(8);
    const double thumbsTop = y, cell = grown(58);
    if (!candidates_.empty()) {
        const std::string* storedLogo = storedFor(store.tileLogos(), cwd_);
        for (size_t i = 0; i < candidates_.size(); ++i) {
            // Candidate i goes to column i % thumbnailsPerRow and row i / thumbnailsPerRow. The
            // grid cells are grown(58) apart and each holds a grown(52) button.
            const double column = static_cast<double>(i % thumbnailsPerRow), row = static_cast<double>(i / thumbnailsPerRow);
            auto thumb = std::make_unique<Button>(Button::Type::push, Rect{edge + cell * column, thumbsTop + cell * row, grown(52), grown(52)});
            // Matching is exact string equality between the stored logo and the candidate path.
            const bool selected = storedLogo && *storedLogo == candidates_[i];
            thumb->setBordered(false);
            thumb->setBezelStyle(Button::BezelStyle::smallSquare);
            Button::Look look;
            look.fill = PanelColors::controlBackground();
            look.cornerRadius = 10;
            look.borderWidth = selected ? 2 : 1;
            look.borderColor = selected ? PanelColors::strongText() : PanelColors::hairline();
            thumb->setLook(look);
            // An image that does not decode leaves the thumbnail empty, still a choice.
            thumb->setImage(Branding::loadImage(candidates_[i], thumbnailPixels));
            thumb->setToolTip(std::filesystem::path(candidates_[i]).filename().string());
            thumb->setTag(static_cast<int>(i));
            thumb->setAction([this](platform::ui::Control& sender) { pickCandidate(sender.tag()); });
            root_.addSubview(thumb.get());
            thumbs_.push_back(std::move(thumb));
        }
        // This is ceiling division. If thumbnailsPerRow were 3, seven candidates would take 3
        // rows.
        const size_t rows = (candidates_.size() + thumbnailsPerRow - 1) / thumbnailsPerRow;
        y = thumbsTop + cell * static_cast<double>(rows) + grown(8);
        autoPick_.setText(t("auto_pick") + std::filesystem::path(candidates_.front()).filename().string());
        autoPick_.setFont(Fonts::ui(10.5, FontWeight::regular));
        autoPick_.setTextColor(PanelColors::mutedText());
        autoPick_.setTruncation(platform::ui::Truncation::middle);
        autoPick_.setFrame({edge, y, inner, grown(14)});
        autoPick_.setFrameSize({inner, std::max(grown(14), std::ceil(autoPick_.fittingSize().height))});
        root_.addSubview(&autoPick_);
        y = autoPick_.frame().maxY() + grown(8);
    }

    double x = edge, buttonHeight = grown(24);
    const std::pair<Button*, std::string> buttons[] = {
        {&pickFile_, t("pick_from_disk")}, {&logoAutomatic_, t("logo_auto")}, {&noLogo_, t("no_logo")}};
    for (const auto& [button, title] : buttons) {
        button->setTitle(title);
        button->setBezelStyle(Button::BezelStyle::rounded);
        button->setControlSize(Button::ControlSize::small);
        // The first pass finds the tallest fitting height, so that all three buttons share one
        // height.
        buttonHeight = std::max(buttonHeight, std::ceil(button->fittingSize().height));
    }
    for (const auto& [button, title] : buttons) {
        const double fitted = button->fittingSize().width + grown(16);
        // A language's longer titles go on to a second line rather than past the edge.
        if (x > edge && x + fitted > popoverWidth - edge) {
            x = edge;
            y += buttonHeight + grown(8);
        }
        button->setFrame({x, y, fitted, buttonHeight});
        root_.addSubview(button);
        x += fitted + grown(8);
    }
    pickFile_.setAction([this](platform::ui::Control&) { pickFile(); });
    logoAutomatic_.setAction([this](platform::ui::Control&) { resetLogo(); });
    // Enabled whenever any logo entry is stored, including the empty one that noLogo writes.
    // resetLogo removes the entry.
    logoAutomatic_.setEnabled(storedFor(store.tileLogos(), cwd_) != nullptr);
    noLogo_.setAction([this](platform::ui::Control&) { noLogo(); });

    // The height is the last line's top, plus the button height, plus the bottom margin.
    root_.setFrame({0, 0, popoverWidth, y + buttonHeight + edge});
}

void LookPopover::show(platform::ui::Window& parent, const Rect& anchor) {
    window = &parent;
    // The callback captures this; finish calls it after onChange_.
    dismiss = [this] { popover_.close(); };
    popover_.show(view(), parent, anchor);
}

void LookPopover::finish() {
    if (onChange_) onChange_();
    if (dismiss) dismiss();
}

void LookPopover::pickColour(int index) {
    // The palette of the theme at the time of the click.
    const auto& palette = Tints::current();
    if (index < 0 || index >= static_cast<int>(palette.size())) return;
    Store::shared().setTileColor(cwd_, Tints::hex(palette[static_cast<size_t>(index)]));
    finish();
}

void LookPopover::autoColour() {
    // nullopt clears the stored colour, so no swatch will be marked the next time the popover is
    // built.
    Store::shared().setTileColor(cwd_, std::nullopt);
    finish();
}

void LookPopover::pickCandidate(int index) {
    if (index < 0 || index >= static_cast<int>(candidates_.size())) return;
    Store::shared().setTileLogo(cwd_, candidates_[static_cast<size_t>(index)]);
    finish();
}

void LookPopover::pickFile() {
    platform::ui::FileChooser chooser;
    chooser.message = t("pick_image_msg");
    chooser.initialFolder = cwd_;
    chooser.mimeTypes = chooserTypes();
    // If the popover is gone when the chooser answers, or the choice was cancelled or empty, the
    // callback stores nothing.
    std::weak_ptr<LookPopover> weak = weak_from_this();
    chooser.present(window, [weak](std::optional<std::string> file) {
        const auto self = weak.lock();
        if (!self || !file || file->empty()) return;
        Store::shared().setTileLogo(self->cwd_, *file);
        self->finish();
    });
}

void LookPopover::resetLogo() {
    Store::shared().setTileLogo(cwd_, std::nullopt);
    finish();
}

void LookPopover::noLogo() {
    // An empty string keeps an entry for cwd_, unlike the nullopt of resetLogo.
    Store::shared().setTileLogo(cwd_, std::string());
    finish();
}

}  // namespace quiltdeck
