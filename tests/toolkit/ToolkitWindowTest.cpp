// A real toolkit window on the virtual display: what reaches the X window after views change piece
// by piece equals the window's surface.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/gfx/Canvas.h"
#include "platform/runtime/MainLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopAppearance.h"
#include "platform/ui/FlippedView.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/PopUpMenu.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/gtk/InputMethod.h"
#include "platform/ui/gtk/ModalPresenterGtk.h"
#include "platform/ui/gtk/Toolkit.h"
#include "platform/ui/gtk/ToolkitWindow.h"
#include "platform/ui/gtk/WidgetPeer.h"
#include "support/TextContrast.h"

using platform::gfx::Rect;
using platform::gfx::Rgba;
using platform::runtime::MainLoop;

namespace {

// Horizontal stripes one point high, each row its own colour, that scroll by moving their pixels:
// moved pixels show where they land.
class StripesView : public platform::ui::View {
public:
    using View::View;
    bool isOpaque() const override { return true; }
    void draw(platform::gfx::Canvas& canvas, const Rect& dirty) override {
        for (int y = static_cast<int>(dirty.minY()); y < dirty.maxY(); ++y) {
            const int row = ((y - offset_) % 100 + 100) % 100;
            const double v = (row * 37 % 100) / 100.0;
            canvas.fill(Rect{0, double(y), bounds().width, 1}, Rgba{v, 1 - v, 0.5, 1});
        }
    }
    bool scrollBy(int dy) {
        offset_ += dy;
        return scrollRect(bounds(), dy);
    }

private:
    int offset_ = 0;
};

struct Scene {
    platform::ui::View root{Rect{0, 0, 240, 160}};
    StripesView stripes{Rect{120, 20, 100, 120}};
    platform::ui::View a{Rect{10, 10, 30, 30}}, b{Rect{60, 100, 40, 20}}, c{Rect{20, 60, 50, 50}};
    Scene() {
        root.setLayerBackgroundColor(Rgba{0.1, 0.12, 0.15, 1});
        a.setLayerBackgroundColor(Rgba{0.9, 0.2, 0.2, 1});
        b.setLayerBackgroundColor(Rgba{0.2, 0.8, 0.3, 1});
        c.setLayerBackgroundColor(Rgba{0.3, 0.3, 0.9, 1});
        for (platform::ui::View* v : {static_cast<platform::ui::View*>(&stripes), &a, &b, &c}) root.addSubview(v);
    }
};

// The area's pixels on the X server, as 0xRRGGBB words.
std::vector<uint32_t> onScreen(platform::ui::gtk::ToolkitWindow& window, int width, int height) {
    std::vector<uint32_t> out;
    GdkWindow* area = gtk_widget_get_window(window.contentWidget());
    if (!area) return out;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(area, 0, 0, width, height);
    if (!shot) return out;
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* data = gdk_pixbuf_read_pixels(shot);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = data + y * stride + x * channels;
            out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    g_object_unref(shot);
    return out;
}

// The surface's pixels (all opaque here), as 0xRRGGBB words.
std::vector<uint32_t> drawn(const platform::ui::Window& window) {
    const auto& surface = window.surface();
    auto image = surface.copyPixels(0, 0, surface.pixelWidth(), surface.pixelHeight());
    for (auto& p : image.pixels) p &= 0xffffff;
    return image.pixels;
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Runs the loop until the window has nothing left to draw and the screen shows the surface.
size_t settle(platform::ui::gtk::ToolkitWindow& window) {
    size_t wrong = 0;
    MainLoop::main().runUntil(
        [&] {
            if (window.needsDisplay()) return false;
            wrong = differing(onScreen(window, static_cast<int>(window.size().width), static_cast<int>(window.size().height)),
                              drawn(window));
            return wrong == 0;
        },
        std::chrono::seconds(3));
    return wrong;
}

}  // namespace

class ToolkitWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        int argc = 0;
        ASSERT_TRUE(platform::ui::gtk::Toolkit::start(&argc, nullptr)) << "no display";
    }
};

