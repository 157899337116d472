/*
 * Shows web pages in one reader window placed over the window a link came from. The header holds a
 * back button, source and title labels, a load spinner and an open-in-browser button. open()
 * checks the URL against the link policy, builds the window and web view on first use, sets the
 * texts and frame, then loads. The web view's callbacks feed decide(), refusedOnPage() and the
 * spinner, and each callback checks a weak copy of alive_ first. layoutFor() and insetFrame() are
 * pure geometry, which layout() applies on every resize and on each load start and finish.
 */
#include "quiltdeck/panels/ReaderWindow.h"

#include <glib.h>

#include <algorithm>

#include "platform/ui/LinkPolicy.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/Workspace.h"
#include "platform/ui/WindowMaker.h"
#include "quiltdeck/panels/PanelColors.h"
#include "quiltdeck/shell/Env.h"
#include "quiltdeck/shell/Fonts.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/LinkOpener.h"
#include "quiltdeck/shell/Log.h"
#include "quiltdeck/shell/Theme.h"

namespace quiltdeck {

using platform::gfx::FontWeight;
using platform::gfx::Rect;
using platform::gfx::Size;
using platform::ui::Button;
using platform::ui::KeyEvent;
using platform::ui::RichText;
using platform::ui::TextAttributes;
using platform::ui::WebView;

namespace {

using platform::ui::LinkDecision;

// What the reader shows, and hands to the browser: an http or https page with a host.
bool isPage(const LinkDecision& link) {
    // An open decision counts as a page only for these two schemes; an open decision for any other
    // scheme is handled as a non-page link.
    return link.action == LinkDecision::Action::open && (link.scheme == "http" || link.scheme == "https");
}

// Allowed to be shown or opened; every refusal of a URL with a scheme is logged.
bool allowed(std::string_view url) {
    // Decided with the web-page origin, the same one decide() uses for in-page navigation, so
    // links handed to open() and links clicked inside the reader follow one policy.
    const LinkDecision link = platform::ui::LinkPolicy::decide(url, platform::ui::LinkOrigin::webPage);
    if (isPage(link)) return true;
    // A string with no scheme is refused without a log line.
    if (!link.scheme.empty()) Log::write("reader: refused " + link.scheme + " link");
    return false;
}

}  // namespace

// Lays the header out whenever the window gives it a new size.
class ReaderWindow::Content : public platform::ui::FlippedView {
public:
    // Holds the reader by reference; the reader owns this view through content_, so the view does
    // not outlive it.
    explicit Content(ReaderWindow& reader) : reader_(reader) {}
    void setFrameSize(Size size) override {
        // The base class takes the new size first, so layout() reads the new frame through
        // content_->frame().
        FlippedView::setFrameSize(size);
        reader_.layout();
    }

private:
    ReaderWindow& reader_;
};

ReaderWindow& ReaderWindow::shared() {
    // For the life of the process: its page and history outlive every link.
    static auto* reader = new ReaderWindow();
    return *reader;
}

ReaderWindow::ReaderWindow() = default;

// Clears every callback that captures this before the members holding the web view and panel are
// destroyed, so neither can call back into a reader that is being torn down.
ReaderWindow::~ReaderWindow() {
    if (web_) {
        web_->decidePolicy = nullptr;
        web_->onLinkRefused = nullptr;
        web_->onStart = web_->onFinish = web_->onFail = nullptr;
    }
    if (panel_) {
        panel_->keyDownMonitor = nullptr;
        panel_->onCloseRequest = nullptr;
        panel_->setContentView(nullptr);
    }
}

// --- Pure parts ------------------------------------------------------------------------------------

bool ReaderWindow::acceptsURL(std::string_view url) { return allowed(url); }

Rect ReaderWindow::insetFrame(const Rect& over) {
    // The inset is 8% of the width off each side and 6% of the height off top and bottom. For
    // example, {100, 50, 1000, 800} gives dx 80, dy 48 and {180, 98, 840, 704}. Sizes are clamped
    // at zero.
    const double dx = over.width * 0.08, dy = over.height * 0.06;
    return {over.x + dx, over.y + dy, std::max(0.0, over.width - 2 * dx), std::max(0.0, over.height - 2 * dy)};
}

ReaderWindow::Layout ReaderWindow::layoutFor(Size content, double openFittedWidth) {
    // No window buttons sit in the content here, so the header starts at the left edge. Laid
    // out for text at 96 dpi, every length grown as the text is.
    const auto g = platform::ui::SystemSettings::grown;
    Layout layout;
    layout.back = {g(16), g(16), g(22), g(22)};
    // The open button is its fitted width plus 8, right-aligned 20 from the edge. The spinner sits
    // 26 to its left, and the labels run from x 46 to 10 short of the spinner, never under 60
    // wide. With lengths unchanged by grown, width 800 and a fitted width of 100 give open.x 672,
    // spinner.x 646 and labels 590 wide.
    const double w = openFittedWidth + g(8);
    layout.open = {content.width - g(20) - w, g(16), w, g(22)};
    layout.spinner = {layout.open.x - g(26), g(19), g(16), g(16)};
    const double labels = std::max(g(60), layout.spinner.x - g(10) - g(46));
    layout.source = {g(46), g(10), labels, g(12)};
    layout.title = {g(46), g(24), labels, g(18)};
    const double header = g(headerHeight);
    // The web view fills everything under the header; its height is zero when the content is
    // shorter than the header.
    layout.web = {0, header, content.width, std::max(0.0, content.height - header)};
    return layout;
}

// --- Building --------------------------------------------------------------------------------------

void ReaderWindow::build() {
    panel_ = platform::ui::WindowMaker::make(buildSize, "");
    panel_->setMinimumSize(minimumSize);
    // Every callback below captures this together with this weak pointer and acts only while
    // alive_ still holds its value.
    std::weak_ptr<int> alive = alive_;
    panel_->keyDownMonitor = [this, alive](const KeyEvent& event) {
        // Only an Escape key-down is consumed; returning false leaves every other key to the
        // window.
        if (alive.expired() || event.type != KeyEvent::Type::down || event.key != platform::ui::Key::escape) return false;
        hide();
        return true;
    };
    // Closing only hides, so the page, history and web view stay for the next open().
    panel_->onCloseRequest = [this, alive] {
        if (!alive.expired()) hide();
    };
    content_ = std::make_unique<Content>(*this);
    content_->setFrame({0, 0, buildSize.width, buildSize.height});
    themeObserver_ = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Theme::didChange), [this, alive](const auto&) {
        if (!alive.expired()) applyTheme();
    });

    web_ = std::make_unique<WebView>();
    // Cookies and cache are kept under the application's own data and cache folders.
    web_->setStorageFolders((dataFolder() / "quiltdeck/web").string(), (cacheFolder() / "quiltdeck/web").string());
    web_->decidePolicy = [this, alive](const WebView::Navigation& navigation) {
        // Once alive_ is gone every navigation is cancelled rather than sent to decide().
        return alive.expired() ? WebView::Policy::cancel : decide(navigation);
    };
    web_->onLinkRefused = [this, alive](WebView&, const std::string& url) {
        if (!alive.expired()) refusedOnPage(url);
    };
    web_->onStart = [this, alive](WebView&) {
        if (alive.expired()) return;
        progress_.startAnimation();
        // The relayout also re-reads canGoBack(), so the back button's enabled state follows the
        // history.
        layout();
    };
    web_->onFinish = [this, alive](WebView&) {
        if (alive.expired()) return;
        progress_.stopAnimation();
        layout();
    };
    web_->onFail = [this, alive](WebView&) {
        // A failed load only stops the spinner; the layout is left as it is.
        if (!alive.expired()) progress_.stopAnimation();
    };
    content_->addSubview(web_.get());

    // One line, cut at the tail, so a long title never runs under the spinner.
    for (platform::ui::Label* label : {&sourceLabel_, &titleLabel_}) {
        label->setTruncation(platform::ui::Truncation::tail);
        label->setMaximumLines(1);
        content_->addSubview(label);
    }
    // Icon only: an empty title, no border, and a tooltip for its meaning.
    backButton_.setTitle("");
    backButton_.setSymbol("go-previous-symbolic", 12);
    backButton_.setBordered(false);
    backButton_.setToolTip(t("reader_back"));
    backButton_.setAction([this, alive](platform::ui::Control&) {
        if (!alive.expired()) goBack();
    });
    content_->addSubview(&backButton_);
    openButton_.setTitle(t("open_in_browser"));
    openButton_.setBezelStyle(Button::BezelStyle::rounded);
    openButton_.setControlSize(Button::ControlSize::small);
    openButton_.setAction([this, alive](platform::ui::Control&) {
        if (!alive.expired()) openInBrowser();
    });
    content_->addSubview(&openButton_);
    progress_.setStyle(platform::ui::Spinner::Style::small);
    progress_.setHidesWhenStopped(true);
    content_->addSubview(&progress_);
    panel_->setContentView(content_.get());
}

