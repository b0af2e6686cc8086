// glimmerbox-capture: the capture from a terminal, through the same worker and links as the
// desktop program.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CLI_Console.h"
#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_ReceiveThread.h"
#include "app/APP_ScreenFormat.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_Reference.h"
#include "dio/DIO_Thread.h"
#include "dio/DIO_UIServer.h"
#include "dio/DIO_Window.h"
#include "err/ERR_FatalDialogProxy.h"
#include "iou/IOU_Utilities.h"
#include "xfr/XFR_Proxies.h"
#include "spo/SPO_Enumerate.h"
#include "thr/THR_Event.h"
#include "xfr/XFR_GpsDetectThread.h"
#include "win/WIN_Signal.h"
#include "win/WIN_StructuredException.h"

namespace {

constexpr uint16_t kDemoModel = 1500;  // a 256-colour unit
constexpr uint32_t kDefaultRate = 115200;
constexpr int kSaved = 0, kFailed = 1, kUsage = 2, kCancelled = 130;

void Usage(std::ostream& out) {
    out << "usage: glimmerbox-capture --port PATH [--baud RATE] [-o FILE] [-q]\n"
           "       glimmerbox-capture --usb DEVICE [-o FILE] [-q]\n"
           "       glimmerbox-capture --demo [--usb] [--model PRODUCT-ID] [-o FILE] [-q]\n"
           "       glimmerbox-capture --detect [--port PATH]...\n"
           "       glimmerbox-capture --list-ports\n"
           "       glimmerbox-capture --list-usb\n"
           "       glimmerbox-capture --list-models\n"
           "\n"
           "  --port PATH     capture the screen of the receiver on this serial port\n"
           "  --baud RATE     line speed for the transfer: 115200 (default), 57600, 38400, 19200, 9600\n"
           "  --usb DEVICE    capture the screen of the receiver attached by USB (see --list-usb)\n"
           "  --demo          capture the screen of a simulated receiver (on a serial line, or by USB\n"
           "                  with --usb)\n"
           "  --model ID      the simulated receiver's product id (see --list-models)\n"
           "  -o FILE         where to save the picture (default screen.bmp; a .png name saves a PNG)\n"
           "  -q              no progress bar\n"
           "  --detect        find the receiver: tries the given ports (all ports when none is given)\n"
           "                  and prints PORT<TAB>DESCRIPTION of the first that answers\n"
           "  --list-ports    the serial ports of this machine\n"
           "  --list-usb      the receivers attached by USB: unit ID, name, device path\n"
           "  --list-models   the receivers whose screen can be captured\n";
}

void ListModels() {
    for (const auto& [id, format] : app::ScreenFormatTable::instance().entries())
        std::cout << id << '\t' << format.recordLayout << '\t' << unsigned{format.paletteBits} << '\t'
                  << format.palette->name << '\t' << format.conversion << '\n';
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void SavePicture(const std::string& output, const std::vector<uint8_t>& info, const std::vector<uint8_t>& bits) {
    std::string lower = output;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!EndsWith(lower, ".png")) {
        app::WriteBitmapFile(output, info, bits);
        return;
    }
    const app::ColourImage colours = app::BitmapColours(info, bits);
    QImage image(static_cast<int>(colours.width), static_cast<int>(colours.height), QImage::Format_RGB32);
    for (uint32_t y = 0; y < colours.height; ++y)
        std::copy_n(colours.pixels.data() + size_t{y} * colours.width, colours.width,
                    reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(y))));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("the picture could not be encoded as PNG");
    app::WriteFileAtomically(output, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.constData()),
                                                              static_cast<size_t>(png.size())));
}