TEST_F(ToolkitWindowTest, WhatReachesTheScreenPieceByPieceIsTheSurface) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](Scene&) {}},
        {"a view changes colour", [](Scene& s) { s.a.setLayerBackgroundColor(Rgba{1, 0.9, 0.1, 1}); }},
        {"a view moves over another", [](Scene& s) { s.b.setFrame(Rect{30, 70, 40, 20}); }},
        {"views far apart change together",
         [](Scene& s) {
             s.a.setLayerBackgroundColor(Rgba{0.5, 0.5, 0.5, 1});
             s.b.setFrame(Rect{190, 130, 40, 20});
         }},
        {"a view hides", [](Scene& s) { s.c.setHidden(true); }},
        {"pixels move up", [](Scene& s) { ASSERT_TRUE(s.stripes.scrollBy(7)); }},
        {"pixels move down beside a change",
         [](Scene& s) {
             ASSERT_TRUE(s.stripes.scrollBy(-13));
             s.a.setFrame(Rect{15, 5, 30, 30});
         }},
        {"pixels move twice within a frame",
         [](Scene& s) {
             ASSERT_TRUE(s.stripes.scrollBy(5));
             ASSERT_TRUE(s.stripes.scrollBy(9));
         }},
        {"the ground changes", [](Scene& s) { s.root.setLayerBackgroundColor(Rgba{0.8, 0.8, 0.75, 1}); }},
    };
    platform::ui::gtk::ToolkitWindow window({240, 160}, "toolkit window test");
    Scene scene;
    window.setContentView(&scene.root);
    window.show();
    ASSERT_EQ(settle(window), 0u) << "the first frame";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(scene);
        EXPECT_EQ(settle(window), 0u);
        // The surface holds what a fresh drawing of the scene holds.
        const auto piecemeal = drawn(window);
        window.invalidate(window.bounds());
        EXPECT_EQ(settle(window), 0u);
        EXPECT_EQ(differing(piecemeal, drawn(window)), 0u);
    }
    window.setContentView(nullptr);
}

// An alert breaks a long link where it has to, and shows nothing that is not in it: no hyphen at
// the break (a hyphen drawn there is a glyph more than the characters of its run).
TEST_F(ToolkitWindowTest, AnAlertBreaksALongLinkWithoutAddingAHyphen) {
    platform::ui::gtk::ModalPresenterGtk presenter([](platform::ui::Window*) -> GtkWindow* { return nullptr; });
    std::string link = "evil://";
    for (int i = 0; i < 40; ++i) link += "abcdefghij";
    presenter.showAlert({"Open this link?", link, platform::ui::Alert::Style::warning, {"Cancel", "Open"}}, nullptr,
                        [](int) {});
    GtkLabel* shown = nullptr;
    MainLoop::main().runUntil(
        [&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w && !shown; w = w->next) {
                if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
                GList* labels = gtk_container_get_children(
                    GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(w->data))));
                for (GList* l = labels; l; l = l->next) {
                    if (GTK_IS_LABEL(l->data) && gtk_label_get_text(GTK_LABEL(l->data)) == link) shown = GTK_LABEL(l->data);
                }
                g_list_free(labels);
            }
            g_list_free(windows);
            return shown != nullptr;
        },
        std::chrono::seconds(3));
    ASSERT_NE(shown, nullptr);
    PangoLayout* layout = gtk_label_get_layout(shown);
    EXPECT_GT(pango_layout_get_line_count(layout), 1);
    for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
        for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run; run = run->next) {
            const auto* glyphs = static_cast<PangoGlyphItem*>(run->data);
            EXPECT_EQ(glyphs->glyphs->num_glyphs, glyphs->item->num_chars);
        }
    }
    presenter.cancelShown();
}

namespace {

// Takes the keyboard and notes the characters it gets.
class Typed : public platform::ui::View {
public:
    using View::View;
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const platform::ui::KeyEvent& event) override { text += event.characters; }
    std::string text;
};

