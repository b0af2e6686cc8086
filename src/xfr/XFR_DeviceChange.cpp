/*
 * Forwards iou device notifications to a window as posted DeviceChangeEvents, so they are handled
 * on the window's own thread.
 */
#include "xfr/XFR_DeviceChange.h"

#include <QCoreApplication>
#include <QObject>

namespace xfr {

QEvent::Type DeviceChangeEvent::Type() {
    // Function-local static, so the type is registered once, on the first call.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

iou::Registration_t RegisterForDeviceChanges(QObject* window) {
    Q_ASSERT(window);
    (void)DeviceChangeEvent::Type();  // registered here, not first on the watch's thread
    return iou::RegisterDeviceNotification(
        [window](uint32_t code) { QCoreApplication::postEvent(window, new DeviceChangeEvent(code)); });
}

}  // namespace xfr
