#include "CLI_Options.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <array>

#include "glo/GLO_ApplicationInfo.h"

namespace cli {
namespace {

constexpr std::array<uint32_t, 5> kRates = {115200, 57600, 38400, 19200, 9600};

struct OptionSet {
    QCommandLineOption port{"port", "", "PATH"};
    QCommandLineOption baud{"baud", "", "RATE"};
    QCommandLineOption usb{"usb", "", "DEVICE"};
    QCommandLineOption demo{"demo"};
    QCommandLineOption model{"model", "", "ID"};
    QCommandLineOption picture{"picture", "", "FILE"};
    QCommandLineOption output{{"o", "output"}, "", "FILE"};
    QCommandLineOption quiet{{"q", "quiet"}};
    QCommandLineOption detect{"detect"};
    QCommandLineOption listPorts{"list-ports"};
    QCommandLineOption listUsb{"list-usb"};
    QCommandLineOption listModels{"list-models"};
    QCommandLineOption help{{"h", "help"}};
    QCommandLineOption version{"version"};
};

std::string Text(const QString& text) { return text.toStdString(); }

// A bare --usb at the end or before another option asks for a simulated USB unit (with --demo);
// everywhere else it takes the device that follows. The parser has no optional values, so the
// bare form is handed to it as an empty one.
QStringList Arguments(const std::vector<std::string>& args) {
    QStringList list{"glimmerbox-capture"};
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") optionsEnded = true;
        const bool bareUsb = !optionsEnded && args[i] == "--usb" &&
                             (i + 1 == args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-'));
        list << QString::fromStdString(bareUsb ? "--usb=" : args[i]);
    }
    return list;
}

bool ParseUnsigned(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (text.size() > 10) return false;
    value = std::stoul(text);
    return value <= limit;
}

const char* const kModes = "--port PATH, --usb DEVICE, --demo, --detect, --list-ports, --list-usb or --list-models";

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    OptionSet o;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions({o.port, o.baud, o.usb, o.demo, o.model, o.picture, o.output, o.quiet, o.detect, o.listPorts,
                       o.listUsb, o.listModels, o.help, o.version});
    if (!parser.parse(Arguments(args))) throw UsageError{Text(parser.errorText())};

    Options options;
    if (parser.isSet(o.help)) return options;
    if (parser.isSet(o.version)) {
        options.mode = Mode::Version;
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        throw UsageError{"unexpected argument '" + Text(parser.positionalArguments().front()) + "'"};
    for (const QCommandLineOption* single : {&o.baud, &o.usb, &o.model, &o.picture, &o.output})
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
    if (modes.empty() && !options.ports.empty()) modes.emplace_back(Mode::Port, "--port");
    if (modes.empty() && usbGiven) modes.emplace_back(Mode::Usb, "--usb");
    if (modes.empty()) throw UsageError{std::string("say what to do: ") + kModes};
    if (modes.size() > 1)
        throw UsageError{modes[0].second + " and " + modes[1].second + " cannot go together: give one of " + kModes};
    options.mode = modes.front().first;
    const std::string& modeName = modes.front().second;
    const bool capture = options.mode == Mode::Port || options.mode == Mode::Usb || options.mode == Mode::Demo;

    // Options that mean nothing in this mode.
    auto refuse = [&](const std::string& option, const std::string& why) {
        throw UsageError{option + " means nothing with " + modeName + ": " + why};
    };
    if (!options.ports.empty() && options.mode != Mode::Port && options.mode != Mode::Detect)
        refuse("--port", "it names a serial port to capture from or to try");
    if (options.ports.size() > 1 && options.mode == Mode::Port)
        throw UsageError{"--port is given more than once: only --detect tries several ports"};
    if (usbGiven) {
        if (options.mode == Mode::Demo) {
            if (!usbValue.empty())
                throw UsageError{"--usb takes no device with --demo: the simulated unit is made by the program"};
            options.demoOverUsb = true;
        } else if (options.mode == Mode::Usb) {
            if (usbValue.empty()) throw UsageError{"--usb needs a device path (see --list-usb)"};
            options.usbDevice = usbValue;
        } else {
            refuse("--usb", "it names a USB unit to capture from");
        }
    }
    if (parser.isSet(o.baud)) {
        if (options.mode == Mode::Usb || options.demoOverUsb) refuse("--baud", "a unit attached by USB has no line speed");
        if (!capture) refuse("--baud", "it is the line speed of a capture");
        unsigned long rate = 0;
        const std::string text = Text(parser.value(o.baud));
        if (!ParseUnsigned(text, 0xFFFFFFFF, rate) ||
            std::find(kRates.begin(), kRates.end(), rate) == kRates.end())
            throw UsageError{"--baud: '" + text + "' is not a line speed (115200, 57600, 38400, 19200 or 9600)"};
        options.rate = static_cast<uint32_t>(rate);
    }
    if (parser.isSet(o.model)) {
        if (options.mode != Mode::Demo) refuse("--model", "a real unit tells its own model; it goes with --demo");
        unsigned long model = 0;
        const std::string text = Text(parser.value(o.model));
        if (!ParseUnsigned(text, 0xFFFF, model))
            throw UsageError{"--model: '" + text + "' is not a product id (0 to 65535; see --list-models)"};
        options.model = static_cast<uint16_t>(model);
    }
    if (parser.isSet(o.picture)) {
        if (options.mode != Mode::Demo) refuse("--picture", "only the simulated unit of --demo shows a given picture");
        options.picture = Text(parser.value(o.picture));
        if (options.picture->empty()) throw UsageError{"--picture: the file name is empty"};
    }
    if (parser.isSet(o.output)) {
        if (!capture) refuse("-o", "nothing is saved");
        options.output = Text(parser.value(o.output));
        if (options.output.empty()) throw UsageError{"-o: the file name is empty"};
    }
    options.quiet = parser.isSet(o.quiet);
    return options;
}

std::string UsageText() {
    return "usage: glimmerbox-capture --port PATH [--baud RATE] [-o FILE] [-q]\n"
           "       glimmerbox-capture --usb DEVICE [-o FILE] [-q]\n"
           "       glimmerbox-capture --demo [--usb] [--model ID] [--picture FILE] [--baud RATE] [-o FILE] [-q]\n"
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
           "Exit status: 0 saved, 1 failed, 2 usage error, 130 cancelled (Ctrl-C), 143 terminated.\n";
}

std::string VersionText() {
    const auto& info = glo::ApplicationInfo_t::instance();
    return "glimmerbox-capture " + std::to_string(info.major) + "." + std::to_string(info.minor) + "." +
           std::to_string(info.release) + "." + std::to_string(info.build);
}

}  // namespace cli
