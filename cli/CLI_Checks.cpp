/*
 * Checks, before a capture starts, that the serial port, the USB unit and the output file given on
 * the command line can really be used. Each check returns one line for the user on failure and
 * nothing on success. Each one tries the real operation instead of reading permission bits:
 * opening the port or device, or creating a file in the output folder. A system error number is
 * turned into advice for refused access or a busy port, and into the system's own text otherwise.
 */
#include "CLI_Checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "spo/SPO_CommFile.h"
#include "spo/SPO_Exception.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The generic category's message is the standard text for a POSIX errno value.
std::string SystemText(int error) { return std::generic_category().message(error); }

}  // namespace

std::string PortProblem(const std::string& port, int error) {
    // Both codes mean refused access and get the same group advice; EBUSY gets its own line, and
    // any other code gets the system text.
    if (error == EACCES || error == EPERM)
        return "access to the serial port " + port + " was refused (" + SystemText(error) +
               "); to use serial ports, add your account to the group dialout (sudo usermod -aG dialout $USER) "
               "and log in again";
    if (error == EBUSY) return "the serial port " + port + " is in use by another program";
    return "the serial port " + port + " cannot be opened: " + SystemText(error);
}

std::optional<std::string> CheckPort(const std::string& port) {
    // An empty name is rejected before any attempt to open it.
    if (port.empty()) return "no serial port given: --port is empty";
    spo::CommFile_t file;
    try {
        file.open(port);
    } catch (const spo::CommFileError_t& e) {
        // The exception's error code goes through PortProblem, so refusals and busy ports are
        // worded the same way as elsewhere.
        return PortProblem(port, static_cast<int>(e.errorCode));
    }
    // Opening also succeeds on ordinary files, so the opened file must also be a terminal device
    // to count as a port.
    if (!file.isTerminal()) return port + " is not a serial port";
    return std::nullopt;
}

std::optional<std::string> CheckUsbDevice(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A failing status call and a plain absence both end here; when no error code was set, the
    // ENOENT text gives the reason.
    if (error || !fs::exists(status))
        return "there is no USB unit at " + path + ": " + (error ? error.message() : SystemText(ENOENT)) +
               " (see --list-usb)";
    if (fs::is_socket(status)) return std::nullopt;  // a simulated unit
    if (!fs::is_character_file(status)) return path + " is not a USB unit (see --list-usb)";
    // The device is opened for reading and writing and closed at once; only whether it opens
    // matters.
    if (std::FILE* device = std::fopen(path.c_str(), "r+")) {
        std::fclose(device);
        return std::nullopt;
    }
    // errno is saved before the string building below can change it.
    const int cause = errno;
    if (cause == EACCES || cause == EPERM)
        return "access to the USB unit at " + path + " was refused (" + SystemText(cause) +
               "); install the udev rule 60-glimmerbox.rules and plug the unit in again";
    return "the USB unit at " + path + " cannot be opened: " + SystemText(cause);
}

std::optional<std::string> CheckOutput(const std::string& output) {
    const fs::path target(output);
    std::error_code error;
    if (fs::is_directory(target, error)) return "-o " + output + ": that is a folder, not a file name";
    // "-o shots/a.png" checks the folder "shots"; "-o a.png" has no parent part, so the current
    // folder "." is checked.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) return "-o " + output + ": the folder " + folder.string() + " does not exist";
    if (!fs::is_directory(status)) return "-o " + output + ": " + folder.string() + " is not a folder";
    // Only creating a file tells for sure (permissions, read-only mounts, access lists).
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Probe names count up from -0, so a leftover probe only moves the test on to the next
        // name.
        const fs::path probe = folder / (".glimmerbox-capture-probe-" + std::to_string(attempt));
        // The "x" flag makes fopen fail with EEXIST instead of opening an existing file, so a
        // probe never overwrites anything; the probe is removed right after.
        if (std::FILE* file = std::fopen(probe.c_str(), "wx")) {
            std::fclose(file);
            fs::remove(probe, error);
            return std::nullopt;
        }
        // Any failure other than an existing name means the folder refuses new files.
        if (errno != EEXIST)
            return "-o " + output + ": no file can be written in the folder " + folder.string() + ": " +
                   SystemText(errno);
    }
    return std::nullopt;  // someone's probes everywhere; the save will tell
}

}  // namespace cli
