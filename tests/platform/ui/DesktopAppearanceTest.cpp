/*
 * Checks how DesktopAppearance decides between a dark and a light preference. The cases that need
 * a real environment run each in a child process, which reports its answer only through its exit
 * code. Some of those children start a private session bus with FakePortal answering the settings
 * portal's Read. Others write the interface settings into the in-memory GSettings backend, or
 * replace the toolkit theme reader. The remaining tests call prefersDark on hand-built Signals,
 * and check that the last application choice is replayed to an applier installed later.
 */
#include "platform/ui/DesktopAppearance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace platform::ui {
namespace {

// The settings portal on a private session bus: a thread of its own with its own connection
// answers Read("org.freedesktop.appearance", "color-scheme") with the given value, as the
// real portal does (a variant in a variant).
class FakePortal {
public:
    // Sinking the floating variant gives the portal its own reference for as long as it lives. The
    // constructor returns only after run has sent RequestName and had its reply, so a prefersDark
    // that follows finds the name already owned.
    explicit FakePortal(GVariant* colorScheme) : colorScheme_(g_variant_ref_sink(colorScheme)) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    // Quitting the loop from this thread ends run, which tears down the connection itself. The
    // variant is released only after the join, because handle may still be reading it until then.
    ~FakePortal() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_variant_unref(colorScheme_);
    }

private:
    // Runs on the portal thread's own context. The parameters are read as two strings, matching
    // the single Read signature registered in run. Any other method, namespace or key gets a
    // NotFound D-Bus error, so the caller sees a failed read.
    static void handle(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &ns, &key);
        auto* portal = static_cast<FakePortal*>(self);
        if (std::string(method) == "Read" && std::string(ns) == "org.freedesktop.appearance" &&
            std::string(key) == "color-scheme") {
            // The stored value is wrapped twice, first by g_variant_new_variant and then by the
            // "(v)" tuple, so the reply carries a variant inside a variant.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(v)", g_variant_new_variant(portal->colorScheme_)));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no");
        }
    }

    // A fresh context is pushed as this thread's default before the connection is made. The
    // connection's dispatch and the object's callbacks then run on this loop rather than on the
    // test's main thread.
    void run() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // DBUS_SESSION_BUS_ADDRESS is the private bus that g_test_dbus_up set up. The message-bus
        // flag makes the connection register with the daemon, which RequestName needs.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>"
            "</method></interface></node>",
            nullptr);
        // The table is static because the registration keeps a pointer to it for as long as the
        // object stays registered.
        static const GDBusInterfaceVTable table = {handle, nullptr, nullptr, {}};
        const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                                               node->interfaces[0], &table, this, nullptr, nullptr);
        // Flags 0 asks for the name plainly, and the reply is discarded. Only the fact that the
        // call has completed matters before started_ is set.
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        {
            std::lock_guard lock(mutex_);
            started_ = true;
        }
        // Notified after the lock is released, so the waiting constructor can take the mutex at
        // once.
        ready_.notify_one();
        g_main_loop_run(loop_);
        // Teardown runs in reverse order once the destructor has quit the loop, ending with the
        // thread's default context popped.
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    GVariant* colorScheme_;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
};

// Each case in a fresh process (the test program run again for this test alone) on a bus of its
// own, with no desktop settings schema unless the case installs the memory backend's.
class DesktopAppearanceTest : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test program for the death test alone rather than forking
    // this one. That matters here because FakePortal starts a thread inside the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exits 1 for dark, 0 for light. The private bus is stopped first: its daemon must not outlive
// the process and hold the test's pipes open.
[[noreturn]] void exitWithPreference(GTestDBus* bus = nullptr) {
    // The preference is read before the bus is stopped, so the portal is still reachable while
    // prefersDark runs.
    const bool dark = DesktopAppearance::prefersDark();
    if (bus) g_test_dbus_stop(bus);
    // _Exit skips destructors, so the FakePortal of the calling case is never joined. The exit
    // status is the only answer the parent sees.
    std::_Exit(dark ? 1 : 0);
}

// Points the schema directory and both XDG data locations at a path that does not exist. No
// installed schema is then found, and the portal or the defaults decide.
void withoutSchemas() {
    ::setenv("GSETTINGS_SCHEMA_DIR", "/nonexistent", 1);
    ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);
    ::setenv("XDG_DATA_HOME", "/nonexistent", 1);
}

