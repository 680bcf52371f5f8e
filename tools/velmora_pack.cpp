// velmora_pack.cpp -- velmora-pack: makes a show file from a picture and a text, or describes one
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/output_names.h"
#include "pc/virtual/cp437.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/dos_program.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/picture_check.h"
#include "tools/pack/picture_convert.h"
#include "tools/pack/progress.h"
#include "tools/pack/show_file.h"
#include "tools/pack/show_info.h"
#include "tools/pack/show_page.h"

namespace {

namespace fs = std::filesystem;
using namespace pack;

// A pack that takes longer than this says what it is doing, on a terminal.
constexpr std::chrono::milliseconds kQuietFor{1000};

// Printed alone when the program is started without arguments, and ahead of kHelp for --help.
constexpr const char* kUsage = R"(usage: velmora-pack --picture PICTURE --message TEXT [options] -o FILE
       velmora-pack --picture PICTURE --message TEXT [options] --html PAGE
       velmora-pack --info FILE
)";

// The raw string opens with a line break, so a blank line parts it from kUsage, which is printed
// just before. The limits, defaults and exit codes in it are plain text, not built from the
// constants that the code uses: a change to one of those has to be carried over here by hand.
constexpr const char* kHelp = R"(
Writes a new show: the show's code with a resource block of typeface,
colour table, message and picture behind it.

  --picture FILE   PNG, JPEG or GIF of any size: scaled to fit 640 x 480 with
                   its aspect kept and black borders, reduced to 255 colours
  --verbatim       take the --picture GIF's bytes as they are (damaged ones
                   too, for testing); notes on what the show makes of it
  --dither         dither when reducing the colours
  --scale=auto|sharp|smooth
                   sharp repeats each pixel by the largest whole factor that
                   fits; smooth fits the screen exactly, blending pixels;
                   auto (the default) is sharp for pictures up to 320 x 240
  --band=shade|plain
                   shade (the default) darkens and softens the picture under
                   the ticker band, screen lines 419 to 458, so that the text
                   reads in every ticker colour; plain leaves it as it is
  --palette-order=lightness|as-is
                   lightness (the default) numbers the colours darkest first,
                   so that the fade-in, which lights them in that order,
                   brings the picture up from dark to light; as-is keeps the
                   quantiser's order; either way they are spread over entries
                   0 to 254, so that few colours rise over the whole fade-in
  --share-255      let the picture use palette entry 255 as well; the ticker
                   changes that entry's colour all the time
  --message FILE   UTF-8 text; code page 437 characters only; line ends become
                   CR LF; at most 764 bytes in code page 437 (one line end at
                   the very end of the file is dropped); the room left is
                   spaces up to an end mark, and scrolls by as an empty band
  --repeat         fill that room with copies of the text instead, as many
                   as fit whole, each after a line end
  --font FILE      the typeface as a text drawing (default: the stored one)
  --colours FILE   the ticker's colours, 256 lines "R G B" of 0 to 63
                   (default: the stored ones)
  --code FILE      the show's code: a velmora program, packed or not
                   (default: velmora.EXE or velmora beside velmora-pack)
  --dos            a show for DOS: the code is the DOS program VELMORA.EXE
                   (which `make dos` builds; installed, in share/velmora);
                   the show file then runs on a PC with DOS or in DOSBox,
                   under a name DOS can start, such as LADY.EXE
  -o, --output FILE  the show file to write (mode 0755), of any name in any
                   folder: the show opens itself as velmora.EXE, which is
                   always its own running file; a link is followed (the file
                   it names is replaced), a device or FIFO written as it is
  --html PAGE      also, or instead, write a web page that plays the show in
                   a browser, opened straight from disk: the page player
                   (velmora-player.html beside velmora-pack, which `make web`
                   builds) with this resource block in it
  --quiet          no notes and no progress: only errors
  --info FILE      print the base, the sections and the picture's GIF values
                   of a show file, and what the show will make of them: how
                   long the fade-in and one run of the message take, how long
                   the fade-in visibly lasts for its picture, and how well
                   the ticker colours stand out from the band
  -h, --help       this text (-? too)
  --version        the version

