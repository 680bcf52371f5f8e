// options.cpp -- the machine options, their table and --help
#include "host/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <strings.h>
#include <initializer_list>

#include "host/keys.h"
#include "host/common/output_names.h"
#include "host/program_name.h"
#include "pc/virtual/cp437.h"

namespace host {

namespace {

// Comes to 0x90000, or 589824 bytes. The help text of --heap states that number as plain text, so
// the two have to be changed together.
constexpr uint32_t kMaxHeapBytes = 0xA0000 - 0x10000;   // from the heap's start to display memory
// Keeps times within int64_t: this many seconds is 10^18 ns, and the type holds about 9.2 x 10^18.
constexpr int64_t kMaxSeconds = 1'000'000'000;

// Each codes string is one number or "low-high" without spaces, the two forms FindExitCode can
// parse. HelpText pads the string to 9 columns, so it should stay shorter than that.
constexpr ExitCodeInfo kExitCodes[] = {
    {"0", "the show ended: normally, by H or /h, or with a message on its screen"},
    {"1", "the show: Esc, or too little heap memory, while the picture was decoded"},
    {"2-5", "the show: a DOS error from a file operation (2 file not found, 5 access denied)"},
    {"100", "the show: the program file ends inside a section"},
    {"103", "the show: the picture file is not open"},
    {"150-162", "the show: a DOS critical error during a file operation"},
    {"201", "the show: an index out of its bounds"},
    {"203", "the show: the heap cannot supply a strip"},
    {"255", "the show: Ctrl+C detected by DOS"},
    {"64", "an unknown machine option or a bad value, an option given twice, or outputs that clash"},
    {"69", "no window can be opened, or the recording cannot be made"},
    {"73", "a screenshot or dump cannot be written"},
    {"74", "the recording could not be completed"},
    {"124", "powered off at --until before the program ended"},
    {"130", "powered off by Ctrl+C at the terminal, or by closing the window"},
};

// --- values -----------------------------------------------------------------

// Appends views instead of "literal" + std::string(view): for that, g++ 12 reports a false
// -Wrestrict inside libstdc++ (GCC bug 105329), and the project builds with the warning on.
std::string Concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view p : parts) text += p;
    return text;
}