// One key event of `keyval` into the toolkit's queue, with the time and the mark of a sent event
// it came with.
void putKeyEvent(GdkWindow* window, GdkEventType type, guint keyval, guint32 time, bool sent) {
    GdkDisplay* display = gdk_window_get_display(window);
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.keyval = keyval;
    event->key.time = time;
    event->key.send_event = sent;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gdk_event_put(event);
    gdk_event_free(event);
}

// A press and a release of `keyval` on `window`, as the X server sends them, into the toolkit's queue.
void putKey(GdkWindow* window, guint keyval) {
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) putKeyEvent(window, type, keyval, GDK_CURRENT_TIME, false);
}

// Notes whether each press it gets is a repeat.
class Repeats : public platform::ui::View {
public:
    using View::View;
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const platform::ui::KeyEvent& event) override { repeats.push_back(event.isRepeat); }
    std::vector<bool> repeats;
};

}  // namespace

// A second press of a key still down is a repeat only where it is one: not the very press an X
// input method puts back once it has looked at it (its time the press's own), nor a press an input
// method sends of its own.
TEST_F(ToolkitWindowTest, APressAnInputMethodHandsBackIsNoRepeat) {
    const struct {
        const char* name;
        guint32 secondTime;
        bool secondSent;
        bool secondRepeats;
    } cases[] = {
        {"the press put back", 1000, false, false},
        {"the key held down", 1033, false, true},
        {"a press the input method sends", 1040, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Repeats view{Rect{0, 0, 240, 160}};
        platform::ui::gtk::ToolkitWindow window({240, 160}, "repeats");
        window.setContentView(&view);
        window.present();
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return window.isVisible(); }, std::chrono::seconds(3)));
        window.makeFirstResponder(&view);
        GdkWindow* area = gtk_widget_get_window(window.contentWidget());
        putKeyEvent(area, GDK_KEY_PRESS, GDK_KEY_F5, 1000, false);
        putKeyEvent(area, GDK_KEY_PRESS, GDK_KEY_F5, c.secondTime, c.secondSent);
        putKeyEvent(area, GDK_KEY_PRESS, GDK_KEY_F5, c.secondTime + 30, false);
        putKeyEvent(area, GDK_KEY_RELEASE, GDK_KEY_F5, c.secondTime + 40, false);
        MainLoop::main().runUntil([&] { return view.repeats.size() >= 3; }, std::chrono::seconds(3));
        EXPECT_EQ(view.repeats, (std::vector<bool>{false, c.secondRepeats, true}));
        window.setContentView(nullptr);
    }
}

// X's own input method, which the toolkit takes for a Chinese, Japanese or Korean locale where no
// other runs, asks the server for its client window by its id. The drawing area's window stays the
// toolkit's own (made an X window of its own, its frames stopped reaching the screen), the caret's
// place reaches the method where the caret is, and what changes after keys still reaches the screen.
// What the toolkit read of the process's locale, and the way its widgets are laid out: always
// left to right (the interface has no right-to-left language). Printed for the test below.
TEST_F(ToolkitWindowTest, WidgetsReadLeftToRightWhateverTheLocale) {
    std::printf("direction locale=%d widgets=%d\n", int(gtk_get_locale_direction()), int(gtk_widget_get_default_direction()));
    EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_LTR);
}

// Under Hebrew, whose words the toolkit reads right to left, its widgets (the menu bar, a panel's
// rows) still stand left to right, as the program's own drawing does.
TEST_F(ToolkitWindowTest, AWindowReadsOneWayUnderARightToLeftLocale) {
    const std::string command = "env LANGUAGE=he LC_ALL=he_IL.UTF-8 /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=ToolkitWindowTest.WidgetsReadLeftToRightWhateverTheLocale 2>&1";
    int locale = -1, widgets = -1;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, out)) std::sscanf(line, "direction locale=%d widgets=%d", &locale, &widgets);
        ::pclose(out);
    }
    EXPECT_EQ(locale, int(GTK_TEXT_DIR_RTL)) << "the Hebrew locale (he_IL.UTF-8) is not installed";
    EXPECT_EQ(widgets, int(GTK_TEXT_DIR_LTR));
}

