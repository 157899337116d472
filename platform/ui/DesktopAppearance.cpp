/*
 * Decides whether the desktop prefers a dark look, and remembers the light or dark palette the
 * application chose. prefersDark() returns any override set by setOverride first. Otherwise it
 * asks the settings portal over the session bus, reads GNOME's interface settings only when the
 * portal gave no answer, calls the toolkit theme reader if the backend installed one, and reads
 * GTK_THEME. It then hands the gathered Signals to prefersDark(Signals), which ranks them. The
 * override, the reader and the applied palette live in function-local statics shared by every
 * call, and setApplier and applyApplicationDark may come in either order.
 */
#include "platform/ui/DesktopAppearance.h"

#include <gio/gio.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

namespace platform::ui {

namespace {

// The value setOverride stores; while it is empty, prefersDark() asks the desktop.
std::optional<bool>& overridden() {
    static std::optional<bool> value;
    return value;
}

// The portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 has no preference.
std::optional<bool> portalPrefersDark() {
    // Without a session bus address, GIO would try to launch a bus.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
    // Errors are dropped, so any failure to reach the bus just means the portal gives no answer.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    std::optional<bool> answer;
    // A synchronous call with a 500 ms timeout, so a missing or stuck portal holds prefersDark()
    // up for at most that long before it falls back to GNOME's settings.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    if (reply) {
        GVariant* value = nullptr;
        // The boxed value comes back as a reference of its own, released in the unwrapping loop or
        // after the type check.
        g_variant_get(reply, "(v)", &value);
        // The older portals wrap the value once more.
        while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
            GVariant* inner = g_variant_get_variant(value);
            g_variant_unref(value);
            value = inner;
        }
        // Scheme 0 or any other type leaves the answer empty, which makes prefersDark() read
        // GNOME's settings next.
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
            const guint32 scheme = g_variant_get_uint32(value);
            if (scheme == 1) answer = true;
            if (scheme == 2) answer = false;
        }
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return answer;
}

// GNOME's interface settings: its colour scheme and its GTK theme.
void readInterfaceSettings(DesktopAppearance::Signals& signals) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    // The schema is looked up before any GSettings object is made, so on a machine without it both
    // strings simply stay empty.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    const auto read = [&](const char* key, std::string& out) {
        // A schema without the key leaves that string untouched.
        if (!g_settings_schema_has_key(schema, key)) return;
        gchar* value = g_settings_get_string(settings, key);
        out = value ? value : "";
        g_free(value);
    };
    read("color-scheme", signals.colorScheme);
    read("gtk-theme", signals.gnomeTheme);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
}

// Empty until setToolkitThemeReader installs a reader; while it is empty, prefersDark() leaves the
// toolkit fields at their defaults.
std::function<DesktopAppearance::ToolkitTheme()>& toolkitThemeReader() {
    static std::function<DesktopAppearance::ToolkitTheme()> reader;
    return reader;
}

}  // namespace

// Compares case-insensitively. A ':' variant of "dark" decides alone ("Adwaita:dark"); otherwise
// only the part before the colon is examined. "-dark" must be a whole word: "Arc-Dark" and
// "Materia-dark-compact" match, but "Foo-darker" does not, because 'e' follows.
bool DesktopAppearance::isDarkTheme(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t colon = lower.find(':');
    if (colon != std::string::npos) {
        if (lower.substr(colon + 1) == "dark") return true;
        lower.resize(colon);
    }
    if (lower == "highcontrastinverse") return true;
    // "-dark" as a word of the name: at its end or before another word.
    for (size_t at = lower.find("-dark"); at != std::string::npos; at = lower.find("-dark", at + 1)) {
        const size_t after = at + 5;
        if (after == lower.size() || lower[after] == '-' || lower[after] == '_') return true;
    }
    return false;
}

// The portal comes first, then GNOME's explicit scheme ("default" or empty falls through), then a
// non-empty GTK_THEME. GTK_THEME outranks both theme names but still yields to a toolkit that
// draws dark: with no portal, "default", GTK_THEME "Adwaita" and looksDark true, the answer is
// true.
bool DesktopAppearance::prefersDark(const Signals& signals) {
    if (signals.portal) return *signals.portal;
    if (signals.colorScheme == "prefer-dark") return true;
    if (signals.colorScheme == "prefer-light") return false;
    // GTK_THEME is the toolkit's theme over every setting, with its variant.
    const bool looksDark = signals.toolkitLooksDark.value_or(false);
    if (signals.themeVariable && !signals.themeVariable->empty()) return isDarkTheme(*signals.themeVariable) || looksDark;
    // Without GTK_THEME, any one dark sign wins.
    return isDarkTheme(signals.toolkitTheme) || signals.toolkitPrefersDark || looksDark || isDarkTheme(signals.gnomeTheme);
}

void DesktopAppearance::setToolkitThemeReader(std::function<ToolkitTheme()> reader) {
    toolkitThemeReader() = std::move(reader);
}

bool DesktopAppearance::prefersDark() {
    if (overridden()) return *overridden();
    Signals signals;
    signals.portal = portalPrefersDark();
    // GNOME's settings are skipped when the portal answered, since prefersDark(Signals) would not
    // look at them.
    if (!signals.portal) readInterfaceSettings(signals);
    if (const auto& reader = toolkitThemeReader()) {
        const ToolkitTheme theme = reader();
        signals.toolkitTheme = theme.name;
        signals.toolkitPrefersDark = theme.prefersDark;
        signals.toolkitLooksDark = theme.looksDark;
    }
    // An empty GTK_THEME is still recorded; prefersDark(Signals) treats it as unset.
    if (const char* variable = std::getenv("GTK_THEME")) signals.themeVariable = variable;
    return prefersDark(signals);
}

void DesktopAppearance::setOverride(std::optional<bool> prefersDark) { overridden() = prefersDark; }

namespace {

// The applier and the last applied choice are kept together, so whichever arrives second can act
// on the other.
struct ApplicationLook {
    DesktopAppearance::Applier applier;
    std::optional<bool> dark;
};

ApplicationLook& applicationLook() {
    static ApplicationLook look;
    return look;
}

}  // namespace

void DesktopAppearance::setApplier(Applier applier) {
    applicationLook().applier = std::move(applier);
    // An applier installed after a choice replays that choice at once; otherwise it waits for
    // applyApplicationDark.
    if (applicationLook().applier && applicationLook().dark) applicationLook().applier(*applicationLook().dark);
}

void DesktopAppearance::applyApplicationDark(bool dark) {
    // The choice is remembered even without an applier, so applicationDark() reports it and a
    // later setApplier replays it.
    applicationLook().dark = dark;
    if (applicationLook().applier) applicationLook().applier(dark);
}

std::optional<bool> DesktopAppearance::applicationDark() { return applicationLook().dark; }

}  // namespace platform::ui
