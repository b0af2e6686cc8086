/*
 * Presents directories of the device tree as read-only registry keys. OpenMachineRoot opens a root
 * directory, and KeyReader_t::open walks a backslash-separated sub-key one directory at a time or
 * jumps to class/tty for the serial device map. Each RegKeyHandle_t owns the resulting descriptor
 * and lists its values once, while read fetches a value's content anew on every call. Descriptor
 * guards each descriptor until a handle has taken it.
 */
#include "win/WIN_RegKey.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "win/WIN_Error.h"

namespace win {

namespace {

constexpr uint32_t kNotFound = ENOENT;
// Larger than any attribute the kernel shows; a bigger file is not a registry value.
constexpr size_t kMaximumValueSize = 1 << 20;

// Closes a descriptor unless it was handed on.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ != -1) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Handing the descriptor on leaves -1, so the destructor closes nothing.
    int release() { return std::exchange(fd_, -1); }
    // Closes the old descriptor before taking the new one, as the path walk moves one level down.
    void reset(int fd) {
        if (fd_ != -1) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// One entry of a directory: never empty, no slash, not "." or "..", so it cannot lead out of it.
bool IsEntryName(const std::string& name) {
    // Rejecting these keeps every openat relative to the key's own directory, one level deep.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Folds only A to Z, without the locale, so all other bytes must match exactly.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The whole content of the file, if it is a regular file. Raises with the errno otherwise.
glo::Optional_t<std::string> ReadRegularFile(int directory, const std::string& name, const std::string& valueName) {
    // Non-blocking, so that a FIFO in the tree cannot hang the open.
    Descriptor file(::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() == -1) {
        // A missing file, or a name whose path runs through a non-directory, is an absent value
        // rather than a failure.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        throw RegError_t(GLO_WHERE, valueName, LastError());
    }
    struct stat info {};
    if (::fstat(file.get(), &info) == -1) throw RegError_t(GLO_WHERE, valueName, LastError());
    // Directories, devices and FIFOs are not values and read as absent.
    if (!S_ISREG(info.st_mode)) return {};
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n == -1) {
            if (errno == EINTR) continue;
            throw RegError_t(GLO_WHERE, valueName, LastError());
        }
        // Checked before appending, so the data never grows past 1 MiB.
        if (data.size() + static_cast<size_t>(n) > kMaximumValueSize) throw RegError_t(GLO_WHERE, valueName, EFBIG);
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

bool IsRegularFile(int directory, const std::string& name) {
    struct stat info {};
    // fstatat without flags follows symbolic links, so a link to a regular file counts as a value.
    return ::fstatat(directory, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

bool IsPort(int ttyClass, const std::string& tty) {
    if (!IsEntryName(tty)) return false;
    struct stat info {};
    // A tty without a device entry has no hardware behind it and is not listed.
    if (::fstatat(ttyClass, (tty + "/device").c_str(), &info, 0) != 0) return false;
    try {
        const auto type = ReadRegularFile(ttyClass, tty + "/type", tty);
        // Only a type file reading 0 rules the port out; a missing type attribute keeps it.
        return !(type && (*type == "0\n" || *type == "0"));
    } catch (const RegError_t&) {
        return true;  // the attribute is only a hint
    }
}

std::vector<std::string> ListValues(int directory, RegKeyHandle_t::Kind_t kind, const std::string& keyName) {
    // A fresh descriptor is opened because fdopendir takes over the one it is given and closedir
    // closes it; the key's own descriptor stays open.
    const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing == -1) throw RegError_t(GLO_WHERE, keyName, LastError());
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        const RegError_t error(GLO_WHERE, keyName, LastError());
        ::close(listing);
        throw error;
    }
    std::vector<std::string> names;
    for (;;) {
        // Cleared before each call: readdir returns null both at the end and on error, and only
        // errno tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (!IsEntryName(name)) continue;
        const bool isValue =
            kind == RegKeyHandle_t::Kind_t::DeviceMap ? IsPort(directory, name) : IsRegularFile(directory, name);
        if (isValue) names.push_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) throw RegError_t(GLO_WHERE, keyName, static_cast<uint32_t>(error));
    return names;
}

int OpenDirectory(int parent, const char* path, const std::string& subKey) {
    const int fd = ::openat(parent, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) throw RegError_t(GLO_WHERE, subKey, LastError());
    return fd;
}

}  // namespace

// The listing is taken here, so valueNames stays fixed while the directory changes.
RegKeyHandle_t::RegKeyHandle_t(int directory, Kind_t kind, const std::string& keyName)
    : fd_(directory), kind_(kind), valueNames_(ListValues(directory, kind, keyName)) {}

RegKeyHandle_t::~RegKeyHandle_t() { ::close(fd_); }

glo::Optional_t<RegKeyHandle_t::Value_t> RegKeyHandle_t::read(const std::string& valueName) const {
    // Such names could step outside the key, so they are simply not there.
    if (!IsEntryName(valueName)) return {};
    if (kind_ == Kind_t::DeviceMap) {
        if (!IsPort(fd_, valueName)) return {};
        return Value_t{Type_t::String, "/dev/" + valueName};
    }
    auto data = ReadRegularFile(fd_, valueName, valueName);
    if (!data) return {};
    // Example: "1\n" reads as the string "1", while bytes holding a NUL keep any newline and come
    // back as binary.
    if (std::memchr(data->data(), '\0', data->size()) != nullptr) return Value_t{Type_t::Binary, std::move(*data)};
    if (!data->empty() && data->back() == '\n') data->pop_back();
    return Value_t{Type_t::String, std::move(*data)};
}

glo::SmartPtr_t<RegKeyHandle_t> RegKey_t::KeyReader_t::open(const RegKeyHandle_t& parent,
                                                            const std::string& subKey) const {
    using Kind = RegKeyHandle_t::Kind_t;
    // The device map has no sub-keys; only the empty name, which reopens it, gets past.
    if (parent.kind() == Kind::DeviceMap && !subKey.empty()) throw RegError_t(GLO_WHERE, subKey, kNotFound);
    // The serial map is matched as one whole name ignoring ASCII case, unlike ordinary sub-keys,
    // and only directly under a machine root.
    if (parent.kind() == Kind::MachineRoot && EqualIgnoringAsciiCase(subKey, kSerialDeviceMapKey)) {
        Descriptor fd(OpenDirectory(parent.descriptor(), "class/tty", subKey));
        auto* handle = new RegKeyHandle_t(fd.get(), Kind::DeviceMap, subKey);
        // Released only after the handle is built: if listing raises, Descriptor still closes the
        // directory.
        fd.release();
        return handle;
    }
    // An empty name opens the same key again.
    Descriptor fd(OpenDirectory(parent.descriptor(), ".", subKey));
    for (size_t start = 0; start <= subKey.size() && !subKey.empty();) {
        // Example: "a\b" yields "a" then "b"; a trailing or doubled backslash yields an empty
        // component, which is not found.
        const size_t end = std::min(subKey.find('\\', start), subKey.size());
        const std::string component = subKey.substr(start, end - start);
        if (!IsEntryName(component)) throw RegError_t(GLO_WHERE, subKey, kNotFound);
        fd.reset(OpenDirectory(fd.get(), component.c_str(), subKey));
        start = end + 1;
    }
    // Reopening with an empty name keeps the parent's kind, so a reopened device map still lists
    // ports.
    const Kind kind = subKey.empty() ? parent.kind() : Kind::Directory;
    auto* handle = new RegKeyHandle_t(fd.get(), kind, subKey);
    fd.release();
    return handle;
}

RegKey_t::RegKey_t(glo::SmartPtr_t<RegKeyHandle_t> handle, const std::string& keyName)
    : handle_(std::move(handle)), name_(keyName) {}

RegKey_t::RegKey_t(const RegKey_t& parent, const std::string& subKey) : RegKey_t(parent, subKey, KeyReader_t()) {}

// The key's name is the sub-key as given, not a path from the root.
RegKey_t::RegKey_t(const RegKey_t& parent, const std::string& subKey, const KeyInitializer_t& initializer)
    : handle_(initializer.open(*parent.handle_, subKey)), name_(subKey) {}

RegKey_t RegKey_t::OpenMachineRoot(const std::string& directory, const std::string& keyName) {
    Descriptor fd(OpenDirectory(AT_FDCWD, directory.c_str(), keyName));
    auto* handle = new RegKeyHandle_t(fd.get(), RegKeyHandle_t::Kind_t::MachineRoot, keyName);
    fd.release();
    return RegKey_t(handle, keyName);
}

const RegKey_t& RegKey_t::LocalMachine() {
    // Opened on first call; if that raises, a later call tries again.
    static const RegKey_t root = OpenMachineRoot("/sys", "HKEY_LOCAL_MACHINE");
    return root;
}

bool RegKey_t::Exists(const RegKey_t& parent, const std::string& subKey) {
    try {
        const RegKey_t key(parent, subKey);
        return true;
    } catch (const RegError_t& e) {
        // Only not-found means absent; every other error goes on to the caller.
        if (e.errorCode == kNotFound) return false;
        throw;
    }
}

uint32_t RegKey_t::valueCount() const { return static_cast<uint32_t>(handle_->valueNames().size()); }

std::string RegKey_t::valueName(uint32_t index) const {
    glo::Check(index < valueCount(), GLO_WHERE);
    return handle_->valueNames()[index];
}

ConstRegValue_t<std::string>::ConstRegValue_t(const RegKey_t& key, const std::string& valueName)
    : key_(key), name_(valueName) {
    const auto found = key.handle().read(valueName);
    if (!found) return;
    // A binary value raises with ENOMSG.
    if (found->type != RegKeyHandle_t::Type_t::String) throw RegError_t(GLO_WHERE, valueName, ENOMSG);
    value_ = found->data;
}

}  // namespace win
