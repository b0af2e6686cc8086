/*
 * Turns the program's arguments into an Options value. Arguments first rewrites a bare --usb so
 * that QCommandLineParser can read it. ParseOptions then parses against the options of OptionSet,
 * settles exactly one mode, and checks each remaining option against that mode, using the parsers
 * above it to turn text into a number, a time or an output pattern. Every refusal is a thrown
 * UsageError whose text names the option. OutputPattern::name and FirstOutput later turn the
 * parsed pattern into file names, and UsageText and VersionText give the text printed for --help
 * and --version.
 */
#include "CLI_Options.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <array>

#include "app/APP_BitmapFile.h"
#include "glo/GLO_ApplicationInfo.h"

namespace cli {
namespace {

// The only line speeds --baud accepts; the default rate of 115200 in Options is the first of them.
constexpr std::array<uint32_t, 5> kRates = {115200, 57600, 38400, 19200, 9600};

// Every option the parser knows. The descriptions are left empty because UsageText carries the
// help. An option given a value name takes a value and the others are flags; the two-name options
// also answer to -o, -q and -h.
struct OptionSet {
    QCommandLineOption port{"port", "", "PATH"};
    QCommandLineOption baud{"baud", "", "RATE"};
    QCommandLineOption usb{"usb", "", "DEVICE"};
    QCommandLineOption demo{"demo"};
    QCommandLineOption model{"model", "", "ID"};
    QCommandLineOption picture{"picture", "", "FILE"};
    QCommandLineOption output{{"o", "output"}, "", "FILE"};
    QCommandLineOption scale{"scale", "", "N"};
    QCommandLineOption count{"count", "", "N"};
    QCommandLineOption every{"every", "", "SECONDS"};
    QCommandLineOption quiet{{"q", "quiet"}};
    QCommandLineOption detect{"detect"};
    QCommandLineOption listPorts{"list-ports"};
    QCommandLineOption listUsb{"list-usb"};
    QCommandLineOption listModels{"list-models"};
    QCommandLineOption help{{"h", "help"}};
    QCommandLineOption version{"version"};
};

// Qt text into std::string, for the error messages and the Options fields.
std::string Text(const QString& text) { return text.toStdString(); }

// A bare --usb at the end or before another option asks for a simulated USB unit (with --demo);
// everywhere else it takes the device that follows. The parser has no optional values, so the
// bare form is handed to it as an empty one.
QStringList Arguments(const std::vector<std::string>& args) {
    // QCommandLineParser::parse takes the first element as the program's name, so a name is put in
    // front of the arguments.
    QStringList list{"glimmerbox-capture"};
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // From -- on, nothing is rewritten, including the -- itself.
        if (args[i] == "--") optionsEnded = true;
        // Example: in ["--demo", "--usb"] the --usb is last and becomes "--usb=", and so does the
        // --usb in ["--usb", "-q"]. In ["--usb", "/dev/x"] and ["--usb", "-"] it passes unchanged,
        // because a lone dash counts as a value.
        const bool bareUsb = !optionsEnded && args[i] == "--usb" &&
                             (i + 1 == args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-'));
        list << QString::fromStdString(bareUsb ? "--usb=" : args[i]);
    }
    return list;
}

// Only plain decimal digits are accepted, so signs, spaces and hex are refused before std::stoul
// sees them. More than ten digits is refused outright, and ten is enough for 4294967295. Example:
// "65536" with a limit of 0xFFFF sets value but returns false.
bool ParseUnsigned(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (text.size() > 10) return false;
    value = std::stoul(text);
    return value <= limit;
}

// True for an empty string; ParseSeconds relies on this for an empty whole part or an empty
// fraction.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds with an optional fraction ("2", "0.5"), into whole milliseconds; at most `limit` seconds.
// Read by hand: the locale's decimal point is not the user's dot.
bool ParseSeconds(const std::string& text, uint32_t limit, uint32_t& milliseconds) {
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // ".5" and "2." pass with one part empty. ".", "" and "-1" fail, and so does "1.2.3", whose
    // fraction still holds a dot.
    if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction)) return false;
    // Nine digits keep std::stoull well inside its range before the limit is compared.
    if (whole.size() > 9) return false;
    const uint64_t seconds = whole.empty() ? 0 : std::stoull(whole);
    if (seconds > limit) return false;
    uint64_t thousandths = 0;
    // Takes the first three fraction digits, padding with zeros and dropping any further digits.
    // "0.5" gives 500; "1.2345" gives 1 second and 234, a total of 1234 ms.
    for (size_t i = 0; i < 3; ++i) thousandths = thousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    const uint64_t total = seconds * 1000 + thousandths;
    // Whole seconds may equal the limit only when there is no fraction: "86400.5" gives 86400500,
    // which is above 86400000, so it is refused.
    if (total > uint64_t{limit} * 1000) return false;
    milliseconds = static_cast<uint32_t>(total);
    return true;
}

