// A serial port: a tty opened exclusively, raw 8N1 without flow control at a given rate. Reads
// and writes wait in one poll() on the port and the caller's cancel event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "glo/GLO_NonCopyable.h"
#include "spo/SPO_CommFile.h"

namespace spo {

struct OpenParams {
    std::string portName;
    uint32_t baudRate = 9600;
    uint8_t parity = 0;    // none
    uint8_t byteSize = 8;
    uint8_t stopBits = 0;  // one
    bool dsrDtrHandshake = false;
    bool ctsRtsHandshake = false;
    bool xonXoff = false;
    uint32_t inputQueue = 4096;
    uint32_t outputQueue = 4096;
    uint8_t xonChar = 17;
    uint8_t xoffChar = 19;
    uint16_t xonLimit = 256;
    uint16_t xoffLimit = 256;
};

class SerialPort_t : glo::NonCopyable_t {
public:
    enum ReadResult { Data = 0, Timeout = 1, Cancelled = 2 };
    static constexpr std::size_t kReadBufferSize = 256;

    // Opens and configures; raises CommFileError_t, NoSuchCommPort_t; the port stays closed on failure.
    void open(const OpenParams& params);
    bool isOpen() const { return file_.isOpen(); }

    // Waits up to the time-out (ms; 0xFFFFFFFF: no limit) for input. Data: `data` points into
    // the port's buffer (valid until the next read) and `count` is 1 to 256. A set cancel event
    // wins over waiting data and leaves them queued. Line errors raise CommError_t.
    ReadResult read(const uint8_t*& data, std::size_t& count, uint32_t timeout, int cancelEvent);
    // Writes every byte and waits until they have left. False when the cancel event ended a wait
    // first (a line that does not take the bytes): what had not left is then discarded, so the
    // port can be closed without waiting for it.
    bool write(const uint8_t* bytes, std::size_t length, int cancelEvent);

    uint32_t getBaudRate() const;
    // Changes the rate and nothing else.
    void setBaudRate(uint32_t rate);

    // What opening the name as a port would come to now.
    enum class Access {
        Usable,
        Refused,      // not ours to open, or held by another program
        NotAPort,     // there, but no terminal: a file, a directory, /dev/null
        Unavailable,  // missing, or failing otherwise
    };
    // Looks before it opens: only a character device is opened (and closed again at once), so
    // that a file or a pipe is never touched.
    static Access check(const std::string& name);
    // The name is a terminal that opens now.
    static bool canOpen(const std::string& name) { return check(name) == Access::Usable; }
    // As canOpen, but a port held by another program also exists.
    static bool exists(const std::string& name);

private:
    CommFile_t file_;
    uint8_t buffer_[kReadBufferSize] = {};
};

}  // namespace spo