// Takes digits only: from_chars accepts no sign or leading space for an unsigned type, and the
// check of end refuses trailing text such as "12x". Empty text gives nothing.
std::optional<uint64_t> ParseDecimal(std::string_view text) {
    // The largest number of 19 digits is below 2^64, so a value that passes here cannot overflow
    // uint64_t. It may still exceed int64_t, so callers check their own limit before they narrow
    // it.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "T:REST" with T a time or "end".
bool SplitTimed(std::string_view value, bool allow_end, int64_t& time_ns, std::string_view& rest) {
    // Splits at the first colon, so the rest may contain more of them: "2:a:b.png" is time 2 and
    // rest "a:b.png".
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view time = value.substr(0, colon);
    rest = value.substr(colon + 1);
    // Where "end" is not allowed, as for --keys, it goes on to ParseSeconds and is refused there
    // as not a number.
    if (allow_end && time == "end") {
        time_ns = kAtEnd;
        return true;
    }
    const auto ns = ParseSeconds(time);
    if (!ns) return false;
    time_ns = *ns;
    return true;
}

// --- the options --------------------------------------------------------------

using Apply = bool (*)(CommandLine& line, std::string_view value, std::string& why);

// Returns false so that an Apply function can end with it in one statement. The text says what was
// expected; ParseCommandLine puts it in brackets after the bad value.
bool Reject(std::string& why, std::string expected) {
    why = std::move(expected);
    return false;
}

bool ApplyDisplay(CommandLine& line, std::string_view value, std::string& why) {
    if (value == "window") line.options.display = Display::Window;
    else if (value == "headless") line.options.display = Display::Headless;
    else return Reject(why, "window or headless");
    return true;
}

bool ApplySpeed(CommandLine& line, std::string_view value, std::string& why) {
    if (value == "real") line.options.speed = pc::Speed::Real;
    else if (value == "fast") line.options.speed = pc::Speed::Fast;
    else return Reject(why, "real or fast");
    return true;
}

// Reads the whole list into a local vector first, so a bad item adds none of its keys.
// "1:Esc,2.5:a" gives two keys; an empty item, as after a trailing comma, is refused because it
// has no colon.
bool ApplyKeys(CommandLine& line, std::string_view value, std::string& why) {
    std::vector<ScheduledKey> keys;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string_view item = value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
        int64_t time_ns = 0;
        std::string_view name;
        if (!SplitTimed(item, false, time_ns, name)) {
            why = Concat({"\"", item, "\" is not T:KEY"});
            return false;
        }
        const auto key = FindKey(name);
        if (!key) {
            why = Concat({"unknown key \"", name, "\"; --help lists the key names"});
            return false;
        }
        keys.push_back({time_ns, *key});
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Appended, since --keys may be repeated. The order here need not be by time: KeyScript sorts
    // the keys.
    line.options.keys.insert(line.options.keys.end(), keys.begin(), keys.end());
    return true;
}

// A list of key names, as --keys names them.
bool ApplyEndKeys(CommandLine& line, std::string_view value, std::string& why) {
    std::vector<pc::Keystroke> keys;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string_view name = value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
        const auto key = FindKey(name);
        if (!key) {
            why = name.empty() ? "a list of key names, such as Esc or Esc,Space" : Concat({"unknown key \"", name, "\""});
            return false;
        }
        keys.push_back(*key);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Replaces the list instead of adding to it, which loses nothing because a second --end-keys
    // is refused before it gets here.
    line.options.window.end_keys = std::move(keys);
    // Keeps the first window option given, as it was typed. --scale and --fullscreen do the same,
    // so a later one does not overwrite it.
    if (line.options.window_option.empty()) line.options.window_option = Concat({"--end-keys=", value});
    return true;
}

bool ApplyLoop(CommandLine& line, std::string_view, std::string&) {
    line.options.loop = true;
    return true;
}

bool ApplyCard(CommandLine& line, std::string_view value, std::string& why) {
    // Not a profile name but a request: changing the action makes ParseCommandLine stop and return
    // at once.
    if (value == "list") {
        line.action = Action::ListCards;
        return true;
    }
    if (!pc::HasCardProfile(value)) return Reject(why, "no such profile; --card=list lists them");
    line.options.card = std::string(value);
    return true;
}

bool ApplyHeap(CommandLine& line, std::string_view value, std::string& why) {
    const auto bytes = ParseDecimal(value);
    // The limit is tested on the 64-bit value, before the cast to uint32_t could cut a large
    // number down to one that looks valid. 0 is accepted.
    if (!bytes || *bytes > kMaxHeapBytes) return Reject(why, "0 to " + std::to_string(kMaxHeapBytes) + " bytes");
    line.options.heap_bytes = uint32_t(*bytes);
    return true;
}

bool ApplyUntil(CommandLine& line, std::string_view value, std::string& why) {
    // A T of 0 is a set value here and differs from no --until at all, for which MachineConfigOf
    // takes the caller's default.
    const auto ns = ParseSeconds(value);
    if (!ns) return Reject(why, "seconds, such as 30 or 2.5");
    line.options.until_ns = *ns;
    return true;
}

// Shared by --screenshot and --dump, which differ only in the list they fill and in what, the form
// of the name shown in the error. An empty path is refused; the list grows only on success.
bool ApplyCapture(std::vector<Capture>& list, std::string_view value, std::string& why, std::string_view what) {
    int64_t time_ns = 0;
    std::string_view path;
    if (!SplitTimed(value, true, time_ns, path) || path.empty()) {
        why = Concat({"T:", what, " with T in seconds or end"});
        return false;
    }
    list.push_back({time_ns, std::string(path)});
    return true;
}

bool ApplyScreenshot(CommandLine& line, std::string_view value, std::string& why) {
    if (!ApplyCapture(line.options.screenshots, value, why, "FILE.png")) return false;
    // The name is checked after the capture is already in the list. A refusal need not take it out
    // again, because Fail returns a new CommandLine. The length test keeps the pointer inside the
    // string and also refuses a bare ".png".
    const std::string& path = line.options.screenshots.back().path;
    // Only PNG is written: another name would hold bytes its name does not promise.
    // A device (/dev/stdout) takes the bytes as they come, whatever its name.
    const bool png = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
    if (!png && !IsDeviceName(path)) return Reject(why, "a screenshot is a PNG: the name must end in .png");
    return true;
}

bool ApplyDump(CommandLine& line, std::string_view value, std::string& why) {
    return ApplyCapture(line.options.dumps, value, why, "DIR");
}

bool ApplyDrive(CommandLine& line, std::string_view value, std::string& why) {
    if (value.empty()) return Reject(why, "a folder");
    line.options.drive = std::string(value);
    return true;
}

bool ApplyRecord(CommandLine& line, std::string_view value, std::string& why) {
    if (value.empty()) return Reject(why, "a file or directory name");
    line.options.record = std::string(value);
    return true;
}

bool ApplyLossless(CommandLine& line, std::string_view, std::string&) {
    line.options.lossless = true;
    return true;
}

bool ApplyScale(CommandLine& line, std::string_view value, std::string& why) {
    if (value == "fit") line.options.window.scale = Scale::Fit;
    else if (value == "integer") line.options.window.scale = Scale::Integer;
    else return Reject(why, "fit or integer");
    if (line.options.window_option.empty()) line.options.window_option = Concat({"--scale=", value});
    return true;
}

bool ApplyFullscreen(CommandLine& line, std::string_view, std::string&) {
    line.options.window.fullscreen = true;
    if (line.options.window_option.empty()) line.options.window_option = "--fullscreen";
    return true;
}

bool ApplyHelp(CommandLine& line, std::string_view, std::string&) {
    line.action = Action::Help;
    return true;
}

bool ApplyVersion(CommandLine& line, std::string_view, std::string&) {
    line.action = Action::Version;
    return true;
}

// A row of the option table. ParseCommandLine uses name and value to check the form of an argument
// and then calls apply; HelpText prints the same fields, so what is parsed and what is listed
// cannot drift apart.
struct OptionSpec {
    std::string_view name;
    std::string_view value;    // empty: a switch without a value
    std::string_view help;
    Apply apply;
};

// Names are stored without the leading dashes, and the rows appear in --help in this order. A new
// option needs a row and an Apply function, and an entry in kRepeatable if it takes a value and
// may be given again.
constexpr OptionSpec kOptions[] = {
    {"display", "window|headless", "show the machine in a window or run it without one (default: a window when one can be opened)", ApplyDisplay},
    {"speed", "real|fast", "hold the virtual clock to the wall clock, or run as fast as it goes (default: real in a window, fast headless)", ApplySpeed},
    {"keys", "T:KEY[,T:KEY...]", "type KEY when the virtual clock reaches T (0: typed ahead); repeatable", ApplyKeys},
    {"loop", "", "when the show ends, power on again and play it over, a second of its last screen between, until the window is closed (--until: the whole run)", ApplyLoop},
    {"end-keys", "KEY[,KEY...]", "window: only these keys are typed into the machine (default: every key); Alt+Enter, Ctrl+F5 and Pause always work", ApplyEndKeys},
    {"card", "PROFILE|list", "the video card and its BIOS (default vbe); list: every profile", ApplyCard},
    {"heap", "BYTES", "the heap the program may use (default 550000, at most 589824)", ApplyHeap},
    {"until", "T", "power off at T if the program has not ended (default 600 headless, never in a window)", ApplyUntil},
    {"screenshot", "T:FILE.png", "the frame shown at T as a PNG (T end: the final screen); repeatable", ApplyScreenshot},
    {"dump", "T:DIR", "the machine's state at T (or end) into DIR: vram.bin dac.bin text.txt state.json; repeatable", ApplyDump},
    {"drive", "DIR", "the folder DIR is the DOS drive, with its files as they are (default: the folder of this executable, which the show opens as velmora.EXE)", ApplyDrive},
    {"record", "FILE", "record every frame: FILE.mp4, FILE.mkv, FILE.gif, or a directory of PNGs", ApplyRecord},
    {"lossless", "", "with --record: an exact recording", ApplyLossless},
    {"scale", "fit|integer", "window: fit the picture to the window, or the largest whole multiple", ApplyScale},
    {"fullscreen", "", "window: start full screen (Alt+Enter toggles)", ApplyFullscreen},
    {"help", "", "this text (also -h and -?)", ApplyHelp},
    {"version", "", "the version, and whether window support is built in", ApplyVersion},
};

// The options that may be given more than once; any other with a value is refused the second time.
constexpr std::string_view kRepeatable[] = {"keys", "screenshot", "dump"};

// Starts from an empty CommandLine, so options read before the error do not reach the caller along
// with it.
CommandLine Fail(std::string message) {
    CommandLine line;
    line.action = Action::Fail;
    line.error = ProgramName() + ": " + pc::EscapedText(message);
    return line;
}

// Words to lines of at most kHelpColumns, the lines after the first indented.
std::string Wrap(std::string_view words, size_t indent) {
    constexpr size_t kHelpColumns = 79;
    std::string text;
    // The caller has already filled indent columns of the first line, so counting starts there and
    // only later lines get the spaces added here.
    size_t column = indent;
    while (!words.empty()) {
        const size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        // The 1 is the space before the word. With an indent of 11, a line holds 68 characters of
        // text. A word too long for that is not split: column equals indent at the start of a
        // line, so it is placed there whole.
        if (column > indent && column + 1 + word.size() > kHelpColumns) {
            text += '\n';
            text.append(indent, ' ');
            column = indent;
        } else if (column > indent) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text;
}

}  // namespace

std::span<const ExitCodeInfo> ExitCodes() { return kExitCodes; }

const ExitCodeInfo* FindExitCode(int code) {
    for (const ExitCodeInfo& e : kExitCodes) {
        // A single code is treated as a range of one: "64" gives 64 to 64, while "150-162" is cut
        // at the dash and matches 155. A code in no range gives null.
        const size_t dash = e.codes.find('-');
        const auto low = ParseDecimal(e.codes.substr(0, dash));
        const auto high = dash == std::string_view::npos ? low : ParseDecimal(e.codes.substr(dash + 1));
        // A negative code becomes a huge unsigned value in the cast and so matches no range.
        if (low && high && uint64_t(code) >= *low && uint64_t(code) <= *high) return &e;
    }
    return nullptr;
}

// Speed and end time are optional in Options so that "not given" can be told from any value. The
// caller supplies what to use then, since those defaults depend on how the machine is shown.
pc::MachineConfig MachineConfigOf(const Options& options, pc::Speed unset_speed, int64_t unset_until_ns) {
    pc::MachineConfig config;
    config.card = options.card;
    config.heap_bytes = options.heap_bytes;
    config.speed = options.speed.value_or(unset_speed);
    config.args = options.show_args;
    config.until_ns = options.until_ns.value_or(unset_until_ns);
    return config;
}

// Works on integers throughout, so no rounding occurs. "2.5" gives 2,000,000,000 ns for the whole
// part and 500,000,000 for the fraction, together 2,500,000,000.
std::optional<int64_t> ParseSeconds(std::string_view text) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Digits are required on both sides of a dot, so ".5" and "2." are refused. More than nine
    // decimals would be finer than a nanosecond.
    if (whole.empty() || (dot != std::string_view::npos && fraction.empty()) || fraction.size() > 9) return std::nullopt;
    const auto seconds = ParseDecimal(whole);
    // Checked before the multiplication below, which could otherwise overflow int64_t.
    if (!seconds || *seconds > uint64_t(kMaxSeconds)) return std::nullopt;
    int64_t ns = int64_t(*seconds) * 1'000'000'000;
    if (!fraction.empty()) {
        const auto digits = ParseDecimal(fraction);
        if (!digits) return std::nullopt;
        int64_t part = int64_t(*digits);
        // Scales the fraction to nine digits: "5" is multiplied by 10 eight times, "05" seven
        // times, so leading zeros keep their weight.
        for (size_t i = fraction.size(); i < 9; ++i) part *= 10;
        ns += part;
    }
    return ns;
}