TEST_F(ToolkitWindowTest, XsOwnInputMethodLeavesTheWindowDrawing) {
    for (const char* module : {"xim", "gtk-im-context-simple"}) {
        SCOPED_TRACE(module);
        platform::ui::gtk::ToolkitWindow window({240, 160}, "input method");
        auto bar = std::make_shared<platform::ui::MenuBar>();
        bar->menus.push_back(platform::ui::Menu{"Session", {platform::ui::MenuItem{}}});
        window.setMenuBar(bar);
        Scene scene;
        window.setContentView(&scene.root);
        window.show();
        ASSERT_EQ(settle(window), 0u) << "the first frame";
        GdkWindow* area = gtk_widget_get_window(window.contentWidget());
        auto* method = dynamic_cast<platform::ui::gtk::InputMethod*>(window.textInputContext());
        ASSERT_NE(method, nullptr);
        // As GTK_IM_MODULE, which the toolkit reads once a process.
        gtk_im_multicontext_set_context_id(GTK_IM_MULTICONTEXT(method->context()), module);
        // The window takes the keyboard as a user's does, and a key goes through the method.
        gtk_window_present(window.nativeWindow());
        MainLoop::main().runUntil([&] { return gtk_window_has_toplevel_focus(window.nativeWindow()); }, std::chrono::seconds(3));
        method->focusIn();
        putKey(area, GDK_KEY_a);
        MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(500));
        method->setCursorLocation(Rect{30, 40, 8, 16});
        EXPECT_FALSE(gdk_window_has_native(area)) << "the drawing area's window became an X window of its own";
        // The caret where it is on the screen, whichever window the method is told of.
        const GdkRectangle told = method->clientArea(Rect{30, 40, 8, 16});
        int toldX = 0, toldY = 0, caretX = 0, caretY = 0;
        gdk_window_get_root_coords(method->clientWindow(), told.x, told.y, &toldX, &toldY);
        gdk_window_get_root_coords(area, 30, static_cast<int>(window.size().height) - 56, &caretX, &caretY);
        EXPECT_EQ(toldX, caretX);
        EXPECT_EQ(toldY, caretY);
        scene.a.setLayerBackgroundColor(Rgba{0.1, 0.9, 0.9, 1});
        scene.c.setFrame(Rect{40, 20, 50, 50});
        EXPECT_EQ(settle(window), 0u) << "a change after a key did not reach the screen";
        method->focusOut();
        window.setContentView(nullptr);
    }
}

// Keys the display server sent to a sheet before it ended (typed straight after its Return) reach
// the window beneath, whether the sheet's Window stays or goes at once; on their own, the toolkit
// drops a press that reaches a hidden window, and a window destroyed takes its keys with it.
TEST_F(ToolkitWindowTest, KeysSentToASheetThatEndedReachTheWindowBeneath) {
    for (const bool sheetGoes : {false, true}) {
        Typed tile{Rect{0, 0, 240, 160}}, field{Rect{0, 0, 120, 80}};
        platform::ui::gtk::ToolkitWindow main({240, 160}, "main");
        auto sheet = std::make_unique<platform::ui::gtk::ToolkitWindow>(platform::gfx::Size{120, 80}, "sheet");
        main.setContentView(&tile);
        sheet->setContentView(&field);
        main.present();
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return main.isVisible(); }, std::chrono::seconds(3)));
        main.makeFirstResponder(&tile);
        main.beginSheet(*sheet, nullptr);
        sheet->makeFirstResponder(&field);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return sheet->isVisible(); }, std::chrono::seconds(3)));
        GdkWindow* sheetWindow = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(sheet->nativeWindow()))));
        main.endSheet(*sheet);
        if (sheetGoes) sheet.reset();
        for (guint keyval : {GDK_KEY_k, GDK_KEY_2}) putKey(sheetWindow, keyval);
        MainLoop::main().runUntil([&] { return tile.text.size() >= 2; }, std::chrono::seconds(3));
        EXPECT_EQ(tile.text, "k2") << (sheetGoes ? "the sheet's Window gone" : "the sheet's Window kept");
        EXPECT_EQ(field.text, "");
        g_object_unref(sheetWindow);
        if (sheet) sheet->setContentView(nullptr);
        main.setContentView(nullptr);
    }
}

