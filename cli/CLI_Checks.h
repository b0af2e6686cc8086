// What can be known to fail before a capture starts: a port that cannot be opened, a USB unit
// that is not there, a picture that cannot be saved where the user asked. Each gives one line for
// the user, naming the thing and the reason, instead of a fatal report after the transfer.
#pragma once

#include <optional>
#include <string>

namespace cli {

// Nothing when the port opens (it is closed again at once).
std::optional<std::string> CheckPort(const std::string& port);
// The line for a port whose opening failed with this system error.
std::string PortProblem(const std::string& port, int error);

// Nothing when something is there to be opened as a unit.
std::optional<std::string> CheckUsbDevice(const std::string& path);

// Nothing when a file can be created in the output's folder (and the output is no folder).
std::optional<std::string> CheckOutput(const std::string& output);

}  // namespace cli
