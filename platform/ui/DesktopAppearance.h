#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// The desktop's light or dark preference, wherever the desktop says it: the settings portal's
// colour scheme, else GNOME's interface colour scheme, else the toolkit's theme (GTK_THEME, else
// the theme XSETTINGS or settings.ini name, a dark one by its name, the dark-theme preference or the
// ground it draws, else GNOME's theme by its name), else light. Asked afresh on every call; main thread.
class DesktopAppearance {
public:
    static bool prefersDark();
    // What prefersDark() answers instead of asking the desktop (tests); none asks again.
    static void setOverride(std::optional<bool> prefersDark);

    // What the desktop says, each where it says it.
    struct Signals {
        std::optional<bool> portal;                // the portal's scheme: dark or light; none: no preference
        std::string colorScheme;                   // GNOME's: "prefer-dark", "prefer-light", "default"
        std::string gnomeTheme;                    // GNOME's GTK theme
        std::string toolkitTheme;                  // the toolkit's theme as the desktop set it
        bool toolkitPrefersDark = false;           // the desktop's gtk-application-prefer-dark-theme
        std::optional<bool> toolkitLooksDark;      // the ground the desktop's theme and style sheet draw
        std::optional<std::string> themeVariable;  // GTK_THEME: "Name" or "Name:variant"
    };
    static bool prefersDark(const Signals& signals);
    // A theme named dark: "Adwaita-dark", "Arc-Dark", "Materia-dark-compact", "Adwaita:dark".
    static bool isDarkTheme(std::string_view name);
    // The toolkit's theme as the desktop set it: the backend installs the reader.
    struct ToolkitTheme {
        std::string name;
        bool prefersDark = false;
        // Whether what it draws is dark, from its window ground (a dark theme not named so).
        std::optional<bool> looksDark;
    };
    static void setToolkitThemeReader(std::function<ToolkitTheme()> reader);

    // The palette the application draws in, handed to the toolkit so that its own widgets (the
    // menu bar, pop-up lists, text fields) draw in it too, whatever theme the desktop gave it.
    // The toolkit backend installs the applier; without one the choice is only remembered.
    using Applier = std::function<void(bool dark)>;
    static void setApplier(Applier applier);
    static void applyApplicationDark(bool dark);
    // What was last applied; none before the first call.
    static std::optional<bool> applicationDark();
};

}  // namespace platform::ui
