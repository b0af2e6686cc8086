#include "drv/DRV_Discovery.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketWire.h"
#include "drv/DRV_UsbBackend.h"
#include "drv/DRV_UsbDevice.h"
#include "drv/DRV_UsbIds.h"
#include "thr/THR_Event.h"
#include "thr/THR_Thread.h"
#include "win/WIN_Handle.h"

namespace drv {
namespace {

constexpr const char* kUnitSuffix = ".unit";

bool IsUnitName(const std::string& name) {
    return name.size() > 5 && name.compare(name.size() - 5, 5, kUnitSuffix) == 0;
}

std::string UsbNodePath(uint8_t bus, uint8_t address) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", unsigned{bus}, unsigned{address});
    return path;
}

bool IsOurs(UsbBackend_t& usb, libusb_device* device) {
    libusb_device_descriptor descriptor{};
    return usb.deviceDescriptor(device, &descriptor) == 0 && descriptor.idVendor == kTolvanVendorId &&
           descriptor.idProduct == kTolvanProductId;
}

std::vector<std::string> RealUnits() {
    UsbBackend_t& usb = UsbBackend();
    std::vector<std::string> paths;
    libusb_context* context = nullptr;
    if (usb.init(&context) != 0) return paths;  // no USB on this machine: no real units
    const std::unique_ptr<libusb_context, std::function<void(libusb_context*)>> contextOwner(
        context, [&usb](libusb_context* owned) { usb.exit(owned); });
    libusb_device** list = nullptr;
    const ssize_t count = usb.getDeviceList(context, &list);
    // A list that cannot be had is not an empty one.
    if (count < 0) throw Exception_t(GLO_WHERE, ErrnoOfUsbError(int(count)));
    for (ssize_t i = 0; i < count; ++i)
        if (IsOurs(usb, list[i])) paths.push_back(UsbNodePath(usb.busNumber(list[i]), usb.deviceAddress(list[i])));
    usb.freeDeviceList(list);
    return paths;
}

std::vector<std::string> UnitsIn(const std::string& directory) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (IsUnitName(entry.path().filename().string()) && entry.symlink_status(error).type() == std::filesystem::file_type::socket)
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> SimulatedUnits() {
    const auto directory = wire::ExistingSimulatorDirectory();
    return directory ? UnitsIn(*directory) : std::vector<std::string>{};
}

}  // namespace

std::vector<std::string> AttachedDevicePaths() {
    std::vector<std::string> paths = RealUnits();
    const auto simulated = SimulatedUnits();
    paths.insert(paths.end(), simulated.begin(), simulated.end());
    return paths;
}

struct DeviceWatch_t::State {
    Callback callback;
    thr::Event_t stop{true, false};
    win::Handle_t inotify;
    // The simulator directory may come and go, or never be there: its parent is watched for it.
    std::string parent, name, directory;
    int parentWatch = -1, directoryWatch = -1;
    std::set<std::string> present;  // the simulated units announced and not yet gone
    libusb_context* usb = nullptr;
    libusb_hotplug_callback_handle hotplug = 0;
    bool hotplugRegistered = false;
    std::thread thread;

