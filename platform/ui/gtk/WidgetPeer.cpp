/*
 * Turns colours, fonts and images into their GTK forms, puts widgets into a GtkFixed or GtkLayout,
 * and defines WidgetPeer, which ties one Control to one GTK widget. The constructor sinks the
 * widget's floating reference, gives it its own CSS provider, tags it with the peer so of() can
 * walk up from any inner widget, and puts it at 0,0. After that, place() sets its position, size
 * and visibility, and update() sets sensitivity, tooltip and CSS around the subclass's sync().
 * focus() gives the toolkit keyboard to focusTarget() at once, or leaves it pending until place()
 * shows the widget.
 */
#include "platform/ui/gtk/WidgetPeer.h"
#include "platform/ui/gtk/ToolkitLook.h"
#include "platform/ui/SystemSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/runtime/Decimal.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/ToolkitWindow.h"

namespace platform::ui::gtk {

namespace {

// Marks a peer's widget with the peer, so the toolkit's focus finds its control.
constexpr const char* peerKey = "platform-ui-widget-peer";

}  // namespace

void putWidget(GtkWidget* container, GtkWidget* widget, int x, int y) {
    // Any container that is not a GtkLayout is treated as a GtkFixed.
    if (GTK_IS_LAYOUT(container)) gtk_layout_put(GTK_LAYOUT(container), widget, x, y);
    else gtk_fixed_put(GTK_FIXED(container), widget, x, y);
}

void moveWidget(GtkWidget* container, GtkWidget* widget, int x, int y) {
    if (GTK_IS_LAYOUT(container)) gtk_layout_move(GTK_LAYOUT(container), widget, x, y);
    else gtk_fixed_move(GTK_FIXED(container), widget, x, y);
}

std::string cssColour(const gfx::Rgba& c) {
    // A NaN channel becomes 0, and the rest is clamped to 0–1 and rounded to a byte: for example,
    // 0.5 gives lround(127.5) = 128. Alpha stays a fraction, written with three decimals.
    auto byte = [](double v) { return std::to_string(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)); };
    return "rgba(" + byte(c.red) + "," + byte(c.green) + "," + byte(c.blue) + "," +
           runtime::decimal(std::clamp(std::isnan(c.alpha) ? 0.0 : c.alpha, 0.0, 1.0), 3, false) + ")";
}

// The size is scaled by the desktop text scale, so a 13-point font at text scale 1.5 is written as
// 19.5px. The weight goes out as its integer value.
std::string cssFont(const gfx::InterfaceFont& font) {
    // Pixels, not points: one point is one pixel at scale 1, as everywhere else, at the desktop's
    // font resolution as all interface text.
    return "font-family: \"" + font.family + "\"; font-weight: " + std::to_string(static_cast<int>(font.weight)) +
           "; font-size: " + runtime::decimal(font.size * SystemSettings::textScale(), 2, false) + "px;";
}

GdkPixbuf* pixbufOf(const gfx::Image& image) {
    if (image.isEmpty()) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height);
    if (!pixbuf) return nullptr;
    // Pixbuf rows may be padded, so each row starts at y times the rowstride and not at y times
    // width times 4.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < image.height; ++y) {
        guchar* out = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < image.width; ++x, out += 4) {
            const uint32_t p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
            // The source pixel keeps alpha in the top byte, then red, green and blue, each already
            // multiplied by alpha.
            const uint32_t a = p >> 24;
            // Straight alpha from premultiplied.
            auto channel = [a](uint32_t c) { return static_cast<guchar>(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
            out[0] = channel(p >> 16 & 0xFF);
            out[1] = channel(p >> 8 & 0xFF);
            out[2] = channel(p & 0xFF);
            out[3] = static_cast<guchar>(a);
        }
    }
    return pixbuf;
}

void setInterfaceFontOptions(GtkWidget* widget) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    gtk_widget_set_font_options(widget, options);
    cairo_font_options_destroy(options);
}