namespace {

// A wheel step where the real pointer is, as the X server hands it to the window under it.
void wheelAt(GtkWidget* widget, GdkScrollDirection direction) {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    gdk_device_warp(pointer, gdk_screen_get_default(), x + box.x + box.width / 2, y + box.y + box.height / 2);
    gdk_display_sync(display);
    gint wx = 0, wy = 0;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, &wx, &wy);
    int px = 0, py = 0;
    gdk_device_get_position(pointer, nullptr, &px, &py);
    ASSERT_NE(under, nullptr);
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(under));
    event->scroll.x = wx;
    event->scroll.y = wy;
    event->scroll.x_root = px;
    event->scroll.y_root = py;
    event->scroll.direction = direction;
    if (direction == GDK_SCROLL_SMOOTH) event->scroll.delta_y = 1;
    event->scroll.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

}  // namespace

// The wheel over a control in a panel that scrolls scrolls the panel, and never changes the
// control's value (a pop-up's choice, a check box, a segment): whatever lies under the pointer.
TEST_F(ToolkitWindowTest, TheWheelOverAControlScrollsItsPanelAndChangesNoValue) {
    using namespace platform::ui;
    View content{Rect{0, 0, 240, 160}};
    ScrollView scroll{Rect{0, 0, 240, 160}};
    FlippedView document{Rect{0, 0, 240, 900}};
    PopUpButton popUp{Rect{10, 6, 150, 26}};
    Button check{Button::Type::checkBox, Rect{10, 38, 150, 24}};
    SegmentedControl segments{Rect{10, 68, 150, 26}};
    TextField field{Rect{10, 100, 150, 24}};
    Button push{Button::Type::push, Rect{10, 130, 150, 26}};
    for (const char* item : {"Ask me", "Accept edits", "Auto"}) popUp.addItem(item);
    popUp.selectItem(0);
    check.setTitle("Open at login");
    std::vector<SegmentedControl::Segment> modes(3);
    modes[0].label = "System", modes[1].label = "Dark", modes[2].label = "Light";
    segments.setSegments(std::move(modes));
    segments.setSelectedSegment(0);
    field.setStringValue("typed");
    push.setTitle("Choose");
    for (View* control : std::initializer_list<View*>{&popUp, &check, &segments, &field, &push}) document.addSubview(control);
    scroll.setDocumentView(&document);
    content.addSubview(&scroll);
    gtk::ToolkitWindow window({240, 160}, "wheel");
    window.setContentView(&content);
    window.present();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return window.isVisible() && popUp.peer(); }, std::chrono::seconds(3)));
    const auto widgetOf = [](Control& control) { return static_cast<gtk::WidgetPeer*>(control.peer())->widget(); };
    const struct {
        const char* name;
        Control* control;
        GdkScrollDirection direction;
    } rows[] = {
        {"pop-up, down", &popUp, GDK_SCROLL_DOWN},   {"pop-up, smooth", &popUp, GDK_SCROLL_SMOOTH},
        {"check box, down", &check, GDK_SCROLL_DOWN}, {"segments, down", &segments, GDK_SCROLL_DOWN},
        {"text field, down", &field, GDK_SCROLL_DOWN}, {"push button, down", &push, GDK_SCROLL_DOWN},
        {"pop-up, up", &popUp, GDK_SCROLL_UP},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Back to the top, the control shown.
        scroll.scrollTo(row.direction == GDK_SCROLL_UP ? 4 : 0);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return gtk_widget_get_mapped(widgetOf(*row.control)); }, std::chrono::seconds(3)));
        MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(50));
        const double before = scroll.scrollOffset();
        wheelAt(widgetOf(*row.control), row.direction);
        MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(50));
        if (row.direction == GDK_SCROLL_UP) EXPECT_LT(scroll.scrollOffset(), before);
        else EXPECT_GT(scroll.scrollOffset(), before);
        EXPECT_EQ(popUp.indexOfSelectedItem(), 0);
        EXPECT_EQ(check.state(), Button::State::off);
        EXPECT_EQ(segments.selectedSegment(), 0);
        EXPECT_EQ(field.stringValue(), "typed");
    }
    window.setContentView(nullptr);
}

