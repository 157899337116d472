/*
 * Keeps the desktop settings in one process-wide record, read by static getters and changed by
 * setters that drop or correct unusable values. The setters for reduced motion, caret blinking,
 * text scale and application activity post their notification on the default centre only when the
 * stored value actually changes, so a repeated setting posts nothing.
 */
#include "platform/ui/SystemSettings.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/NotificationCenter.h"

namespace platform::ui {

namespace {

struct Values {
    // GTK's defaults.
    double doubleClickInterval = 0.4;
    double doubleClickDistance = 5;
    bool reduceMotion = false;
    bool applicationActive = true;
    SystemSettings::CaretBlink caretBlink;
    double textScale = 1;
};

Values& values() {
    // Made on first use and kept for the life of the process.
    static Values v;
    return v;
}

}  // namespace

double SystemSettings::doubleClickInterval() { return values().doubleClickInterval; }

void SystemSettings::setDoubleClickInterval(double seconds) {
    // A negative or non-finite interval is ignored and the previous one kept; the distance below
    // follows the same rule.
    if (std::isfinite(seconds) && seconds >= 0) values().doubleClickInterval = seconds;
}

double SystemSettings::doubleClickDistance() { return values().doubleClickDistance; }

void SystemSettings::setDoubleClickDistance(double points) {
    if (std::isfinite(points) && points >= 0) values().doubleClickDistance = points;
}

bool SystemSettings::reduceMotion() { return values().reduceMotion; }

void SystemSettings::setReduceMotion(bool on) {
    if (values().reduceMotion == on) return;
    values().reduceMotion = on;
    runtime::NotificationCenter::defaultCenter().post(reduceMotionDidChangeNotification);
}

SystemSettings::CaretBlink SystemSettings::caretBlink() { return values().caretBlink; }

void SystemSettings::setCaretBlink(CaretBlink blink) {
    // A period too short to see, or none, is a caret that holds still.
    if (!std::isfinite(blink.period) || blink.period < 0.1) blink.on = false, blink.period = CaretBlink{}.period;
    // A negative or non-finite timeout becomes 0, which means carets never stop blinking.
    if (!std::isfinite(blink.timeout) || blink.timeout < 0) blink.timeout = 0;
    if (values().caretBlink == blink) return;
    values().caretBlink = blink;
    runtime::NotificationCenter::defaultCenter().post(caretBlinkDidChangeNotification);
}

double SystemSettings::textScale() { return values().textScale; }

void SystemSettings::setTextScale(double scale) {
    // Unusable scales become 1, and the clamp keeps the rest in 0.5..4, so 6 is stored as 4 and
    // 0.2 as 0.5.
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    scale = std::clamp(scale, 0.5, 4.0);
    if (values().textScale == scale) return;
    values().textScale = scale;
    runtime::NotificationCenter::defaultCenter().post(textScaleDidChangeNotification);
}

// 120 dpi gives 1.25 and 0 or NaN gives 1; nothing is clamped here, setTextScale clamps.
double SystemSettings::textScaleOfResolution(double dpi) { return std::isfinite(dpi) && dpi > 0 ? dpi / 96 : 1; }

bool SystemSettings::applicationActive() { return values().applicationActive; }

void SystemSettings::setApplicationActive(bool active) {
    if (values().applicationActive == active) return;
    values().applicationActive = active;
    // Becoming active posts the become-active name; losing activity posts the will-resign-active
    // one.
    runtime::NotificationCenter::defaultCenter().post(active ? applicationDidBecomeActiveNotification
                                                             : applicationWillResignActiveNotification);
}

}  // namespace platform::ui