WidgetPeer::WidgetPeer(Control& control, GtkWidget* fixed, GtkWidget* widget)
    : control_(control), fixed_(fixed), widget_(widget), css_(gtk_css_provider_new()) {
    // Takes the peer's own reference to the widget, balanced by the unref in the destructor, so
    // the widget survives being removed from a container in setContainer().
    g_object_ref_sink(widget_);
    // One above applicationStylePriority, so these per-widget rules win over the application-wide
    // style sheet.
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget_), GTK_STYLE_PROVIDER(css_),
                                   applicationStylePriority + 1);
    setInterfaceFontOptions(widget_);
    // Lets of() map this widget, or any widget inside it, back to this peer.
    g_object_set_data(G_OBJECT(widget_), peerKey, this);
    // The wheel over a control scrolls the panel under it and never changes its value (a pop-up
    // would take the next choice); a widget that scrolls its own content (a text view, a list)
    // keeps it.
    if (!GTK_IS_SCROLLED_WINDOW(widget_)) {
        // GTK delivers scroll events only to widgets that asked for them, so the mask is added
        // before the handler is connected.
        gtk_widget_add_events(widget_, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        g_signal_connect(widget_, "scroll-event", G_CALLBACK(onScroll), this);
    }
    // The widget starts at the container's origin until the first place() moves it.
    putWidget(fixed_, widget_, 0, 0);
    textScale_ = runtime::NotificationCenter::defaultCenter().subscribe(SystemSettings::textScaleDidChangeNotification,
                                                                       [this](const auto&) { update(); });
}

gboolean WidgetPeer::onScroll(GtkWidget*, GdkEventScroll* event, WidgetPeer* self) {
    // Only a window that is a ToolkitWindow can pass the wheel step on to the views under the
    // control.
    if (auto* window = dynamic_cast<ToolkitWindow*>(self->control_.window())) window->scrollUnder(*event);
    // Always TRUE, so the widget never acts on the wheel itself, even when no window takes the
    // step.
    return TRUE;
}

WidgetPeer* WidgetPeer::of(GtkWidget* widget) {
    // Walks from the widget up through its parents and returns the nearest one marked with a peer.
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        if (auto* peer = static_cast<WidgetPeer*>(g_object_get_data(G_OBJECT(w), peerKey))) return peer;
    }
    return nullptr;
}

bool WidgetPeer::hasKeyboard() const {
    Window* window = control_.window();
    // A control with no window never has the keyboard.
    return window && window->firstResponder() == &control_;
}

void WidgetPeer::focus() {
    GtkWidget* target = focusTarget();
    // With no target, or with the widget hidden, the request is kept and place() repeats it once
    // the widget is shown.
    if (!target || !gtk_widget_get_visible(widget_)) {
        focusPending_ = true;
        return;
    }
    focusPending_ = false;
    if (!gtk_widget_has_focus(target)) gtk_widget_grab_focus(target);
}

WidgetPeer::~WidgetPeer() {
    // Handlers that carry this peer are disconnected first, so no signal sent while the widget is
    // destroyed reaches the peer.
    g_signal_handlers_disconnect_by_data(widget_, this);
    // Destroying the widget takes it out of its container. The unref after it drops the reference
    // taken in the constructor.
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
    g_object_unref(css_);
    if (innerCss_) g_object_unref(innerCss_);
}

void WidgetPeer::setContainer(GtkWidget* container) {
    if (container == fixed_) return;
    // The widget is removed only if the old container still holds it.
    if (gtk_widget_get_parent(widget_) == fixed_) gtk_container_remove(GTK_CONTAINER(fixed_), widget_);
    fixed_ = container;
    // Puts it at its last position, with the -1 of a peer that was never placed clamped to 0.
    putWidget(fixed_, widget_, std::max(0, x_), std::max(0, y_));
    // Its place in the new container is set by the next place().
    x_ = y_ = -1;
}

