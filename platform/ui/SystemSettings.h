#pragma once

namespace platform::ui {

// The user's desktop settings that views follow. The toolkit backend keeps them current; headless
// they keep their defaults unless a test sets them. Changes of reduceMotion and of the
// application's activity are posted on the default notification centre under the names below.
class SystemSettings {
public:
    static constexpr const char* reduceMotionDidChangeNotification = "platform.ui.reduceMotionDidChange";
    static constexpr const char* applicationDidBecomeActiveNotification = "platform.ui.applicationDidBecomeActive";
    static constexpr const char* applicationWillResignActiveNotification = "platform.ui.applicationWillResignActive";
    static constexpr const char* caretBlinkDidChangeNotification = "platform.ui.caretBlinkDidChange";
    static constexpr const char* textScaleDidChangeNotification = "platform.ui.textScaleDidChange";

    // Seconds and points within which a second press counts as a double click.
    static double doubleClickInterval();
    static void setDoubleClickInterval(double seconds);
    static double doubleClickDistance();
    static void setDoubleClickDistance(double points);

    // The desktop asks for as little motion as possible (animations off).
    static bool reduceMotion();
    static void setReduceMotion(bool on);

    // How text carets blink: whether they do, the length of one blink (out and back, seconds), and
    // how long after the user's last key or focus change they go on before they hold still
    // (seconds; 0: they never stop). Still carets cost an idle window nothing.
    struct CaretBlink {
        bool on = true;
        double period = 1.4;
        double timeout = 10;
        friend bool operator==(const CaretBlink&, const CaretBlink&) = default;
    };
    static CaretBlink caretBlink();
    static void setCaretBlink(CaretBlink blink);

    // The desktop's font resolution as a scale of text (96 dpi is 1), as the toolkit sizes its own
    // text by it: interface and terminal text are this much larger than their sizes in points.
    // Apart from the window's backing scale, which scales everything once more. Kept within
    // 0.5 to 4.
    static double textScale();
    static void setTextScale(double scale);
    // A length laid out for text at 96 dpi (a line, a gap, a control made for words) as much
    // larger as the text is.
    static double grown(double points) { return points * textScale(); }
    // The scale of a font resolution in dots per inch: none or nonsense is 1.
    static double textScaleOfResolution(double dpi);

    // One of the program's windows is the one the user works in.
    static bool applicationActive();
    static void setApplicationActive(bool active);
};

}  // namespace platform::ui
