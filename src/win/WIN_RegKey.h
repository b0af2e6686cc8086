// The read-only registry, as this system's device tree shows it.
//
// A key is a directory: its sub-keys are its sub-directories (a sub-key name is a path of
// components separated by "\", matched with case), its values the regular files in it, read as
// text with one trailing line break dropped. A file holding a NUL byte is a binary value.
// The machine root, HKEY_LOCAL_MACHINE, is /sys, and one key under it is special:
// "HARDWARE\DEVICEMAP\SERIALCOMM" is the serial port device map, the ttys of class/tty with a
// device behind them. Each of its values is one port, named by the tty ("ttyS0"), holding the
// device's path ("/dev/ttyS0"). A serial port whose driver found no UART there (type 0) is not a
// port: every PC lists such phantom ports.
//
// A key lists its values as they were when it was opened, in the directory's order (not
// sorted), so that an index keeps naming the same value while ports come and go.
//
// Failures raise win::RegError_t with the errno and the name of the key or value concerned; a
// key or value that does not exist has code 2 (ENOENT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glo/GLO_NonCopyable.h"
#include "glo/GLO_Optional.h"
#include "glo/GLO_SmartPtr.h"

namespace win {

inline constexpr char kSerialDeviceMapKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One open key: the directory's descriptor and the names of its values.
class RegKeyHandle_t : public glo::RefCounter_t, glo::NonCopyable_t {
public:
    enum class Kind_t { MachineRoot, Directory, DeviceMap };
    enum class Type_t { String, Binary };
    struct Value_t {
        Type_t type;
        std::string data;
    };

    // Lists the directory's values and takes ownership of its descriptor; when the listing fails
    // it raises win::RegError_t naming the key, and the descriptor stays the caller's.
    RegKeyHandle_t(int directory, Kind_t kind, const std::string& keyName);
    ~RegKeyHandle_t() override;

    int descriptor() const { return fd_; }
    Kind_t kind() const { return kind_; }
    const std::vector<std::string>& valueNames() const { return valueNames_; }

    // The value as it is now; nothing when there is no value of that name.
    glo::Optional_t<Value_t> read(const std::string& valueName) const;

private:
    int fd_;
    Kind_t kind_;
    std::vector<std::string> valueNames_;
};

class RegKey_t {
public:
    // How a sub-key is opened.
    class KeyInitializer_t {
    public:
        virtual ~KeyInitializer_t() = default;
        // Raises win::RegError_t naming the sub-key.
        virtual glo::SmartPtr_t<RegKeyHandle_t> open(const RegKeyHandle_t& parent, const std::string& subKey) const = 0;
    };

    // Opens for reading, the only access there is.
    class KeyReader_t : public KeyInitializer_t {
    public:
        glo::SmartPtr_t<RegKeyHandle_t> open(const RegKeyHandle_t& parent, const std::string& subKey) const override;
    };

    RegKey_t(const RegKey_t& parent, const std::string& subKey);
    RegKey_t(const RegKey_t& parent, const std::string& subKey, const KeyInitializer_t& initializer);

    // HKEY_LOCAL_MACHINE, opened once per process. Opening sub-keys of it is safe from any
    // thread; a copy shares its handle's count, which belongs to one thread.
    static const RegKey_t& LocalMachine();
    // A machine root over another directory (a copy of the device tree, for tests).
    static RegKey_t OpenMachineRoot(const std::string& directory, const std::string& keyName);

    // False when the sub-key does not exist; any other failure raises.
    static bool Exists(const RegKey_t& parent, const std::string& subKey);

    uint32_t valueCount() const;
    // The name of the value at the index, below valueCount().
    std::string valueName(uint32_t index) const;

    const std::string& name() const { return name_; }
    const RegKeyHandle_t& handle() const { return *handle_; }

private:
    RegKey_t(glo::SmartPtr_t<RegKeyHandle_t> handle, const std::string& keyName);

    glo::SmartPtr_t<RegKeyHandle_t> handle_;
    std::string name_;
};

template <class T>
class ConstRegValue_t;

// A copy of one text value, read on construction. A value that does not exist leaves it
// empty; a value that is not text raises win::RegError_t naming the value.
template <>
class ConstRegValue_t<std::string> {
public:
    ConstRegValue_t(const RegKey_t& key, const std::string& valueName);

    const RegKey_t& key() const { return key_; }
    const std::string& name() const { return name_; }
    const glo::Optional_t<std::string>& value() const { return value_; }
    bool present() const { return value_.present(); }

private:
    RegKey_t key_;
    std::string name_;
    glo::Optional_t<std::string> value_;
};

}  // namespace win
