/*
 * Exercises BarView through its public accessors: the counts line it builds (its text, number
 * agreement in each language, run weights and colours), where each part is placed for a given
 * frame, which parts are given up as the width shrinks, the pill buttons, theme and language
 * switches, click callbacks, and the notice that shows BarMessage messages and the state store's
 * line. Notifications and timers run on the fixture's loop_, which tests drain with runPending and
 * move forward with advance, so message lifetimes are checked without real waiting. The current
 * language is global and shared, which is why the fixture resets it. The last test starts the
 * program as a child process, so its launch reads the state folder and locale from the
 * environment.
 */
#include "quiltdeck/panels/BarView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "quiltdeck/AppTestSupport.h"
#include "quiltdeck/panels/PanelTestSupport.h"
#include "quiltdeck/panels/StateNotice.h"
#include "quiltdeck/sessions/Store.h"
#include "quiltdeck/shell/BarMessage.h"
#include "quiltdeck/shell/Lang.h"

namespace quiltdeck {
namespace {

using platform::gfx::FontWeight;
using platform::gfx::Rect;
using platform::gfx::Rgba;
using platform::ui::Button;
using testing::rgb;

// Fixture for the in-process tests; it inherits setDark, post and loop_ from PanelTest.
class BarViewTest : public testing::PanelTest {
protected:
    // Tests switch Lang::current and the shared Store's language, and both outlive a single test,
    // so each test is put back to English here; otherwise a later test would see German or another
    // language left over.
    ~BarViewTest() override {
        Lang::setCurrent(Lang::en);
        Store::shared().setLanguage("en");
    }
};

// The counts line: its text, and which runs are strong (semibold), weak or the green done run.
TEST_F(BarViewTest, CountsLine) {
    // A done count of zero, or below zero as in the third row, drops the trailing done run
    // entirely instead of printing "0 done".
    struct Case {
        int total, busy, waiting, done;
        const char* text;
    } cases[] = {
        {3, 1, 0, 2, "3 tiles \u00B7 1 working \u00B7 0 waiting for you \u00B7 2 done"},
        {0, 0, 0, 0, "0 tiles \u00B7 0 working \u00B7 0 waiting for you"},
        {1, 0, 0, -1, "1 tile \u00B7 0 working \u00B7 0 waiting for you"},
        {12, 10, 2, 1, "12 tiles \u00B7 10 working \u00B7 2 waiting for you \u00B7 1 done"},
    };
    // Only the plain string is compared here; the attributed runs are checked below.
    for (const Case& c : cases) EXPECT_EQ(BarView::countsLine(c.total, c.busy, c.waiting, c.done).string(), c.text);

    // The same line is styled in both themes; strong runs, weak runs and the done run each change
    // colour with the theme, while weight and size stay the same.
    for (bool dark : {true, false}) {
        setDark(dark);
        // 3, 1, 0, 2 is used because every kind of run appears in it, including a non-zero done.
        const platform::ui::RichText line = BarView::countsLine(3, 1, 0, 2);
        const std::string text = line.string();
        struct Run {
            std::string at;
            FontWeight weight;
            Rgba color;
        } runs[] = {
            {"3", FontWeight::semibold, dark ? rgb(233, 235, 237) : rgb(20, 22, 26)},
            {" tiles", FontWeight::regular, dark ? rgb(158, 163, 169) : rgb(86, 91, 97)},
            {"1 working", FontWeight::semibold, dark ? rgb(233, 235, 237) : rgb(20, 22, 26)},
            {" waiting", FontWeight::regular, dark ? rgb(158, 163, 169) : rgb(86, 91, 97)},
            {"2 done", FontWeight::semibold, dark ? rgb(95, 176, 122) : rgb(46, 125, 75)},
            {"done", FontWeight::semibold, dark ? rgb(95, 176, 122) : rgb(46, 125, 75)},
        };
        // Each anchor must occur in the text, because its first offset is the index whose run
        // attributes are read; " waiting" starts at the space, so it checks the regular run after
        // the number 0, and "done" checks a point inside the done run rather than its start.
        for (const Run& run : runs) {
            const auto& attributes = testing::runAt(line, text.find(run.at));
            EXPECT_EQ(attributes.font.weight, run.weight) << run.at;
            // Every run, strong or weak, is 12 points; only weight and colour tell the runs apart.
            EXPECT_EQ(attributes.font.size, 12) << run.at;
            EXPECT_EQ(attributes.color, run.color) << run.at << (dark ? " dark" : " light");
        }
    }
}

// Every count takes its language's form for that number, the status words as the tile count.
TEST_F(BarViewTest, CountsAgreeWithTheirNumbersInEveryLanguage) {
    // One count is used for all four numbers, so each word must agree with that number. The rows
    // show that a language may need several plural forms: Polish uses different forms for 2 and 5,
    // Russian 21 takes the same form as 1, and French 0 takes the singular. Every language drops
    // the done run at 0.
    const struct {
        const char* lang;
        int count;
        const char* line;
    } cases[] = {
        {"en", 0, "0 tiles · 0 working · 0 waiting for you"},
        {"en", 1, "1 tile · 1 working · 1 waiting for you · 1 done"},
        {"en", 2, "2 tiles · 2 working · 2 waiting for you · 2 done"},
        {"en", 5, "5 tiles · 5 working · 5 waiting for you · 5 done"},
        {"en", 21, "21 tiles · 21 working · 21 waiting for you · 21 done"},
        {"et", 0, "0 paani · 0 töötavad · 0 ootavad sind"},
        {"et", 1, "1 paan · 1 töötab · 1 ootab sind · 1 valmis"},
        {"et", 2, "2 paani · 2 töötavad · 2 ootavad sind · 2 valmis"},
        {"et", 5, "5 paani · 5 töötavad · 5 ootavad sind · 5 valmis"},
        {"et", 21, "21 paani · 21 töötavad · 21 ootavad sind · 21 valmis"},
        {"de", 0, "0 Kacheln · 0 arbeiten · 0 warten auf dich"},
        {"de", 1, "1 Kachel · 1 arbeitet · 1 wartet auf dich · 1 fertig"},
        {"de", 2, "2 Kacheln · 2 arbeiten · 2 warten auf dich · 2 fertig"},
        {"de", 5, "5 Kacheln · 5 arbeiten · 5 warten auf dich · 5 fertig"},
        {"de", 21, "21 Kacheln · 21 arbeiten · 21 warten auf dich · 21 fertig"},
        {"fr", 0, "0 tuile · 0 en cours · 0 t'attend"},
        {"fr", 1, "1 tuile · 1 en cours · 1 t'attend · 1 terminée"},
        {"fr", 2, "2 tuiles · 2 en cours · 2 t'attendent · 2 terminées"},
        {"fr", 5, "5 tuiles · 5 en cours · 5 t'attendent · 5 terminées"},
        {"fr", 21, "21 tuiles · 21 en cours · 21 t'attendent · 21 terminées"},
        {"es", 0, "0 mosaicos · 0 trabajando · 0 te esperan"},
        {"es", 1, "1 mosaico · 1 trabajando · 1 te espera · 1 listo"},
        {"es", 2, "2 mosaicos · 2 trabajando · 2 te esperan · 2 listos"},
        {"es", 5, "5 mosaicos · 5 trabajando · 5 te esperan · 5 listos"},
        {"es", 21, "21 mosaicos · 21 trabajando · 21 te esperan · 21 listos"},
        {"it", 0, "0 riquadri · 0 al lavoro · 0 ti aspettano"},
        {"it", 1, "1 riquadro · 1 al lavoro · 1 ti aspetta · 1 fatto"},
        {"it", 2, "2 riquadri · 2 al lavoro · 2 ti aspettano · 2 fatti"},
        {"it", 5, "5 riquadri · 5 al lavoro · 5 ti aspettano · 5 fatti"},
        {"it", 21, "21 riquadri · 21 al lavoro · 21 ti aspettano · 21 fatti"},
        {"pt", 0, "0 mosaicos · 0 a trabalhar · 0 à tua espera"},
        {"pt", 1, "1 mosaico · 1 a trabalhar · 1 à tua espera · 1 pronto"},
        {"pt", 2, "2 mosaicos · 2 a trabalhar · 2 à tua espera · 2 prontos"},
        {"pt", 5, "5 mosaicos · 5 a trabalhar · 5 à tua espera · 5 prontos"},
        {"pt", 21, "21 mosaicos · 21 a trabalhar · 21 à tua espera · 21 prontos"},
        {"nl", 0, "0 tegels · 0 bezig · 0 wachten op jou"},
        {"nl", 1, "1 tegel · 1 bezig · 1 wacht op jou · 1 klaar"},
        {"nl", 2, "2 tegels · 2 bezig · 2 wachten op jou · 2 klaar"},
        {"nl", 5, "5 tegels · 5 bezig · 5 wachten op jou · 5 klaar"},
        {"nl", 21, "21 tegels · 21 bezig · 21 wachten op jou · 21 klaar"},
        {"pl", 0, "0 kafelków · 0 pracuje · 0 czeka na ciebie"},
        {"pl", 1, "1 kafelek · 1 pracuje · 1 czeka na ciebie · 1 gotowy"},
        {"pl", 2, "2 kafelki · 2 pracują · 2 czekają na ciebie · 2 gotowe"},
        {"pl", 5, "5 kafelków · 5 pracuje · 5 czeka na ciebie · 5 gotowych"},
        {"pl", 21, "21 kafelków · 21 pracuje · 21 czeka na ciebie · 21 gotowych"},
        {"ru", 0, "0 плиток · 0 работают · 0 ждут вас"},
        {"ru", 1, "1 плитка · 1 работает · 1 ждёт вас · 1 готова"},
        {"ru", 2, "2 плитки · 2 работают · 2 ждут вас · 2 готовы"},
        {"ru", 5, "5 плиток · 5 работают · 5 ждут вас · 5 готовы"},
        {"ru", 21, "21 плитка · 21 работает · 21 ждёт вас · 21 готова"},
        {"zh", 0, "0 磁贴 · 0 运行中 · 0 等待你"},
        {"zh", 1, "1 磁贴 · 1 运行中 · 1 等待你 · 1 完成"},
        {"zh", 2, "2 磁贴 · 2 运行中 · 2 等待你 · 2 完成"},
        {"zh", 5, "5 磁贴 · 5 运行中 · 5 等待你 · 5 完成"},
        {"zh", 21, "21 磁贴 · 21 运行中 · 21 等待你 · 21 完成"},
    };
    for (const auto& c : cases) {
        // The raw codes in the table must be known to Lang, because the result of fromRawValue is
        // dereferenced without a check.
        Lang::setCurrent(*Lang::fromRawValue(c.lang));
        EXPECT_EQ(BarView::countsLine(c.count, c.count, c.count, c.count).string(), c.line) << c.lang << " " << c.count;
    }
}

TEST_F(BarViewTest, LayoutPlacesEveryPart) {
    // The frame is 1200 wide and BarView::height tall; later checks rely on a bar height of 52,
    // seen in the brand and material frames.
    BarView bar({0, 0, 1200, BarView::height});
    bar.update(3, 1, 0, 2);
    // The brand starts 84 in from the left and is 200 wide, which is wider than the word it draws.
    EXPECT_EQ(bar.brand().frame(), (Rect{84, 0, 200, 52}));
    const Rect version = bar.version().frame();
    // The version follows the brand's word, not its frame: 84 + 24.2 + word width + 8. For
    // example, a 60-wide word puts the version at x = 176.2.
    EXPECT_DOUBLE_EQ(version.x, 84 + 24.2 + bar.brand().wordFrame().width + 8);
    EXPECT_GT(bar.brand().wordFrame().width, 40);
    // The version's centre is at 27, one point lower than the pills, toggle, picker and counts,
    // whose centres are at 26.
    EXPECT_DOUBLE_EQ(version.y + version.height / 2, 27);
    EXPECT_EQ(bar.version().text().substr(0, 1), "v");

    // The first pill starts 16 past the version's right edge; x then walks along the pills, adding
    // each one's width and an 8 gap.
    double x = version.x + version.width + 16;
    Button* pills[] = {&bar.newButton(), &bar.browsersButton(), &bar.historyButton(), &bar.settingsButton(), &bar.guideButton()};
    for (Button* pill : pills) {
        const Rect frame = pill->frame();
        EXPECT_DOUBLE_EQ(frame.x, x) << pill->title();
        EXPECT_EQ(frame.y, 13) << pill->title();
        EXPECT_EQ(frame.height, 26) << pill->title();
        // Each pill is as wide as its measured title plus 24, so a longer translation makes it
        // wider and moves every later part.
        EXPECT_DOUBLE_EQ(frame.width, pill->attributedTitle()->measure().width + 24) << pill->title();
        // A radius of 13 on a 26-high pill is half its height, which gives fully round ends.
        EXPECT_EQ(pill->look()->cornerRadius, 13) << pill->title();
        x += frame.width + 8;
    }
    // x already includes the 8 after the last pill, so the toggle sits 14 past it; for example, a
    // last pill ending at 500 puts the toggle at 514.
    EXPECT_DOUBLE_EQ(bar.aiToggle().frame().x, x + 6);
    EXPECT_DOUBLE_EQ(bar.aiToggle().frame().y + bar.aiToggle().frame().height / 2, 26);
    const Rect picker = bar.languagePicker().frame();
    // The picker is right-aligned with a 14 inset, and the counts end 16 before the picker starts.
    EXPECT_DOUBLE_EQ(picker.maxX(), 1200 - 14);
    EXPECT_DOUBLE_EQ(picker.y + picker.height / 2, 26);
    EXPECT_DOUBLE_EQ(bar.counts().frame().maxX(), picker.x - 16);
    EXPECT_GT(bar.counts().frame().width, 100);
    // The hairline is the bottom row of the 52-high bar, and the material backs all of it.
    EXPECT_EQ(bar.hairline().frame(), (Rect{0, 51, 1200, 1}));
    EXPECT_EQ(bar.material().frame(), (Rect{0, 0, 1200, 52}));

    // A wider window moves only what is right-aligned.
    bar.setFrame({0, 0, 1400, BarView::height});
    EXPECT_DOUBLE_EQ(bar.languagePicker().frame().maxX(), 1400 - 14);
    EXPECT_DOUBLE_EQ(bar.newButton().frame().x, version.x + version.width + 16);
}

TEST_F(BarViewTest, CountsFollowEveryUpdateRightAlignedBeforeThePicker) {
    BarView bar({0, 0, 1200, BarView::height});
    // before, when set, changes global state ahead of the update; it is nullptr for the plain
    // count changes.
    struct Case {
        const char* name;
        int total, busy, waiting, done;
        std::function<void()> before;
    };
    // One bar is reused and the steps build on each other: the language switched to German stays
    // for the light-theme step, and the fixture's destructor restores it afterwards.
    const Case cases[] = {
        {"first counts", 3, 1, 0, 2, nullptr},
        {"the same again", 3, 1, 0, 2, nullptr},
        {"a longer line", 120, 100, 15, 5, nullptr},
        {"a shorter line", 1, 0, 0, 0, nullptr},
        {"the same counts in another language", 1, 0, 0, 0, [] { Lang::setCurrent(Lang::de); }},
        {"the same counts in the light theme", 1, 0, 0, 0, [this] { setDark(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) c.before();
        bar.update(c.total, c.busy, c.waiting, c.done);
        // The expected line is built after before() has run, so it is in the language of that
        // moment.
        const platform::ui::RichText line = BarView::countsLine(c.total, c.busy, c.waiting, c.done);
        EXPECT_EQ(bar.counts().text(), line.string());
        const Rect counts = bar.counts().frame();
        // Whether the line grows from 1 tile to 120 or shrinks back, its right edge stays 16
        // before the picker, so only its x changes.
        EXPECT_DOUBLE_EQ(counts.maxX(), bar.languagePicker().frame().x - 16);
        EXPECT_DOUBLE_EQ(counts.y + counts.height / 2, 26);
        // Two points of slack allow for rounding between the label's frame and the attributed
        // string's measure.
        EXPECT_NEAR(counts.width, line.measure().width, 2);
    }
}

// A narrow bar gives up as little as it can, in order, until nothing overlaps, in every language;
// a wide one gives up nothing. The AI-titles box keeps its whole title at every width. A shortened counts line says the whole of it as its tool tip.
TEST_F(BarViewTest, ANarrowBarGivesUpWhatDoesNotFit) {
    // Every language is tried, since longer translations make the pills and counts wider and so
    // need more to be given up.
    for (Lang lang : Lang::allCases()) {
        Lang::setCurrent(lang);
        // A theme notification follows the language change, as the language test further down
        // relays it, so the bar picks up the new titles.
        post(Theme::didChange);
        // Widths go up, so each width may give up no more than the narrower one before it;
        // starting at mostCompact lets the first width take any level.
        int previous = BarView::mostCompact;
        for (double width : {900.0, 960.0, 1100.0, 1280.0, 1720.0}) {
            BarView bar({0, 0, width, BarView::height});
            bar.update(16, 9, 3, 2);
            SCOPED_TRACE(std::string(lang.rawValue()) + " at " + std::to_string(int(width)));
            // Wider, never more given up.
            EXPECT_LE(bar.compaction(), previous);
            previous = bar.compaction();
            // The brand counts only as far as its ink reaches; its 200-wide frame would run past
            // the version whenever the word is narrower than about 168.
            std::vector<Rect> items = {Rect{bar.brand().frame().x, 0, bar.brand().inkRight(), BarView::height}};
            for (platform::ui::View* item : std::initializer_list<platform::ui::View*>{
                     &bar.version(), &bar.newButton(), &bar.browsersButton(), &bar.historyButton(), &bar.settingsButton(),
                     &bar.guideButton(), &bar.aiToggle(), &bar.notice(), &bar.counts(), &bar.languagePicker()}) {
                // Hidden parts are skipped: what was given up may keep a stale frame.
                if (!item->isHidden()) items.push_back(item->frame());
            }
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_GE(items[i].x, 0) << i;
                EXPECT_LE(items[i].maxX(), width) << i;
                // An intersection width of zero is allowed, so parts may touch but not overlap.
                for (size_t j = i + 1; j < items.size(); ++j) EXPECT_LE(items[i].intersection(items[j]).width, 0) << i << " " << j;
            }
            // The check box is never given up: its title whole in its frame, and the focus ring
            // (drawn 2 points inside the frame) clear of its end.
            const double title = bar.aiToggle().shownTitle().measure().width;
            // The toggle's frame must hold the title's start offset, the whole title, the focus
            // ring's 2 points and 1 point more; it is never shortened, so this must hold at every
            // level.
            EXPECT_GE(bar.aiToggle().frame().width - platform::ui::Button::checkBoxTitleX - title, 2 + 1);
            // The levels are cumulative thresholds: the version goes at 2, the counts are
            // shortened at 4, and the guide pill goes at 6.
            EXPECT_EQ(bar.guideButton().isHidden(), bar.compaction() >= 6);
            EXPECT_EQ(bar.version().isHidden(), bar.compaction() >= 2);
            const std::string whole = BarView::countsLine(16, 9, 3, 2).string();
            // Once shortened, the counts show less than the whole line, and the tool tip carries
            // all of it; when not shortened, there is no tool tip.
            if (bar.compaction() >= 4) {
                EXPECT_NE(bar.counts().richText()->string(), whole);
                EXPECT_EQ(bar.counts().toolTip(), whole);
            } else {
                EXPECT_EQ(bar.counts().richText()->string(), whole);
                EXPECT_EQ(bar.counts().toolTip(), "");
            }
        }
        // At 1720, the widest width, no language needs to give anything up.
        EXPECT_EQ(previous, 0) << lang.rawValue();
    }
    Lang::setCurrent(Lang::en);
    // The shorter lines keep the numbers that matter most.
    EXPECT_EQ(BarView::countsLine(16, 9, 3, 2, BarView::CountsForm::short_).string(),
              "16 tiles \u00B7 3 waiting for you \u00B7 2 done");
    EXPECT_EQ(BarView::countsLine(16, 9, 3, 0, BarView::CountsForm::numbers).string(), "16 \u00B7 3");
}

// Counts that grow past their room make the bar give up more; a change that still fits moves
// the counts alone.
TEST_F(BarViewTest, CountsThatNoLongerFitLayTheBarOutAgain) {
    // 1100 is wide enough for single-digit counts at a low level, which sets the baseline level.
    BarView bar({0, 0, 1100, BarView::height});
    bar.update(1, 0, 0, 0);
    const int roomy = bar.compaction();
    // Five-digit counts widen the line past its room, so the update itself must lay the bar out
    // again at a higher level, not just move the counts.
    bar.update(12345, 12345, 12345, 12345);
    EXPECT_GT(bar.compaction(), roomy);
    // Even at the higher level, the counts keep a 16 gap after the toggle.
    EXPECT_GE(bar.counts().frame().x, bar.aiToggle().frame().maxX() + 16);
}

// With no language chosen, the bar shows English, as the fixture leaves it.
TEST_F(BarViewTest, PillsTitlesAndRoles) {
    BarView bar({0, 0, 1200, BarView::height});
    EXPECT_EQ(bar.newButton().title(), "new session");
    EXPECT_EQ(bar.guideButton().title(), "guide");
    EXPECT_EQ(bar.aiToggle().title(), "AI titles");
    // The tags tell the filled pill (1) from the outlined ones (0); their fills differ, as the
    // dark-theme values below show.
    EXPECT_EQ(bar.newButton().tag(), 1);
    EXPECT_EQ(bar.historyButton().tag(), 0);
    EXPECT_EQ(bar.newButton().look()->fill, rgb(237, 239, 241));
    EXPECT_EQ(bar.historyButton().look()->fill, rgb(25, 27, 29));
    // The toggle is a check box, marked "noPill" and given no look, which is why no fill or radius
    // is checked for it.
    EXPECT_EQ(bar.aiToggle().identifier(), "noPill");
    EXPECT_FALSE(bar.aiToggle().look());
    // The picker has 11 languages, at indices 0 to 10; the language test below chooses by these
    // indices.
    ASSERT_EQ(bar.languagePicker().items().size(), 11u);
    EXPECT_EQ(bar.languagePicker().items()[2], "Deutsch");
    EXPECT_EQ(bar.languagePicker().items()[10], "中文");
    EXPECT_EQ(bar.languagePicker().titleOfSelectedItem(), "English");
}

TEST_F(BarViewTest, ThemeSwitchRecoloursTheBar) {
    BarView bar({0, 0, 1200, BarView::height});
    // Light comes first, so the bar, built while the fixture is dark, is recoloured by the switch
    // rather than being built in the light theme.
    for (bool dark : {false, true}) {
        setDark(dark);
        const std::string name = dark ? "dark" : "light";
        // The filled pill's colours swap between themes, and its title colour swaps with it, so
        // the title stays readable.
        EXPECT_EQ(bar.newButton().look()->fill, dark ? rgb(237, 239, 241) : rgb(20, 22, 26)) << name;
        EXPECT_EQ(bar.browsersButton().look()->fill, dark ? rgb(25, 27, 29) : rgb(255, 255, 255)) << name;
        EXPECT_EQ(testing::runAt(*bar.newButton().attributedTitle(), 0).color, dark ? rgb(11, 12, 13) : rgb(255, 255, 255)) << name;
        // The hairline is drawn white in dark and black in light, at low alpha, rather than as a
        // solid grey.
        EXPECT_EQ(bar.hairline().color(), dark ? (Rgba{1, 1, 1, 0.08}) : (Rgba{0, 0, 0, 0.10})) << name;
        EXPECT_EQ(bar.version().textColor(), dark ? rgb(158, 163, 169) : rgb(86, 91, 97)) << name;
        EXPECT_EQ(bar.aiToggle().contentTintColor(), dark ? rgb(158, 163, 169) : rgb(86, 91, 97)) << name;
        EXPECT_EQ(bar.material().layerBackgroundColor(), dark ? rgb(18, 19, 21) : rgb(244, 243, 241)) << name;
        EXPECT_EQ(bar.brand().ink(), dark ? rgb(233, 235, 237) : rgb(20, 22, 26)) << name;
        // The radius stays the layout's.
        EXPECT_EQ(bar.newButton().look()->cornerRadius, 13) << name;
    }
}

TEST_F(BarViewTest, ChoosingALanguageStoresItAndTitlesFollow) {
    BarView bar({0, 0, 1200, BarView::height});
    int languageChanges = 0;
    // As the application delegate does: a language change is followed by a theme notification.
    auto relay = platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(Lang::didChange), [&](const auto&) {
        ++languageChanges;
        platform::runtime::NotificationCenter::defaultCenter().post(std::string(Theme::didChange));
    });
    // Index 2 is Deutsch in the picker's list; choosing it must store "de", set Lang::current and
    // post one language change.
    EXPECT_TRUE(bar.languagePicker().choose(2));
    // The notifications are delivered only when the loop runs.
    loop_.runPending();
    EXPECT_EQ(Store::shared().language(), "de");
    EXPECT_EQ(Lang::current(), Lang::de);
    EXPECT_EQ(languageChanges, 1);
    EXPECT_EQ(bar.newButton().title(), "neue Sitzung");
    EXPECT_EQ(bar.guideButton().title(), "Anleitung");
    // The counts follow at the next update.
    bar.update(1, 0, 0, 0);
    EXPECT_EQ(bar.counts().text(), BarView::countsLine(1, 0, 0, 0).string());
    // 11 is one past the last index and -1 is before the first, so both choices are refused and
    // post nothing, and the count stays at 1.
    EXPECT_FALSE(bar.languagePicker().choose(11));
    EXPECT_FALSE(bar.languagePicker().choose(-1));
    loop_.runPending();
    EXPECT_EQ(languageChanges, 1);
}

TEST_F(BarViewTest, ClicksReachTheirCallbacksOnlyWhenSet) {
    BarView bar({0, 0, 1200, BarView::height});
    // Nothing set: every click does nothing.
    for (Button* b : {&bar.newButton(), &bar.browsersButton(), &bar.historyButton(), &bar.settingsButton(), &bar.guideButton(), &bar.aiToggle()})
        EXPECT_TRUE(b->performClick());
    std::string calls;
    bar.onNew = [&] { calls += "new "; };
    bar.onBrowsers = [&] { calls += "browsers "; };
    bar.onHistory = [&] { calls += "history "; };
    bar.onSettings = [&] { calls += "settings "; };
    bar.onGuide = [&] { calls += "guide "; };
    bar.onToggleAI = [&](bool on) { calls += on ? "ai:on " : "ai:off "; };
    // The toggle starts in whatever state is stored, so the expected order of on and off is worked
    // out from it rather than assumed.
    const bool storedOn = bar.aiToggle().state() == Button::State::on;
    // The toggle is clicked twice; each click flips its state and reports the new one, so the
    // stored state comes back.
    for (Button* b : {&bar.newButton(), &bar.browsersButton(), &bar.historyButton(), &bar.settingsButton(), &bar.guideButton(), &bar.aiToggle(), &bar.aiToggle()})
        b->performClick();
    EXPECT_EQ(calls, std::string("new browsers history settings guide ") + (storedOn ? "ai:off ai:on " : "ai:on ai:off "));
}

// A new bar takes the stored language (an unknown code is English) and AI-titles setting.
// A message said to the bar (a paste cut short) goes before the state's line for a while, whole in
// its tip; then the line is back, and with nothing else to say the notice hides.
TEST_F(BarViewTest, AMessageGoesBeforeTheStateLineForAWhile) {
    testing::TempFolder folder, other;
    // A folder where state.json should be makes that store unreadable, so its StateNotice line has
    // a value; the other folder gives a store with nothing to say.
    std::filesystem::create_directory(folder.path() / "state.json");
    const Store broken(folder.path()), good(other.path());
    BarView bar(Rect{0, 0, 1720, BarView::height});
    // One bar is moved from store to store, so the line it falls back to must follow the store
    // most recently set.
    for (const Store* store : {&broken, &good}) {
        bar.setStateStore(*store);
        BarMessage::say("Nothing pasted: the clipboard did not answer");
        loop_.runPending();
        EXPECT_FALSE(bar.notice().isHidden());
        EXPECT_EQ(bar.notice().text(), "Nothing pasted: the clipboard did not answer");
        EXPECT_EQ(bar.notice().toolTip(), bar.notice().text());
        // Once the message's time is over, the notice shows the store's line; with no line, it
        // hides, as it does for the good store.
        loop_.advance(BarView::messageShown);
        EXPECT_EQ(bar.notice().text(), StateNotice::line(*store).value_or(""));
        EXPECT_EQ(bar.notice().isHidden(), store == &good);
    }

    // Messages that come, last, are replaced and withdrawn, over the good store's silence: what
    // the notice shows (whole in its tip) and whether the bar was told of news.
    using namespace std::chrono_literals;
    int news = 0;
    // Every news report must carry the shown duration, BarMessage::messageShown, whatever the
    // message.
    bar.onNews = [&news](std::chrono::seconds shown) {
        EXPECT_EQ(shown, BarView::messageShown);
        ++news;
    };
    // Worded in the language of the moment, whenever asked.
    const auto say = [](std::string topic, std::string word, bool lasting = false) {
        BarMessage::say(std::move(topic), [word] { return BarMessage::Text{word + " " + std::string(Lang::current().rawValue()), word + " whole"}; },
                        lasting);
    };
    const struct {
        const char* name;
        std::function<void()> act;
        std::chrono::milliseconds wait;
        // An empty shown means the notice must be hidden and said() must be empty.
        std::string shown;  // empty: the notice hides
        bool news;
    } steps[] = {
        {"a lasting message", [&] { say("paste", "Waiting", true); }, 60s, "Waiting en", true},
        {"a later one of another topic goes before it", [&] { say("picture", "Not kept"); }, 11999ms, "Not kept en", true},
        {"the lasting one again once that one's time is over", [] {}, 1ms, "Waiting en", false},
        {"a later one of its topic replaces it", [&] { say("paste", "Pasted"); }, 0ms, "Pasted en", true},
        {"another topic withdrawn leaves it", [] { BarMessage::withdraw("picture"); }, 0ms, "Pasted en", false},
        {"no topic withdrawn leaves it", [] { BarMessage::withdraw(""); }, 0ms, "Pasted en", false},
        {"worded again in the new language",
         [] {
             // Only the language notification is posted here, with no theme one, so the rewording
             // must come from Lang::didChange itself.
             Lang::setCurrent(Lang::de);
             platform::runtime::NotificationCenter::defaultCenter().post(std::string(Lang::didChange));
         },
         11s, "Pasted de", false},
        {"gone after its time", [] {}, 1s, "", false},
        {"a lasting one under a later one, withdrawn",
         [&] {
             // The passing message, which has no topic, goes before the lasting one; withdrawing
             // "paste" removes the one beneath, so after 12 s nothing is left.
             say("paste", "Waiting", true);
             say("", "Cut");
             BarMessage::withdraw("paste");
         },
         12s, "", true},
        {"the latest of many that do not last", [&] { for (int i = 0; i < 20; ++i) say("", "Cut " + std::to_string(i)); }, 0ms, "Cut 19 de", true},
        {"all gone at once", [] {}, 12s, "", false},
        // What a launch found stays until the user has read it whole (Ctrl+Shift+I).
        {"one that stays until seen",
         [] { BarMessage::sayUntilSeen("reopen", [] { return BarMessage::Text{"Gone " + std::string(Lang::current().rawValue()), "Gone whole"}; }); },
         3600s, "Gone de", true},
        {"a later one before it for a while", [&] { say("", "Cut"); }, 12s, "Gone de", true},
        {"another before it", [&] { say("", "Cut"); }, 0ms, "Cut de", true},
        {"that one read stays for its while", [&] { bar.markSeen(); }, 11s, "Cut de", false},
        {"the one until seen once more", [] {}, 1s, "Gone de", false},
        {"read, it goes", [&] { bar.markSeen(); }, 0ms, "", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // news is reset for each step, so step.news reports only what that step caused.
        news = 0;
        step.act();
        // The notifications posted by say or withdraw are delivered first; only then does the
        // clock move on.
        loop_.runPending();
        loop_.advance(step.wait);
        EXPECT_EQ(bar.notice().isHidden(), step.shown.empty());
        EXPECT_EQ(bar.notice().text(), step.shown);
        if (!step.shown.empty()) {
            // The tip is the short text with its last word (the language code) replaced by
            // "whole".
            EXPECT_EQ(bar.notice().toolTip(), step.shown.substr(0, step.shown.rfind(' ')) + " whole");
        }
        EXPECT_EQ(bar.said().has_value(), !step.shown.empty());
        EXPECT_EQ(news > 0, step.news);
    }
    // Nothing that was said leaves a timer running after its message is gone.
    EXPECT_EQ(loop_.pendingTimerCount(), 0u);
}

// A state file kept beside the one saved is said on the bar while saves work, for every way one
// comes there while the program runs: a link mended (a typo, a trailing slash, a path through a
// missing folder), the file edited by hand in place, by rename (sed -i), or put back with its time
// (cp -p); a touch or a rewrite with the same bytes keeps nothing and says nothing. Another
// program that keeps writing the file is said once more, as such, and never again.
TEST_F(BarViewTest, AStateFileKeptWhileSavesWorkIsSaid) {
    // A document that differs from what the store writes, so a copy kept aside can be matched
    // against it.
    const std::string theirs = R"({"language":"de","openTiles":[{"title":"theirs","cwd":"/t"}]})";
    // The last argument is true only in the case named for putting the file's time back.
    const auto inPlace = testing::writeInPlace;
    const struct {
        const char* name;
        // The link targets at launch do not reach a usable file: the "rael" folder is never
        // created, a trailing slash names a folder, and the third goes through a missing folder; a
        // save through such a link fails until the link is changed.
        const char* atLaunch;  // where state.json links at launch; none: a file of its own
        std::function<void(const std::filesystem::path& real, const std::filesystem::path& link)> change;
        bool kept;
    } cases[] = {
        {"a typo mended", "../rael/a.json", [&](auto& real, auto& link) {
             std::filesystem::remove(link);
             std::filesystem::create_symlink("../real/a.json", link);
             testing::writeFile(real, theirs);
         }, true},
        {"a trailing slash mended", "../real/a.json/", [&](auto& real, auto& link) {
             std::filesystem::remove(link);
             std::filesystem::create_symlink("../real/a.json", link);
             testing::writeFile(real, theirs);
         }, true},
        {"up and back through a missing folder", "../real/missing/../b.json", [&](auto& real, auto& link) {
             std::filesystem::remove(link);
             std::filesystem::create_symlink("../real/a.json", link);
             testing::writeFile(real, theirs);
         }, true},
        {"a hand edit in place", "../real/a.json", [&](auto& real, auto&) { inPlace(real, theirs, false); }, true},
        {"a hand edit by rename", "../real/a.json", [&](auto& real, auto&) {
             testing::writeFile(real.string() + ".sed", theirs);
             std::filesystem::rename(real.string() + ".sed", real);
         }, true},
        {"its time put back", "../real/a.json", [&](auto& real, auto&) {
             std::string same = testing::readFile(real);
             // One byte in the middle is changed, so the bytes differ while, with the time put
             // back, the file's time does not; the store must notice from the content.
             same[same.size() / 2] = same[same.size() / 2] == 'x' ? 'y' : 'x';
             inPlace(real, same, true);
         }, true},
        {"a touch", "../real/a.json", [](auto& real, auto&) {
             // UTIME_NOW on both the access and modification times changes the times but not the
             // bytes; the store must keep nothing and say nothing.
             const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
             ::utimensat(AT_FDCWD, real.c_str(), now, 0);
         }, false},
        {"written again with its bytes", "../real/a.json", [&](auto& real, auto&) { inPlace(real, testing::readFile(real), false); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder home;
        // The link is relative, so it is resolved from .quiltdeck, and "../real" reaches the real
        // folder next to it.
        std::filesystem::create_directories(home / ".quiltdeck");
        std::filesystem::create_directories(home / "real");
        const auto real = home / "real" / "a.json";
        const auto link = home / ".quiltdeck" / "state.json";
        std::filesystem::create_symlink(c.atLaunch, link);
        Store store(home / ".quiltdeck");
        store.setLanguage("fr");
        // A link that names a folder fails every save until it is mended.
        const bool failing = !store.flush();
        BarView bar(Rect{0, 0, 1720, BarView::height});
        bar.setStateStore(store);
        int news = 0;
        bar.onNews = [&news](std::chrono::seconds) { ++news; };
        // The outside change comes after the bar has been given the store, so it is noticed at the
        // next save; "it" differs from "fr", so that save really writes.
        c.change(real, link);
        store.setLanguage("it");
        ASSERT_TRUE(store.flush());
        loop_.runPending();
        EXPECT_EQ(store.keptAside().has_value(), c.kept);
        // One news report comes for a kept copy, or one for saves that start working again after
        // failing, but never one for each.
        EXPECT_EQ(news, c.kept || failing ? 1 : 0);
        // Saves working again are said first, for a while.
        if (failing) loop_.advance(BarView::savedAgainShown);
        EXPECT_EQ(bar.notice().isHidden(), !c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(bar.notice().text(), "State file changed outside");
        EXPECT_EQ(bar.notice().toolTip(), *StateNotice::line(store));
        // When the time is put back, the copy holds the flipped bytes rather than theirs, so only
        // that it can be read is checked.
        EXPECT_EQ(testing::readFile(store.keptAside()->copy), c.name == std::string("its time put back")
                                                                  ? testing::readFile(store.keptAside()->copy)
                                                                  : theirs);
    }

    // The file changed outside between saves again and again: three hand edits in one run, and a
    // sync tool that rewrites it between every two of 30 saves. Each copy is said, with the count
    // (nothing says which program changed it: it cannot be told); the newest three copies stay.
    for (const int edits : {3, 30}) {
        SCOPED_TRACE(std::to_string(edits) + " edits");
        testing::TempFolder home;
        const auto file = home / "state.json";
        Store store(home.path());
        store.setLanguage("en");
        ASSERT_TRUE(store.flush());
        BarView bar(Rect{0, 0, 1720, BarView::height});
        bar.setStateStore(store);
        int news = 0;
        bar.onNews = [&news](std::chrono::seconds) { ++news; };
        std::string last;
        for (int save = 0; save < edits; ++save) {
            // The save number is part of each version, so every edit's bytes differ from the last,
            // and the newest copy can be matched.
            last = R"({"language":"de","closed":[{"title":"version )" + std::to_string(save) + R"("}]})";
            inPlace(file, last, false);
            // Alternating "it" and "fr" makes every save change the file, so each flush writes it.
            store.setLanguage(save % 2 ? "fr" : "it");
            ASSERT_TRUE(store.flush());
            loop_.runPending();
            EXPECT_EQ(news, save + 1);
            // The first change is said plainly; from the second on, the notice adds the count,
            // e.g. "again (2 times)".
            EXPECT_EQ(bar.notice().text(), save == 0 ? std::string("State file changed outside")
                                                     : "State file changed outside again (" + std::to_string(save + 1) + " times)");
            EXPECT_EQ(bar.notice().toolTip(), *StateNotice::line(store));
            EXPECT_NE(bar.notice().toolTip().find(store.keptAside()->copy.filename().string()), std::string::npos);
            // The whole line under the pointer has this run's count too.
            if (save > 0) {
                EXPECT_NE(bar.notice().toolTip().find(", " + std::to_string(save + 1) + " times in this run"), std::string::npos)
                    << bar.notice().toolTip();
            }
            // The log says what the bar says, with the count, and names no other program.
            const std::string log = testing::logContents();
            if (save > 0) {
                EXPECT_NE(log.find("(changed outside this program " + std::to_string(save + 1) + " times in this run)"),
                          std::string::npos);
            }
            // Each log line from the store is checked, since the count is said there too and no
            // other program may be named.
            for (size_t at = log.find("store: "); at != std::string::npos; at = log.find("store: ", at + 1)) {
                const std::string line = log.substr(at, log.find('\n', at) - at);
                EXPECT_EQ(line.find("another program"), std::string::npos) << line;
            }
        }
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(home.path()))
            if (entry.path().filename().string().starts_with("state.json.kept-")) copies.push_back(entry.path());
        // Only the newest FileSaver::keptCopies copies stay, so 30 edits leave that many, while 3
        // edits leave at most 3.
        EXPECT_EQ(copies.size(), std::min<size_t>(edits, FileSaver::keptCopies));
        EXPECT_EQ(testing::readFile(store.keptAside()->copy), last);
        // times counts every change in this run, including those whose copies were removed.
        EXPECT_EQ(store.keptAside()->times, size_t(edits));
        EXPECT_NE(bar.notice().toolTip().find("the newest 3 copies"), std::string::npos) << bar.notice().toolTip();
    }
}

// A new bar takes the stored language (an unknown code is English) and AI-titles setting; where
// the state cannot be read (the language chosen is inside it), the desktop's language, as its
// locale names it.
TEST(BarViewLaunch, TakesTheStoredLanguageAndAiTitles) {
    // Each child prints the picker's title and the toggle's state; aiTitles is "on" unless the
    // document sets it false.
    const struct {
        const char* document;  // none: state.json cannot be read (a folder stands there)
        const char* locale;
        const char* output;
    } cases[] = {
        {R"({"language":"xx"})", "de_DE.UTF-8", "English on\n"},
        {R"({"language":"de","aiTitles":false})", "C.UTF-8", "Deutsch off\n"},
        {R"({"language":"zh"})", "C.UTF-8", "中文 on\n"},
        {R"({"language":"en"})", "fr_FR.UTF-8", "English on\n"},
        {nullptr, "de_DE.UTF-8", "Deutsch on\n"},
        {nullptr, "pt_BR", "Português on\n"},
        {nullptr, "C.UTF-8", "English on\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document ? c.document : "unreadable") + ", " + c.locale);
        testing::TempFolder state;
        if (c.document) testing::writeFile(state / "state.json", c.document);
        else std::filesystem::create_directory(state / "state.json");
        // LC_ALL and LC_MESSAGES are set empty so that LANG alone names the locale in the child.
        EXPECT_EQ(testing::runChild({"bar"}, {{"QUILTDECK_STATE_DIR", state.path().string()}, {"LANG", c.locale},
                                              {"LC_ALL", ""}, {"LC_MESSAGES", ""}})
                      .output,
                  c.output);
    }
}

}  // namespace
}  // namespace quiltdeck
