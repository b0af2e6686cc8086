// glimmerbox-sim: a simulated receiver for the program to talk to.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "drv/DRV_SocketWire.h"
#include "win/WIN_Signal.h"
#include "win/WIN_StructuredException.h"

namespace {

// Exit statuses: 0 on a normal end or after --help, 1 when the unit cannot start or its thread
// failed, 2 for a bad command line.
constexpr int kDone = 0, kFailed = 1, kUsage = 2;

// Written to standard output on --help and to standard error after a usage error.
void Usage(std::ostream& out) {
    out << "usage: glimmerbox-sim --serial [options]\n"
           "       glimmerbox-sim --usb [options]\n"
           "\n"
           "--serial opens a pseudo-terminal, prints the path of its slave side (the port to\n"
           "give the program) and answers there as a receiver. --usb offers a simulated USB\n"
           "unit, prints its device path and answers the program that opens it. Both run until\n"
           "SIGINT, SIGTERM or the end of standard input, answer any number of screen commands,\n"
           "and pace what they send: at the agreed line rate, or as a full-speed USB device\n"
           "(19 bulk packets of 64 bytes and one interrupt packet per 1 ms frame). The picture\n"
           "moves: every screen carries its frame number (from 0) and a square that travels.\n"
           "\n"
           "  --serial                a receiver on a serial line (a pseudo-terminal)\n"
           "  --usb                   a receiver attached by USB (a socket in the simulator\n"
           "                          directory)\n"
           "  --model ID              product id (default 1500)\n"
           "  --software-version N    software version times 100 (default 250)\n"
           "  --description TEXT      product description (repeatable; replaces the default)\n"
           "  --no-capabilities       send no capability array\n"
           "  --capabilities LIST     capability entries, comma-separated (e.g. L001,A010,T001)\n"
           "  --long-packets          also report T001, and A601 with a unit name\n"
           "  --unit-name NAME        report A601 and answer the unit name request with NAME\n"
           "                          (in the locale's encoding, e.g. UTF-8)\n"
           "  --rate-behaviour LIST   comma-separated: accept (default), offer=RATE, silent,\n"
           "                          fail-above=RATE, revert-ms=MS\n"
           "  --chunk N               image bytes per screen record (default 240)\n"
           "  --shuffle SEED          send the screen records in a shuffled order\n"
           "  --still                 the same picture on every screen, without frame marks\n"
           "  --dump-screens DIR      write every screen sent, as the program must show it, to\n"
           "                          DIR/frame-NNNNNN.ppm (NNNNNN: the frame number)\n"
           "  --no-pacing             send as fast as possible, not at the line rate or the\n"
           "                          pace of the bus\n"
           "  --retransmit-ms MS      own retransmission time-out (default 1000)\n"
           "  --retries N             own retransmissions of a frame (default 3)\n"
           "  --noise P, --corrupt P, --drop P, --drop-ack P, --silence P\n"
           "                          fault probabilities per frame, 0 to 1\n"
           "  --silent                never answer anything (--silence 1)\n"
           "  --seed N                seed of the fault generator (default 1)\n"
           "  --verbose               events on standard error\n"
           "  --ignore-stdin          end on a signal only\n"
           "  -h, --help              this text\n"
           "\n"
           "USB only (--silent also stops all answers):\n"
           "  --unit-id N             unit ID of the session-started packet\n"
           "  --interface-version N   driver interface version (default 1; 2 is refused)\n"
           "  --bulk-out-size N       bulk-out packet size (default 64)\n"
           "  --largest-packet N      its size reply, header included (default 4108)\n"
           "  --interrupt-application application packets on the interrupt pipe\n"
           "  --device PATH           the socket to offer (default: a new one in the\n"
           "                          simulator directory)\n"
           "  --silent-session-start, --no-size-reply, --silent-application,\n"
           "  --short-interrupt-packet, --lying-size-field\n"
           "                          faults\n";
}

// Carries the message of a bad command line up to the single handler in main, which prints it with
// the usage text and returns kUsage.
struct UsageError {
    std::string text;
};

// Returns the argument after option i and advances i past it, so the loop in main does not read it
// as an option. For args {"--model"} with i 0, 1 >= 1 throws "--model needs a value" instead of
// reading past the end.
std::string Value(const std::vector<std::string>& args, size_t& i) {
    if (i + 1 >= args.size()) throw UsageError{args[i] + " needs a value"};
    return args[++i];
}

// Decimal only. Empty text, trailing characters and a leading minus are refused; strtoul would
// otherwise wrap "-1" to a huge value. Anything above limit is also refused, so "--chunk 65536"
// fails against 65535.
unsigned long Number(const std::string& text, unsigned long limit) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || value > limit) throw UsageError{"bad number: " + text};
    return value;
}

