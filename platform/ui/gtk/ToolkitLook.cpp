#include "platform/ui/gtk/ToolkitLook.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::ui::gtk {

namespace {

GtkCssProvider* lookProvider = nullptr;
// The menu bar's labels in the look's text colour: a theme laid over another of its family, or
// over another family, leaves them to the theme beneath where it does not set them itself.
GtkCssProvider* labelsProvider = nullptr;

double luminance(const GdkRGBA& c) {
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

struct ThemeColours {
    double background = 0;  // relative luminance of the window's ground
    double contrast = 1;    // of the window's text on that ground
    GdkRGBA text{};         // the window's text, seen over its ground
};

double contrastOf(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// A window's ground and text as the screen's styles give them, or, with a theme, as that theme's
// own style sheet gives them: it stands above every other provider of a private style context.
std::optional<ThemeColours> coloursOf(GtkCssProvider* theme) {
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_widget_path_iter_set_object_name(path, -1, "window");
    gtk_widget_path_iter_add_class(path, -1, "background");
    GtkStyleContext* window = gtk_style_context_new();
    gtk_style_context_set_path(window, path);
    gtk_widget_path_unref(path);
    if (theme) gtk_style_context_add_provider(window, GTK_STYLE_PROVIDER(theme), G_MAXUINT);
    GdkRGBA* ground = nullptr;
    GdkRGBA text{};
    gtk_style_context_get(window, GTK_STATE_FLAG_NORMAL, "background-color", &ground, nullptr);
    gtk_style_context_get_color(window, GTK_STATE_FLAG_NORMAL, &text);
    GdkRGBA back{};
    // A window whose ground the theme paints otherwise (an image, a transparent window) names it.
    const bool found = (ground && ground->alpha > 0.5) ? (back = *ground, true)
                                                       : gtk_style_context_lookup_color(window, "theme_bg_color", &back);
    if (ground) gdk_rgba_free(ground);
    g_object_unref(window);
    if (!found) return std::nullopt;
    // Translucent text is seen over the ground.
    for (double GdkRGBA::*channel : {&GdkRGBA::red, &GdkRGBA::green, &GdkRGBA::blue})
        text.*channel = text.*channel * text.alpha + back.*channel * (1 - text.alpha);
    text.alpha = 1;
    const double lb = luminance(back);
    return ThemeColours{lb, contrastOf(lb, luminance(text)), text};
}

GtkCssProvider* named(const std::string& name, const char* variant) {
    return gtk_css_provider_get_named(name.c_str(), variant && *variant ? variant : nullptr);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The theme without its variant: "Adwaita:dark", "Adwaita-dark" give "Adwaita",
// "Materia-dark-compact" "Materia-compact", "HighContrastInverse" "HighContrast".
std::string themeFamily(std::string name) {
    name = name.substr(0, name.find(':'));
    for (size_t at = 0; (at = name.find('-', at)) != std::string::npos;) {
        const std::string word = lower(name.substr(at + 1, 4));
        const size_t after = at + 5;
        if (word == "dark" && (after == name.size() || name[after] == '-' || name[after] == '_')) name.erase(at, 5);
        else ++at;
    }
    if (const std::string suffix = "Inverse"; name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    return name.empty() ? "Adwaita" : name;
}

// What stands for the family in the look: the themes it may go by there, the likeliest first, each
// as it draws over the desktop's theme; else the toolkit's default theme in that look.
GtkCssProvider* lookOf(const std::string& family, bool dark) {
    struct Candidate {
        std::string name;
        const char* variant;
    };
    std::vector<Candidate> candidates;
    if (dark) {
        candidates = {{family, "dark"}, {family + "-dark", nullptr}, {family + "-Dark", nullptr},
                      {family, "inverse"}, {family + "Inverse", nullptr}, {family, nullptr}};
    } else {
        candidates = {{family, nullptr}};
    }
    for (const auto& candidate : candidates) {
        GtkCssProvider* provider = named(candidate.name, candidate.variant);
        const auto colours = provider ? coloursOf(provider) : std::nullopt;
        if (colours && (colours->background < 0.2) == dark && colours->contrast >= 4.5) return provider;
    }
    return named("Adwaita", dark ? "dark" : nullptr);
}

}  // namespace

std::optional<bool> desktopLooksDark() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return std::nullopt;
    // The desktop's look is what the screen's styles give without the application's.
    if (lookProvider) gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(lookProvider));
    const auto colours = coloursOf(nullptr);
    if (lookProvider) gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(lookProvider), lookStylePriority);
    if (!colours) return std::nullopt;
    return colours->background < 0.2;
}

ThemeInForce themeInForce() {
    ThemeInForce theme;
    if (const char* variable = g_getenv("GTK_THEME"); variable && *variable) {
        const std::string value = variable;
        theme.name = value.substr(0, value.find(':'));
        if (const size_t colon = value.find(':'); colon != std::string::npos) theme.variant = value.substr(colon + 1);
    } else if (GtkSettings* settings = gtk_settings_get_default()) {
        gchar* name = nullptr;
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark, nullptr);
        if (name) theme.name = name;
        if (dark) theme.variant = "dark";
        g_free(name);
    }
    if (theme.name.empty()) theme.name = "Adwaita";
    return theme;
}

void applyLook(bool dark) {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    GtkCssProvider* provider = lookOf(themeFamily(themeInForce().name), dark);
    if (provider != lookProvider) {
        if (lookProvider) gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(lookProvider));
        lookProvider = provider;
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider), lookStylePriority);
    }
    if (!labelsProvider) {
        labelsProvider = gtk_css_provider_new();
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(labelsProvider), lookStylePriority + 1);
    }
    const auto colours = coloursOf(provider);
    const GdkRGBA text = colours ? colours->text : GdkRGBA{dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, 1};
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char css[160];
    std::snprintf(css, sizeof css, "menubar, menubar > menuitem:not(:hover):not(:disabled) { color: rgb(%d,%d,%d); }",
                  byte(text.red), byte(text.green), byte(text.blue));
    gtk_css_provider_load_from_data(labelsProvider, css, -1, nullptr);
}

}  // namespace platform::ui::gtk
