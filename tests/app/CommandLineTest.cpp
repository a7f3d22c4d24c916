/*
 * Checks, without any unit or bus, the pieces the command line is built from: how
 * CommandLine::parse maps arguments to an action and options, the version read from the
 * executable, JSON escaping, terminal column widths and wrapping, and the yes-or-no answer. Each
 * test walks a table of inputs and expectations in a loop and labels any failure with its input.
 */
#include "app/CommandLine.h"
#include "app/CliUnits.h"
#include "app/JsonOutput.h"
#include "uia/AppModule.h"

#include <gtest/gtest.h>

// The rows hold parse's rules: --yes and --json need --cli (--list takes --json, not --yes); --all
// needs --cli and excludes --serial; --jobs needs several units and at least 1; a lone --serial or
// --port still opens the window; a bare --simulate means "outdated".
TEST(CommandLine, Options) {
    using A = CommandLine::Action;
    const struct {
        std::vector<std::string> args;
        A action;
        bool yes, json, simulate;
        const char* scenario;
    } cases[] = {
        {{}, A::RunWindow, false, false, false, ""},
        {{"--version"}, A::ShowVersion, false, false, false, ""},
        {{"--help"}, A::ShowHelp, false, false, false, ""},
        {{"-h", "--cli"}, A::ShowHelp, false, false, false, ""},
        {{"--cli"}, A::RunCli, false, false, false, ""},
        {{"--cli", "--yes", "--json"}, A::RunCli, true, true, false, ""},
        {{"--cli", "-y", "--simulate"}, A::RunCli, true, false, true, "outdated"},
        {{"--simulate=write-fails", "--cli"}, A::RunCli, false, false, true, "write-fails"},
        {{"--simulate=busy"}, A::RunWindow, false, false, true, "busy"},
        {{"--list", "--json"}, A::ListUnits, false, true, false, ""},
        {{"--bogus"}, A::BadUsage, false, false, false, ""},
        {{"--simulate=nonsense", "--cli"}, A::BadUsage, false, false, false, ""},
        {{"--yes"}, A::BadUsage, false, false, false, ""},
        {{"--json"}, A::BadUsage, false, false, false, ""},
        {{"--list", "--yes"}, A::BadUsage, false, false, false, ""},
        {{"--version", "x"}, A::BadUsage, false, false, false, ""},
        {{"--cli", "--serial", "SN0002"}, A::RunCli, false, false, false, ""},
        {{"--list", "--serial", "SN0002"}, A::ListUnits, false, false, false, ""},
        {{"--cli", "--serial"}, A::BadUsage, false, false, false, ""},
        {{"--serial", "SN0002"}, A::RunWindow, false, false, false, ""},
        {{"--port", "1-2"}, A::RunWindow, false, false, false, ""},
        {{"--serial", "SN0001", "--serial", "SN0002"}, A::BadUsage, false, false, false, ""},
        {{"--cli", "--all", "--jobs", "2"}, A::RunCli, false, false, false, ""},
        {{"--cli", "--serial", "SN1", "--serial", "SN2", "--jobs", "1"}, A::RunCli, false, false, false, ""},
        {{"--cli", "--jobs", "2"}, A::BadUsage, false, false, false, ""},
        {{"--cli", "--all", "--jobs", "0"}, A::BadUsage, false, false, false, ""},
        {{"--cli", "--all", "--serial", "SN1"}, A::BadUsage, false, false, false, ""},
        {{"--list", "--all"}, A::BadUsage, false, false, false, ""},
        {{"--all"}, A::BadUsage, false, false, false, ""},
    };
    for (const auto& c : cases) {
        const auto cl = CommandLine::parse(c.args);
        const auto what = ::testing::PrintToString(c.args);
        EXPECT_EQ(cl.action, c.action) << what;
        // For a bad usage only a non-empty message is required; the other fields are not compared.
        if (c.action == A::BadUsage) {
            EXPECT_FALSE(cl.error.empty()) << what;
            continue;
        }
        EXPECT_EQ(cl.yes, c.yes) << what;
        EXPECT_EQ(cl.json, c.json) << what;
        EXPECT_EQ(cl.simulate, c.simulate) << what;
        if (c.simulate) {
            EXPECT_EQ(cl.scenario, c.scenario) << what;
        }
    }
    EXPECT_EQ(CommandLine::parse({"--bogus"}).error, "unknown option: --bogus");
    EXPECT_EQ(CommandLine::parse({"--list", "--serial", "SN0002"}).serials,
              std::vector<std::string>{"SN0002"});
    // --serial and --port may be mixed and repeated under --cli, each kept in its own list in the
    // order given.
    const auto several = CommandLine::parse({"--cli", "--serial", "A", "--port", "1-2", "--serial", "B"});
    EXPECT_EQ(several.serials, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(several.ports, std::vector<std::string>{"1-2"});
    EXPECT_TRUE(several.severalUnits());
    EXPECT_EQ(CommandLine::parse({"--cli", "--all", "--jobs", "3"}).jobs, 3u);
}

// fileVersion appends the version and its build tag to the text it is given, so the prefix stays
// in front.
TEST(FileVersion, FromTheExecutablesBundle) {
    std::string version = "Taliska+ Updater ";
    EXPECT_TRUE(UIA::AppModule::fileVersion(version));
    EXPECT_EQ(version, "Taliska+ Updater 1.0.0 (R279)");
}

// jsonLine writes keys in insertion order, with ", " and ": " between them, the layout CliTest's
// JSON lines are compared against.
TEST(JsonOutput, UntrustedTextIsEscapedInTheProgramsLayout) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"SN0001", "\"SN0001\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("x\n\x01", 3), "\"x\\n\\u0001\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""}, // whole UTF-8 passes
        {"bad\xC3", "\"bad\xEF\xBF\xBD\""}, // cut short: U+FFFD
        {"\xFF", "\"\xEF\xBF\xBD\""},       // not UTF-8 at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonLine(JsonObject(c.in)), c.out) << c.in;
    JsonObject o;
    o["state"] = "updated";
    o["installed"] = nullptr;
    o["units"] = JsonObject::array({JsonObject{{"bus", 1}}, JsonObject{{"bus", 2}}});
    EXPECT_EQ(jsonLine(o), R"({"state": "updated", "installed": null, "units": [{"bus": 1}, {"bus": 2}]})");
}