// The -o name of a series. It is the user's text and never goes to printf: the one number in it
// is %d with an optional 0 flag and a width of one digit, and %% is a percent sign.
OutputPattern ParseOutputPattern(const std::string& text) {
    // Builds the UsageError thrown below, quoting the whole -o text.
    const auto refuse = [&text](const std::string& why) { return UsageError{"--output '" + text + "': " + why}; };
    OutputPattern pattern;
    // Characters go to head until the number is met, then to tail.
    std::string* part = &pattern.head;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        // Reads an optional 0 flag and a one-digit width: "%03d" gives zeroPadded, a width of 3
        // and then the 'd'.
        size_t end = i + 1;
        const bool zeroPadded = end < text.size() && text[end] == '0';
        if (zeroPadded) ++end;
        unsigned width = 0;
        if (end < text.size() && text[end] >= '1' && text[end] <= '9') width = static_cast<unsigned>(text[end++] - '0');
        // Anything else after % is refused. The quoted piece runs to the offending character and
        // is clamped at the text's end, so "%5x" quotes "%5x" and a trailing "%" quotes "%".
        if (end >= text.size() || text[end] != 'd')
            throw refuse("'" + text.substr(i, end + 1 - i) +
                         "' is not a screen number: the name takes one number, as %d or %03d (a width of 1 to 9), "
                         "and %% for a percent sign");
        // A second %d anywhere is refused, because name() places a single number.
        if (pattern.numbered) throw refuse("more than one number: the name takes one, as %d or %03d");
        pattern.numbered = true;
        pattern.zeroPadded = zeroPadded;
        pattern.width = width;
        part = &pattern.tail;
        // Jumps to the 'd', and the loop's ++i then moves past it. Trace: "screen-%03d.png" ends
        // with head "screen-" and tail ".png".
        i = end;
    }
    // Only a slash after the number is refused. "shots/%d.png" is accepted because its slash is in
    // head.
    if (pattern.numbered && pattern.tail.find('/') != std::string::npos)
        throw refuse("the number must be in the file's name, not in a folder's");
    return pattern;
}

// Quoted in the errors for giving no mode or more than one.
const char* const kModes = "--port PATH, --usb DEVICE, --demo, --detect, --list-ports, --list-usb or --list-models";

}  // namespace

