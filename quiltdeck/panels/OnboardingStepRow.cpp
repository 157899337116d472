/*
 * One step of the onboarding card: a marked circle, name, detail, up to two action buttons, a
 * status with a spinner, an optional code field with send and cancel buttons, and a rule beneath.
 * The owner sets the flags done, current, busy, wantsCode and isLast and the texts, then calls
 * style() to colour each part and show or hide it. It then calls place() to lay the row out at a
 * given y and width; place returns the row's height, so the caller can stack the rows. Circle and
 * Rule are small drawn views that ask for a redraw whenever their mark or colours change.
 */
#include "quiltdeck/panels/OnboardingStepRow.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/SystemSettings.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"

namespace quiltdeck {

using platform::gfx::FontWeight;
using platform::gfx::Rgba;
using C = PanelColors;

namespace {

const Rgba white{1, 1, 1, 1};

}  // namespace

// --- Circle ----------------------------------------------------------------------------------

void OnboardingStepRow::Circle::setMark(std::string mark) {
    // An unchanged mark causes no redraw.
    if (mark == mark_) return;
    mark_ = std::move(mark);
    setNeedsDisplay();
}

void OnboardingStepRow::Circle::setColors(std::optional<Rgba> fill, double borderWidth, Rgba border, Rgba markColor) {
    fill_ = fill;
    borderWidth_ = borderWidth;
    border_ = border;
    markColor_ = markColor;
    setNeedsDisplay();
}

platform::ui::RichText OnboardingStepRow::Circle::markText() const {
    platform::ui::TextAttributes attributes;
    attributes.font = Fonts::ui(13, FontWeight::semibold);
    attributes.color = markColor_;
    attributes.paragraph.alignment = platform::ui::TextAlignment::center;
    return platform::ui::RichText(mark_, attributes);
}

platform::ui::View::Rect OnboardingStepRow::Circle::markFrame() const {
    // The mark is centred vertically, using the bounds' width as the side of a square: y = (width
    // - ceil(text height)) / 2.
    const double height = std::ceil(markText().measure().height);
    const double size = bounds().width;
    return {0, (size - height) / 2, size, height};
}

void OnboardingStepRow::Circle::draw(platform::gfx::Canvas& canvas, const Rect&) {
    const Rect box = bounds();
    // Half the shorter side as the corner radius turns a square into a disc.
    const double radius = std::min(box.width, box.height) / 2;
    if (fill_) {
        platform::gfx::Path disc;
        disc.addRoundedRect(box, radius);
        canvas.fill(disc, *fill_);
    }
    if (borderWidth_ > 0) {
        // A stroke is centred on its path, so insetting by half its width keeps it inside the
        // bounds. A width of 1 insets by 0.5 and shrinks the ring box by 1.
        const double inset = borderWidth_ / 2;
        platform::gfx::Path ring;
        ring.addRoundedRect({inset, inset, box.width - borderWidth_, box.height - borderWidth_}, radius - inset);
        platform::gfx::StrokeStyle style;
        style.width = borderWidth_;
        canvas.stroke(ring, border_, style);
    }
    markText().draw(canvas, markFrame(), true, {});
}

// --- Rule ------------------------------------------------------------------------------------

void OnboardingStepRow::Rule::setColor(Rgba color) {
    color_ = color;
    setNeedsDisplay();
}

void OnboardingStepRow::Rule::draw(platform::gfx::Canvas& canvas, const Rect&) { canvas.fill(bounds(), color_); }

// --- Row -------------------------------------------------------------------------------------

OnboardingStepRow::OnboardingStepRow(const Rect& frame) : FlippedView(frame) {
    name.setMaximumLines(1);
    detail.setWraps(true);
    status.setWraps(true);
    status.setSelectable(true);
    spinner.setStyle(platform::ui::Spinner::Style::small);
    spinner.setHidesWhenStopped(true);
    codeField.setShowsFocusRing(false);
    codeField.setPlaceholder("xxxxxxxx#xxxxxxxx");
    codeField.setFont(Fonts::terminalText(12.5));
    for (View* view : std::initializer_list<View*>{&circle, &name, &detail, &button, &secondary, &rule, &status,
                                                   &spinner, &codeField, &codeButton, &cancelButton})
        addSubview(view);
}

bool OnboardingStepRow::hasStatus() const {
    // Plain text and rich text both count, since the sign-in status arrives as rich text.
    return !status.text().empty() || (status.richText() && !status.richText()->string().empty());
}

void OnboardingStepRow::style() {
    const Rgba border = C::pick({1, 1, 1, 0.16}, {0, 0, 0, 0.18});
    // done is checked before current, so a row flagged both is styled as done. Only a row that is
    // neither gets an unfilled circle with a 1-wide border.
    if (done) {
        circle.setColors(C::pick(C::rgb(95, 176, 122), C::rgb(46, 125, 75)), 0, border, white);
        name.setTextColor(C::mutedText());
    } else if (current) {
        circle.setColors(C::pick(C::rgb(237, 239, 241), C::rgb(20, 22, 26)), 0, border,
                         C::pick(C::rgb(11, 12, 13), white));
        name.setTextColor(C::strongText());
    } else {
        circle.setColors(std::nullopt, 1, border, C::mutedText());
        name.setTextColor(C::strongText());
    }
    // A finished step fades its mark and rule; its texts keep their full colours, readable on
    // the card (as the toolkit's labels always showed them).
    for (View* drawn : std::initializer_list<View*>{&circle, &rule}) drawn->setOpacity(done ? 0.75 : 1.0);
    name.setFont(Fonts::ui(15, FontWeight::semibold));
    detail.setFont(Fonts::ui(12.5, FontWeight::regular));
    detail.setTextColor(C::mutedText());
    // A styled status (the sign-in link) keeps its own fonts and colours.
    status.setFont(Fonts::terminalText(11.5));
    status.setTextColor(C::mutedText());
    codeField.setPlaceholderColor(C::mutedText());
    rule.setColor(C::hairline());

    codeButton.setTitle(t("ob_btn_code"));
    cancelButton.setTitle(t("cancel"));
    // Restyled after the titles are set above.
    for (PillButton* pill : {&button, &secondary, &codeButton, &cancelButton}) pill->restyle();

    // The main button shows only on the current row while it is not busy. The secondary also needs
    // a title, and cancel shows only while the current row is busy.
    button.setHidden(!(current && !busy));
    secondary.setHidden(!(current && !busy && !secondary.title().empty()));
    status.setHidden(!hasStatus());
    if (busy)
        spinner.startAnimation();
    else
        spinner.stopAnimation();
    codeField.setHidden(!wantsCode);
    codeButton.setHidden(!wantsCode);
    cancelButton.setHidden(!(busy && current));
}

double OnboardingStepRow::fittedHeight(const platform::ui::Label& label, double width) {
    // The two extra points are added to the measured text height.
    return label.shownText().measure(label.layoutOptions(width), 400).height + 2;
}

double OnboardingStepRow::fittedWidth(const platform::ui::Button& button) {
    // The fitted width is the title width plus grown(38) of padding.
    return button.shownTitle().measure().width + platform::ui::SystemSettings::grown(38);
}

double OnboardingStepRow::place(double y, double width) {
    // Laid out for text at 96 dpi, every length grown as the text is at the desktop's resolution;
    // each line as tall as its text.
    const auto grown = platform::ui::SystemSettings::grown;
    // The text column starts at textLeft and stops grown(90) short of the row's width.
    const double left = grown(textLeft), column = width - grown(90);
    const double buttonHeight = std::max(grown(30), std::ceil(button.fittingSize().height));
    name.setFrame({left, grown(18), column, std::max(grown(20), std::ceil(name.fittingSize().height))});
    detail.setFrame({left, name.frame().maxY() + grown(4), column, fittedHeight(detail, column)});
    double bottom = detail.frame().maxY();
    if (current && !busy) {
        // A button is never narrower than minimumButtonWidth, even with a short title.
        const double buttonWidth = std::max(fittedWidth(button), grown(minimumButtonWidth));
        button.setFrame({left, bottom + grown(12), buttonWidth, buttonHeight});
        const double secondaryWidth = secondary.title().empty() ? 0 : fittedWidth(secondary);
        // Beside the first where the row holds both, else under it.
        const bool beside = buttonWidth + grown(10) + secondaryWidth <= column;
        secondary.setFrame(beside ? Rect{left + buttonWidth + grown(10), bottom + grown(12), secondaryWidth, buttonHeight}
                                  : Rect{left, bottom + grown(12) + buttonHeight + grown(8), std::min(secondaryWidth, column), buttonHeight});
        bottom = secondary.title().empty() ? button.frame().maxY() : std::max(button.frame().maxY(), secondary.frame().maxY());
    }
    const double spin = grown(16);
    // Busy with no status shows the spinner alone and reserves grown(30) for it. With a status,
    // the text is shifted right past the spinner only while busy.
    if (!hasStatus() && busy) {
        spinner.setFrame({left, bottom + grown(13), spin, spin});
        bottom += grown(30);
    } else if (hasStatus()) {
        spinner.setFrame({left, bottom + grown(13), spin, spin});
        const double statusWidth = column - grown(22);
        status.setFrame({busy ? left + spin + grown(6) : left, bottom + grown(12), statusWidth, fittedHeight(status, statusWidth)});
        bottom = status.frame().y + status.frame().height;
    }
    const double cancelWidth = fittedWidth(cancelButton);
    if (wantsCode) {
        const double top = bottom + grown(12), codeWidth = fittedWidth(codeButton), gap = grown(10);
        // The field gets the width left after both buttons and two gaps, capped at
        // maximumCodeFieldWidth. All three controls share the field's height.
        const double fieldWidth = std::min(column - codeWidth - cancelWidth - 2 * gap, grown(maximumCodeFieldWidth));
        const double fieldHeight = std::max(buttonHeight, std::ceil(codeField.fittingSize().height));
        codeField.setFrame({left, top, fieldWidth, fieldHeight});
        codeButton.setFrame({left + fieldWidth + gap, top, codeWidth, fieldHeight});
        cancelButton.setFrame({left + fieldWidth + gap + codeWidth + gap, top, cancelWidth, fieldHeight});
        bottom = top + fieldHeight;
    } else if (busy && current) {
        cancelButton.setFrame({left, bottom + grown(12), cancelWidth, buttonHeight});
        bottom = cancelButton.frame().maxY();
    }
    circle.setFrame({grown(24), grown(15), grown(circleSize), grown(circleSize)});
    const double height = bottom + grown(18);
    // The rule is a 1-point line on the row's bottom edge, inset grown(24) on each side.
    rule.setFrame({grown(24), height - 1, width - 2 * grown(24), 1});
    rule.setHidden(isLast);
    // The row sets its own frame at y, so the caller only has to add up the returned heights.
    setFrame({0, y, width, height});
    return height;
}

}  // namespace quiltdeck
