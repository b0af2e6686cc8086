// The command line of glimmerbox-capture: what to do, and with what.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The -o name of a series: a file name with one number in it, "screen-%03d.png".
struct OutputPattern {
    std::string head, tail;  // around the number, each %% made a %
    bool zeroPadded = false;
    unsigned width = 0;
    bool numbered = false;
    // The name of screen `number`; without a number, the name as it stands.
    std::string name(uint64_t number) const;
};

enum class Mode { Port, Usb, Demo, Detect, ListPorts, ListUsb, ListModels, Help, Version };

struct Options {
    Mode mode = Mode::Help;
    std::vector<std::string> ports;  // one for Port; any number for Detect
    std::string usbDevice;           // Usb
    bool demoOverUsb = false;        // Demo
    uint32_t rate = 115200;          // Port and the serial Demo
    uint16_t model = 1500;           // Demo: a 256-colour unit
    std::optional<std::string> picture;  // Demo
    std::string output = "screen.bmp";
    uint32_t scale = 1;  // the saved picture this many times larger, 1 to app::kMaxScale
    bool quiet = false;
    // Port, Usb and Demo: a series of screens over one connection, each saved to
    // pattern.name(1, 2, ...): --count with a number in the -o name. Without one, --count 1 is
    // the single capture to `output`.
    bool series = false;
    uint32_t count = 1;  // screens of the series; 0: until stopped
    uint32_t everyMs = 0;  // the least time from the start of one screen to the start of the next
    OutputPattern pattern;
};

// A command line that cannot be run; the text names the option and why.
struct UsageError {
    std::string text;
};

// The arguments after the program's name. Raises UsageError.
Options ParseOptions(const std::vector<std::string>& args);

// Where the capture saves (its first screen, for a series).
std::string FirstOutput(const Options& options);

std::string UsageText();
// "glimmerbox-capture 2.0.5.0"
std::string VersionText();

}  // namespace cli