double Probability(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= 1)) throw UsageError{"bad probability: " + text};
    return value;
}

// Empty parts are dropped: "L001,,A010," gives two entries, and an empty text gives none.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// A binary PPM, put in place whole: whoever sees the name finds the whole picture.
void WritePicture(const sim::Picture& picture, const std::filesystem::path& path) {
    // The pixels go to the name with ".part" appended, and the rename gives the final name only
    // once the file is complete.
    const std::filesystem::path partial = path.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        // P6 header with width, height and maximum 255, then three bytes per pixel in the order of
        // picture.pixels.
        out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
        for (const sim::Rgb& pixel : picture.pixels) {
            const char rgb[3] = {static_cast<char>(pixel.r), static_cast<char>(pixel.g), static_cast<char>(pixel.b)};
            out.write(rgb, sizeof rgb);
        }
        // close flushes the stream, so this check also catches a write that failed during the
        // flush.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + partial.string());
    }
    // A failed rename throws filesystem_error, which the screen hook catches and reports like any
    // other std::exception.
    std::filesystem::rename(partial, path);
}

// Keeps the list free of duplicates and appends at the end, so --unit-name together with
// --long-packets adds A601 once.
void AddCapability(sim::ReceiverConfig& config, sim::Capability entry) {
    for (const sim::Capability& present : config.capabilities) {
        if (present == entry) return;
    }
    config.capabilities.push_back(entry);
}

// Items apply in order, so a later one overrides an earlier one. accept and silent set only the
// mode and must have no value. offer sets the mode and the rate. fail-above and revert-ms set
// limits without touching the mode. So "offer=9600,accept" ends in Accept with offeredRate still
// 9600. An item without '=' is its whole name, and "offer" with no value fails as a bad number.
void ParseRates(const std::string& text, sim::RateBehaviour& rates) {
    for (const std::string& part : Split(text)) {
        const size_t equals = part.find('=');
        const std::string name = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
        if (name == "accept" && value.empty()) {
            rates.mode = sim::RateBehaviour::Mode::Accept;
        } else if (name == "silent" && value.empty()) {
            rates.mode = sim::RateBehaviour::Mode::Silent;
        } else if (name == "offer") {
            rates.mode = sim::RateBehaviour::Mode::Offer;
            rates.offeredRate = static_cast<uint32_t>(Number(value, 10000000));
        } else if (name == "fail-above") {
            rates.failAbove = static_cast<uint32_t>(Number(value, 10000000));
        } else if (name == "revert-ms") {
            rates.revertAfterMs = static_cast<uint32_t>(Number(value, 3600000));
        } else {
            throw UsageError{"bad rate behaviour: " + part};
        }
    }
}

}  // namespace