TEST_F(DesktopAppearanceTest, PortalColourScheme) {
    const struct {
        guint32 scheme;
        int dark;
    } cases[] = {{1, 1}, {2, 0}, {0, 0}, {7, 0}};
    for (const auto& test : cases) {
        EXPECT_EXIT(
            {
                withoutSchemas();
                GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
                g_test_dbus_up(bus);
                FakePortal portal(g_variant_new_uint32(test.scheme));
                exitWithPreference(bus);
            },
            ::testing::ExitedWithCode(test.dark), "")
            << test.scheme;
    }
}

// The reply is a variant holding a string, not a uint32, so it is not taken as a scheme. With no
// schemas the result falls to light.
TEST_F(DesktopAppearanceTest, PortalAnswerOfAnotherTypeIsNoPreference) {
    EXPECT_EXIT(
        {
            withoutSchemas();
            GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
            g_test_dbus_up(bus);
            FakePortal portal(g_variant_new_string("dark"));
            exitWithPreference(bus);
        },
        ::testing::ExitedWithCode(0), "");
}

// First a bus on which nobody owns the portal's name, so the Read fails. Then no bus address at
// all. Both cases should come out light.
TEST_F(DesktopAppearanceTest, NoPortalAndNoSchemaIsLight) {
    EXPECT_EXIT(
        {
            withoutSchemas();
            GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
            g_test_dbus_up(bus);
            exitWithPreference(bus);
        },
        ::testing::ExitedWithCode(0), "");
    // With DBUS_SESSION_BUS_ADDRESS removed, no session bus can be reached.
    EXPECT_EXIT(
        {
            withoutSchemas();
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            exitWithPreference();
        },
        ::testing::ExitedWithCode(0), "");
}

// With no portal, the desktop's interface settings: their colour scheme, then a dark theme's name.
TEST_F(DesktopAppearanceTest, InterfaceSettingsWithoutAPortal) {
    const struct {
        const char* colorScheme;
        const char* theme;
        int dark;
    } cases[] = {{"prefer-dark", "Adwaita", 1}, {"default", "Adwaita-dark", 1}, {"prefer-light", "Adwaita", 0},
                 {"default", "Adwaita", 0}};
    // The memory backend keeps these writes inside the child process, and removing the bus address
    // rules out a portal. For example, "default" with "Adwaita-dark" exits 1: the neutral scheme
    // lets the theme name decide.
    for (const auto& test : cases) {
        EXPECT_EXIT(
            {
                ::setenv("GSETTINGS_BACKEND", "memory", 1);
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
                GSettings* settings = g_settings_new("org.gnome.desktop.interface");
                g_settings_set_string(settings, "color-scheme", test.colorScheme);
                g_settings_set_string(settings, "gtk-theme", test.theme);
                exitWithPreference();
            },
            ::testing::ExitedWithCode(test.dark), "")
            << test.colorScheme << " " << test.theme;
    }
}

