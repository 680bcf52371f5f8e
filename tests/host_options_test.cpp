// host_options_test.cpp -- the command line: machine options against show arguments, values, key names
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"
#include "host/options.h"
#include "host/program_name.h"

namespace {

using host::Action;
using host::CommandLine;
using host::Options;

// Checks what host::ParseCommandLine makes of an argument list, and the texts and small parsers
// around it. Parse takes a braced list of arguments, and the tests look at the resulting action
// first: a Run line is then judged by its options, a Fail line by its error. ParseSeconds, FindKey
// and the help and version texts are also called directly. The program name that opens each error
// is shared by the whole process, so the last test, which changes it, has to put it back.
CommandLine Parse(std::vector<std::string_view> args) { return host::ParseCommandLine(args); }

// Nanoseconds in a second: the options hold times as whole nanoseconds, so expected values can be
// built and compared without rounding.
constexpr int64_t kSecond = 1'000'000'000;

struct RunCase {
    std::vector<std::string_view> args;
    std::vector<std::string> show_args;
};

// Machine options end at the first argument that is not one, or at a "--". That first "--" is
// dropped and anything after it is kept as it stands, so "--speed=fast -- H --" leaves the show
// "H" and "--".
TEST(HostCommandLine, SplitsMachineOptionsFromShowArguments) {
    const RunCase cases[] = {
        {{}, {}},
        {{"H"}, {"H"}},
        {{"--display=headless", "H"}, {"H"}},
        {{"--", "--x"}, {"--x"}},
        {{"--speed=fast", "--", "H", "--"}, {"H", "--"}},
        {{"--", "--", "x"}, {"--", "x"}},
        // Once the show's arguments begin, everything is theirs.
        {{"H", "--display=headless"}, {"H", "--display=headless"}},
        {{"x", "--bogus"}, {"x", "--bogus"}},
        // A slash, or a single dash other than -h and -?, is not a machine option.
        {{"-x"}, {"-x"}},
        {{"-help"}, {"-help"}},
        {{"/h", "two"}, {"/h", "two"}},
        {{"--", "-h"}, {"-h"}},
        {{"x", "-?"}, {"x", "-?"}},
        {{"--display=headless", "--", ""}, {""}},
    };
    for (const RunCase& c : cases) {
        const CommandLine line = Parse(c.args);
        // The first row has no arguments, so args[0] may be read only after the empty check.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : std::string(c.args[0]));
        // Stops the test on a refused line and prints the parser's own message, which tells more
        // than a mismatch in show_args would.
        ASSERT_EQ(line.action, Action::Run) << line.error;
        EXPECT_EQ(line.options.show_args, c.show_args);
    }
}

TEST(HostCommandLine, DefaultsLeaveDisplaySpeedAndUntilToTheDisplay) {
    // An empty optional tells "not given" apart from every value that can be given, so the choice
    // can still be made later.
    const Options o = Parse({"H"}).options;
    EXPECT_FALSE(o.display.has_value());
    EXPECT_FALSE(o.speed.has_value());
    EXPECT_FALSE(o.until_ns.has_value());
    EXPECT_EQ(o.card, "vbe");
    // Well below 589825, which the failure table further down refuses.
    EXPECT_EQ(o.heap_bytes, 550000u);
    EXPECT_TRUE(o.keys.empty() && o.screenshots.empty() && o.dumps.empty() && o.record.empty());
}

TEST(HostCommandLine, ReadsEveryOptionsValue) {
    // --lossless stands beside --record because it is refused on its own. --heap=0 checks that
    // zero is taken as a value and does not fall back to the default.
    const CommandLine line = Parse({"--display=window", "--speed=real", "--card=novbe", "--heap=0",
                                    "--until=2.5", "--screenshot=1.5:a.png", "--screenshot=end:b.png",
                                    "--screenshot=3:C:/x.png", "--dump=0:d", "--dump=end:e/f",
                                    "--record=out.mp4", "--lossless", "--scale=integer", "--fullscreen",
                                    "show", "arg"});
    ASSERT_EQ(line.action, Action::Run) << line.error;
    const Options& o = line.options;
    EXPECT_EQ(o.display, host::Display::Window);
    EXPECT_EQ(o.speed, pc::Speed::Real);
    EXPECT_EQ(o.card, "novbe");
    EXPECT_EQ(o.heap_bytes, 0u);
    // 2.5 s as 2,500,000,000 ns, put together from integers so that the comparison is exact.
    EXPECT_EQ(o.until_ns, 2 * kSecond + kSecond / 2);
    // The time ends at the first colon; the name may hold more.
    const std::vector<host::Capture> shots = {
        {kSecond + kSecond / 2, "a.png"}, {host::kAtEnd, "b.png"}, {3 * kSecond, "C:/x.png"}};
    // The captures stay in the order given, not in order of time: the one at the end comes before
    // the one at 3 s.
    EXPECT_EQ(o.screenshots, shots);
    // Time 0 is a valid moment for a dump, distinct from kAtEnd.
    const std::vector<host::Capture> dumps = {{0, "d"}, {host::kAtEnd, "e/f"}};
    EXPECT_EQ(o.dumps, dumps);
    EXPECT_EQ(o.record, "out.mp4");
    EXPECT_TRUE(o.lossless);
    EXPECT_EQ(o.window.scale, host::Scale::Integer);
    EXPECT_TRUE(o.window.fullscreen);
    EXPECT_EQ(o.show_args, (std::vector<std::string>{"show", "arg"}));
}

// An option with one value is refused the second time, as velmora-pack does:
// the later one would otherwise win without a word. Keys, screenshots and dumps add up.
TEST(HostCommandLine, OneValueOptionsGivenTwiceAreRefusedAndKeysAccumulate) {
    // The pair is split by --loop, so a repeat is caught even when it does not follow directly.
    // Both copies carry the same value: repeating is refused even where the two agree.
    for (std::string_view option : {"--display=headless", "--speed=fast", "--card=vbe", "--heap=1000", "--until=5",
                                    "--drive=.", "--record=show.gif", "--scale=fit", "--end-keys=Esc"}) {
        SCOPED_TRACE(option);
        const CommandLine line = Parse({option, "--loop", option});
        ASSERT_EQ(line.action, Action::Fail);
        // The message names the option without its value: "--heap=1000" is cut at the equals sign
        // to "--heap".
        const std::string name(option.substr(0, option.find('=')));
        EXPECT_EQ(line.error, "velmora.EXE: " + name + " given twice");
    }
    // --loop takes no value and may be repeated. The two --keys lists are joined in the order
    // given: two entries from the first and one from the second make three.
    const CommandLine line = Parse({"--speed=fast", "--display=headless", "--loop", "--loop", "--keys=0:Esc,1.25:F1",
                                    "--keys=2:Ctrl+Break", "--screenshot=1:a.png", "--screenshot=2:b.png",
                                    "--dump=1:a", "--dump=2:b"});
    ASSERT_EQ(line.action, Action::Run) << line.error;
    EXPECT_EQ(line.options.speed, pc::Speed::Fast);
    EXPECT_EQ(line.options.display, host::Display::Headless);
    ASSERT_EQ(line.options.keys.size(), 3u);
    EXPECT_EQ(line.options.keys[0].time_ns, 0);
    EXPECT_EQ(line.options.keys[0].key.ascii, 0x1B);
    // 1.25 s is 1,250,000,000 ns.
    EXPECT_EQ(line.options.keys[1].time_ns, kSecond + kSecond / 4);
    // F1 has no ASCII code, so the scan code is what identifies it.
    EXPECT_EQ(line.options.keys[1].key.scan, 0x3B);
    EXPECT_EQ(line.options.keys[2].time_ns, 2 * kSecond);
    // Ctrl+Break has 0 for both codes and is known only by this flag.
    EXPECT_TRUE(line.options.keys[2].key.ctrl_break);
    EXPECT_EQ(line.options.screenshots.size(), 2u);
    EXPECT_EQ(line.options.dumps.size(), 2u);
}

// A device takes a PNG whatever its name: the README's --screenshot=end:/dev/stdout.
TEST(HostCommandLine, ScreenshotsToADeviceNeedNoPngName) {
    for (std::string_view device : {"/dev/stdout", "/dev/stderr", "/dev/null"}) {
        SCOPED_TRACE(device);
        // Parse takes views, so the joined text needs a string of its own that outlives the call.
        const std::string arg = "--screenshot=end:" + std::string(device);
        const CommandLine line = Parse({arg});
        ASSERT_EQ(line.action, Action::Run) << line.error;
        EXPECT_EQ(line.options.screenshots.at(0).path, device);
    }
    // A name in /dev/ that is no device yet is a file like any other.
    EXPECT_EQ(Parse({"--screenshot=end:/dev/shm/velmora-no-such-file"}).action, Action::Fail);
}

// What the line echoes of an argument cannot reorder or clear the terminal's line.
TEST(HostCommandLine, EchoedArgumentsShowControlsAndDirectionMarksEscaped) {
    const CommandLine line = Parse({"--card=abc\u202Edef\x1b[2J"});
    ASSERT_EQ(line.action, Action::Fail);
    // Both characters come back as visible escapes with lower-case hex digits, and the ordinary
    // characters around them are unchanged.
    EXPECT_EQ(line.error, "velmora.EXE: bad value for --card: \"abc\\u202edef\\x1b[2J\" (no such profile; "
                          "--card=list lists them)");
}

TEST(HostCommandLine, InformationalOptionsStopTheRun) {
    EXPECT_EQ(Parse({"--help"}).action, Action::Help);
    EXPECT_EQ(Parse({"--version"}).action, Action::Version);
    EXPECT_EQ(Parse({"--card=list"}).action, Action::ListCards);
    // Help wins over a valid option before it and a show argument after it.
    EXPECT_EQ(Parse({"--display=headless", "--help", "H"}).action, Action::Help);
    EXPECT_EQ(Parse({"-h"}).action, Action::Help);
    EXPECT_EQ(Parse({"-?"}).action, Action::Help);
    EXPECT_EQ(Parse({"--display=headless", "-h", "H"}).action, Action::Help);
    // Reading stops at -h, so the unknown option behind it is not reported.
    EXPECT_EQ(Parse({"-h", "--bogus"}).action, Action::Help);
    // After the show's arguments begin, --help is the show's.
    EXPECT_EQ(Parse({"H", "--help"}).action, Action::Run);
}

// The text in named is searched for within the error, so it holds the option without its value.
struct FailCase {
    std::vector<std::string_view> args;
    std::string_view named;    // the option the line must name
};

TEST(HostCommandLine, RejectsUnknownOptionsAndBadValuesWithOneLineNamingThem) {
    // Option names are matched with regard to case, unlike key names, so --Display is unknown. The
    // 23-digit heap size is there because it fits no 64-bit integer and must be refused, not
    // wrapped round to a small number. An empty value counts as bad, and so does an empty entry
    // after the comma in a key list.
    const FailCase cases[] = {
        {{"--foo"}, "--foo"},
        {{"--Display=headless"}, "--Display"},
        {{"--display=headless", "--bogus", "H"}, "--bogus"},
        {{"--display=tv"}, "--display"},
        {{"--display"}, "--display"},
        {{"--speed="}, "--speed"},
        {{"--speed=slow"}, "--speed"},
        {{"--fullscreen=yes"}, "--fullscreen"},
        {{"--help=me"}, "--help"},
        {{"--heap=-1"}, "--heap"},
        {{"--heap=589825"}, "--heap"},
        {{"--heap=12k"}, "--heap"},
        {{"--heap=99999999999999999999999"}, "--heap"},
        {{"--until=end"}, "--until"},
        {{"--until=1e3"}, "--until"},
        {{"--until=-5"}, "--until"},
        {{"--keys=5:Foo"}, "--keys"},
        {{"--keys=Esc"}, "--keys"},
        {{"--keys=1:Esc,"}, "--keys"},
        {{"--keys=end:Esc"}, "--keys"},
        {{"--keys=1:escape"}, "--keys"},
        {{"--screenshot=shot.png"}, "--screenshot"},
        {{"--screenshot=1:"}, "--screenshot"},
        {{"--screenshot=soon:a.png"}, "--screenshot"},
        {{"--screenshot=5:a.jpg"}, "--screenshot"},          // only PNG is written
        {{"--screenshot=5:png"}, "--screenshot"},
        {{"--screenshot=end:shot.png.tmp"}, "--screenshot"},
        {{"--dump=end"}, "--dump"},
        {{"--record="}, "--record"},
        {{"--scale=2"}, "--scale"},
        {{"--card=vga"}, "--card"},
        {{"--lossless"}, "--lossless"},
    };
    for (const FailCase& c : cases) {
        const CommandLine line = Parse(c.args);
        // Every row has at least one argument, so args[0] needs no check here.
        SCOPED_TRACE(std::string(c.args[0]));
        ASSERT_EQ(line.action, Action::Fail);
        EXPECT_TRUE(line.error.starts_with("velmora.EXE: ")) << line.error;
        EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
        // The error has to stay on one line, whatever the argument was.
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
    }
}

TEST(HostCommandLine, AcceptsEveryCardProfile) {
    // Without this an empty list would pass, as the loop below would check nothing.
    ASSERT_FALSE(pc::CardProfiles().empty());
    for (const pc::CardProfile& p : pc::CardProfiles()) {
        const std::string arg = "--card=" + std::string(p.name);
        const CommandLine line = Parse({arg});
        ASSERT_EQ(line.action, Action::Run) << line.error;
        EXPECT_EQ(line.options.card, p.name);
        // The space after the name keeps a longer name that merely starts the same way from
        // counting as a match.
        EXPECT_NE(host::CardListText().find(std::string(p.name) + " "), std::string::npos) << p.name;
    }
}

// Up to nine decimals are read, one for each power of ten down to a nanosecond, so "0.000000001"
// is 1. A tenth is refused and not rounded away. The largest value taken is 1,000,000,000 s, or
// 10^18 ns, which still fits an int64_t; one second more is refused. Signs, exponents, blanks and
// a point without digits on both sides are refused too.
TEST(HostCommandLine, SecondsAreExactDecimals) {
    struct Case {
        std::string_view text;
        std::optional<int64_t> ns;
    };
    const Case cases[] = {
        {"0", 0},
        {"2.5", 2'500'000'000},
        {"0.000000001", 1},
        {"10.25", 10'250'000'000},
        {"007", 7'000'000'000},
        {"1000000000", 1'000'000'000 * kSecond},
        {"1000000001", std::nullopt},
        {"", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1.0000000001", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"1,5", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    // Comparing the optionals themselves covers both outcomes: a wrong value fails, and so does a
    // value where none was expected.
    for (const Case& c : cases) EXPECT_EQ(host::ParseSeconds(c.text), c.ns) << c.text;
}

// Ctrl+Break and Pause have no codes in this table and differ only in their flags. The flags
// default to false so that the other rows can leave them out.
TEST(HostCommandLine, KeyNamesGiveTheBiosAsciiAndScanCodes) {
    struct Case {
        std::string_view name;
        uint8_t ascii, scan;
        bool ctrl_break = false;
        bool pause = false;
    };
    // A and a share scan code 1Eh and differ only in ASCII. The function keys do not run on
    // evenly: F10 is 44h but F11 is 85h, so a code cannot be had by counting up from F1.
    const Case cases[] = {
        {"Esc", 0x1B, 0x01},   {"Enter", 0x0D, 0x1C}, {"Space", 0x20, 0x39},   {"Tab", 0x09, 0x0F},
        {"Backspace", 0x08, 0x0E},
        {"A", 0x41, 0x1E},     {"a", 0x61, 0x1E},     {"Z", 0x5A, 0x2C},       {"m", 0x6D, 0x32},
        {"0", 0x30, 0x0B},     {"1", 0x31, 0x02},     {"9", 0x39, 0x0A},
        {"F1", 0x00, 0x3B},    {"F10", 0x00, 0x44},   {"F11", 0x00, 0x85},     {"F12", 0x00, 0x86},
        {"Up", 0x00, 0x48},    {"Down", 0x00, 0x50},  {"Left", 0x00, 0x4B},    {"Right", 0x00, 0x4D},
        {"Home", 0x00, 0x47},  {"End", 0x00, 0x4F},   {"PgUp", 0x00, 0x49},    {"PgDn", 0x00, 0x51},
        {"Ins", 0x00, 0x52},   {"Del", 0x00, 0x53},
        {"Ctrl+C", 0x03, 0x2E}, {"Ctrl+Break", 0x00, 0x00, true}, {"Pause", 0x00, 0x00, false, true},
    };
    for (const Case& c : cases) {
        const auto key = host::FindKey(c.name);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(key->ascii, c.ascii) << c.name;
        EXPECT_EQ(key->scan, c.scan) << c.name;
        EXPECT_EQ(key->ctrl_break, c.ctrl_break) << c.name;
        EXPECT_EQ(key->pause, c.pause) << c.name;
    }
    // F0 and F13 lie just outside the range, and blanks around a name are not trimmed. Shift+A is
    // no name because the capital letter already says it.
    for (std::string_view unknown : {"F0", "F13", "Ctrl+D", "", "AB", "Shift+A", " A", "escape", "Space "}) {
        EXPECT_FALSE(host::FindKey(unknown).has_value()) << unknown;
    }
}

// Names are matched without regard to case; a letter keeps its own.
TEST(HostCommandLine, KeyNamesInAnyCaseNameTheSameKey) {
    // The second name of each pair is a spelling from the table in the test above, where its codes
    // are checked; here the two only have to agree.
    const std::pair<std::string_view, std::string_view> same[] = {
        {"space", "Space"}, {"SPACE", "Space"}, {"esc", "Esc"},       {"ESC", "Esc"},           {"f1", "F1"},
        {"f12", "F12"},     {"pgup", "PgUp"},   {"PGDN", "PgDn"},     {"ctrl+c", "Ctrl+C"},     {"CTRL+BREAK", "Ctrl+Break"},
        {"backSpace", "Backspace"},
    };
    for (const auto& [name, canonical] : same) {
        const auto key = host::FindKey(name), want = host::FindKey(canonical);
        ASSERT_TRUE(key.has_value()) << name;
        EXPECT_EQ(key->ascii, want->ascii) << name;
        EXPECT_EQ(key->scan, want->scan) << name;
        EXPECT_EQ(key->ctrl_break, want->ctrl_break) << name;
    }
    // Single letters are the exception to folding, because their case decides the ASCII code.
    EXPECT_EQ(host::FindKey("a")->ascii, 'a');
    EXPECT_EQ(host::FindKey("A")->ascii, 'A');
    // The same rule through the whole command line: "space" is folded to its key, while Q and q in
    // one list stay two different keystrokes.
    const CommandLine line = Parse({"--keys=5:space,6:Q,7:q"});
    ASSERT_EQ(line.action, Action::Run) << line.error;
    ASSERT_EQ(line.options.keys.size(), 3u);
    EXPECT_EQ(line.options.keys[0].key.ascii, ' ');
    EXPECT_EQ(line.options.keys[1].key.ascii, 'Q');
    EXPECT_EQ(line.options.keys[2].key.ascii, 'q');
}

// Every letter against the rows of the PC keyboard: scan codes run along them.
TEST(HostCommandLine, LetterScanCodesFollowTheKeyboardRows) {
    // Each row gives its letters and the scan code of the first; the rest count up by one. M is
    // the seventh letter of its row, so 2Ch + 6 = 32h.
    const std::pair<std::string_view, uint8_t> rows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
    int letters = 0;
    for (const auto& [row, first_scan] : rows) {
        for (size_t i = 0; i < row.size(); ++i, ++letters) {
            const char upper = row[i];
            const char lower = char(upper - 'A' + 'a');
            for (char c : {upper, lower}) {
                // A view of length 1 over the loop variable, since a single char has no
                // terminating zero for a plain pointer to rely on.
                const auto key = host::FindKey(std::string_view(&c, 1));
                ASSERT_TRUE(key.has_value()) << c;
                EXPECT_EQ(key->ascii, uint8_t(c));
                EXPECT_EQ(key->scan, first_scan + i) << c;
            }
        }
    }
    // 10 + 9 + 7 letters: proves that no letter was left out of the rows.
    EXPECT_EQ(letters, 26);
}

TEST(HostCommandLine, HelpNamesEveryOptionKeyAndExitCode) {
    const std::string help = host::HelpText();
    // Spelled with their values as the help shows them, so a changed value list has to be changed
    // here as well.
    for (std::string_view option : {"--display=window|headless", "--speed=real|fast", "--keys=T:KEY", "--card=PROFILE|list",
                                    "--heap=BYTES", "--until=T", "--screenshot=T:FILE.png", "--dump=T:DIR",
                                    "--record=FILE", "--lossless", "--scale=fit|integer", "--fullscreen", "--help",
                                    "--version", "--loop", "--end-keys=KEY"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // The keys that end the show, the window's own keys, and where new shows come from.
    for (std::string_view words : {"Ctrl+Break", "Pause holds", "Any key ends", "Esc while", "Alt+Enter", "Ctrl+F5",
                                   "velmora-pack", "without regard to case", "--drive=DIR"}) {
        EXPECT_NE(help.find(words), std::string::npos) << words;
    }
    // The blanks on both sides tie the match to a whole entry, so that a code is not found inside
    // a longer number.
    for (const host::ExitCodeInfo& e : host::ExitCodes()) {
        EXPECT_NE(help.find("  " + std::string(e.codes) + " "), std::string::npos) << e.codes;
    }
    // The constants are looked up by value too: one that is renumbered without its line in the
    // help fails here.
    for (int code : {host::kExitUsage, host::kExitUnavailable, host::kExitCantCreate, host::kExitPoweredOff,
                     host::kExitInterrupted}) {
        EXPECT_NE(help.find("  " + std::to_string(code) + " "), std::string::npos) << code;
    }
    EXPECT_NE(host::VersionText().find("window support"), std::string::npos);
    // It fits an 80-column terminal.
    std::istringstream lines(help);
    // std::string::size counts bytes, so a character outside ASCII would use up more than one of
    // the 79.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// The name argv[0] ends in; an argv[0] that ends in no name gives the build's.
TEST(HostCommandLine, MessagesHelpAndVersionUseTheNameTheProgramWasStartedBy) {
    // The name is what follows the last slash. With nothing there, as in "" or "odd/", it falls
    // back to velmora.EXE.
    const struct {
        std::string_view argv0, name;
    } cases[] = {
        {"/usr/bin/velmora", "velmora"},
        {"./velmora.EXE", "velmora.EXE"},
        {"velmora", "velmora"},
        {"build/release/anna.EXE", "anna.EXE"},
        {"", "velmora.EXE"},
        {"odd/", "velmora.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.argv0));
        // One call changes the name in the help, the version text and the errors alike, which is
        // what the checks below compare.
        host::SetProgramName(c.argv0);
        const std::string name(c.name);
        EXPECT_EQ(host::ProgramName(), name);
        EXPECT_TRUE(host::HelpText().starts_with("usage: " + name + " [MACHINE OPTIONS]")) << host::HelpText();
        EXPECT_TRUE(host::VersionText().starts_with(name + " ")) << host::VersionText();
        EXPECT_TRUE(Parse({"--foo"}).error.starts_with(name + ": unknown option --foo")) << Parse({"--foo"}).error;
        // The file the show opens itself by keeps its DOS name.
        EXPECT_NE(host::HelpText().find("reads its own file, velmora.EXE"), std::string::npos);
    }
    // Other tests in this process expect errors that begin with "velmora.EXE: ". The checks above
    // are all EXPECTs, which do not leave the test early, so this line is reached even after a
    // failure.
    host::SetProgramName("velmora.EXE");
}

}  // namespace