// --- Opening ---------------------------------------------------------------------------------------

void ReaderWindow::open(const std::string& url, const std::string& title, const std::string& source, platform::ui::Window& over) {
    // A refused URL changes nothing: current_, the window and the loaded page all stay as they
    // were.
    if (!allowed(url)) return;
    // Recorded before the engine check, so openInBrowser() has a URL even before the web view
    // reports one.
    current_ = url;
    if (!WebView::engineAvailable()) {
        // With no web engine, the allowed link goes to the system opener and no window is built.
        platform::ui::Workspace::open(url);
        return;
    }
    // Built on first use and reused after that.
    if (!panel_) build();
    // GLib upper-cases the source as UTF-8, so non-ASCII letters change too. A null result leaves
    // the source empty, and the GLib buffer is freed once copied.
    gchar* upper = g_utf8_strup(source.c_str(), static_cast<gssize>(source.size()));
    source_ = upper ? upper : "";
    g_free(upper);
    title_ = title;
    // Over the window the link came from; where the screen position is unknown, only the size.
    const Rect under = over.screenFrame().value_or(Rect{0, 0, over.size().width, over.size().height});
    const Rect frame = insetFrame(under);
    panel_->setTransientFor(&over);
    // The frame grows to at least minimumSize even when the inset of a small window is smaller.
    panel_->setScreenFrame({frame.x, frame.y, std::max(frame.width, minimumSize.width), std::max(frame.height, minimumSize.height)});
    // The labels get their rich text only in applyTheme(), so the new source_ and title_ show only
    // after this call.
    applyTheme();
    web_->load(url, loadTimeout);
    panel_->present();
    layout();
}