// Table columns and help texts that hold in every language: widths in a terminal's columns (a Japanese
// character takes two), lines broken at spaces or between wide characters, never inside a word.
TEST(TerminalText, ColumnsAndLinesInAnyLanguage) {
    // Widths are terminal columns: a combining accent adds none, so "e" plus U+0301 is 1.
    const struct {
        const char* text;
        int width;
    } widths[] = {{"SN0001", 6}, {"", 0}, {"Gerät", 5}, {"シリアル", 8}, {"e\xcc\x81", 1}};
    for (const auto& w : widths)
        EXPECT_EQ(displayWidth(w.text), w.width) << w.text;
    // Padding counts columns, not bytes: シリアル takes 8, so 2 spaces reach 10.
    EXPECT_EQ(padded("SN0001", 8), "SN0001  ");
    EXPECT_EQ(padded("シリアル", 10), "シリアル  ");
    EXPECT_EQ(padded("longer than the column", 4), "longer than the column") << "never cut";

    // columns bounds each line's text and the indent comes on top of it: "  the command" is 2 + 11
    // = 13 at 12 columns. A word longer than columns stands alone, and brackets keep to the word
    // they enclose.
    const struct {
        const char* text;
        int columns, indent;
        const char* lines;
    } wraps[] = {
        {"update from the command line", 12, 2, "update from\n  the command\n  line"},
        {"a veryveryverylongword here", 8, 0, "a\nveryveryverylongword\nhere"},
        {"ファームウェアを更新します", 10, 1, "ファームウ\n ェアを更新\n します"},
        {"USB の機器", 6, 0, "USB の\n機器"},
        {"行（JSON）です。", 8, 0, "行\n（JSON）\nです。"},
        {"fits", 10, 4, "fits"},
    };
    for (const auto& w : wraps)
        EXPECT_EQ(wrapped(w.text, w.columns, w.indent), w.lines) << w.text;
}

// A yes-or-no question takes only a whole yes as yes: the English answers, and those of the user's language
// (here C, so English alone). Anything else, a full-width letter or a number among them, is no.
TEST(TerminalText, OnlyAWholeYesIsYes) {
    // Spaces, the newline and case are ignored; in the C locale only y and yes count.
    const struct {
        const char* answer;
        bool yes;
    } cases[] = {
        {"y\n", true},  {"Yes\n", true}, {"  YES  \n", true}, {"n\n", false}, {"no\n", false},
        {"\n", false},  {"", false},     {"yeah\n", false},   {"1\n", false}, {"\xef\xbd\x8e\n", false},
        {"j\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isYes(c.answer), c.yes) << c.answer;
}