// A user style sheet as Plasma writes it for every GTK program: its colour scheme's named colours,
// imported from colors.css.
std::string plasmaStyleSheet(bool dark) {
    const char* folder = g_get_tmp_dir();
    const std::string dir = std::string(folder) + "/plasma-gtk-" + std::to_string(::getpid()) + (dark ? "-dark" : "-light");
    g_mkdir_with_parents(dir.c_str(), 0700);
    const char* light[][2] = {{"theme_fg_color", "#232629"},   {"theme_text_color", "#232629"}, {"theme_bg_color", "#eff0f1"},
                              {"theme_base_color", "#fcfcfc"}, {"borders", "#bcbebf"},          {"content_view_bg", "#fcfcfc"},
                              {"theme_selected_bg_color", "#3daee9"}, {"theme_selected_fg_color", "#fcfcfc"},
                              {"theme_unfocused_fg_color", "#232629"}, {"theme_unfocused_bg_color", "#eff0f1"},
                              {"theme_button_background_normal", "#eff0f1"}, {"theme_button_foreground_normal", "#232629"},
                              {"theme_header_background", "#dee0e2"}, {"theme_header_foreground", "#232629"}};
    const char* darkColours[][2] = {{"theme_fg_color", "#fcfcfc"},   {"theme_text_color", "#fcfcfc"}, {"theme_bg_color", "#2a2e32"},
                                    {"theme_base_color", "#1b1e20"}, {"borders", "#606468"},          {"content_view_bg", "#1b1e20"},
                                    {"theme_selected_bg_color", "#3daee9"}, {"theme_selected_fg_color", "#fcfcfc"},
                                    {"theme_unfocused_fg_color", "#fcfcfc"}, {"theme_unfocused_bg_color", "#2a2e32"},
                                    {"theme_button_background_normal", "#31363b"}, {"theme_button_foreground_normal", "#fcfcfc"},
                                    {"theme_header_background", "#31363b"}, {"theme_header_foreground", "#fcfcfc"}};
    std::string colours;
    for (const auto& [name, value] : dark ? darkColours : light) {
        colours += std::string("@define-color ") + name + "_breeze " + value + ";\n";
        colours += std::string("@define-color ") + name + " " + value + ";\n";
    }
    g_file_set_contents((dir + "/colors.css").c_str(), colours.c_str(), -1, nullptr);
    const std::string sheet = "@import 'colors.css';\n";
    g_file_set_contents((dir + "/gtk.css").c_str(), sheet.c_str(), -1, nullptr);
    return dir + "/gtk.css";
}