exit codes:
  0   done; with --info: the file is a show (its picture may still be one
      that the decoder stops at: the show then runs without it)
  1   --info: the file cannot be a show (no resource block, or a section cut
      off: the show would end with a run-time error)
  2   an input file is missing, unreadable or malformed (message too long,
      a character outside code page 437, a font or colour line at fault,
      no base mark in the code, a picture that cannot be read or has no
      pixels), larger than its limit (4 MiB for a text, typeface or colour
      file; 800 MB for a picture), a device, or a pipe that gives nothing
      for 30 s
  3   the output file cannot be written (no such directory, a directory by
      that name, a FIFO nobody reads); nothing is left behind, and with -o
      and --html neither file is written
  64  wrong command line, -o or --html naming an input (the show would
      replace it), or -o and --html naming the same file
)";

// The command line as given, with no defaults filled in. An empty optional means the option was
// absent, which lets ParseCommandLine find repeats and forbidden combinations, and lets Pack leave
// the converter's own defaults alone.
struct Options {
    std::optional<std::string> picture, message, font, colours, code, output, html, info;
    std::optional<std::string> scale, band, palette_order;
    bool verbatim = false, dither = false, share_255 = false, repeat = false, dos = false, quiet = false,
         help = false, version = false;
};

// Runs in two stages: the loop matches each argument against three tables and stores what it
// finds, then the checks below it judge the options as a set. Anything wrong is thrown as a
// PackError with kExitUsage, so a returned Options has passed the checks, apart from --help and
// --version, which skip them.
Options ParseCommandLine(int argc, char** argv) {
    Options o;
    // Each row ties a spelling to a member of Options through a pointer to member. Two spellings
    // may share a field, and then count as one option: "-o a --output b" is refused as given
    // twice.
    const struct {
        const char* name;
        std::optional<std::string> Options::*field;
    } valued[] = {
        {"--picture", &Options::picture}, {"--message", &Options::message}, {"--font", &Options::font},
        {"--colours", &Options::colours}, {"--colors", &Options::colours},  {"--code", &Options::code},
        {"--output", &Options::output},   {"-o", &Options::output},         {"--info", &Options::info},
        {"--html", &Options::html},
    };
    // Flags only ever set their field to true, so a repeated flag does no harm and, unlike the
    // options with a value, is not refused.
    const struct {
        const char* name;
        bool Options::*field;
    } flags[] = {
        {"--verbatim", &Options::verbatim}, {"--dither", &Options::dither}, {"--share-255", &Options::share_255},
        {"--repeat", &Options::repeat},     {"--dos", &Options::dos},         {"--quiet", &Options::quiet},
        {"--help", &Options::help},         {"-h", &Options::help},           {"-?", &Options::help},
        {"--version", &Options::version},
    };
    // Options whose value must be one of a fixed list. Pack tests for some of these words and
    // takes the remaining one as its last case, so a word added here needs a case there as well.
    const struct {
        const char* name;
        std::optional<std::string> Options::*field;
        std::vector<std::string_view> values;
    } choices[] = {
        {"--scale", &Options::scale, {"auto", "sharp", "smooth"}},
        {"--band", &Options::band, {"shade", "plain"}},
        {"--palette-order", &Options::palette_order, {"lightness", "as-is"}},
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inline_value;
        // Splits at the first '=' only: "--output=a=b" becomes "--output" with the value "a=b".
        // The form needs two dashes, so "-o=x" stays whole and ends as an unknown option.
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inline_value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        bool known = false;
        for (const auto& v : valued) {
            if (arg != v.name) continue;
            known = true;
            // Tested before the next argument is taken, so that a repeat is reported as such even
            // when its value is missing.
            if (o.*v.field) throw PackError(kExitUsage, std::string(v.name) + " given twice");
            if (inline_value) {
                o.*v.field = std::string(*inline_value);
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like: "--message --repeat" names a
                // file called "--repeat". Advancing i here keeps the outer loop from reading the
                // value as an option.
                o.*v.field = argv[++i];
            } else {
                throw PackError(kExitUsage, std::string(v.name) + " needs a file name");
            }
            // Reached by both forms, "--font=" as well as "--font" followed by an empty argument.
            if ((o.*v.field)->empty()) throw PackError(kExitUsage, std::string(v.name) + " needs a file name");
        }
        for (const auto& c : choices) {
            if (arg != c.name) continue;
            known = true;
            // The permitted words joined for the error text, such as "auto|sharp|smooth".
            std::string all;
            for (const auto v : c.values) {
                if (!all.empty()) all += '|';
                all += v;
            }
            if (o.*c.field) throw PackError(kExitUsage, std::string(c.name) + " given twice");
            // With nothing after the option the value is empty, which is in none of the lists, so
            // the check below also reports a missing value: "--scale takes auto|sharp|smooth, not
            // ''".
            const std::string_view value = inline_value ? *inline_value : i + 1 < argc ? argv[++i] : "";
            if (std::find(c.values.begin(), c.values.end(), value) == c.values.end()) {
                throw PackError(kExitUsage, std::string(c.name) + " takes " + all + ", not '" + std::string(value) + "'");
            }
            o.*c.field = std::string(value);
        }
        for (const auto& f : flags) {
            if (arg != f.name) continue;
            known = true;
            if (inline_value) throw PackError(kExitUsage, std::string(f.name) + " takes no value");
            o.*f.field = true;
        }
        // An argument that matched no table has not moved i, so argv[i] is still the whole
        // argument as typed, with any "=value" that was cut from arg.
        if (!known) throw PackError(kExitUsage, "unknown option '" + std::string(argv[i]) + "' (see --help)");
    }
    // Leaves before the checks for required options, so --help works by itself. The loop has
    // already run to its end, though: an unknown option beside --help is still an error.
    if (o.help || o.version) return o;
    // Info reads nothing but this one file, so an option that shapes a new show is refused rather
    // than silently ignored.
    if (o.info) {
        if (o.picture || o.message || o.font || o.colours || o.code || o.output || o.html || o.verbatim || o.dither ||
            o.share_255 || o.repeat || o.dos || o.scale || o.band || o.palette_order) {
            throw PackError(kExitUsage, "--info takes no other options");
        }
        return o;
    }
    if (!o.picture) throw PackError(kExitUsage, "--picture is missing (see --help)");
    if (!o.message) throw PackError(kExitUsage, "--message is missing (see --help)");
    // One of the two outputs is enough. From here on Pack can rely on o.html being set whenever
    // o.output is not.
    if (!o.output && !o.html) {
        throw PackError(kExitUsage, "-o FILE is missing: name the show file to write (or --html PAGE; see --help)");
    }
    // These two refusals concern a run that writes a page alone. With -o beside --html the code
    // option is accepted, and serves the show file.
    if (o.html && !o.output && o.code) throw PackError(kExitUsage, "--code applies to -o only: a page holds no native code");
    if (o.html && !o.output && o.dos) throw PackError(kExitUsage, "--dos applies to -o only: a page holds no native code");
    // Pack picks the code by looking at --code first and --dos second, so with both given --dos
    // would have no effect.
    if (o.dos && o.code) {
        throw PackError(kExitUsage, "--dos and --code both name the show's code: give one (--code VELMORA.EXE makes a "
                                    "DOS show too)");
    }
    // Each option named here is a setting of the conversion, which Pack skips for --verbatim.
    // --repeat concerns the message and stays allowed.
    if (o.verbatim && (o.dither || o.share_255 || o.scale || o.band || o.palette_order)) {
        throw PackError(kExitUsage, "--dither, --share-255, --scale, --band and --palette-order do not apply to a "
                                    "--verbatim picture, which is stored as it is");
    }
    return o;
}

