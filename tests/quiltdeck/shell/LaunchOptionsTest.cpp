/*
 * Tests two launch options. startupFolders splits on commas, trims whitespace, drops empty items
 * and expands only a leading "~" or "~/" against the given home. snapshotDelay accepts only a
 * value that is wholly a number, clamps negatives to 0 and otherwise falls back to 6 seconds,
 * reading the decimal point whatever the C locale.
 */
#include "quiltdeck/shell/LaunchOptions.h"

#include <gtest/gtest.h>

#include <clocale>

namespace quiltdeck {
namespace {

TEST(LaunchOptionsTest, StartupFolders) {
    const std::filesystem::path home = "/home/ann";
    const struct {
        const char* value;
        std::vector<std::filesystem::path> folders;
    } cases[] = {
        {"~/a, ~/b,,", {"/home/ann/a", "/home/ann/b"}},
        {"", {}},
        {" , ,", {}},
        {"/srv/x,/srv/y", {"/srv/x", "/srv/y"}},
        {"~", {"/home/ann"}},
        {"~/", {"/home/ann"}},
        {"\t~/a b \n", {"/home/ann/a b"}},
        // Another user's home is not ours to guess: the text stays as written.
        {"~bob/x", {"~bob/x"}},
        {"~bob", {"~bob"}},
        {"a~/x", {"a~/x"}},
    };
    for (const auto& test : cases) EXPECT_EQ(startupFolders(test.value, home), test.folders) << test.value;
}

TEST(LaunchOptionsTest, SnapshotDelayIsTheWholeValueAsANumber) {
    const struct {
        std::optional<std::string> value;
        double seconds;
    } cases[] = {
        {std::nullopt, 6.0}, {"2.5", 2.5},  {" 2.5", 6.0}, {"2.5s", 6.0},  {"2.5 ", 6.0}, {"", 6.0},
        {"0", 0.0},          {"10", 10.0},  {"nan", 6.0},  {"inf", 6.0},   {"-3", 0.0},   {"1e1", 10.0},
    };
    for (const auto& test : cases) EXPECT_EQ(snapshotDelay(test.value), test.seconds) << test.value.value_or("unset");
    // Read after the toolkit took a locale that writes a comma: the point still reads.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The test fails rather than skips when this locale is not installed.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the de_DE.UTF-8 locale is missing (scripts/install-deps.sh makes it)";
    EXPECT_EQ(snapshotDelay("2.5"), 2.5);
    // A comma is still not a decimal point, so the value falls back to 6.
    EXPECT_EQ(snapshotDelay("2,5"), 6.0);
    // Restores the locale so later tests parse under the one they started with.
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace quiltdeck