// Works in a fixed order: help, then version, stray arguments, repeated options, the mode, and
// finally the mode's own options. The first failure throws.
Options ParseOptions(const std::vector<std::string>& args) {
    OptionSet o;
    QCommandLineParser parser;
    // With compacted short options, -qh reads as -q -h, and a single-dash word is never taken as a
    // long option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options after a positional argument still count as options, so a stray word does not swallow
    // the options that follow it.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions({o.port, o.baud, o.usb, o.demo, o.model, o.picture, o.output, o.scale, o.count, o.every, o.quiet,
                       o.detect, o.listPorts, o.listUsb, o.listModels, o.help, o.version});
    // Unknown options and missing values are reported in the parser's own words.
    if (!parser.parse(Arguments(args))) throw UsageError{Text(parser.errorText())};

    Options options;
    // --help wins over everything, even a bad combination, and returns the defaults with mode
    // Help.
    if (parser.isSet(o.help)) return options;
    if (parser.isSet(o.version)) {
        options.mode = Mode::Version;
        return options;
    }
    // Checked only after help and version, so "x --version" still prints the version.
    if (!parser.positionalArguments().isEmpty())
        throw UsageError{"unexpected argument '" + Text(parser.positionalArguments().front()) + "'"};
    // Each value option except --port may appear only once. names().back() is the long name, so a
    // repeated -o is reported as --output.
    for (const QCommandLineOption* single : {&o.baud, &o.usb, &o.model, &o.picture, &o.output, &o.scale, &o.count, &o.every})
        if (parser.values(*single).size() > 1)
            throw UsageError{"--" + Text(single->names().back()) + " is given more than once"};

    for (const QString& port : parser.values(o.port)) options.ports.push_back(Text(port));
    const bool usbGiven = parser.isSet(o.usb);
    const std::string usbValue = usbGiven ? Text(parser.value(o.usb)) : "";

    // Exactly one thing to do.
    std::vector<std::pair<Mode, std::string>> modes;
    if (parser.isSet(o.demo)) modes.emplace_back(Mode::Demo, "--demo");
    if (parser.isSet(o.detect)) modes.emplace_back(Mode::Detect, "--detect");
    if (parser.isSet(o.listPorts)) modes.emplace_back(Mode::ListPorts, "--list-ports");
    if (parser.isSet(o.listUsb)) modes.emplace_back(Mode::ListUsb, "--list-usb");
    if (parser.isSet(o.listModels)) modes.emplace_back(Mode::ListModels, "--list-models");
    // --port and --usb become the mode only when no flag has named one. So "--detect --port X" is
    // Detect and "--demo --usb" is Demo, with the other option becoming a setting of that mode.
    if (modes.empty() && !options.ports.empty()) modes.emplace_back(Mode::Port, "--port");
    // When both --port and --usb are given, Port is chosen here and --usb is refused further down.
    if (modes.empty() && usbGiven) modes.emplace_back(Mode::Usb, "--usb");
    if (modes.empty()) throw UsageError{std::string("say what to do: ") + kModes};
    // Only the first two are named, in the order of the checks above, so "--list-usb --demo"
    // reports --demo and --list-usb.
    if (modes.size() > 1)
        throw UsageError{modes[0].second + " and " + modes[1].second + " cannot go together: give one of " + kModes};
    options.mode = modes.front().first;
    const std::string& modeName = modes.front().second;
    // Only these three modes capture; the capture-only options below are refused in any other
    // mode.
    const bool capture = options.mode == Mode::Port || options.mode == Mode::Usb || options.mode == Mode::Demo;

    // Options that mean nothing in this mode.
    auto refuse = [&](const std::string& option, const std::string& why) {
        // Always throws, so each call ends parsing.
        throw UsageError{option + " means nothing with " + modeName + ": " + why};
    };
    // Detect may try any number of ports; Port takes exactly one.
    if (!options.ports.empty() && options.mode != Mode::Port && options.mode != Mode::Detect)
        refuse("--port", "it names a serial port to capture from or to try");
    if (options.ports.size() > 1 && options.mode == Mode::Port)
        throw UsageError{"--port is given more than once: only --detect tries several ports"};
    if (usbGiven) {
        if (options.mode == Mode::Demo) {
            // A bare --usb arrives here as an empty value (see Arguments). With --demo it moves
            // the simulated unit onto USB.
            if (!usbValue.empty())
                throw UsageError{"--usb takes no device with --demo: the simulated unit is made by the program"};
            options.demoOverUsb = true;
        } else if (options.mode == Mode::Usb) {
            // In Usb mode the bare form is an error, because a device is needed.
            if (usbValue.empty()) throw UsageError{"--usb needs a device path (see --list-usb)"};
            options.usbDevice = usbValue;
        } else {
            refuse("--usb", "it names a USB unit to capture from");
        }
    }
    if (parser.isSet(o.baud)) {
        // This check depends on demoOverUsb, which is set only by the --usb block above.
        if (options.mode == Mode::Usb || options.demoOverUsb) refuse("--baud", "a unit attached by USB has no line speed");
        if (!capture) refuse("--baud", "it is the line speed of a capture");
        unsigned long rate = 0;
        const std::string text = Text(parser.value(o.baud));
        // The text must first parse as an unsigned number and then be one of kRates: "9600"
        // passes, while "4800" and "115200.0" do not.
        if (!ParseUnsigned(text, 0xFFFFFFFF, rate) ||
            std::find(kRates.begin(), kRates.end(), rate) == kRates.end())
            throw UsageError{"--baud: '" + text + "' is not a line speed (115200, 57600, 38400, 19200 or 9600)"};
        options.rate = static_cast<uint32_t>(rate);
    }
    if (parser.isSet(o.model)) {
        if (options.mode != Mode::Demo) refuse("--model", "a real unit tells its own model; it goes with --demo");
        unsigned long model = 0;
        const std::string text = Text(parser.value(o.model));
        // The limit of 0xFFFF matches the uint16_t field; whether the id belongs to a listed model
        // is not checked here.
        if (!ParseUnsigned(text, 0xFFFF, model))
            throw UsageError{"--model: '" + text + "' is not a product id (0 to 65535; see --list-models)"};
        options.model = static_cast<uint16_t>(model);
    }
    if (parser.isSet(o.picture)) {
        if (options.mode != Mode::Demo) refuse("--picture", "only the simulated unit of --demo shows a given picture");
        options.picture = Text(parser.value(o.picture));
        // picture is an optional, so an empty --picture= sets it and is then refused; an absent
        // --picture leaves it empty.
        if (options.picture->empty()) throw UsageError{"--picture: the file name is empty"};
    }
    if (parser.isSet(o.output)) {
        if (!capture) refuse("-o", "nothing is saved");
        options.output = Text(parser.value(o.output));
        if (options.output.empty()) throw UsageError{"-o: the file name is empty"};
    }
    if (parser.isSet(o.scale)) {
        if (!capture) refuse("--scale", "it enlarges the picture a capture saves");
        unsigned long scale = 0;
        const std::string text = Text(parser.value(o.scale));
        // Zero passes ParseUnsigned but is refused here; the upper bound is app::kMaxScale.
        if (!ParseUnsigned(text, app::kMaxScale, scale) || scale == 0)
            throw UsageError{"--scale: '" + text + "' is not a scale (a whole number from 1 to " +
                             std::to_string(app::kMaxScale) + ")"};
        options.scale = static_cast<uint32_t>(scale);
    }
    if (parser.isSet(o.count)) {
        if (!capture) refuse("--count", "it is the number of screens of a capture");
        unsigned long count = 0;
        const std::string text = Text(parser.value(o.count));
        // 0 is accepted and means a series with no end.
        if (!ParseUnsigned(text, 0xFFFFFFFF, count))
            throw UsageError{"--count: '" + text + "' is not a number of screens (1 or more; 0 for no end)"};
        options.count = static_cast<uint32_t>(count);
        // The pattern is read from -o, or from the default "screen.bmp" when -o is absent. That
        // default has no number, so only --count 1 works with it.
        options.pattern = ParseOutputPattern(options.output);
        // Example: "--count 5 -o shot.png" is refused, "--count 1 -o shot.png" is a single
        // capture, and "--count 1 -o shot-%d.png" is a one-screen series.
        if (options.count != 1 && !options.pattern.numbered)
            throw UsageError{"--count " + text + " needs a number in the --output name for each screen, such as -o "
                             "screen-%03d.png (-o is " + options.output + ")"};
        options.series = options.pattern.numbered;
        // A single capture saves to head, which is the name with each %% reduced to %.
        if (!options.series) options.output = options.pattern.head;  // one screen to a name without a number
    }
    if (parser.isSet(o.every)) {
        if (!capture) refuse("--every", "it is the time between the screens of a capture");
        // Refused without --count, whatever its value.
        if (!parser.isSet(o.count))
            throw UsageError{"--every means nothing without --count: it paces a series of screens"};
        const std::string text = Text(parser.value(o.every));
        // The limit is one day, and ParseSeconds writes everyMs only when it returns true.
        if (!ParseSeconds(text, 86400, options.everyMs))
            throw UsageError{"--every: '" + text + "' is not a number of seconds (0 to 86400, such as 5 or 0.5)"};
    }
    options.quiet = parser.isSet(o.quiet);
    return options;
}