void ReaderWindow::applyTheme() {
    // Does nothing before build() has made the panel and content view.
    if (!panel_ || !content_) return;
    TextAttributes sourceStyle;
    sourceStyle.font = Fonts::ui(9.5, FontWeight::semibold);
    sourceStyle.kern = 0.6;
    sourceStyle.color = PanelColors::mutedText();
    sourceLabel_.setRichText(RichText(source_, sourceStyle));
    TextAttributes titleStyle;
    titleStyle.font = Fonts::ui(14, FontWeight::semibold);
    titleStyle.kern = -0.15;
    titleStyle.color = PanelColors::strongText();
    titleLabel_.setRichText(RichText(title_, titleStyle));
    panel_->setBackgroundColor(PanelColors::panelBackground());
    content_->setLayerBackgroundColor(PanelColors::panelBackground());
    backButton_.setContentTintColor(PanelColors::mutedText());
}

void ReaderWindow::layout() {
    // content_->setFrame() in build() calls back here through Content before web_ exists, so each
    // pointer is checked.
    if (!panel_ || !web_ || !content_) return;
    const Layout frames = layoutFor({content_->frame().width, content_->frame().height}, openButton_.fittingSize().width);
    backButton_.setFrame(frames.back);
    backButton_.setEnabled(web_->canGoBack());
    openButton_.setFrame(frames.open);
    progress_.setFrame(frames.spinner);
    sourceLabel_.setFrame(frames.source);
    titleLabel_.setFrame(frames.title);
    web_->setFrame(frames.web);
}

// Same-window page links load in place. New-window page links are loaded into this view and the
// original request is cancelled. Other links leave the reader only on a user gesture the policy
// does not refuse; every other case is logged through refusedOnPage().
WebView::Policy ReaderWindow::decide(const WebView::Navigation& navigation) {
    const LinkDecision link = platform::ui::LinkPolicy::decide(navigation.url, platform::ui::LinkOrigin::webPage);
    if (isPage(link)) {
        if (!navigation.newWindow) return WebView::Policy::allow;
        // A link meant for a new window opens here, never outside.
        web_->load(navigation.url, loadTimeout);
        return WebView::Policy::cancel;
    }
    // Nothing leaves the reader but by the user's own click.
    if (navigation.userGesture && link.action != LinkDecision::Action::refuse) LinkOpener::follow(link, panel_.get());
    else refusedOnPage(navigation.url);
    return WebView::Policy::cancel;
}

void ReaderWindow::refusedOnPage(const std::string& url) {
    if (!web_) return;
    // Logs once per scheme per page. The set is emptied when the page serial changes, so a page
    // that keeps firing the same refused scheme logs one line.
    if (web_->pageSerial() != refusalsPage_) {
        refusalsPage_ = web_->pageSerial();
        refusalsLogged_.clear();
    }
    const std::string scheme = platform::ui::LinkPolicy::schemeOf(url);
    // insert() reports true only for the first refusal of a scheme on this page.
    if (refusalsLogged_.insert(scheme).second) Log::write("reader: refused " + (scheme.empty() ? "unnamed" : scheme) + " link");
}

void ReaderWindow::goBack() {
    if (web_) web_->goBack();
}

void ReaderWindow::openInBrowser() {
    // Prefers the web view's current URL, which follows in-page navigation, and falls back to the
    // URL last given to open().
    std::optional<std::string> url = web_ ? web_->url() : std::nullopt;
    if (!url) url = current_;
    // The URL is checked again, so a page reached by navigation must still pass the policy before
    // it goes to the browser.
    if (url && acceptsURL(*url)) platform::ui::Workspace::open(*url);
}

void ReaderWindow::hide() {
    // Hides without destroying, so the next open() reuses the panel.
    if (panel_) panel_->orderOut();
}

}  // namespace quiltdeck
