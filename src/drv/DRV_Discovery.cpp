#include "drv/DRV_Discovery.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketWire.h"
#include "drv/DRV_UsbIds.h"
#include "thr/THR_Event.h"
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

bool IsOurs(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == 0 && descriptor.idVendor == kTolvanVendorId &&
           descriptor.idProduct == kTolvanProductId;
}

std::vector<std::string> RealUnits() {
    std::vector<std::string> paths;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return paths;  // no USB here: no real units
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i)
        if (IsOurs(list[i]))
            paths.push_back(UsbNodePath(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i])));
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(context);
    return paths;
}

std::vector<std::string> SimulatedUnits() {
    std::vector<std::string> paths;
    std::error_code error;
    const std::string directory = wire::SimulatorDirectory();
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (IsUnitName(entry.path().filename().string()) && entry.is_socket(error)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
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
    std::string directory;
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
                const std::string name = notice->len ? std::string(notice->name) : std::string();
                if (IsUnitName(name)) {
                    const bool arrived = notice->mask & (IN_CREATE | IN_MOVED_TO);
                    callback(arrived ? DeviceChange::Arrival : DeviceChange::RemovalComplete, directory + "/" + name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
            }
        }
    }
};

DeviceWatch_t::DeviceWatch_t(Callback callback) : state_(std::make_unique<State>()) {
    state_->callback = std::move(callback);
    state_->directory = wire::SimulatorDirectory();
    state_->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state_->inotify.valid()) throw Exception_t(GLO_WHERE);
    if (::inotify_add_watch(state_->inotify.get(), state_->directory.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) == -1)
        throw Exception_t(GLO_WHERE);
    // Real units: best effort; a machine without USB or without hot-plug support still watches
    // the simulator.
    if (libusb_init(&state_->usb) == 0 && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        state_->hotplugRegistered =
            libusb_hotplug_register_callback(
                state_->usb,
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_NO_FLAGS, kTolvanVendorId, kTolvanProductId, LIBUSB_HOTPLUG_MATCH_ANY, &State::OnHotplug,
                state_.get(), &state_->hotplug) == LIBUSB_SUCCESS;
    }
    state_->thread = std::thread([state = state_.get()] { state->run(); });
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