// Reads machine options up to the first argument that is not one, then hands all the rest to the
// show unread. The first error ends the parse through Fail; a request such as --help ends it at
// once as well, so nothing after it is checked.
CommandLine ParseCommandLine(std::span<const std::string_view> args) {
    CommandLine line;
    std::vector<std::string_view> given;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            // Steps over the "--" itself, so that the show does not receive it.
            ++i;
            break;
        }
        if (arg == "-h" || arg == "-?") {   // the usual ways to ask; the show's own are H and /h
            line.action = Action::Help;
            return line;
        }
        // Leaves i on this argument, which becomes the show's first. In "--speed=fast /h --loop"
        // the show gets both "/h" and "--loop".
        if (!arg.starts_with("--")) break;
        const size_t eq = arg.find('=');
        // For "--heap=4096" eq is 6, so the name is the 4 characters from position 2. Names must
        // match in full and in case; abbreviations are unknown options.
        const std::string_view name = arg.substr(2, eq == std::string_view::npos ? arg.npos : eq - 2);
        const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                       [&](const OptionSpec& s) { return s.name == name; });
        const std::string shown = Concat({"--", name});
        if (option == std::end(kOptions)) return Fail("unknown option " + shown + " (see --help)");
        if (option->value.empty() && eq != std::string_view::npos) return Fail(shown + " takes no value");
        if (!option->value.empty() && eq == std::string_view::npos) {
            return Fail(Concat({shown, " needs a value: ", shown, "=", option->value}));
        }
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
        // Switches are left out of this check: giving one twice sets the same thing again and does
        // no harm.
        if (!option->value.empty() && std::find(std::begin(kRepeatable), std::end(kRepeatable), name) == std::end(kRepeatable)) {
            if (std::find(given.begin(), given.end(), name) != given.end()) return Fail(shown + " given twice");
            given.push_back(name);
        }
        std::string why;
        if (!option->apply(line, value, why)) {
            return Fail(Concat({"bad value for ", shown, ": \"", value, "\" (", why, ")"}));
        }
        // An action other than Run came from this option, such as --version or --card=list.
        // Returning here also skips the --lossless check below.
        if (line.action != Action::Run) return line;
    }
    for (; i < args.size(); ++i) line.options.show_args.emplace_back(args[i]);
    // Checked only after the loop, so --lossless and --record may come in either order.
    if (line.options.lossless && line.options.record.empty()) return Fail("--lossless needs --record=FILE");
    return line;
}

