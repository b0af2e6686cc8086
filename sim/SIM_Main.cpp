// glimmerbox-sim: a simulated receiver for the program to talk to.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "SIM_SerialReceiver.h"
#include "win/WIN_Signal.h"

namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2;

void Usage(std::ostream& out) {
    out << "usage: glimmerbox-sim --serial [options]\n"
           "\n"
           "Opens a pseudo-terminal, prints the path of its slave side (the port to give the\n"
           "program) and answers there as a receiver until SIGINT, SIGTERM or the end of\n"
           "standard input.\n"
           "\n"
           "  --model ID              product id (default 1500)\n"
           "  --software-version N    software version times 100 (default 250)\n"
           "  --description TEXT      product description (repeatable; replaces the default)\n"
           "  --no-capabilities       send no capability array\n"
           "  --capabilities LIST     capability entries, comma-separated (e.g. L001,A010,T001)\n"
           "  --long-packets          also report T001, and A601 with a unit name\n"
           "  --unit-name NAME        answer the unit name request with NAME\n"
           "  --rate-behaviour LIST   comma-separated: accept (default), offer=RATE, silent,\n"
           "                          fail-above=RATE, revert-ms=MS\n"
           "  --chunk N               image bytes per screen record (default 240)\n"
           "  --shuffle SEED          send the screen records in a shuffled order\n"
           "  --no-pacing             send as fast as possible, not at the line rate\n"
           "  --retransmit-ms MS      own retransmission time-out (default 1000)\n"
           "  --retries N             own retransmissions of a frame (default 3)\n"
           "  --noise P, --corrupt P, --drop P, --drop-ack P, --silence P\n"
           "                          fault probabilities per frame, 0 to 1\n"
           "  --silent                never answer anything (--silence 1)\n"
           "  --seed N                seed of the fault generator (default 1)\n"
           "  --verbose               events on standard error\n"
           "  --ignore-stdin          end on a signal only\n";
}

struct UsageError {
    std::string text;
};

std::string Value(const std::vector<std::string>& args, size_t& i) {
    if (i + 1 >= args.size()) throw UsageError{args[i] + " needs a value"};
    return args[++i];
}

unsigned long Number(const std::string& text, unsigned long limit) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || value > limit) throw UsageError{"bad number: " + text};
    return value;
}

double Probability(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= 1)) throw UsageError{"bad probability: " + text};
    return value;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

void AddCapability(sim::ReceiverConfig& config, sim::Capability entry) {
    for (const sim::Capability& present : config.capabilities) {
        if (present == entry) return;
    }
    config.capabilities.push_back(entry);
}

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

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    sim::ReceiverConfig config;
    bool serial = false, verbose = false, watchInput = true, longPackets = false, descriptionGiven = false;
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg == "--serial") {
                serial = true;
            } else if (arg == "--model") {
                config.productId = static_cast<uint16_t>(Number(Value(args, i), 0xFFFF));
            } else if (arg == "--software-version") {
                config.softwareVersion = static_cast<int16_t>(Number(Value(args, i), 0x7FFF));
            } else if (arg == "--description") {
                if (!descriptionGiven) config.descriptions.clear();
                descriptionGiven = true;
                config.descriptions.push_back(Value(args, i));
            } else if (arg == "--no-capabilities") {
                config.reportCapabilities = false;
            } else if (arg == "--capabilities") {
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
            } else if (arg == "--no-pacing") {
                config.paced = false;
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
                config.faults.silence = 1;
            } else if (arg == "--seed") {
                config.faults.seed = static_cast<uint32_t>(Number(Value(args, i), 0xFFFFFFFF));
            } else if (arg == "--verbose") {
                verbose = true;
            } else if (arg == "--ignore-stdin") {
                watchInput = false;
            } else if (arg == "--help" || arg == "-h") {
                Usage(std::cout);
                return kDone;
            } else {
                throw UsageError{"unknown option " + arg};
            }
        }
        if (!serial) throw UsageError{"only --serial is offered"};
    } catch (const UsageError& error) {
        std::cerr << "glimmerbox-sim: " << error.text << "\n";
        Usage(std::cerr);
        return kUsage;
    }
    config.keepFrames = false;
    if (longPackets) {
        AddCapability(config, {'T', 1});
        AddCapability(config, {'A', 601});
        if (!config.unitName) config.unitName = "Glimmer Sim";
    }
    std::mutex errorLock;
    if (verbose) {
        config.onEvent = [&errorLock](const std::string& text) {
            std::lock_guard lock(errorLock);
            std::cerr << text << std::endl;
        };
    }

    try {
        // Before the receiver's thread, which must inherit the blocked signals.
        win::TerminationWatch_t termination(watchInput);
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