    static int OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
        auto& state = *static_cast<State*>(self);
        const std::string path = UsbNodePath(libusb_get_bus_number(device), libusb_get_device_address(device));
        state.callback(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? DeviceChange::Arrival
                                                                    : DeviceChange::RemovalComplete,
                       path);
        return 0;  // stay registered
    }

    // Watches the simulator directory if it is there and ours; another user's is never watched.
    // `announce`: units already in it (made before the watch began) are reported as arrived.
    void watchDirectory(bool announce) {
        if (directoryWatch != -1) return;
        if (!wire::ExistingSimulatorDirectory()) return;
        directoryWatch = ::inotify_add_watch(inotify.get(), directory.c_str(),
                                             IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF |
                                                 IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (directoryWatch == -1) return;
        // Checked again now that the watch holds the directory, not a name someone may swap.
        if (!wire::ExistingSimulatorDirectory()) return unwatchDirectory();
        for (const auto& path : UnitsIn(directory)) {
            if (announce)
                report(DeviceChange::Arrival, path);
            else
                present.insert(path);
        }
    }

    // Each unit is announced once: the scan of a directory that has just appeared and the notice
    // of the same unit's creation may both see it.
    void report(DeviceChange change, const std::string& path) {
        const bool news = change == DeviceChange::Arrival ? present.insert(path).second : present.erase(path) != 0;
        if (news) callback(change, path);
    }

    // The directory has gone, and every unit in it.
    void forgetUnits() {
        const std::set<std::string> gone = std::move(present);
        present.clear();
        for (const auto& path : gone) callback(DeviceChange::RemovalComplete, path);
    }

    void unwatchDirectory() {
        if (directoryWatch != -1) ::inotify_rm_watch(inotify.get(), directoryWatch);
        directoryWatch = -1;
    }

    void run() {
        std::vector<thr::Waitable> objects{thr::Waitable::Of(stop), thr::Waitable::Descriptor(inotify.get(), POLLIN)};
        if (usb && hotplugRegistered) {
            const libusb_pollfd** fds = libusb_get_pollfds(usb);
            for (size_t i = 0; fds && fds[i]; ++i) objects.push_back(thr::Waitable::Descriptor(fds[i]->fd, fds[i]->events));
            libusb_free_pollfds(fds);
        }
        for (;;) {
            // libusb keeps timers of its own only while transfers run; the watch starts none.
            const auto which = thr::WaitForAny(objects, hotplugRegistered ? 1000 : thr::kInfinite);
            if (which == std::optional<size_t>(0)) return;
            if (which == std::optional<size_t>(1)) readNotices();
            if (usb && hotplugRegistered) {
                timeval zero{0, 0};
                libusb_handle_events_timeout_completed(usb, &zero, nullptr);
            }
        }
    }

    void readNotices() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(inotify.get(), buffer, sizeof buffer);
            if (length <= 0) return;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
                const std::string entry = notice->len ? std::string(notice->name) : std::string();
                if (notice->wd == parentWatch) {
                    if (entry == name && (notice->mask & (IN_CREATE | IN_MOVED_TO))) watchDirectory(true);
                    continue;
                }
                if (notice->wd != directoryWatch) continue;
                if (notice->mask & IN_IGNORED) {
                    directoryWatch = -1;  // the directory has gone; the parent's watch sees it return
                    forgetUnits();
                    continue;
                }
                if (notice->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    unwatchDirectory();
                    forgetUnits();
                    continue;
                }
                if (IsUnitName(entry)) {
                    const bool arrived = notice->mask & (IN_CREATE | IN_MOVED_TO);
                    report(arrived ? DeviceChange::Arrival : DeviceChange::RemovalComplete, directory + "/" + entry);
                }
            }
        }
    }
};

DeviceWatch_t::DeviceWatch_t(Callback callback) : state_(std::make_unique<State>()) {
    state_->callback = std::move(callback);
    state_->directory = wire::SimulatorDirectoryPath();
    const auto slash = state_->directory.rfind('/');
    state_->parent = slash == 0 ? "/" : state_->directory.substr(0, slash);
    state_->name = state_->directory.substr(slash + 1);
    state_->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state_->inotify.valid()) throw Exception_t(GLO_WHERE);
    // Simulated units: best effort. A parent that cannot be watched, or a directory that is
    // missing or not ours, means no simulated units, not a failure.
    state_->parentWatch = ::inotify_add_watch(state_->inotify.get(), state_->parent.c_str(),
                                              IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    state_->watchDirectory(false);
    // Real units: best effort too; a machine without USB or without hot-plug support still
    // watches the simulator.
    if (libusb_init(&state_->usb) == 0 && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        state_->hotplugRegistered =
            libusb_hotplug_register_callback(
                state_->usb,
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_NO_FLAGS, kTolvanVendorId, kTolvanProductId, LIBUSB_HOTPLUG_MATCH_ANY, &State::OnHotplug,
                state_.get(), &state_->hotplug) == LIBUSB_SUCCESS;
    }
    state_->thread = thr::StartThread("device watch", [state = state_.get()] { state->run(); });
}

DeviceWatch_t::~DeviceWatch_t() {
    try {
        state_->stop.set();
    } catch (...) {
    }
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->usb) {
        if (state_->hotplugRegistered) libusb_hotplug_deregister_callback(state_->usb, state_->hotplug);
        libusb_exit(state_->usb);
    }
}

}  // namespace drv