// Pads on the left to the width with zeros or spaces, and never cuts a longer number. With width
// 3, number 7 gives "007" or "  7", while 1234 stays "1234". A width of 0 never pads.
std::string OutputPattern::name(uint64_t number) const {
    if (!numbered) return head;
    std::string digits = std::to_string(number);
    if (digits.size() < width) digits.insert(0, width - digits.size(), zeroPadded ? '0' : ' ');
    return head + digits + tail;
}

// A series names its first file as screen 1, for example "screen-001.png"; otherwise the single
// output name is returned.
std::string FirstOutput(const Options& options) { return options.series ? options.pattern.name(1) : options.output; }

// The help is written out by hand. OptionSet's descriptions are empty, so this text is the only
// place where the options are described.
std::string UsageText() {
    return "usage: glimmerbox-capture --port PATH [--baud RATE] [-o FILE] [--scale N]\n"
           "                          [--count N [--every SECONDS]] [-q]\n"
           "       glimmerbox-capture --usb DEVICE [-o FILE] [--scale N] [--count N [--every SECONDS]] [-q]\n"
           "       glimmerbox-capture --demo [--usb] [--model ID] [--picture FILE] [--baud RATE] [-o FILE]\n"
           "                          [--scale N] [--count N [--every SECONDS]] [-q]\n"
           "       glimmerbox-capture --detect [--port PATH]... [-q]\n"
           "       glimmerbox-capture --list-ports | --list-usb | --list-models | --help | --version\n"
           "\n"
           "  --port PATH        capture the screen of the receiver on this serial port\n"
           "  --baud RATE        line speed for the transfer: 115200 (default), 57600, 38400, 19200, 9600\n"
           "  --usb DEVICE       capture the screen of the receiver attached by USB (see --list-usb)\n"
           "  --demo             capture the screen of a simulated receiver (on a serial line, or by USB\n"
           "                     with --usb)\n"
           "  --model ID         the simulated receiver's product id (default 1500; see --list-models)\n"
           "  --picture FILE     the picture the simulated receiver shows (any image format Qt reads),\n"
           "                     fitted to its display and converted to its colours\n"
           "  -o, --output FILE  where to save the picture (default screen.bmp; a .png name saves a PNG)\n"
           "  --scale N          save the picture N times larger (1 to 8, default 1): each pixel a block\n"
           "                     of N by N pixels, never smoothed\n"
           "  --count N          take N screens over one connection (0: until Ctrl-C), each saved as soon\n"
           "                     as it is in, to the -o name with the screen's number in place of %d:\n"
           "                     -o screen-%03d.png saves screen-001.png, screen-002.png, ... (%% for a %)\n"
           "  --every SECONDS    the least time from the start of one screen to the start of the next\n"
           "                     (default 0: one after the other)\n"
           "  -q, --quiet        print nothing but errors\n"
           "  --detect           find the receiver: tries the given ports (all ports when none is given)\n"
           "                     and prints PORT<TAB>DESCRIPTION of the first that answers\n"
           "  --list-ports       the serial ports of this machine\n"
           "  --list-usb         the receivers attached by USB: unit ID, name, device path\n"
           "  --list-models      the receivers whose screen can be captured\n"
           "  -h, --help         this text\n"
           "  --version          the program's version\n"
           "\n"
           "Options take their value as --opt=VALUE or --opt VALUE; -- ends the options.\n"
           "Ctrl-C or SIGTERM stops a series: the screen arriving is dropped, the screens saved stay, and\n"
           "the unit is returned to 9600 baud; a second Ctrl-C stops at once.\n"
           "Exit status: 0 saved (every screen of a series), 1 failed, 2 usage error, 130 cancelled or\n"
           "stopped (Ctrl-C), 143 terminated.\n";
}

// The program's name followed by four dot-separated numbers from the application info.
std::string VersionText() {
    const auto& info = glo::ApplicationInfo_t::instance();
    return "glimmerbox-capture " + std::to_string(info.major) + "." + std::to_string(info.minor) + "." +
           std::to_string(info.release) + "." + std::to_string(info.build);
}

}  // namespace cli
