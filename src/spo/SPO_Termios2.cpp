#include "spo/SPO_Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace spo::termbits {

namespace {

// A rate with a code of its own goes to the driver by that code, which every driver knows.
tcflag_t RateCode(uint32_t rate) {
    switch (rate) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return BOTHER;
    }
}

bool Control(int fd, unsigned long request, ::termios2* settings) {
    for (;;) {
        if (::ioctl(fd, request, settings) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool GetBaudRate(int fd, uint32_t& rate) {
    ::termios2 settings{};
    if (!Control(fd, TCGETS2, &settings)) return false;
    // The kernel keeps the speed fields current whichever way the rate was set.
    rate = settings.c_ospeed;
    return true;
}

bool SetBaudRate(int fd, uint32_t rate) {
    // Rate 0 would hang the line up.
    if (rate == 0) {
        errno = EINVAL;
        return false;
    }
    ::termios2 settings{};
    if (!Control(fd, TCGETS2, &settings)) return false;
    settings.c_cflag &= ~(CBAUD | CIBAUD);  // an input rate of 0 follows the output rate
    settings.c_cflag |= RateCode(rate);
    settings.c_ispeed = rate;
    settings.c_ospeed = rate;
    return Control(fd, TCSETS2, &settings);
}

}  // namespace spo::termbits