// The terminal's window: a QObject on the main thread that serves the workers' calls to the
// console, the way a dialog serves them to its controls.
class ConsoleWindow_t : public QObject {
public:
    ConsoleWindow_t(cli::Console_t& console, xfr::GpsDetectDlgIntf_t* detectDialog)
        : progressRef_(&console), boxRef_(&console), fatalRef_(&console), detectRef_(detectDialog) {
        local_.add({dio::kProgressDialogInterface, dio::kInstance}, &progressRef_);
        local_.add({dio::kMessageBoxInterface, dio::kInstance}, &boxRef_);
        local_.add({dio::kFatalDialogInterface, dio::kInstance}, &fatalRef_);
        if (detectDialog) local_.add({dio::kDetectDialogInterface, dio::kInstance}, &detectRef_);
    }
    dio::WindowHandle_t handle() const { return window_.handle(); }

protected:
    bool event(QEvent* event) override {
        try {
            if (server_.serve(*event, window_)) return true;
        } catch (const glo::Exception_t& e) {
            err::FatalDialog_t report(e);
            return true;
        } catch (const std::exception& e) {
            err::FatalDialog_t report("CLI_Capture.cpp", __LINE__, e);
            return true;
        }
        return QObject::event(event);
    }

private:
    xfr::ProgressDlgRef_t progressRef_;
    xfr::MessageBoxRef_t boxRef_;
    err::FatalDialogRef_t fatalRef_;
    xfr::GpsDetectDlgRef_t detectRef_;
    dio::LocalAccessPoint_t local_;
    dio::UIServer_t server_{&local_};
    dio::Window_t window_{*this};
};

// Ends the event loop once the worker is done; all its calls have been served by then.
void EndLoop() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

struct CaptureJob {
    app::ReceiveParams params;
};

unsigned CaptureProcedure(dio::Thread_t::StartRecord_t& start) {
    win::InstallStructuredExceptionTranslator();
    const auto& job = *static_cast<const CaptureJob*>(start.value);
    dio::RemoteReference_t progressRef({dio::kProgressDialogInterface, dio::kInstance}, &start.accessPoint);
    dio::RemoteReference_t boxRef({dio::kMessageBoxInterface, dio::kInstance}, &start.accessPoint);
    dio::RemoteReference_t fatalRef({dio::kFatalDialogInterface, dio::kInstance}, &start.accessPoint);
    xfr::ProxyProgressDlg_t progress(&progressRef);
    xfr::ProxyMessageBox_t box(&boxRef);
    err::ProxyFatalDialog_t fatal(&fatalRef);
    app::ReceiveThread_t worker(start.accessPoint.terminateEvent(), progress, box, fatal, job.params);
    worker.run();
    EndLoop();
    return 0;
}

