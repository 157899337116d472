#include "quiltdeck/shell/AppMenus.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <map>
#include <optional>
#include <set>

#include "platform/ui/ShortcutCharacters.h"
#include "quiltdeck/shell/L10n.h"

namespace quiltdeck {
namespace {

struct Recorder : MenuCommands {
    std::vector<std::pair<MenuCommand, int>> performed;
    std::set<MenuCommand> disabled;
    std::set<MenuCommand> checked;
    void perform(MenuCommand command, int tag) override { performed.push_back({command, tag}); }
    bool isEnabled(MenuCommand command) const override { return !disabled.contains(command); }
    bool isChecked(MenuCommand command) const override { return checked.contains(command); }
};

// A key press as the key handling sees it: the unshifted key and Ctrl, Shift, Alt.
std::optional<std::pair<MenuCommand, int>> press(const platform::ui::MenuBar& bar, Recorder& recorder,
                                                 std::string key, bool alt = false, bool control = true,
                                                 bool shift = true) {
    const auto* item = bar.itemForShortcut(key, control, shift, alt, false);
    if (!item) return std::nullopt;
    recorder.performed.clear();
    platform::ui::MenuBar::perform(*item);
    if (recorder.performed.empty()) return std::pair{MenuCommand::quit, -1};  // consumed, disabled
    return recorder.performed.back();
}

TEST(AppMenusTest, ShortcutsOnLinux) {
    Recorder recorder;
    const auto bar = buildMenuBar(recorder);
    using C = MenuCommand;
    const struct {
        const char* key;
        bool alt;
        std::optional<std::pair<C, int>> command;
    } cases[] = {
        {"n", false, {{C::newSession, 0}}},  {"n", true, {{C::newShell, 0}}},
        {"r", false, {{C::renameTile, 0}}},  {"w", false, {{C::closeTile, 0}}},
        {"y", false, {{C::showHistory, 0}}}, {"t", false, {{C::newTab, 0}}},
        {"]", true, {{C::nextTab, 0}}},      {"[", true, {{C::prevTab, 0}}},
        {"]", false, std::nullopt},          {"Return", false, {{C::toggleZoom, 0}}},
        {"=", false, {{C::zoomLarger, 0}}},  {"+", false, {{C::zoomLarger, 0}}},
        {"-", false, {{C::zoomSmaller, 0}}}, {"j", false, {{C::jumpToAttention, 0}}},
        {"s", false, {{C::interrupt, 0}}},   {"s", true, std::nullopt},
        {"b", false, {{C::showBrowsers, 0}}}, {",", false, {{C::showSettings, 0}}},
        {"1", false, {{C::focusTile, 0}}},   {"9", false, {{C::focusTile, 8}}},
        {"0", false, std::nullopt},          {"q", false, {{C::quit, 0}}},
        {"c", false, {{C::copy, 0}}},        {"v", false, {{C::paste, 0}}},
        {"a", false, {{C::selectAll, 0}}},   {"/", false, {{C::showGuide, 0}}},
        {"l", false, {{C::tileLook, 0}}},    {"m", false, {{C::openMenuBar, 0}}},
        {"?", false, std::nullopt},          {"x", false, std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(press(bar, recorder, test.key, test.alt), test.command) << test.key << (test.alt ? " alt" : "");
    // Without Shift, or without Ctrl, every key belongs to the tile.
    EXPECT_FALSE(press(bar, recorder, "c", false, true, false));
    EXPECT_FALSE(press(bar, recorder, "c", false, false, true));
}

TEST(AppMenusTest, DisabledItemsAreGreyedButStillTakeTheirKeys) {
    Recorder recorder;
    recorder.disabled = {MenuCommand::renameTile, MenuCommand::checkForUpdates, MenuCommand::resumeTile};
    const auto bar = buildMenuBar(recorder);
    EXPECT_FALSE(bar.itemWithTitle("Rename Tile")->enabled);
    EXPECT_FALSE(bar.itemWithTitle("Continue Where It Left Off")->enabled);
    EXPECT_TRUE(bar.itemWithTitle("Start Fresh")->enabled);
    EXPECT_FALSE(platform::ui::MenuBar::perform(*bar.itemWithTitle("Continue Where It Left Off")));
    ASSERT_TRUE(platform::ui::MenuBar::perform(*bar.itemWithTitle("Start Fresh")));
    EXPECT_EQ(recorder.performed.back(), std::pair(MenuCommand::restartTile, 0));
    EXPECT_FALSE(bar.itemWithTitle("Check for Updates…")->enabled);
    EXPECT_TRUE(bar.itemWithTitle("Close Tile")->enabled);
    EXPECT_EQ(press(bar, recorder, "r"), std::pair(MenuCommand::quit, -1));
}

TEST(AppMenusTest, MenusInOrderAndInTheInterfaceLanguage) {
    Recorder recorder;
    auto titles = [](const platform::ui::Menu& menu) {
        std::vector<std::string> shown;
        for (const auto& item : menu.items) {
            if (!item.hidden) shown.push_back(item.separator ? "-" : item.title);
        }
        return shown;
    };
    const auto english = buildMenuBar(recorder);
    ASSERT_EQ(english.menus.size(), 3u);
    EXPECT_EQ(english.menus[0].title, "Session");
    EXPECT_EQ(titles(english.menus[0]).back(), "Quit and End All Sessions");
    const auto session = titles(english.menus[0]);
    EXPECT_EQ(std::vector<std::string>(session.begin(), session.begin() + 7),
              (std::vector<std::string>{"New Session", "New Shell", "Rename Tile", "Tile Look…", "Close Tile",
                                        "Continue Where It Left Off", "Start Fresh"}));
    EXPECT_EQ(titles(english.menus[1]), (std::vector<std::string>{"Copy", "Paste", "Select All"}));
    EXPECT_EQ(std::vector<std::string>(session.end() - 5, session.end()),
              (std::vector<std::string>{"Settings", "AI Titles", "Language", "-", "Quit and End All Sessions"}));
    EXPECT_EQ(titles(english.menus[2]),
              (std::vector<std::string>{"Quiltdeck Guide", "Open Menu Bar", "Top Bar Message", "-", "Licence Agreement", "Third-Party Licences",
                                        "Privacy Notes", "-", "Show Log", "-", "About Quiltdeck",
                                        "Check for Updates…"}));
    EXPECT_EQ(english.itemForShortcut("3", true, true, false, false)->title, "Tile 3");

    Lang::setCurrent(Lang::de);
    const auto german = buildMenuBar(recorder);
    Lang::setCurrent(Lang::en);
    EXPECT_EQ(german.menus[0].title, *L10n::text("menu_session", Lang::de));
    EXPECT_EQ(german.menus[2].items.back().title, *L10n::text("menu_check_updates", Lang::de));
    const auto* tile = german.itemForShortcut("1", true, true, false, false);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->title, std::string(*L10n::text("menu_tile", Lang::de)) + " 1");
    EXPECT_EQ(press(german, recorder, "1"), std::pair(MenuCommand::focusTile, 0));
}

// The top bar's AI titles and language, where the keyboard reaches them from a terminal: a check
// item with the setting's state, and the eleven languages by their own names, the current one
// checked, each choosing itself.
TEST(AppMenusTest, TheTopBarsSettingsInTheSessionMenu) {
    Recorder recorder;
    auto item = [](const platform::ui::MenuBar& bar, const std::string& title) {
        const platform::ui::MenuItem* found = bar.itemWithTitle(title);
        EXPECT_TRUE(found) << title;
        return found ? *found : platform::ui::MenuItem{};
    };
    for (const bool on : {false, true}) {
        if (on) recorder.checked.insert(MenuCommand::toggleAiTitles);
        const platform::ui::MenuItem ai = item(buildMenuBar(recorder), "AI Titles");
        EXPECT_TRUE(ai.checkable);
        EXPECT_EQ(ai.checked, on);
        EXPECT_TRUE(ai.shortcut.isEmpty());
        recorder.performed.clear();
        platform::ui::MenuBar::perform(ai);
        EXPECT_EQ(recorder.performed, (std::vector<std::pair<MenuCommand, int>>{{MenuCommand::toggleAiTitles, 0}}));
    }
    for (const Lang current : {Lang::en, Lang::ru}) {
        Lang::setCurrent(current);
        const auto bar = buildMenuBar(recorder);
        const platform::ui::MenuItem language = item(bar, t("language"));
        ASSERT_EQ(language.submenu.size(), static_cast<size_t>(Lang::count));
        for (const Lang lang : Lang::allCases()) {
            const platform::ui::MenuItem& choice = language.submenu[static_cast<size_t>(lang.index())];
            EXPECT_EQ(choice.title, lang.ownName());
            EXPECT_EQ(choice.checked, lang == current) << lang.rawValue();
            EXPECT_FALSE(choice.checkable);
            recorder.performed.clear();
            platform::ui::MenuBar::perform(choice);
            EXPECT_EQ(recorder.performed, (std::vector<std::pair<MenuCommand, int>>{{MenuCommand::chooseLanguage, lang.index()}}));
        }
        EXPECT_EQ(item(bar, t("menu_ai_titles")).title, *L10n::text("menu_ai_titles", current));
        EXPECT_EQ(item(bar, t("menu_open_menus")).shortcut.key, "m");
        EXPECT_FALSE(item(bar, t("menu_open_menus")).hidden);
    }
    Lang::setCurrent(Lang::en);
}

// A keyboard's layouts as XKB compiles them for the desktop, keys by their codes.
class Keymap {
public:
    explicit Keymap(const char* layouts) {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // A Japanese keyboard is a jp106.
        const xkb_rule_names names{"evdev", std::string_view(layouts) == "jp" ? "jp106" : "pc105", layouts, nullptr, nullptr};
        keymap_ = context_ ? xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    }
    // A keymap as a program that types (an on-screen keyboard, a typing tool) makes: each symbol
    // it needs on the next code from 9.
    Keymap(const char* name, const std::vector<std::string>& symbols) {
        std::string codes, keys;
        for (size_t i = 0; i < symbols.size(); ++i) {
            codes += "<K" + std::to_string(i) + "> = " + std::to_string(9 + i) + "; ";
            keys += "key <K" + std::to_string(i) + "> { [ " + symbols[i] + " ] }; ";
        }
        const std::string text = std::string("xkb_keymap { xkb_keycodes \"") + name +
                                 "\" { minimum = 8; maximum = 255; " + codes +
                                 "}; xkb_types \"t\" { include \"complete\" }; xkb_compatibility \"c\" { include "
                                 "\"complete\" }; xkb_symbols \"s\" { " + keys + "}; };";
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        keymap_ = context_ ? xkb_keymap_new_from_string(context_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS)
                           : nullptr;
    }
    ~Keymap() {
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    bool valid() const { return keymap_; }
    int layouts() const { return static_cast<int>(xkb_keymap_num_layouts(keymap_)); }
    std::string typed(xkb_keycode_t key, int layout, bool shift, bool altGr) const {
        xkb_state* state = xkb_state_new(keymap_);
        const xkb_mod_mask_t mods = (shift ? 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT) : 0) |
                                    (altGr ? 1u << xkb_keymap_mod_get_index(keymap_, "Mod5") : 0);
        xkb_state_update_mask(state, mods, 0, 0, 0, 0, static_cast<xkb_layout_index_t>(layout));
        char text[16] = {};
        xkb_state_key_get_utf8(state, key, text, sizeof text);
        xkb_state_unref(state);
        return text;
    }
    bool isLatin(int layout) const {
        return platform::ui::typesLatinLetters([&](char letter) {
            for (xkb_keycode_t key = 9; key < 136; ++key) {
                if (typed(key, layout, false, false) == std::string(1, letter)) return true;
            }
            return false;
        });
    }
    std::vector<std::string> names(xkb_keycode_t key, bool altGr) const {
        const auto typedBy = [&](int layout, bool shift, bool withAltGr) { return typed(key, layout, shift, withAltGr); };
        return platform::ui::shortcutCharacters(typedBy, layouts(), 0, [&](int layout) { return isLatin(layout); }, true, altGr,
                                                platform::ui::numberRowDigit(key));
    }
    // The key a user presses for `character`: in the active layout (the first) at its lowest level,
    // else the same in the next layout that has it; under a layout without Latin letters, by the
    // key's Latin legend first, as its users read shortcuts.
    struct Press {
        xkb_keycode_t key;
        bool altGr;
    };
    std::optional<Press> find(const std::string& character) const {
        std::vector<int> order;
        for (int layout = 0; layout < layouts(); ++layout) order.push_back(layout);
        if (!isLatin(0)) {
            const auto latin = std::find_if(order.begin(), order.end(), [&](int layout) { return isLatin(layout); });
            if (latin != order.end()) std::rotate(order.begin(), latin, latin + 1);
        }
        for (const int layout : order) {
            for (const auto& [shift, altGr] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
                for (xkb_keycode_t key = 9; key < 136; ++key) {
                    if (typed(key, layout, shift, altGr) == character) return Press{key, altGr};
                }
            }
        }
        return std::nullopt;
    }

private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
};

// Every shortcut the menus name, pressed as a user does on the layouts users have (the first
// active): Ctrl+Shift (+Alt) and the key that types the shortcut's character there, with AltGr
// where the layout types it so (a German "]"), or the key of its Latin legend on a Cyrillic layout.
// Each does what the menu says; where the layout types the character only on a key of the number
// row, that key zooms its tile (German "/" on 7 is reached by the keypad's key).
TEST(AppMenusTest, EveryShortcutOnEveryLayoutByKeycode) {
    Recorder recorder;
    const auto bar = buildMenuBar(recorder);
    using C = MenuCommand;
    // Presses that name another shortcut on that layout.
    const std::map<std::pair<std::string, std::string>, std::pair<C, int>> otherwise = {
        {{"fr", "-"}, {C::focusTile, 5}},
    };
    const auto press = [&](const Keymap& keymap, xkb_keycode_t key, bool alt, bool altGr) {
        const auto names = keymap.names(key, altGr);
        recorder.performed.clear();
        for (const std::string& named : names) {
            if (const auto* found = bar.itemForShortcut(named, true, true, alt, false)) {
                platform::ui::MenuBar::perform(*found);
                break;
            }
        }
        return std::pair{recorder.performed.empty() ? std::pair{C::quit, -1} : recorder.performed[0], names};
    };
    for (const char* layouts : {"us", "de", "es", "fr", "ru,us", "ua,us", "jp", "lt", "hu", "il,us", "th,us"}) {
        SCOPED_TRACE(layouts);
        const Keymap keymap(layouts);
        ASSERT_TRUE(keymap.valid()) << "no XKB data (xkb-data)";
        size_t tried = 0;
        for (const auto& menu : bar.menus) {
            for (const auto& item : menu.items) {
                if (item.separator || item.shortcut.isEmpty() || item.shortcut.key == "Return") continue;
                const std::string& character = item.shortcut.key;
                SCOPED_TRACE(character + (item.shortcut.alt ? " with Alt" : ""));
                const auto found = keymap.find(character);
                ASSERT_TRUE(found) << "not on the layout";
                const auto [did, names] = press(keymap, found->key, item.shortcut.alt, found->altGr);
                recorder.performed.clear();
                platform::ui::MenuBar::perform(item);
                ASSERT_EQ(recorder.performed.size(), 1u);
                const auto it = otherwise.find({layouts, character});
                EXPECT_EQ(did, it != otherwise.end() ? it->second : recorder.performed[0]) << ::testing::PrintToString(names);
                ++tried;
            }
        }
        EXPECT_GE(tried, 27u);
        // The number row zooms its tile whatever the layout types with Shift there (German "/" on 7,
        // French digits with Shift), the keypad's "/" and "-" are the guide and the smaller zoom.
        for (int digit = 1; digit <= 9; ++digit) {
            const auto [did, names] = press(keymap, static_cast<xkb_keycode_t>(9 + digit), false, false);
            EXPECT_EQ(did, (std::pair{C::focusTile, digit - 1})) << digit << " " << ::testing::PrintToString(names);
        }
        EXPECT_EQ(press(keymap, 106, false, false).first, (std::pair{C::showGuide, 0})) << "keypad /";
        EXPECT_EQ(press(keymap, 82, false, false).first, (std::pair{C::zoomSmaller, 0})) << "keypad -";
        EXPECT_EQ(press(keymap, 86, false, false).first, (std::pair{C::zoomLarger, 0})) << "keypad +";
        // Japanese: the key of "-" ("=" with Shift) makes the zoom smaller, the key of ";" ("+"
        // with Shift) larger.
        if (std::string_view(layouts) == "jp") {
            EXPECT_EQ(press(keymap, 20, false, false).first, (std::pair{C::zoomSmaller, 0})) << "the key of - and =";
            EXPECT_EQ(press(keymap, 47, false, false).first, (std::pair{C::zoomLarger, 0})) << "the key of ; and +";
        }
        // Under Cyrillic, keys by their Latin legends: "/" is the guide (there it types "." and ","),
        // "," Settings.
        if (!keymap.isLatin(0)) {
            EXPECT_EQ(press(keymap, 61, false, false).first, (std::pair{C::showGuide, 0})) << "the key of /";
            EXPECT_EQ(press(keymap, 59, false, false).first, (std::pair{C::showSettings, 0})) << "the key of ,";
        }
    }
    // A typing tool's keymap: its letters sit on the number row's codes and name themselves; a
    // code there that types no ASCII is still its place's digit, a digit on another code is its own.
    const Keymap typing("typing tool", {"Escape", "n", "w", "ntilde", "9"});
    ASSERT_TRUE(typing.valid());
    const struct {
        xkb_keycode_t key;
        std::pair<C, int> does;
    } typed[] = {{10, {C::newSession, 0}}, {11, {C::closeTile, 0}}, {12, {C::focusTile, 2}}, {13, {C::focusTile, 8}}};
    for (const auto& t : typed) {
        EXPECT_EQ(press(typing, t.key, false, false).first, t.does) << ::testing::PrintToString(typing.names(t.key, false));
    }
}

}  // namespace
}  // namespace quiltdeck