// Asks the kernel for the running file instead of using argv[0], so the result holds for a start
// through PATH or a symbolic link and from any working directory. Where the link cannot be read,
// the current directory stands in.
fs::path ExecutableDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path();
}

// Where the stored show's files lie: in the build, beside the packer; installed,
// the show is bin/velmora and the typeface and colours are in share/velmora.
constexpr const char* kCodeNames[] = {"velmora.EXE", "velmora"};

// Tries the build's place first, then the installed one. For a packer at /opt/bin/velmora-pack,
// "font.txt" is looked for as /opt/bin/data/font.txt and then as /opt/share/velmora/font.txt. The
// first regular file wins; when neither exists, the error lists both paths.
std::string StoredData(const char* file) {
    const fs::path candidates[] = {ExecutableDir() / "data" / file,
                                   ExecutableDir().parent_path() / "share" / "velmora" / file};
    std::string tried;
    for (const fs::path& c : candidates) {
        std::error_code ec;
        // The error_code form does not throw for a missing or unreadable path: that candidate
        // counts as absent and the next one is tried.
        if (fs::is_regular_file(c, ec)) return c.string();
        tried += (tried.empty() ? "" : ", ") + c.string();
    }
    // The option named in the error follows from the file name: "font.txt" leads to --font and any
    // other name to --colours. A third stored file would need its own case.
    throw PackError(kExitBadInput, std::string("the stored ") + file + " is not found (looked at " + tried +
                                       "); give it with --" + (std::strcmp(file, "font.txt") == 0 ? "font" : "colours"));
}