// Parses the options into both configurations, checks that the two transports are not mixed,
// derives capabilities, installs the event and screen hooks, and then serves until termination.
int main(int argc, char** argv) {
    // First: a fault of this thread, a stack overflow included, is then reported as one.
    win::InstallStructuredExceptionTranslator();
    // Names and descriptions given on the command line are multibyte in the user's locale.
    std::setlocale(LC_ALL, "");
    // The options without the program name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    sim::ReceiverConfig config;
    sim::UsbUnitConfig usbConfig;
    // Set by every USB-only option so that they can be refused with --serial once all arguments
    // are read.
    bool usbOnly = false;  // an option that means nothing on the serial line
    // descriptionGiven makes the first --description clear the default text and later ones append
    // to it.
    bool serial = false, usb = false, verbose = false, watchInput = true, longPackets = false, descriptionGiven = false;
    std::string dumpDirectory;
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg == "--serial") {
                serial = true;
            } else if (arg == "--usb") {
                usb = true;
            } else if (arg == "--unit-id") {
                usbConfig.unitId = static_cast<uint32_t>(Number(Value(args, i), 0xFFFFFFFF));
                usbOnly = true;
            } else if (arg == "--interface-version") {
                usbConfig.interfaceVersion = static_cast<uint32_t>(Number(Value(args, i), 0xFFFFFFFF));
                usbOnly = true;
            } else if (arg == "--bulk-out-size") {
                usbConfig.bulkOutPacketSize = static_cast<uint16_t>(Number(Value(args, i), 0xFFFF));
                usbOnly = true;
            } else if (arg == "--largest-packet") {
                usbConfig.largestPacketSize = static_cast<uint32_t>(Number(Value(args, i), 0xFFFFFFFF));
                usbOnly = true;
            } else if (arg == "--interrupt-application") {
                // The chained assignment sets both the USB field and usbOnly.
                usbConfig.applicationOnInterrupt = usbOnly = true;
            } else if (arg == "--device") {
                usbConfig.socketPath = Value(args, i);
                usbOnly = true;
            } else if (arg == "--silent-session-start") {
                usbConfig.faults.silentSessionStart = usbOnly = true;
            } else if (arg == "--no-size-reply") {
                usbConfig.faults.noSizeReply = usbOnly = true;
            } else if (arg == "--silent-application") {
                usbConfig.faults.silentApplication = usbOnly = true;
            } else if (arg == "--short-interrupt-packet") {
                usbConfig.faults.shortInterruptPacket = usbOnly = true;
            } else if (arg == "--lying-size-field") {
                usbConfig.faults.lyingSizeField = usbOnly = true;
            } else if (arg == "--model") {
                config.productId = static_cast<uint16_t>(Number(Value(args, i), 0xFFFF));
            } else if (arg == "--software-version") {
                config.softwareVersion = static_cast<int16_t>(Number(Value(args, i), 0x7FFF));
            } else if (arg == "--description") {
                // Example: "--description A --description B" gives {"A", "B"} with no default
                // left.
                if (!descriptionGiven) config.descriptions.clear();
                descriptionGiven = true;
                config.descriptions.push_back(Value(args, i));
            } else if (arg == "--no-capabilities") {
                config.reportCapabilities = false;
            } else if (arg == "--capabilities") {
                // Each --capabilities replaces the whole list, including one given earlier. An
                // empty value leaves the list empty while reporting stays on. A bad entry becomes
                // a usage error.
                config.capabilities.clear();
                for (const std::string& text : Split(Value(args, i))) {
                    try {
                        config.capabilities.push_back(sim::ParseCapability(text));
                    } catch (const std::invalid_argument& error) {
                        throw UsageError{error.what()};
                    }
                }
            } else if (arg == "--long-packets") {
                longPackets = true;
            } else if (arg == "--unit-name") {
                config.unitName = Value(args, i);
            } else if (arg == "--rate-behaviour") {
                ParseRates(Value(args, i), config.rates);
            } else if (arg == "--chunk") {
                config.screen.chunkSize = Number(Value(args, i), 65535);
            } else if (arg == "--shuffle") {
                config.screen.shuffleSeed = static_cast<uint32_t>(Number(Value(args, i), 0xFFFFFFFF));
            } else if (arg == "--still") {
                config.still = true;
            } else if (arg == "--dump-screens") {
                dumpDirectory = Value(args, i);
                if (dumpDirectory.empty()) throw UsageError{"--dump-screens needs a directory"};
            } else if (arg == "--no-pacing") {
                config.paced = false;
                usbConfig.paced = false;
            } else if (arg == "--retransmit-ms") {
                config.retransmitMs = static_cast<uint32_t>(Number(Value(args, i), 3600000));
            } else if (arg == "--retries") {
                config.retries = static_cast<uint32_t>(Number(Value(args, i), 1000));
            } else if (arg == "--noise") {
                config.faults.noise = Probability(Value(args, i));
            } else if (arg == "--corrupt") {
                config.faults.corrupt = Probability(Value(args, i));
            } else if (arg == "--drop") {
                config.faults.drop = Probability(Value(args, i));
            } else if (arg == "--drop-ack") {
                config.faults.dropAck = Probability(Value(args, i));
            } else if (arg == "--silence") {
                config.faults.silence = Probability(Value(args, i));
            } else if (arg == "--silent") {
                // Covers both transports, with the serial line at silence probability 1 and the
                // USB unit by its flag, so it does not count as USB-only.
                config.faults.silence = 1;
                usbConfig.faults.silent = true;
            } else if (arg == "--seed") {
                config.faults.seed = static_cast<uint32_t>(Number(Value(args, i), 0xFFFFFFFF));
            } else if (arg == "--verbose") {
                verbose = true;
            } else if (arg == "--ignore-stdin") {
                watchInput = false;
            } else if (arg == "--help" || arg == "-h") {
                Usage(std::cout);
                // Returns at once; arguments after --help are never checked.
                return kDone;
            } else {
                throw UsageError{"unknown option " + arg};
            }
        }
        // Exactly one transport: both or neither is refused.
        if (serial == usb) throw UsageError{"give one of --serial and --usb"};
        if (serial && usbOnly) throw UsageError{"a USB option given with --serial"};
    } catch (const UsageError& error) {
        std::cerr << "glimmerbox-sim: " << error.text << "\n";
        Usage(std::cerr);
        return kUsage;
    }
    config.keepFrames = false;
    // A name is only ever asked of a unit that reports it can give one.
    if (config.unitName) AddCapability(config, {'A', 601});
    // Adds T001 and A601 and, when no name was given, a default name, because A601 says a name can
    // be asked for.
    if (longPackets) {
        AddCapability(config, {'T', 1});
        AddCapability(config, {'A', 601});
        if (!config.unitName) config.unitName = "Glimmer Sim";
    }
    // Serialises writes to standard error from the event hook and the screen hook, which run on
    // the unit's thread, and from main's own error report.
    std::mutex errorLock;
    if (verbose) {
        config.onEvent = [&errorLock](const std::string& text) {
            std::lock_guard lock(errorLock);
            std::cerr << text << std::endl;
        };
    }
    // The error from create_directories is only used in the message. Whether the path ends up a
    // directory decides, so an existing directory passes.
    if (!dumpDirectory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(dumpDirectory, error);
        if (!std::filesystem::is_directory(dumpDirectory)) {
            std::cerr << "glimmerbox-sim: --dump-screens: " << dumpDirectory << " is no directory"
                      << (error ? ": " + error.message() : std::string()) << "\n";
            return kFailed;
        }
        // Written before the screen goes out, so that it is there once the program has it. A
        // screen that cannot be written is told and the unit goes on serving.
        config.onScreen = [&errorLock, directory = std::filesystem::path(dumpDirectory)](
                              uint32_t frame, const sim::ScreenTransfer& screen) {
            // 32 bytes hold "frame-", up to ten digits, ".ppm" and the terminating zero. %06u pads
            // to six digits, so names sort by frame up to 999999.
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06u.ppm", static_cast<unsigned>(frame));
            try {
                // A screen with no expected pixels has no picture the program should show, so it
                // is reported instead of written.
                if (screen.expected.pixels.empty()) throw std::runtime_error("the program must refuse this screen");
                WritePicture(screen.expected, directory / name);
            } catch (const std::exception& e) {
                std::lock_guard lock(errorLock);
                std::cerr << "glimmerbox-sim: screen " << name << " not written: " << e.what() << std::endl;
            }
        };
    }

    // Covers starting the unit and rethrowing its thread's failure, so both end as kFailed with
    // one message under errorLock.
    try {
        // Before the receiver's thread, which must inherit the blocked signals.
        win::TerminationWatch_t termination(watchInput);
        if (usb) {
            // Assigns only the ProductConfig part of the serial configuration. Serial-only
            // settings such as rates, faults and retries stay out, and the USB fields set from the
            // command line are kept.
            static_cast<sim::ProductConfig&>(usbConfig) = config;
            usbConfig.keepPackets = false;
            // onEvent lies outside the ProductConfig part, so the slicing assignment above does
            // not copy it.
            usbConfig.onEvent = config.onEvent;
            // Programs list only the units in the user's own simulator directory.
            const auto noteDirectory = [&](bool evenIfMissing) {
                std::string why;
                std::error_code error;
                // symlink_status sees a symbolic link itself, not its target, so a dangling link
                // counts as present.
                const bool there = std::filesystem::symlink_status(drv::wire::SimulatorDirectoryPath(), error).type() !=
                                   std::filesystem::file_type::not_found;
                if (verbose && (there || evenIfMissing) && !drv::wire::ExistingSimulatorDirectory(&why))
                    std::cerr << "note: no simulated unit is listed from " << why << std::endl;
            };
            noteDirectory(false);  // one the unit cannot use: it fails just below
            sim::UsbUnit_t unit(usbConfig);
            noteDirectory(true);
            // Printed only once the unit exists, and flushed by endl so that a parent reading the
            // pipe gets the path at once.
            std::cout << unit.path() << std::endl;
            // Blocks until SIGINT, SIGTERM or, unless --ignore-stdin, the end of standard input.
            termination.wait();
            unit.stop();
            // Stopping comes first, so the failure read here is final. Rethrowing it sends it to
            // the common report.
            if (const std::exception_ptr failure = unit.failure()) std::rethrow_exception(failure);
            return kDone;
        }
        // Same order as for USB: make the receiver, print its port, wait, stop, then report any
        // failure of its thread.
        sim::SerialReceiver_t receiver(config);
        std::cout << receiver.slavePath() << std::endl;
        termination.wait();
        receiver.stop();
        if (const std::exception_ptr failure = receiver.failure()) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        std::lock_guard lock(errorLock);
        std::cerr << "glimmerbox-sim: " << error.what() << "\n";
        return kFailed;
    }
    return kDone;
}