void WidgetPeer::place(const gfx::Rect& topLeftFrame, bool visible) {
    // The frame is rounded to whole pixels, and width and height are at least 1: a width of 0.4
    // rounds to 0 and becomes 1.
    const int x = static_cast<int>(std::lround(topLeftFrame.x)), y = static_cast<int>(std::lround(topLeftFrame.y));
    const int w = std::max(1, static_cast<int>(std::lround(topLeftFrame.width)));
    const int h = std::max(1, static_cast<int>(std::lround(topLeftFrame.height)));
    // Moves and size requests go to the toolkit only when the rounded values changed since the
    // last call.
    if (x != x_ || y != y_) moveWidget(fixed_, widget_, x, y);
    if (w != w_ || h != h_) gtk_widget_set_size_request(widget_, w, h);
    x_ = x, y_ = y, w_ = w, h_ = h;
    // show_all also shows the widgets inside it, such as a pop-up's button.
    if (visible && !gtk_widget_get_visible(widget_)) gtk_widget_show_all(widget_);
    if (!visible && gtk_widget_get_visible(widget_)) gtk_widget_hide(widget_);
    afterPlace();
    // The window's first responder has the toolkit's keyboard once its widget shows.
    if (focusPending_ && visible) {
        // The pending request is cleared even if the control has since lost first responder, and
        // it is acted on only if it still has it.
        focusPending_ = false;
        if (hasKeyboard()) focus();
    }
}

std::optional<gfx::Rect> WidgetPeer::shownFrame() const {
    // A hidden or unmapped widget has no frame on screen.
    if (!gtk_widget_get_visible(widget_) || !gtk_widget_get_mapped(widget_)) return std::nullopt;
    GtkWidget* top = gtk_widget_get_toplevel(widget_);
    int x = 0, y = 0;
    // The origin is given in the top-level window's coordinates.
    if (!top || !gtk_widget_translate_coordinates(widget_, top, 0, 0, &x, &y)) return std::nullopt;
    GtkAllocation allocation;
    // The size comes from the allocation the toolkit gave, which may differ from the size request
    // set in place().
    gtk_widget_get_allocation(widget_, &allocation);
    return gfx::Rect{double(x), double(y), double(allocation.width), double(allocation.height)};
}

namespace {

// A provider on a widget styles that widget alone: the rules for its inner widgets (a pop-up's
// button) go to each of them.
void addProviderToDescendants(GtkWidget* widget, GtkCssProvider* css) {
    if (!GTK_IS_CONTAINER(widget)) return;
    // forall also visits a container's internal children, which is where a compound widget keeps
    // its inner parts.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            auto* provider = static_cast<GtkCssProvider*>(data);
            // The tag stops repeated update() calls from adding the same provider to a child
            // twice.
            if (!g_object_get_data(G_OBJECT(child), "quiltdeck-css")) {
                gtk_style_context_add_provider(gtk_widget_get_style_context(child), GTK_STYLE_PROVIDER(provider),
                                               applicationStylePriority + 1);
                g_object_set_data(G_OBJECT(child), "quiltdeck-css", provider);
            }
            // It recurses even into tagged children, so widgets added later deeper down still get
            // the provider.
            addProviderToDescendants(child, provider);
        },
        css);
}

}  // namespace

void WidgetPeer::update() {
    gtk_widget_set_sensitive(widget_, control_.isEnabled());
    // An empty tooltip is passed as null, which clears the widget's tooltip.
    gtk_widget_set_tooltip_text(widget_, control_.toolTip().empty() ? nullptr : control_.toolTip().c_str());
    // Every widget's CSS starts with rules that zero padding, margins and minimum sizes, followed
    // by the subclass's style().
    const std::string css = "* { padding: 0; margin: 0; min-height: 0; min-width: 0; }\n" + style();
    if (css != appliedCss_) {
        // The provider is reloaded only when the text changed, which keeps repeated update() calls
        // cheap.
        gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
        appliedCss_ = css;
    }
    // sync() runs after the widget's own CSS is loaded and before the inner style, so inner
    // widgets that exist after sync() are reached.
    sync();
    const std::string inner = innerStyle();
    // Inner rules are loaded only when innerStyle() returns some. The provider is created the
    // first time that happens.
    if (!inner.empty()) {
        if (!innerCss_) innerCss_ = gtk_css_provider_new();
        if (inner != appliedInnerCss_) {
            gtk_css_provider_load_from_data(innerCss_, inner.c_str(), -1, nullptr);
            appliedInnerCss_ = inner;
        }
        addProviderToDescendants(widget_, innerCss_);
    }
}

}  // namespace platform::ui::gtk