// The order of kCodeNames decides: where both files lie beside the packer, velmora.EXE is taken.
std::string DefaultCode() {
    for (const char* name : kCodeNames) {
        std::error_code ec;
        if (const fs::path path = ExecutableDir() / name; fs::is_regular_file(path, ec)) return path.string();
    }
    throw PackError(kExitBadInput, "neither velmora.EXE nor velmora (the default code) is in " + ExecutableDir().string() +
                                       "; give the show's code with --code FILE");
}

// The DOS program: in the build, dos/VELMORA.EXE beside the packer (`make dos`
// puts it there); installed, in share/velmora.
std::string DosCode() {
    // The build's copy comes before the installed one. The error below names the first of these
    // places alone, the one that `make dos` fills.
    const fs::path candidates[] = {ExecutableDir() / "dos" / "VELMORA.EXE",
                                   ExecutableDir().parent_path() / "share" / "velmora" / "VELMORA.EXE"};
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    throw PackError(kExitBadInput, "the DOS program VELMORA.EXE is not beside velmora-pack (" + candidates[0].string() +
                                       "); build it with `make dos`, or give it with --code FILE");
}

// The page player: beside the packer in the build, in share/velmora installed.
std::string PagePlayer() {
    // Same order as for the DOS program: the player beside the packer is preferred to an installed
    // one.
    const fs::path candidates[] = {ExecutableDir() / "velmora-player.html",
                                   ExecutableDir().parent_path() / "share" / "velmora" / "velmora-player.html"};
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    throw PackError(kExitBadInput, "the page player velmora-player.html is not beside velmora-pack (" +
                                       candidates[0].string() + "); build it with `make web` (it needs emscripten)");
}

// Copies byte for byte, zero bytes included, since the length comes from the vector and not from a
// terminator. No character set is checked or converted at this point.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each line of the text on standard error after the program's name, with
// what an input may hold that would change the terminal's line shown escaped.
void PrintLines(std::string_view lines) {
    // Splitting comes before escaping, so the line breaks of the message itself still part the
    // lines. The body runs at least once: an empty text prints the bare prefix, and a text that
    // ends in a line break prints one more prefix after it.
    while (true) {
        const size_t end = lines.find('\n');
        const std::string line = "velmora-pack: " + pc::EscapedText(lines.substr(0, end)) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        if (end == std::string_view::npos) break;
        lines.remove_prefix(end + 1);
    }
}

// The show replaces the file at -o: an input there would be lost (the code may
// be, as the new show keeps it).
void RefuseOutputOverInput(const Options& o) {
    // The rows hold references to the fields of o and not copies, so they are valid for as long as
    // o is. --code is left out on purpose, for the reason given above.
    const struct {
        const char* option;
        const std::optional<std::string>& path;
    } inputs[] = {{"--picture", o.picture}, {"--message", o.message}, {"--font", o.font}, {"--colours", o.colours}};
    const struct {
        const char* option;
        const std::optional<std::string>& path;
    } outputs[] = {{"-o", o.output}, {"--html", o.html}};
    // One file cannot hold both, whatever the two names (a device takes both as they come).
    if (o.output && o.html && !host::IsDevice(*o.output) && host::OutputTarget(*o.output) == host::OutputTarget(*o.html)) {
        throw PackError(kExitUsage, "-o " + *o.output + " and --html " + *o.html +
                                        " name the same file, which cannot hold both; name two files");
    }
    for (const auto& output : outputs) {
        for (const auto& input : inputs) {
            std::error_code ec;
            // Compares the files themselves, so another spelling of the path, a symbolic link or a
            // hard link to the input is recognised too. An output that does not exist yet makes
            // the call return false with ec set, and passes.
            if (output.path && input.path && fs::equivalent(*input.path, *output.path, ec)) {
                throw PackError(kExitUsage, std::string(output.option) + " " + *output.path + " is the " + input.option +
                                                " file: the show would replace it; name another file to write");
            }
        }
    }
}