// The desktop's dark mode wherever it says it: the portal, GNOME's colour scheme, GTK_THEME (name
// and variant), the toolkit's theme from XSETTINGS or settings.ini and its dark preference, and
// GNOME's theme name, each over those after it.
TEST(DesktopAppearanceSignals, DarkWhereverTheDesktopSaysIt) {
    using S = DesktopAppearance::Signals;
    // Starts each row from default Signals and applies one change, so every row sets only the
    // fields it is about.
    const auto with = [](auto change) {
        S signals;
        change(signals);
        return signals;
    };
    const struct {
        const char* what;
        S signals;
        bool dark;
    } rows[] = {
        {"nothing said", S{}, false},
        {"the portal's dark", with([](S& s) { s.portal = true; }), true},
        {"the portal's light over a dark theme", with([](S& s) { s.portal = false; s.toolkitTheme = "Adwaita-dark"; }), false},
        {"GNOME's prefer-dark", with([](S& s) { s.colorScheme = "prefer-dark"; }), true},
        {"GNOME's prefer-light over GTK_THEME's dark", with([](S& s) { s.colorScheme = "prefer-light"; s.themeVariable = "Adwaita:dark"; }), false},
        {"XSETTINGS' Adwaita-dark (XFCE, MATE, Cinnamon)", with([](S& s) { s.colorScheme = "default"; s.toolkitTheme = "Adwaita-dark"; }), true},
        {"settings.ini's Arc-Dark (sway, i3)", with([](S& s) { s.toolkitTheme = "Arc-Dark"; }), true},
        {"a dark theme with more words", with([](S& s) { s.toolkitTheme = "Materia-dark-compact"; }), true},
        {"a theme whose name only holds the letters", with([](S& s) { s.toolkitTheme = "Darkish-Blue"; }), false},
        {"settings.ini's dark preference", with([](S& s) { s.toolkitTheme = "Adwaita"; s.toolkitPrefersDark = true; }), true},
        {"GTK_THEME's dark variant", with([](S& s) { s.themeVariable = "Adwaita:dark"; }), true},
        {"GTK_THEME's dark name", with([](S& s) { s.themeVariable = "Yaru-dark"; }), true},
        {"GTK_THEME's light over a dark setting", with([](S& s) { s.themeVariable = "Adwaita"; s.toolkitTheme = "Adwaita-dark"; }), false},
        {"an empty GTK_THEME is none", with([](S& s) { s.themeVariable = ""; s.toolkitTheme = "Adwaita-dark"; }), true},
        {"GNOME's dark theme name", with([](S& s) { s.gnomeTheme = "Adwaita-dark"; }), true},
        {"high contrast inverse", with([](S& s) { s.toolkitTheme = "HighContrastInverse"; }), true},
        {"a dark theme not named so, by its ground (Blackbird)", with([](S& s) { s.toolkitTheme = "Blackbird"; s.toolkitLooksDark = true; }), true},
        {"GTK_THEME's dark theme not named so", with([](S& s) { s.themeVariable = "Blackbird"; s.toolkitLooksDark = true; }), true},
        {"a light ground (Plasma's light scheme)", with([](S& s) { s.toolkitTheme = "Breeze"; s.toolkitLooksDark = false; }), false},
        {"GNOME's prefer-light over a dark ground", with([](S& s) { s.colorScheme = "prefer-light"; s.toolkitLooksDark = true; }), false},
    };
    // Each row's description is printed when its expectation fails.
    for (const auto& row : rows) EXPECT_EQ(DesktopAppearance::prefersDark(row.signals), row.dark) << row.what;
}

// GTK_THEME and the toolkit's theme as the process finds them.
TEST_F(DesktopAppearanceTest, TheToolkitsThemeWithoutAPortalOrGnome) {
    const struct {
        const char* variable;
        const char* theme;
        bool prefersDark;
        int dark;
    } cases[] = {{"Adwaita:dark", "", false, 1}, {nullptr, "Adwaita-dark", false, 1}, {nullptr, "Adwaita", true, 1},
                 {nullptr, "Adwaita", false, 0}, {"Adwaita", "Adwaita-dark", false, 0}};
    // Each case sets or removes GTK_THEME and replaces the toolkit theme reader with a fixed
    // answer whose third field is empty. The last case exits 0 because GTK_THEME's light "Adwaita"
    // outranks the toolkit's "Adwaita-dark".
    for (const auto& test : cases) {
        EXPECT_EXIT(
            {
                withoutSchemas();
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
                if (test.variable) ::setenv("GTK_THEME", test.variable, 1);
                else ::unsetenv("GTK_THEME");
                DesktopAppearance::setToolkitThemeReader([&] { return DesktopAppearance::ToolkitTheme{test.theme, test.prefersDark, std::nullopt}; });
                exitWithPreference();
            },
            ::testing::ExitedWithCode(test.dark), "")
            << (test.variable ? test.variable : "-") << " " << test.theme << " " << test.prefersDark;
    }
}

TEST(DesktopAppearanceApplier, TheLastChoiceReachesAnApplierInstalledLater) {
    // The choice is made before any applier exists.
    DesktopAppearance::applyApplicationDark(false);
    EXPECT_EQ(DesktopAppearance::applicationDark(), false);
    std::vector<bool> applied;
    // Installing the applier delivers the stored false at once, and the following call delivers
    // true.
    DesktopAppearance::setApplier([&](bool dark) { applied.push_back(dark); });
    DesktopAppearance::applyApplicationDark(true);
    DesktopAppearance::setApplier(nullptr);
    // With the applier cleared, this false reaches nobody, so applied holds only false and true.
    DesktopAppearance::applyApplicationDark(false);
    EXPECT_EQ(applied, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace platform::ui
