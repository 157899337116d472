#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace platform::ui::gtk {

// Where styles stand among the toolkit's providers. The desktop's own style sheet (a user's
// gtk.css, which Plasma writes with its colour scheme for every GTK program) is loaded above
// everything a program adds at the usual priorities; the toolkit's theme in the application's look
// stands above it, and the application's own styles above that, so that what the toolkit draws in
// the window reads in the application's look whatever the desktop set.
constexpr guint lookStylePriority = GTK_STYLE_PROVIDER_PRIORITY_USER + 10;
constexpr guint applicationStylePriority = lookStylePriority + 10;

// Whether the desktop's look (its theme, in its variant, with its own style sheet) draws dark, from
// the window background it gives; none where its colours cannot be read.
std::optional<bool> desktopLooksDark();

// The theme the toolkit draws with: GTK_THEME's name and variant, else the settings' name, in its
// dark variant where the desktop prefers one.
struct ThemeInForce {
    std::string name;
    std::string variant;
};
ThemeInForce themeInForce();

// Lays the toolkit's theme in the application's light or dark look over the desktop's: the
// desktop's theme family where it has that look (its variant, a sibling named so, or itself),
// read from its colours, else the toolkit's own default theme in that look.
void applyLook(bool dark);

}  // namespace platform::ui::gtk