// Works in a fixed order: choose the paths, read and check the inputs, build the sections,
// assemble the outputs in memory, write them together, and print the notes last. Failures along
// the way are thrown as exceptions and reported by main, so a return from here means success.
int Pack(const Options& o) {
    // Only a person watching wants to know; a script reads the notes alone.
    Progress progress(isatty(STDERR_FILENO) && !o.quiet ? stderr : nullptr, kQuietFor);
    progress.Step("reading the inputs");
    RefuseOutputOverInput(o);
    // The code is needed for a show file only. For a page alone the path stays empty, and a
    // missing velmora program is then no error.
    const std::string code_path = o.output ? (o.code ? *o.code : o.dos ? DosCode() : DefaultCode()) : "";
    // Looked up before the inputs are read, so a player that has not been built is reported at
    // once and not after a long picture conversion.
    const std::string player_path = o.html ? PagePlayer() : "";
    const std::string font_path = o.font ? *o.font : StoredData("font.txt");
    const std::string colours_path = o.colours ? *o.colours : StoredData("colours.txt");

    // Every input is read and checked before anything is written.
    const std::vector<uint8_t> code = o.output ? ReadWholeFile(code_path, {kShowFileLimit.bytes, "a program"})
                                               : std::vector<uint8_t>{};
    const std::string player = o.html ? AsText(ReadWholeFile(player_path, {kShowFileLimit.bytes, "a page player"})) : "";
    ResourceSections sections;
    // The path goes along with the text so that a complaint about the content can name the file it
    // came from.
    sections.glyphs = ParseFontText(AsText(ReadWholeFile(font_path, {kTextFileLimit.bytes, "a typeface file"})), font_path);
    sections.cycle = ParseColourText(AsText(ReadWholeFile(colours_path, {kTextFileLimit.bytes, "a colour file"})), colours_path);
    const std::string text = AsText(ReadWholeFile(*o.message, {kTextFileLimit.bytes, "a message file"}));
    sections.message = EncodeMessageSection(text, *o.message, o.repeat);
    // Notes come once the show is written: a run that fails says only why.
    std::vector<std::string> notes;
    // Takes the text as read together with the encoded section, so this has to follow
    // EncodeMessageSection.
    for (const std::string& note : MessageNotes(text, sections.message, o.repeat)) {
        notes.push_back(*o.message + ": note: " + note);
    }
    // Goes by the content of the code and not by --dos, so a DOS program given with --code gets
    // the same check. Only the last part of the path is judged, as the folder can be left behind
    // when the file is copied to DOS. A bad name gives a note, not an error: the file can be
    // renamed.
    if (o.output && IsDosProgram(code)) {
        const std::string name = fs::path(*o.output).filename().string();
        if (const std::string problem = DosNameProblem(name); !problem.empty()) {
            notes.push_back(*o.output + ": note: a DOS show, but DOS cannot start it under this name: " + problem +
                            " (rename it, as LADY.EXE)");
        }
    }
    const std::vector<uint8_t> picture =
        ReadWholeFile(*o.picture, {kMaxPictureFileBytes, "a picture (100 million pixels of 16-bit RGBA)"});
    progress.Step((o.verbatim ? "checking " : "converting ") + *o.picture);
    // A picture taken as it is gets checked but never refused: what the decoder would stumble over
    // becomes a note, and the bytes go into the section unchanged. That keeps damaged pictures
    // usable for tests.
    if (o.verbatim) {
        const PictureReport report = CheckShowGif(picture);
        for (const auto& w : report.warnings) notes.push_back(*o.picture + ": note: " + w);
        if (!report.Showable()) notes.push_back(*o.picture + ": note: " + report.stop + " (packed as it is)");
        sections.picture = picture;
    } else {
        // Starts from the defaults of PictureOptions and changes a setting only where the option
        // was given. ParseCommandLine let through listed words alone, so the last branch of each
        // choice stands for the one word left: auto, shade or lightness.
        PictureOptions options;
        options.dither = o.dither;
        options.share_255 = o.share_255;
        if (o.scale) options.scale = *o.scale == "sharp" ? Scale::Sharp : *o.scale == "smooth" ? Scale::Smooth : Scale::Auto;
        if (o.band) options.band = *o.band == "plain" ? Band::Plain : Band::Shade;
        if (o.palette_order) {
            options.palette_order = *o.palette_order == "as-is" ? PaletteOrder::AsIs : PaletteOrder::Lightness;
        }
        sections.picture = ConvertPicture(picture, *o.picture, options);
    }
    // Both are made before either is written.
    progress.Step("writing " + (o.output ? *o.output : *o.html));
    // Assembly can still fail, for example on code without a base mark. With both results in
    // memory first, such a failure cannot leave a new page beside a missing show.
    const std::vector<uint8_t> page = o.html ? AssemblePage(player, sections, player_path) : std::vector<uint8_t>{};
    const std::vector<uint8_t> show = o.output ? AssembleShow(code, sections, code_path) : std::vector<uint8_t>{};
    std::vector<Output> outputs;
    // The page is data for a browser and gets 0644; the show is a program to be started and gets
    // 0755.
    if (o.html) outputs.push_back({*o.html, page, 0644});
    if (o.output) outputs.push_back({*o.output, show, 0755});
    // One call for both files, so that a failure with either leaves neither of them written.
    WriteFilesTogether(outputs);
    // Comes before the notes because both go to standard error: the progress display has to be
    // over when they start.
    progress.Finish();
    if (!o.quiet) {
        for (const auto& n : notes) PrintLines(n);
    }
    return kExitOk;
}