// Serves the worker from the event loop until it ends, or until Ctrl-C cancels it (refused
// while `refuse` says the work cannot be stopped). Returns whether it was cancelled.
bool ServeWorker(win::TerminationWatch_t& watch, cli::Console_t& console,
                 const std::function<std::unique_ptr<dio::Thread_t>()>& start, const std::function<bool()>& refuse) {
    std::unique_ptr<dio::Thread_t> thread = start();
    bool cancelled = false;
    QSocketNotifier notifier(watch.signalHandle(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        if (watch.takeSignal() == 0) return;
        if (refuse()) {
            console.note("The unit is sending its screen now; the capture cannot be cancelled.");
            return;
        }
        cancelled = true;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    thread.reset();  // sets its terminate event and waits for it to end
    return cancelled;
}

// One capture on a worker thread, its dialogs served by the terminal.
int Capture(win::TerminationWatch_t& watch, const glo::Optional_t<std::string>& port,
            const glo::Optional_t<std::string>& usbDevice, uint32_t rate, const std::string& output, bool quiet) {
    cli::Console_t console(quiet);
    ConsoleWindow_t window(console, nullptr);
    std::vector<uint8_t> info, bits;
    CaptureJob job{{port, port.present() ? glo::Optional_t<uint32_t>(rate) : glo::Optional_t<uint32_t>(), usbDevice,
                    info, bits}};
    const bool cancelled = ServeWorker(
        watch, console,
        [&] {
            return std::make_unique<dio::Thread_t>(CaptureProcedure, window.handle(), dio::kCallMessage, &job);
        },
        [&] { return console.cancelDisabled(); });
    console.endBar();

    if (console.finished() && !info.empty()) {
        try {
            SavePicture(output, info, bits);
        } catch (const std::exception& e) {
            std::cerr << "The picture could not be saved to " << output << ": " << e.what() << "\n";
            return kFailed;
        }
        std::cerr << "Saved " << output << "\n";
        return kSaved;
    }
    if (cancelled) {
        std::cerr << "Cancelled.\n";
        return kCancelled;
    }
    return kFailed;
}

// The detection dialog's part, played by the terminal.
class DetectConsole_t : public xfr::GpsDetectDlgIntf_t {
public:
    DetectConsole_t(std::vector<std::string> ports, cli::Console_t& console) : ports_(std::move(ports)), console_(console) {}
    std::vector<std::string> portList() override { return ports_; }
    void searching(const std::string& port) override { console_.note("Looking for a receiver on " + port + "..."); }
    void notFound() override { console_.note("No receiver answered."); }
    void found(const std::string& description, const std::string& port) override {
        std::cout << port << '\t' << description << std::endl;
        found_ = true;
    }
    void foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t&, const std::string& port) override {
        found(description, port);
    }
    void close() override {}
    bool foundOne() const { return found_; }

private:
    std::vector<std::string> ports_;
    cli::Console_t& console_;
    bool found_ = false;
};

unsigned DetectProcedure(dio::Thread_t::StartRecord_t& start) {
    win::InstallStructuredExceptionTranslator();
    dio::RemoteReference_t detectRef({dio::kDetectDialogInterface, dio::kInstance}, &start.accessPoint);
    dio::RemoteReference_t fatalRef({dio::kFatalDialogInterface, dio::kInstance}, &start.accessPoint);
    xfr::ProxyGpsDetectDlg_t dialog(&detectRef);
    err::ProxyFatalDialog_t fatal(&fatalRef);
    xfr::GpsDetectThread_t worker(start.accessPoint.terminateEvent(), dialog, fatal);
    worker.run();
    EndLoop();
    return 0;
}

int Detect(win::TerminationWatch_t& watch, std::vector<std::string> ports, bool quiet) {
    if (ports.empty()) ports = spo::EnumeratePorts();
    cli::Console_t console(quiet);
    DetectConsole_t dialog(std::move(ports), console);
    ConsoleWindow_t window(console, &dialog);
    const bool cancelled = ServeWorker(
        watch, console,
        [&] { return std::make_unique<dio::Thread_t>(DetectProcedure, window.handle(), dio::kCallMessage, nullptr); },
        [] { return false; });
    if (dialog.foundOne()) return kSaved;
    return cancelled ? kCancelled : kFailed;
}

int DemoOverUsb(win::TerminationWatch_t& watch, uint16_t model, const std::string& output, bool quiet) {
    sim::UsbUnitConfig config;
    config.productId = model;
    std::unique_ptr<sim::UsbUnit_t> unit;
    try {
        unit = std::make_unique<sim::UsbUnit_t>(config);
    } catch (const std::exception& e) {
        std::cerr << "glimmerbox-capture: the simulated receiver could not start: " << e.what() << "\n";
        return kFailed;
    }
    if (!quiet) std::cerr << "Simulated USB receiver " << model << " at " << unit->path() << "\n";
    return Capture(watch, {}, unit->path(), kDefaultRate, output, quiet);
}

void ListUsb() {
    for (const auto& [unitId, unit] : iou::EnumerateUnits())
        std::cout << unitId << '\t' << unit.displayName << '\t' << unit.devicePath << '\n';
}

int Demo(win::TerminationWatch_t& watch, uint16_t model, const std::string& output, bool quiet) {
    sim::ReceiverConfig config;
    config.productId = model;
    std::unique_ptr<sim::SerialReceiver_t> unit;
    try {
        unit = std::make_unique<sim::SerialReceiver_t>(config);
    } catch (const std::exception& e) {
        std::cerr << "glimmerbox-capture: the simulated receiver could not start: " << e.what() << "\n";
        return kFailed;
    }
    if (!quiet) std::cerr << "Simulated receiver " << model << " on " << unit->slavePath() << "\n";
    return Capture(watch, unit->slavePath(), {}, kDefaultRate, output, quiet);
}

bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0' && value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    enum class Mode { None, Port, Usb, Demo, Detect, ListPorts, ListUsb, ListModels } mode = Mode::None;
    int modes = 0;
    std::string port, output = "screen.bmp";
    std::vector<std::string> ports;
    glo::Optional_t<std::string> usbDevice;
    bool usb = false;
    uint32_t rate = kDefaultRate;
    uint16_t model = kDemoModel;
    bool quiet = false;
    auto usageError = [](const std::string& text) {
        std::cerr << "glimmerbox-capture: " << text << "\n";
        Usage(std::cerr);
        return kUsage;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        unsigned long number = 0;
        if (arg == "--port" && hasValue) {
            port = args[++i];
            ports.push_back(port);
        } else if (arg == "--usb") {
            usb = true;
            // A device follows unless the next word is another option.
            if (hasValue && args[i + 1].rfind("-", 0) != 0) usbDevice = args[++i];
        } else if (arg == "--list-usb") {
            mode = Mode::ListUsb, ++modes;
        } else if (arg == "--detect") {
            mode = Mode::Detect, ++modes;
        } else if (arg == "--demo") {
            mode = Mode::Demo, ++modes;
        } else if (arg == "--list-ports") {
            mode = Mode::ListPorts, ++modes;
        } else if (arg == "--list-models") {
            mode = Mode::ListModels, ++modes;
        } else if (arg == "--baud" && hasValue) {
            if (!ParseNumber(args[++i], 0xFFFFFFFF, number) ||
                (number != 115200 && number != 57600 && number != 38400 && number != 19200 && number != 9600))
                return usageError("not a line speed: " + args[i]);
            rate = static_cast<uint32_t>(number);
        } else if (arg == "--model" && hasValue) {
            if (!ParseNumber(args[++i], 0xFFFF, number)) return usageError("not a product id: " + args[i]);
            model = static_cast<uint16_t>(number);
        } else if (arg == "-o" && hasValue) {
            output = args[++i];
        } else if (arg == "-q") {
            quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            Usage(std::cout);
            return kSaved;
        } else {
            return usageError("unexpected argument: " + arg);
        }
    }
    if (modes == 0 && ports.size() == 1 && !usb) mode = Mode::Port, ++modes;
    if (modes == 0 && usbDevice.present() && ports.empty()) mode = Mode::Usb, ++modes;
    if (usb && mode != Mode::Usb && (mode != Mode::Demo || usbDevice.present()))
        return usageError("--usb takes a device, or goes with --demo alone");
    if (modes != 1 || (mode == Mode::Port && ports.size() != 1) ||
        (mode != Mode::Port && mode != Mode::Detect && !ports.empty()))
        return usageError("say what to do: --port PATH, --demo, --detect, --list-ports or --list-models");

    try {
        // Before any thread, so that Ctrl-C comes to the event loop as a message.
        win::TerminationWatch_t watch(false);
        QCoreApplication application(argc, argv);
        switch (mode) {
        case Mode::ListModels:
            ListModels();
            return kSaved;
        case Mode::ListPorts:
            for (const auto& name : spo::EnumeratePorts()) std::cout << name << "\n";
            return kSaved;
        case Mode::Port:
            return Capture(watch, port, {}, rate, output, quiet);
        case Mode::Usb:
            return Capture(watch, {}, usbDevice, rate, output, quiet);
        case Mode::Demo:
            return usb ? DemoOverUsb(watch, model, output, quiet) : Demo(watch, model, output, quiet);
        case Mode::ListUsb:
            ListUsb();
            return kSaved;
        case Mode::Detect:
            return Detect(watch, ports, quiet);
        case Mode::None:
            break;
        }
    } catch (const glo::Exception_t& e) {
        err::FatalDialog_t report(e);
        return kFailed;
    } catch (const std::exception& e) {
        err::FatalDialog_t report("CLI_Capture.cpp", __LINE__, e);
        return kFailed;
    }
    return kUsage;
}
