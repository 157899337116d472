/*
 * Hosts a GPU-drawn view inside the owner's hosting view and keeps it drawing. setUseGpu builds or
 * tears down the view and its renderer, and when a window's device is still pending it waits for
 * that window's device notification. A move to another window, or a renderer asking for recovery,
 * builds a new view and renderer and swaps them in. A second failure within replacementInterval,
 * or any failed rebuild, falls back to the CPU renderer. Old renderers wait in
 * retiredGpuRenderers_ until their last frame ends, and status changes are posted as a
 * notification from the main loop. Callbacks hold only weak references, which need the shared_ptr
 * that make creates.
 */
#include "vantel/view/GpuRendererHosting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/gpu/Device.h"
#include "platform/runtime/Decimal.h"
#include "platform/runtime/SystemLog.h"
#include "platform/ui/GpuView.h"
#include "platform/ui/Window.h"
#include "vantel/core/Terminal.h"
#include "vantel/gpu/GpuRecoveryClock.h"
#include "vantel/gpu/GpuRecoverySignpost.h"

namespace vantel {

using platform::runtime::LogLevel;
using platform::runtime::MainLoop;
using platform::runtime::NotificationCenter;
using platform::runtime::SystemLog;
using platform::ui::GpuView;
using platform::ui::View;
using platform::ui::Window;
using State = GpuRendererStatus::State;

namespace {

// True when the view or any ancestor up the superview chain is hidden, so a visible view inside a
// hidden parent counts as hidden.
bool hiddenOrInHidden(const View& view) {
    for (const View* v = &view; v; v = v->superview())
        if (v->isHidden()) return true;
    return false;
}

// Puts `view` just above `reference` among the subviews of `parent`.
void addAbove(View& parent, View& view, View& reference) {
    // Finds the first subview after `reference` that is not `view` itself and passes it as the
    // neighbour for addSubview; when `reference` is not a child, or nothing follows it, `view` is
    // added with no neighbour.
    const auto& subviews = parent.subviews();
    auto at = std::find(subviews.begin(), subviews.end(), &reference);
    View* next = nullptr;
    if (at != subviews.end()) {
        // `view` is skipped because it may already be a child sitting right after `reference`, and
        // it cannot be its own neighbour.
        for (auto it = at + 1; it != subviews.end(); ++it)
            if (*it != &view) {
                next = *it;
                break;
            }
    }
    if (next) parent.addSubview(&view, next);
    else parent.addSubview(&view);
}

}  // namespace

std::shared_ptr<GpuRendererHosting> GpuRendererHosting::make(Owner& owner) {
    // Held by a shared_ptr from the start, so that weak_from_this in the notification, timer and
    // main-loop callbacks has an owner to track.
    return std::shared_ptr<GpuRendererHosting>(new GpuRendererHosting(owner));
}

GpuRendererHosting::~GpuRendererHosting() {
    // The coalescing timer is cancelled and the current renderer's coordinator and blink timer are
    // invalidated, so no pending frame or blink reaches a renderer whose host is gone.
    if (gpuDisplayTimer_) gpuDisplayTimer_->cancel();
    // Frames still in flight end without anyone to tell.
    for (auto* renderer : {&gpuRenderer_}) {
        if (*renderer) {
            (*renderer)->frameCoordinator().invalidate();
            (*renderer)->invalidateCursorBlinkTimer();
        }
    }
    // Cleared so the view stops calling into the renderer once this host is destroyed.
    if (gpuView_) gpuView_->setDelegate({});
}

bool GpuRendererHosting::liveResizeThrottleEnabled() {
    // Read once per process. Unset means on; only "0", "false" and "FALSE" turn it off, so "False"
    // or "no" leave it on.
    static const bool enabled = [] {
        const char* value = std::getenv("VANTEL_METAL_LIVE_RESIZE_THROTTLE");
        if (!value) return true;
        const std::string_view v(value);
        return !(v == "0" || v == "false" || v == "FALSE");
    }();
    return enabled;
}

// --- The switch ------------------------------------------------------------------------------------

std::optional<GpuError> GpuRendererHosting::setUseGpu(bool enabled) {
    // Asking for the current value changes nothing, except that disabling again turns a
    // fellBackToCpu state into disabled.
    if (enabled == useGpuRenderer_) {
        if (!enabled && status_.state != State::disabled) setState(State::disabled);
        return std::nullopt;
    }
    if (enabled) {
        // When building fails, useGpuRenderer_ stays false and the caller gets the error.
        if (auto error = updateGpuRenderer(true)) return error;
        useGpuRenderer_ = true;
        // Forgetting the last replacement makes the first recovery after enabling always replace
        // the renderer instead of falling back.
        lastReplacementAt_.reset();
        // Also reached while waiting for a pending device, when no view exists yet.
        setGpuRendererStatus({State::waitingForFirstFrame, 0, std::nullopt});
        return std::nullopt;
    }
    // Disabling cannot fail, so its result is ignored.
    updateGpuRenderer(false);
    useGpuRenderer_ = false;
    if (status_.state != State::disabled) setState(State::disabled);
    return std::nullopt;
}

std::optional<GpuError> GpuRendererHosting::updateGpuRenderer(bool enabled) {
    View& host = owner_.hostingView();
    if (!enabled) {
        // The device wait is dropped first, so a late device notification cannot rebuild what is
        // being torn down. The renderer is retired before the pointers are reset, so a frame still
        // in flight keeps it alive.
        awaitingDevice_ = false;
        deviceObserver_.cancel();
        retireGpuRenderer(gpuRenderer_);
        if (gpuView_) detach(gpuView_);
        gpuView_.reset();
        gpuRenderer_.reset();
        boundWindow_ = nullptr;
        restoreLayerColor();
        owner_.hostingRestoreCaret();
        host.setNeedsDisplay();
        return std::nullopt;
    }
    // Already built, or waiting for a device: a second call must not add a second view.
    if (gpuView_ || awaitingDevice_) return std::nullopt;
    Window* window = host.window();
    // A view with no window yet uses the system's default device.
    auto device = window ? window->gpuDevice() : platform::gpu::Device::systemDefault();
    if (!device) {
        // A window whose device comes once it is on screen: the renderer is built then.
        if (window && window->gpuDeviceIsPending()) {
            awaitDevice(*window);
            return std::nullopt;
        }
        // The caller of setUseGpu gets this error, and the GPU stays off.
        return GpuError{GpuError::Kind::deviceUnavailable, {}};
    }
    auto view = makeGpuView(host.bounds(), device);
    auto made = makeRenderer(view);
    if (!made) return made.error;
    view->setDelegate(std::static_pointer_cast<platform::ui::GpuViewDelegate>(made.value));
    insertGpuView(*view, nullptr);
    gpuView_ = view;
    gpuRenderer_ = made.value;
    boundWindow_ = window;
    // The host's layer is cleared while the GPU view draws. restoreLayerColor sets its color again
    // when the GPU is turned off.
    host.setLayerBackgroundColor(platform::gfx::Rgba{0, 0, 0, 0});
    requestFrame();
    return std::nullopt;
}

void GpuRendererHosting::awaitDevice(Window& window) {
    awaitingDevice_ = true;
    // The subscription may outlive this object, so the callback checks that it is still alive and
    // still waiting, and that the notification comes from the very window it waits on.
    std::weak_ptr<GpuRendererHosting> weak = weak_from_this();
    deviceObserver_ = NotificationCenter::defaultCenter().subscribe(
        Window::gpuDeviceDidChangeNotification, [weak, target = &window](const platform::runtime::Notification& n) {
            auto self = weak.lock();
            const auto* window = std::any_cast<Window*>(&n.object);
            if (self && self->awaitingDevice_ && window && *window == target) self->deviceArrived();
        });
}

void GpuRendererHosting::deviceArrived() {
    awaitingDevice_ = false;
    deviceObserver_.cancel();
    // If the GPU was turned off in the meantime, nothing is built. A build failure here has no
    // caller to report to, so it falls back to the CPU renderer.
    if (!useGpuRenderer_) return;
    if (auto error = updateGpuRenderer(true)) disableGpuRendererAfterRebindFailure(*error);
}

GpuResult<GpuRenderer> GpuRendererHosting::makeRenderer(const std::shared_ptr<GpuView>& view) {
    const auto& factory = GpuRenderer::factory();
    // No renderer library in this program.
    if (!factory) return GpuResult<GpuRenderer>::failure(GpuError::Kind::gpuKitUnavailable);
    return factory(view, weak_from_this());
}

std::shared_ptr<GpuView> GpuRendererHosting::makeGpuView(const platform::gfx::Rect& frame,
                                                         std::shared_ptr<platform::gpu::Device> device) {
    auto view = std::make_shared<GpuView>(frame, std::move(device));
    // The layer is opaque only when the native background's alpha is 1.0 or more. With alpha 0.9
    // it stays non-opaque, so whatever lies behind the view shows through.
    view->setLayerOpaque(owner_.hostingNativeBackground().alpha >= 1.0);
    return view;
}

void GpuRendererHosting::insertGpuView(GpuView& view, GpuView* old) {
    View& host = owner_.hostingView();
    // With a caret view, the GPU view goes next to it. Without one, it goes above `old` when `old`
    // is still the host's child; otherwise next to the host's first subview, or plain when the
    // host has none.
    if (View* caret = owner_.hostingCaretView()) {
        host.addSubview(&view, caret);
        // The renderer draws the cursor.
        owner_.hostingHideCaret();
    } else if (old && old->superview() == &host) {
        addAbove(host, view, *old);
    } else {
        host.addSubview(&view, host.subviews().empty() ? nullptr : host.subviews().front());
    }
    // The scroller stays above the GPU view (and above the caret when it is already).
    if (View* scroller = owner_.hostingScroller(); scroller && scroller->superview() == &host) {
        const auto& subviews = host.subviews();
        // The GPU view was just added, so it is found. A scroller found earlier in the list is
        // moved above it.
        if (std::find(subviews.begin(), subviews.end(), scroller) < std::find(subviews.begin(), subviews.end(), &view))
            addAbove(host, *scroller, view);
    }
}

void GpuRendererHosting::detach(const std::shared_ptr<GpuView>& view) {
    view->setDelegate({});
    view->removeFromSuperview();
}

std::shared_ptr<platform::gpu::Device> GpuRendererHosting::deviceReplacing(const GpuView* old) const {
    // The old view's device is kept unless it is lost. Otherwise the window's device is used, or
    // the system default when there is no window.
    if (old && old->device() && !old->device()->isLost()) return old->device();
    Window* window = owner_.hostingView().window();
    return window ? window->gpuDevice() : platform::gpu::Device::systemDefault();
}

void GpuRendererHosting::restoreLayerColor() {
    // With reversed colors the layer takes the native foreground, so cells on the default
    // background match the color the terminal paints for them.
    const bool reverse = owner_.hostingTerminal().reverseColors;
    owner_.hostingView().setLayerBackgroundColor(reverse ? owner_.hostingNativeForeground()
                                                         : owner_.hostingNativeBackground());
}

// --- Windows -------------------------------------------------------------------------------------------

void GpuRendererHosting::viewDidMoveToWindow() {
    // Observers are rebuilt on every move, so they follow the new window and are dropped when
    // there is none.
    updateGpuWindowRecoveryObservers();
    Window* window = owner_.hostingView().window();
    if (!useGpuRenderer_ || !window) return;
    // Waiting continues only for the current window, which may already have a device.
    if (awaitingDevice_) {
        // The device awaited was another window's.
        awaitingDevice_ = false;
        deviceObserver_.cancel();
        if (auto error = updateGpuRenderer(true)) disableGpuRendererAfterRebindFailure(*error);
        return;
    }
    // A rebuild happens only on a real window change; a frame is asked for either way.
    if (boundWindow_ != window) rebindGpuRendererToWindow(*window);
    requestFrame();
}

void GpuRendererHosting::rebindGpuRendererToWindow(Window& window) {
    // The new view and renderer are built before anything is swapped, so a failure leaves nothing
    // half-replaced before the fall-back. The new view is inserted above the old one and drawn
    // once before the old one is detached. The recovery state and signpost end at the next
    // present.
    if (!useGpuRenderer_ || !gpuView_) return;
    // GL contexts belong to their window: the new window's device first.
    auto device = window.gpuDevice();
    // When the new window offers no device, the current one is kept as long as it is not lost.
    if (!device && gpuView_->device() && !gpuView_->device()->isLost()) device = gpuView_->device();
    if (!device) {
        disableGpuRendererAfterRebindFailure({GpuError::Kind::deviceUnavailable, {}});
        return;
    }
    auto view = makeGpuView(gpuView_->frame(), device);
    auto made = makeRenderer(view);
    if (!made) {
        disableGpuRendererAfterRebindFailure(*made.error);
        return;
    }
    view->setDelegate(std::static_pointer_cast<platform::ui::GpuViewDelegate>(made.value));
    if (status_.state != State::recovering) setState(State::recovering);
    openRecoverySignpost();
    insertGpuView(*view, gpuView_.get());
    view->draw();
    view->setNeedsDisplay(view->bounds());
    auto oldRenderer = std::exchange(gpuRenderer_, made.value);
    detach(std::exchange(gpuView_, view));
    boundWindow_ = &window;
    retireGpuRenderer(oldRenderer);
}

void GpuRendererHosting::updateGpuWindowRecoveryObservers() {
    // Each visibility change or deminiaturize of this window asks for a frame, but only when
    // isGpuRendererEligibleForRetry holds.
    windowRecoveryObservers_.clear();
    Window* window = owner_.hostingView().window();
    if (!window) return;
    std::weak_ptr<GpuRendererHosting> weak = weak_from_this();
    for (const char* name : {Window::didChangeVisibilityNotification, Window::didDeminiaturizeNotification}) {
        windowRecoveryObservers_.push_back(NotificationCenter::defaultCenter().subscribe(
            name, [weak, window](const platform::runtime::Notification& n) {
                auto self = weak.lock();
                const auto* source = std::any_cast<Window*>(&n.object);
                if (!self || !source || *source != window) return;
                if (self->isGpuRendererEligibleForRetry()) self->requestFrame();
            }));
    }
}

std::optional<platform::gfx::Rect> GpuRendererHosting::gpuCaretRect() const {
    platform::ui::View* caret = owner_.hostingCaretView();
    // Only a caret in the same window as the GPU view has a rect, converted through window
    // coordinates into the GPU view's space.
    if (!caret || !gpuView_ || !caret->window() || caret->window() != gpuView_->window()) return std::nullopt;
    return gpuView_->convertFromWindow(caret->convertToWindow(caret->bounds()));
}

bool GpuRendererHosting::isGpuRendererEligibleForRetry() const {
    View& host = owner_.hostingView();
    const Window* window = host.window();
    // A hidden or miniaturized window, a hidden ancestor, or a zero width or height makes a frame
    // pointless.
    return useGpuRenderer_ && gpuView_ && window && window->isVisible() && !window->isMiniaturized() &&
           !hiddenOrInHidden(host) && host.bounds().width > 0 && host.bounds().height > 0;
}

// --- Recovery ------------------------------------------------------------------------------------------

void GpuRendererHosting::gpuRendererRequiresRecovery(GpuRenderer& renderer, const GpuRendererRecoveryReport& report) {
    // Reports from retired renderers, or after the GPU was turned off, are ignored.
    if (&renderer != gpuRenderer_.get() || !useGpuRenderer_) return;
    const double now = mainLoopUptimeSeconds();
    bool willFallBack = true;
    // Suppose the interval were 10 s. Failures at 100 s and 104 s: the first replaces the renderer
    // and records 100, the second falls back to the CPU. A failure at 111 s would replace it
    // again. A fall-back does not update the time.
    if (!lastReplacementAt_ || now - *lastReplacementAt_ >= replacementInterval) {
        lastReplacementAt_ = now;
        willFallBack = false;
    }
    logGpuRecovery(report, willFallBack);
    if (status_.state != State::recovering) setState(State::recovering);
    openRecoverySignpost();
    if (willFallBack) disableGpuRendererAfterRebindFailure({GpuError::Kind::commandQueueUnavailable, {}});
    else replaceGpuRendererAfterFailure();
}

void GpuRendererHosting::replaceGpuRendererAfterFailure() {
    // With no GPU view there is no device, so this ends in the CPU fall-back.
    auto device = gpuView_ ? deviceReplacing(gpuView_.get()) : nullptr;
    if (!device) {
        disableGpuRendererAfterRebindFailure({GpuError::Kind::deviceUnavailable, {}});
        return;
    }
    auto view = makeGpuView(gpuView_->frame(), device);
    auto made = makeRenderer(view);
    if (!made) {
        disableGpuRendererAfterRebindFailure(*made.error);
        return;
    }
    view->setDelegate(std::static_pointer_cast<platform::ui::GpuViewDelegate>(made.value));
    // Unlike a rebind, the old renderer is retired and the old view detached before the new view's
    // first draw.
    insertGpuView(*view, gpuView_.get());
    auto oldView = std::exchange(gpuView_, view);
    auto oldRenderer = std::exchange(gpuRenderer_, made.value);
    boundWindow_ = owner_.hostingView().window();
    retireGpuRenderer(oldRenderer);
    detach(oldView);
    view->draw();
    view->setNeedsDisplay(view->bounds());
}

void GpuRendererHosting::disableGpuRendererAfterRebindFailure(const GpuError& error) {
    // Clears everything, any pending device wait included. With useGpuRenderer_ false, a later
    // setUseGpu(true) builds from scratch.
    SystemLog::write(LogLevel::error, "",
                     "Vantel: GPU renderer rebind failed; falling back to the CPU renderer: " + error.description());
    retireGpuRenderer(gpuRenderer_);
    if (gpuView_) detach(gpuView_);
    gpuView_.reset();
    gpuRenderer_.reset();
    boundWindow_ = nullptr;
    awaitingDevice_ = false;
    deviceObserver_.cancel();
    useGpuRenderer_ = false;
    owner_.hostingRestoreCaret();
    // Default-background cells must not show what lies behind the view.
    restoreLayerColor();
    owner_.hostingView().setNeedsDisplay();
    if (status_.state != State::fellBackToCpu) setState(State::fellBackToCpu);
    closeRecoverySignpost();
}

void GpuRendererHosting::gpuRendererDidPresent(GpuRenderer& renderer, std::chrono::system_clock::time_point date) {
    if (&renderer != gpuRenderer_.get() || !useGpuRenderer_) return;
    // Each present from the current renderer counts one frame, marks the status healthy and ends
    // any recovery signpost.
    setGpuRendererStatus({State::healthy, status_.presentedFrameCount + 1, date});
    closeRecoverySignpost();
}

void GpuRendererHosting::retireGpuRenderer(const std::shared_ptr<GpuRenderer>& renderer) {
    if (!renderer) return;
    // Invalidated first so it schedules nothing new. It is kept only while a frame is active, and
    // only once.
    renderer->frameCoordinator().invalidate();
    renderer->invalidateCursorBlinkTimer();
    if (!renderer->frameCoordinator().activeFrame()) return;
    // Kept until its frame completes and the coordinator reports idle.
    if (std::find(retiredGpuRenderers_.begin(), retiredGpuRenderers_.end(), renderer) == retiredGpuRenderers_.end())
        retiredGpuRenderers_.push_back(renderer);
}

void GpuRendererHosting::gpuRendererBecameIdle(GpuRenderer& renderer) {
    // Dropping it from the list releases this host's reference to it.
    std::erase_if(retiredGpuRenderers_, [&](const auto& r) { return r.get() == &renderer; });
}

void GpuRendererHosting::logGpuRecovery(const GpuRendererRecoveryReport& report, bool willFallBack) {
    // Missing status or error are logged as "none"; the duration is written with three decimals.
    const std::string status = report.commandBufferStatus ? std::string(rawValue(*report.commandBufferStatus)) : "none";
    const std::string error = report.commandBufferError.value_or("none");
    const std::string duration = platform::runtime::decimal(report.failureDuration, 3, false);
    SystemLog::write(LogLevel::error, "",
                     "Vantel GPU recovery reason=" + std::string(rawValue(report.reason)) + " duration=" + duration +
                         " status=" + status + " error=" + error +
                         " action=" + (willFallBack ? "cpu-renderer" : "replace-gpu-renderer"));
}

// --- Status ----------------------------------------------------------------------------------------------

void GpuRendererHosting::setState(State state) {
    setGpuRendererStatus({state, status_.presentedFrameCount, status_.lastFramePresentedAt});
}

void GpuRendererHosting::setGpuRendererStatus(GpuRendererStatus status) {
    // Off the main thread the status is posted to the main loop by value. It is dropped when the
    // object is gone by then, so status_ is only written and announced on the main thread.
    if (!MainLoop::main().isLoopThread()) {
        std::weak_ptr<GpuRendererHosting> weak = weak_from_this();
        MainLoop::main().post([weak, status] {
            if (auto self = weak.lock()) self->setGpuRendererStatus(status);
        });
        return;
    }
    status_ = status;
    NotificationCenter::defaultCenter().post(terminalViewGpuRendererStatusDidChange, owner_.hostingNotificationObject());
}

void GpuRendererHosting::openRecoverySignpost() {
    // An id of 0 means no open signpost, so nested recoveries open only one.
    if (recoverySignpostId_ == 0 && GpuRecoverySignpost::isEnabled())
        recoverySignpostId_ = GpuRecoverySignpost::begin("Gpu.Recovery");
}

void GpuRendererHosting::closeRecoverySignpost() {
    // The id is reset to 0, so the next recovery opens a fresh signpost.
    GpuRecoverySignpost::end(std::exchange(recoverySignpostId_, 0));
}

// --- Frames --------------------------------------------------------------------------------------------

void GpuRendererHosting::requestFrame() {
    if (gpuView_) gpuView_->setNeedsDisplay(gpuView_->bounds());
}

void GpuRendererHosting::drawGpuFrameNow() {
    if (useGpuRenderer_ && gpuView_) gpuView_->draw();
}

void GpuRendererHosting::queueGpuDisplay() {
    // Coalesces frames: the first call schedules one after displayCoalescingDelay, and later calls
    // before it fires are absorbed by pendingGpuDisplay_.
    if (!gpuView_ || pendingGpuDisplay_) return;
    pendingGpuDisplay_ = true;
    std::weak_ptr<GpuRendererHosting> weak = weak_from_this();
    gpuDisplayTimer_ = MainLoop::main().postAfter(displayCoalescingDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->pendingGpuDisplay_ = false;
        self->gpuDisplayTimer_.reset();
        self->requestFrame();
    });
}

void GpuRendererHosting::setGpuScaleFactorOverride(std::optional<double> scale) {
    // NaN or infinite scales are ignored, while nullopt clears the override. An unchanged value
    // asks for no frame.
    if (scale && !std::isfinite(*scale)) return;
    if (scale == scaleFactorOverride_) return;
    scaleFactorOverride_ = scale;
    if (useGpuRenderer_) requestFrame();
}

bool GpuRendererHosting::frameSizeChanged() {
    // The view always follows the host's bounds. The result is true only when the frame is
    // deferred under the live-resize throttle.
    if (gpuView_) gpuView_->setFrame(owner_.hostingView().bounds());
    if (!useGpuRenderer_) return false;
    const Window* window = owner_.hostingView().window();
    if (window && window->inLiveResize() && liveResizeThrottleEnabled()) {
        queueGpuDisplay();
        return true;
    }
    requestFrame();
    return false;
}

void GpuRendererHosting::viewDidUnhide() {
    if (gpuView_ && isGpuRendererEligibleForRetry()) requestFrame();
}

void GpuRendererHosting::setLayerOpaque(bool opaque) {
    if (gpuView_) gpuView_->setLayerOpaque(opaque);
}

}  // namespace vantel