// What the toolkit draws in the window (the menu bar, a pop-up, a field) takes the application's
// light or dark look whatever theme and style sheet the desktop gave the toolkit (GTK_THEME as some
// desktops set it, every theme Debian ships, a user style sheet as Plasma writes it): its labels
// read at 4.5:1 on a ground of the application's look, with the application Light, Dark, and on
// System, where a dark theme is read as dark by the ground it draws, named so or not.
TEST_F(ToolkitWindowTest, TheToolkitsWidgetsDrawInTheApplicationsLookWhateverTheDesktopsTheme) {
    using namespace platform::ui;
    const char* before = g_getenv("GTK_THEME");
    const std::string kept = before ? before : "";
    g_unsetenv("GTK_THEME");
    const struct {
        const char* variable;  // GTK_THEME
        const char* theme;     // the settings' theme
        int plasma;            // a user style sheet as Plasma's: 0 none, 1 light scheme, 2 dark
        bool dark;             // what the desktop looks like
    } desktops[] = {
        {"Adwaita:dark", "Adwaita", 0, true}, {"Adwaita", "Adwaita", 0, false},
        {nullptr, "Adwaita", 0, false},       {nullptr, "Adwaita-dark", 0, true},  {nullptr, "HighContrast", 0, false},
        {nullptr, "Greybird", 0, false},      {nullptr, "Greybird-dark", 0, true}, {nullptr, "Blackbird", 0, true},
        {nullptr, "Arc", 0, false},           {nullptr, "Arc-Dark", 0, true},      {nullptr, "Breeze", 0, false},
        {nullptr, "Breeze-Dark", 0, true},    {nullptr, "Yaru", 0, false},         {nullptr, "Yaru-dark", 0, true},
        {nullptr, "Breeze", 1, false},        {nullptr, "Breeze", 2, true},
    };
    enum class Mode { light, dark, system };
    for (const auto& desktop : desktops) {
        if (!desktop.variable && !std::string(desktop.theme).starts_with("Adwaita") && !std::string(desktop.theme).starts_with("HighContrast")) {
            const std::string folder = std::string("/usr/share/themes/") + desktop.theme + "/gtk-3.0";
            ASSERT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) << desktop.theme << " is not installed";
        }
        if (desktop.variable) g_setenv("GTK_THEME", desktop.variable, TRUE);
        else g_unsetenv("GTK_THEME");
        // The toolkit reads its theme again.
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Default", nullptr);
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", desktop.theme, nullptr);
        GtkCssProvider* userSheet = nullptr;
        if (desktop.plasma) {
            // Where GTK loads the user's own gtk.css: above every priority an application uses.
            userSheet = gtk_css_provider_new();
            ASSERT_TRUE(gtk_css_provider_load_from_path(userSheet, plasmaStyleSheet(desktop.plasma == 2).c_str(), nullptr));
            gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(userSheet),
                                                      GTK_STYLE_PROVIDER_PRIORITY_USER);
        }
        for (const Mode mode : {Mode::light, Mode::dark, Mode::system}) {
            SCOPED_TRACE(std::string(desktop.variable ? desktop.variable : desktop.theme) +
                         (desktop.plasma ? (desktop.plasma == 2 ? " with Plasma's dark gtk.css" : " with Plasma's light gtk.css") : "") +
                         (mode == Mode::light ? ", Light" : mode == Mode::dark ? ", Dark" : ", System"));
            // The application's own dark look stands over the desktop's as System reads it.
            DesktopAppearance::applyApplicationDark(true);
            const bool appDark = mode == Mode::system ? DesktopAppearance::prefersDark() : mode == Mode::dark;
            if (mode == Mode::system) {
                EXPECT_EQ(appDark, desktop.dark) << "System read the desktop's look wrong";
            }
            DesktopAppearance::applyApplicationDark(appDark);
            const Rgba ground = appDark ? Rgba::fromBytes(30, 31, 34) : Rgba::fromBytes(236, 235, 232);
            View content{Rect{0, 0, 240, 120}};
            content.setLayerBackgroundColor(ground);
            PopUpButton popUp{Rect{20, 30, 160, 28}};
            for (const char* item : {"Ask me about everything", "Auto"}) popUp.addItem(item);
            popUp.selectItem(0);
            content.addSubview(&popUp);
            TextField field{Rect{20, 70, 160, 28}};
            field.setStringValue("typed here");
            content.addSubview(&field);
            gtk::ToolkitWindow window({240, 120}, "look");
            window.setBackgroundColor(ground);
            auto bar = std::make_shared<MenuBar>();
            for (const char* title : {"Session", "Edit", "Help"}) {
                MenuItem item;
                item.title = "Item";
                bar->menus.push_back(Menu{title, {item}});
            }
            window.setMenuBar(bar);
            window.setContentView(&content);
            window.present();
            ASSERT_TRUE(MainLoop::main().runUntil([&] { return window.isVisible() && popUp.peer() && field.peer(); }, std::chrono::seconds(3)));
            MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
            GtkWidget* toplevel = GTK_WIDGET(window.nativeWindow());
            GdkWindow* gdk = gtk_widget_get_window(toplevel);
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
            ASSERT_NE(shot, nullptr);
            const auto pixel = [&](int x, int y) {
                const guchar* p = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
                return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            };
            const auto measure = [&](const char* what, GtkWidget* widget, bool groundIsTheLook) {
                int x = 0, y = 0;
                gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
                GtkAllocation box;
                gtk_widget_get_allocation(widget, &box);
                const auto seen = testing_support::pixelContrast(pixel, x, y, x + box.width, y + box.height);
                EXPECT_GE(seen.ratio, 4.5) << what;
                if (!groundIsTheLook) return;
                const double light = testing_support::luminance(seen.ground);
                if (appDark) {
                    EXPECT_LT(light, 0.2) << what << ": its ground is not the application's dark";
                } else {
                    EXPECT_GT(light, 0.5) << what << ": its ground is not the application's light";
                }
            };
            GtkWidget* menuBar = nullptr;
            GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(toplevel))));
            for (GList* child = children; child; child = child->next) {
                if (GTK_IS_MENU_BAR(child->data)) menuBar = GTK_WIDGET(child->data);
            }
            g_list_free(children);
            ASSERT_NE(menuBar, nullptr);
            measure("the menu bar", menuBar, true);
            measure("the pop-up", static_cast<gtk::WidgetPeer*>(popUp.peer())->widget(), true);
            // A field's ground is the theme's base colour, lighter or darker than the window's.
            measure("the field", static_cast<gtk::WidgetPeer*>(field.peer())->widget(), false);
            g_object_unref(shot);
            // A menu as a tile's: its own window, on the look's ground.
            Menu tileMenu;
            for (const char* title : {"Rename Tile", "Change Folder…", "Remove Numbers"}) {
                MenuItem item;
                item.title = title;
                tileMenu.items.push_back(item);
            }
            // Popped up by no click, which the toolkit warns of: only that is kept out of the log.
            static const bool quiet = [] {
                g_log_set_writer_func(
                    [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
                        for (gsize i = 0; i < count; ++i) {
                            if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0 &&
                                g_str_has_prefix(static_cast<const char*>(fields[i].value), "no trigger event"))
                                return G_LOG_WRITER_HANDLED;
                        }
                        return g_log_writer_default(level, fields, count, data);
                    },
                    nullptr, nullptr);
                return true;
            }();
            (void)quiet;
            PopUpMenu::popUp(tileMenu, content, {20, 100});
            GtkWidget* menu = nullptr;
            ASSERT_TRUE(MainLoop::main().runUntil(
                [&] {
                    GList* menus = gtk_menu_get_for_attach_widget(window.contentWidget());
                    menu = menus ? GTK_WIDGET(menus->data) : nullptr;
                    return menu && gtk_widget_get_mapped(menu);
                },
                std::chrono::seconds(3)));
            MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
            GdkWindow* popup = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
            shot = gdk_pixbuf_get_from_window(popup, 0, 0, gdk_window_get_width(popup), gdk_window_get_height(popup));
            ASSERT_NE(shot, nullptr);
            const auto menuSeen = testing_support::pixelContrast(pixel, 0, 0, gdk_pixbuf_get_width(shot), gdk_pixbuf_get_height(shot));
            EXPECT_GE(menuSeen.ratio, 4.5) << "the tile's menu";
            if (appDark) {
                EXPECT_LT(testing_support::luminance(menuSeen.ground), 0.2) << "the tile's menu is not in the application's dark";
            } else {
                EXPECT_GT(testing_support::luminance(menuSeen.ground), 0.5) << "the tile's menu is not in the application's light";
            }
            g_object_unref(shot);
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
            MainLoop::main().runUntil([&] { return !gtk_menu_get_for_attach_widget(window.contentWidget()); }, std::chrono::seconds(3));
            window.setContentView(nullptr);
        }
        if (userSheet) {
            gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(userSheet));
            g_object_unref(userSheet);
        }
    }
    if (kept.empty()) g_unsetenv("GTK_THEME");
    else g_setenv("GTK_THEME", kept.c_str(), TRUE);
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
}