std::string HelpText() {
    std::string text;
    text += "usage: " + ProgramName() + " [MACHINE OPTIONS] [--] [SHOW ARGUMENTS]\n\n";
    text += "Runs the picture show on its virtual PC. Arguments beginning with -- before\n";
    text += "the first other argument are machine options; the first other argument, or\n";
    text += "everything after --, is the show's own command line (H or /h ends the show at\n";
    text += "once). The show reads its own file, velmora.EXE: this executable, whatever\n";
    text += "its name, in a DOS drive that is this executable's folder (see --drive).\n\n";
    text += "machine options:\n";
    // The widest "name=value" form over all options; the 1 added to the value's length is for the
    // equals sign. It sets the column where the help texts start.
    size_t width = 0;
    for (const OptionSpec& s : kOptions) width = std::max(width, s.name.size() + (s.value.empty() ? 0 : s.value.size() + 1));
    for (const OptionSpec& s : kOptions) {
        std::string left = Concat({"--", s.name});
        if (!s.value.empty()) left += Concat({"=", s.value});
        // The 4 covers the two dashes and a gap of at least two spaces. With the two spaces in
        // front, the text starts at column width + 6, the indent passed to Wrap.
        left.resize(width + 4, ' ');
        text += "  " + left + Wrap(s.help, width + 6) + "\n";
    }
    text += "\nT: virtual seconds after power-on, decimal (2.5).\n";
    // Written by hand, not made from the name table in keys.cpp, so a key name added there must be
    // added here too.
    text += "KEY: Esc Enter Space Tab Backspace A-Z a-z 0-9 F1-F12 Up Down Left Right\n";
    text += "     Home End PgUp PgDn Ins Del Ctrl+C Ctrl+Break Pause\n\n";
    text += Wrap("Key names are matched without regard to case (space, esc, f1); a single letter keeps "
                 "its case (a and A are two keys).", 0) + "\n\n";
    text += Wrap("Any key ends the ticker, and with it the show (exit code 0); Esc while the picture is "
                 "decoded ends it at once (exit code 1). Pause holds the show where it is until the next key, "
                 "which only resumes it (no virtual time passes); with --keys the next key of the list "
                 "resumes it, at fast speed at once, at real speed after the time between the two. In a "
                 "window (see --end-keys), Pause holds and resumes, Alt+Enter toggles full screen and Ctrl+F5 "
                 "writes the frame on screen as velmora-YYYYMMDD-HHMMSS.png in the current folder; closing "
                 "the window, or Ctrl+C at the terminal, powers the machine off (exit code 130).", 0) + "\n\n";
    text += Wrap("When the program ends, the text left on its screen is echoed to standard error, and a "
                 "code of the show's other than 0 that its screen did not explain is named in one line.", 0) + "\n\n";
    text += Wrap("New shows, from a picture and a text of your own, are made by velmora-pack (built beside "
                 "this program; velmora-pack --help).", 0) + "\n\n";
    text += "exit codes:\n";
    for (const ExitCodeInfo& e : kExitCodes) {
        std::string code(e.codes);
        // Nine columns here and the two spaces in front make up the 11 that Wrap is given as its
        // indent.
        code.resize(9, ' ');
        text += "  " + code + Wrap(e.meaning, 11) + "\n";
    }
    return text;
}

// Asks whether the library loads only when window support is built in. On failure, why holds the
// reason and completes the sentence after "but".
std::string VersionText() {
    std::string text = ProgramName() + " " VELMORA_VERSION "\n";
    std::string why;
    if (!WindowBuiltIn()) {
        text += "window support: not built in (headless only)\n";
    } else if (WindowLibraryLoads(why)) {
        text += "window support: built in (SDL2)\n";
    } else {
        text += "window support: built in, but " + why + "\n";
    }
    return text;
}

// Goes through the profiles twice: first for the longest name, then to pad each name to two
// columns beyond it, so that the descriptions line up.
std::string CardListText() {
    size_t width = 0;
    for (const pc::CardProfile& p : pc::CardProfiles()) width = std::max(width, p.name.size());
    std::string text;
    for (const pc::CardProfile& p : pc::CardProfiles()) {
        std::string name(p.name);
        name.resize(width + 2, ' ');
        text += name + std::string(p.description) + "\n";
    }
    return text;
}

}  // namespace host