// The report goes to standard output whether or not the file can be a show; the exit code alone
// tells the two apart for a script. A file that cannot be read never gets this far: ReadWholeFile
// throws, and main reports it.
int Info(const Options& o) {
    const std::vector<uint8_t> file = ReadWholeFile(*o.info, kShowFileLimit);
    const ShowInfo info = DescribeShow(file, *o.info, *o.info);
    std::fputs(info.report.c_str(), stdout);
    return info.can_be_show ? kExitOk : kExitNotAShow;
}

// libimagequant's OpenMP threads spin between its parallel loops, several
// times the wall time in CPU, unless told to sleep; the OpenMP runtime reads
// that once, as it loads. A run without the setting starts itself again with
// it (the same output file either way); where that fails it goes on spinning.
void LetQuantiserThreadsSleep(char** argv) {
    // This test also ends the restart: the second run finds the variable set and returns. A value
    // the user chose is respected, whatever it is.
    if (!QuantiserBuiltIn() || std::getenv("OMP_WAIT_POLICY")) return;
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    // Replaces this process and returns only on failure, in which case the caller simply carries
    // on. The same argv is handed over, so the new run sees the same command line.
    execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc <= 1) {   // how to use it, rather than the first thing missing
        std::fprintf(stderr, "%s\nMakes a show from a picture and a text, or describes one (--info).\n"
                             "velmora-pack --help tells the options and exit codes.\n", kUsage);
        return kExitUsage;
    }
    // Has to come before any input is read or output written, as a restart begins the program
    // again from the top. A pipe read before it would be empty for the second run.
    LetQuantiserThreadsSleep(argv);
    // A write beyond the file size limit then fails like any other, and leaves nothing.
    signal(SIGXFSZ, SIG_IGN);
    // The command line is parsed inside the try block too, so a usage error takes the same way out
    // as a failed read: its lines on standard error, its exit code from the exception.
    try {
        const Options o = ParseCommandLine(argc, argv);
        // Help is tested first, so with both --help and --version the help is printed.
        if (o.help) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (o.version) {
            // VELMORA_VERSION must be defined as a string literal, since it is joined to its
            // neighbours at compile time.
            std::fputs("velmora-pack " VELMORA_VERSION "\n", stdout);
            return kExitOk;
        }
        return o.info ? Info(o) : Pack(o);
    } catch (const PackError& e) {
        PrintLines(e.Lines());
        // The exit code travels with the error from the place that threw it, so a new kind of
        // failure needs no change here.
        return e.ExitCode();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler must stand before the general
        // one to be reached.
        PrintLines("out of memory");
        return kExitBadInput;
    } catch (const std::exception& e) {
        // Errors from the standard library, such as a filesystem call without an error_code, end
        // here. They carry no exit code of their own and share the one for bad input.
        PrintLines(e.what());
        return kExitBadInput;
    }
}
