// The command line of glimmerbox-capture: what to do, and with what.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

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
    bool quiet = false;
};

// A command line that cannot be run; the text names the option and why.
struct UsageError {
    std::string text;
};

// The arguments after the program's name. Raises UsageError.
Options ParseOptions(const std::vector<std::string>& args);

std::string UsageText();
// "glimmerbox-capture 2.0.5.0"
std::string VersionText();

}  // namespace cli
