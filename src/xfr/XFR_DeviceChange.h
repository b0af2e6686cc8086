// Receivers attached and removed, delivered to a window as events on its own thread.
#pragma once

#include <cstdint>

#include <QEvent>

#include "iou/IOU_Notifier.h"

class QObject;

namespace xfr {

class DeviceChangeEvent : public QEvent {
public:
    static QEvent::Type Type();
    explicit DeviceChangeEvent(uint32_t changeCode) : QEvent(Type()), code(changeCode) {}
    uint32_t code;  // iou::kDeviceArrival or iou::kDeviceRemoveComplete
};

// Posts a DeviceChangeEvent to the window for every change until the registration is destroyed;
// the window keeps the registration as a member so that it goes first.
iou::Registration_t RegisterForDeviceChanges(QObject* window);

}  // namespace xfr
