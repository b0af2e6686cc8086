// glimmerbox-capture: the capture from a terminal, through the same worker and links as the
// desktop program.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CLI_Checks.h"
#include "CLI_Console.h"
#include "CLI_Options.h"
#include "CLI_Picture.h"
#include "CLI_Series.h"
#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_BitmapImage.h"
#include "app/APP_ReceiveThread.h"
#include "app/APP_ReceiveThreadProc.h"
#include "app/APP_ScreenFormat.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_Reference.h"
#include "dio/DIO_Thread.h"
#include "dio/DIO_UIServer.h"
#include "dio/DIO_Window.h"
#include "err/ERR_FatalDialogProxy.h"
#include "ios/IOS_SerialLink.h"
#include "iou/IOU_Utilities.h"
#include "xfr/XFR_Proxies.h"
#include "spo/SPO_Enumerate.h"
#include "thr/THR_Event.h"
#include "xfr/XFR_GpsDetectThread.h"
#include "win/WIN_Memory.h"
#include "win/WIN_Signal.h"
#include "win/WIN_StructuredException.h"

namespace {

constexpr int kSaved = 0, kFailed = 1, kUsage = 2, kCancelled = 130, kTerminated = 128 + SIGTERM;
// A second Ctrl-C this soon after a refused one cancels all the same.
constexpr double kInsistSeconds = 2.0;

void ListModels() {
    for (const auto& [id, format] : app::ScreenFormatTable::instance().entries())
        std::cout << id << '\t' << format.recordLayout << '\t' << unsigned{format.paletteBits} << '\t'
                  << format.palette->name << '\t' << format.conversion << '\n';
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

// The progress dialog as the worker sees it: every call goes through the proxy to the event
// loop, but the counts, which the proxy does not carry, go straight to the console.
class ProgressTap_t : public xfr::ProgressDlgIntf_t {
public:
    ProgressTap_t(xfr::ProgressDlgIntf_t& proxy, cli::Console_t& console) : proxy_(proxy), console_(console) {}
    void setItemText(int32_t item, const std::string& text) override { proxy_.setItemText(item, text); }
    void setPos(int32_t position) override { proxy_.setPos(position); }
    void setCount(uint32_t position, uint32_t total) override { console_.setCount(position, total); }
    void setTitle(const std::string& text) override { proxy_.setTitle(text); }
    void hideBar() override { proxy_.hideBar(); }
    void disableCancel() override { proxy_.disableCancel(); }
    void enableCancel() override { proxy_.enableCancel(); }
    void finish() override { proxy_.finish(); }
    void close() override { proxy_.close(); }

private:
    xfr::ProgressDlgIntf_t& proxy_;
    cli::Console_t& console_;
};

// Shared with the worker, which may outlive its stop: all it writes to lives as long as it does.
struct CaptureJob {
    CaptureJob(const glo::Optional_t<std::string>& port, const glo::Optional_t<uint32_t>& rate,
               const glo::Optional_t<std::string>& usbDevice, std::shared_ptr<cli::Console_t> terminal)
        : params{port, rate, usbDevice, info, bits}, console(std::move(terminal)) {}
    std::vector<uint8_t> info, bits;
    app::ReceiveParams params;
    std::shared_ptr<cli::Console_t> console;
};

unsigned CaptureProcedure(dio::Thread_t::StartRecord_t& start) {
    win::InstallStructuredExceptionTranslator();
    const auto& job = *static_cast<const CaptureJob*>(start.value);
    app::WorkerDialogs_t dialogs(&start.accessPoint);
    cli::Console_t& console = *job.console;
    ProgressTap_t tap(dialogs.progress, console);
    app::ReceiveThread_t worker(start.accessPoint.terminateEvent(), tap, dialogs.box, dialogs.fatal, job.params);
    worker.setSerialLinkHook([&console](ios::SerialLink_t& link) {
        link.setRateObserver([&console](ios::RateStep step, uint32_t rate) { console.rateStep(step, rate); });
    });
    worker.run();
    EndLoop();
    return 0;
}

enum class Ending { Done, Cancelled, Terminated };

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a signal does to a running worker: nothing yet (it may have been told to stop), or an
// ending, which ends the event loop and so the worker at once.
using SignalPolicy = std::function<std::optional<Ending>(int signal)>;

// Serves the worker from the event loop until it ends or a signal ends it.
Ending ServeWorker(win::TerminationWatch_t& watch, const std::function<std::unique_ptr<dio::Thread_t>()>& start,
                   const SignalPolicy& onSignal) {
    std::unique_ptr<dio::Thread_t> thread = start();
    Ending ending = Ending::Done;
    QSocketNotifier notifier(watch.signalHandle(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const int signal = watch.takeSignal();
        if (signal == 0 || ending != Ending::Done) return;
        if (const auto end = onSignal(signal)) {
            ending = *end;
            QCoreApplication::exit(0);
        }
    });
    QCoreApplication::exec();
    thread.reset();  // sets its terminate event and waits for it to end
    return ending;
}

std::string ResetAdvice(bool serial) {
    return serial ? "switched off and on to reset its line speed" : "switched off and on";
}

// One capture or a detection: SIGTERM always ends it. Ctrl-C cancels it, except while `refuse`
// says the unit is committed: then it is refused with a note, and a second Ctrl-C soon after
// cancels all the same.
SignalPolicy CancelPolicy(cli::Console_t& console, bool serial, std::function<bool()> refuse) {
    return [&console, serial, refuse = std::move(refuse), refusedAt = 0.0,
            refusedOnce = false](int signal) mutable -> std::optional<Ending> {
        if (signal == SIGTERM) return Ending::Terminated;
        if (!refuse()) return Ending::Cancelled;
        if (refusedOnce && Seconds() - refusedAt <= kInsistSeconds) {
            console.note("Cancelled while the unit was sending its screen; it may need to be " + ResetAdvice(serial) +
                         ".");
            return Ending::Cancelled;
        }
        refusedOnce = true;
        refusedAt = Seconds();
        console.note("The unit is sending its screen now; the capture is not cancelled. Press Ctrl-C again "
                     "within two seconds to cancel all the same; the unit may then need to be " +
                     ResetAdvice(serial) + ".");
        return std::nullopt;
    };
}

int Ended(Ending ending, cli::Console_t& console) {
    console.endLine();
    if (ending == Ending::Terminated) return kTerminated;
    console.error("Cancelled.");
    return kCancelled;
}

int Series(win::TerminationWatch_t& watch, const std::shared_ptr<cli::Console_t>& terminal,
           const glo::Optional_t<std::string>& port, const glo::Optional_t<std::string>& usbDevice,
           const cli::Options& options);

// One capture on a worker thread, its dialogs served by the terminal; or a series of them.
int Capture(win::TerminationWatch_t& watch, const std::shared_ptr<cli::Console_t>& terminal,
            const glo::Optional_t<std::string>& port, const glo::Optional_t<std::string>& usbDevice,
            const cli::Options& options) {
    if (options.series) return Series(watch, terminal, port, usbDevice, options);
    cli::Console_t& console = *terminal;
    const std::string& output = options.output;
    ConsoleWindow_t window(console, nullptr);
    const auto job = std::make_shared<CaptureJob>(
        port, port.present() ? glo::Optional_t<uint32_t>(options.rate) : glo::Optional_t<uint32_t>(), usbDevice,
        terminal);
    const std::vector<uint8_t>& info = job->info;
    const std::vector<uint8_t>& bits = job->bits;
    console.stage("Connecting to " + (port.present() ? *port : "the unit at " + *usbDevice) + "...");
    const Ending ending = ServeWorker(
        watch,
        [&] {
            return std::make_unique<dio::Thread_t>(CaptureProcedure, window.handle(), dio::kCallMessage,
                                                   std::shared_ptr<void>(job));
        },
        CancelPolicy(console, port.present(), [&] { return console.cancelDisabled(); }));
    if (ending != Ending::Done) return Ended(ending, console);  // nothing is saved, whatever arrived
    console.endLine();
    if (!console.finished() || info.empty()) return kFailed;
    try {
        app::WritePicture(output, info, bits, options.scale);
    } catch (const std::exception& e) {
        console.error("The picture could not be saved to " + output + ": " + e.what());
        return kFailed;
    }
    console.say("Saved " + output);
    return kSaved;
}

// Shared with the worker, which may outlive its stop.
struct SeriesJob {
    SeriesJob(cli::SeriesPlan seriesPlan, std::shared_ptr<cli::Console_t> terminal, bool serial)
        : plan(std::move(seriesPlan)), console(std::move(terminal)), control(serial) {}
    cli::SeriesPlan plan;
    std::shared_ptr<cli::Console_t> console;
    cli::SeriesControl_t control;
};

unsigned SeriesProcedure(dio::Thread_t::StartRecord_t& start) {
    win::InstallStructuredExceptionTranslator();
    auto& job = *static_cast<SeriesJob*>(start.value);
    app::WorkerDialogs_t dialogs(&start.accessPoint);
    ProgressTap_t tap(dialogs.progress, *job.console);
    cli::Series_t series(start.accessPoint.terminateEvent(), tap, dialogs.box, dialogs.fatal, *job.console, job.control,
                         job.plan);
    series.run();
    EndLoop();
    return 0;
}

// Screens over one session until the count is reached or a signal stops it. The first signal asks
// the worker to stop where the unit is left as it should be (at once when nothing is at stake);
// a second one ends it at once.
int Series(win::TerminationWatch_t& watch, const std::shared_ptr<cli::Console_t>& terminal,
           const glo::Optional_t<std::string>& port, const glo::Optional_t<std::string>& usbDevice,
           const cli::Options& options) {
    cli::Console_t& console = *terminal;
    ConsoleWindow_t window(console, nullptr);
    const bool serial = port.present();
    const auto rate = serial ? glo::Optional_t<uint32_t>(options.rate) : glo::Optional_t<uint32_t>();
    const auto job = std::make_shared<SeriesJob>(
        cli::SeriesPlan{{port, rate, usbDevice}, options.count, options.everyMs, options.pattern, options.scale},
        terminal, serial);
    console.stage("Connecting to " + (serial ? *port : "the unit at " + *usbDevice) + "...");
    std::optional<Ending> stoppedAs;
    const Ending ending = ServeWorker(
        watch,
        [&] {
            return std::make_unique<dio::Thread_t>(SeriesProcedure, window.handle(), dio::kCallMessage,
                                                   std::shared_ptr<void>(job));
        },
        [&](int signal) -> std::optional<Ending> {
            const Ending as = signal == SIGTERM ? Ending::Terminated : Ending::Cancelled;
            if (stoppedAs) {
                console.note("Stopped at once; the unit may need to be " + ResetAdvice(serial) + ".");
                return *stoppedAs == Ending::Terminated ? Ending::Terminated : as;  // a SIGTERM is not undone
            }
            stoppedAs = as;
            if (job->control.requestStop()) return as;
            console.note("Stopping: no more screens are taken, a screen that is arriving is not saved, and the line "
                         "goes back to 9600 baud first. Press Ctrl-C again to stop at once; the unit may then need "
                         "to be " + ResetAdvice(serial) + ".");
            return std::nullopt;
        });
    const cli::SeriesControl_t::Result result = job->control.result();
    if (result.opened) console.done(cli::SeriesSummary(result.saved, result.seconds));
    if (ending != Ending::Done) return Ended(ending, console);
    if (result.complete) return kSaved;
    if (stoppedAs) return Ended(*stoppedAs, console);
    console.endLine();
    return kFailed;
}

// The detection dialog's part, played by the terminal.
class DetectConsole_t : public xfr::GpsDetectDlgIntf_t {
public:
    DetectConsole_t(std::vector<std::string> ports, cli::Console_t& console) : ports_(std::move(ports)), console_(console) {}
    std::vector<std::string> portList() override { return ports_; }
    void searching(const std::string& port) override { console_.stage("Looking for a receiver on " + port + "..."); }
    void notFound() override { console_.error("No receiver answered."); }
    void found(const std::string& description, const std::string& port) override {
        console_.endLine();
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
    xfr::GpsDetectThreadProc(start);
    EndLoop();
    return 0;
}

int Detect(win::TerminationWatch_t& watch, std::vector<std::string> ports, bool quiet) {
    if (ports.empty()) ports = spo::EnumeratePorts();
    cli::Console_t console(quiet);
    DetectConsole_t dialog(std::move(ports), console);
    ConsoleWindow_t window(console, &dialog);
    const Ending ending = ServeWorker(
        watch,
        [&] { return std::make_unique<dio::Thread_t>(DetectProcedure, window.handle(), dio::kCallMessage, nullptr); },
        CancelPolicy(console, true, [] { return false; }));
    if (ending != Ending::Done) return Ended(ending, console);
    console.endLine();
    return dialog.foundOne() ? kSaved : kFailed;
}

void ListUsb() {
    for (const auto& [unitId, unit] : iou::EnumerateUnits())
        std::cout << unitId << '\t' << unit.displayName << '\t' << unit.devicePath << '\n';
}

// A simulated receiver inside the program, on a pseudo-terminal or as a USB unit.
int Demo(win::TerminationWatch_t& watch, const cli::Options& options) {
    const auto terminal = std::make_shared<cli::Console_t>(options.quiet);
    cli::Console_t& console = *terminal;
    sim::UsbUnitConfig config;
    config.productId = options.model;
    config.keepPackets = false;
    const std::vector<uint16_t> screens = sim::ScreenModels();
    if (options.picture && std::find(screens.begin(), screens.end(), options.model) != screens.end()) {
        const sim::Size size = sim::DisplaySize(options.model, config.screen);
        try {
            config.picture = cli::LoadPicture(*options.picture, size.width, size.height);
        } catch (const std::exception& e) {
            console.error(std::string("glimmerbox-capture: --picture: ") + e.what());
            return kUsage;
        }
    }
    const auto cannotStart = [&console](const std::exception& e) {
        console.error(std::string("glimmerbox-capture: the simulated receiver could not start: ") + e.what());
        return kFailed;
    };
    if (options.demoOverUsb) {
        std::unique_ptr<sim::UsbUnit_t> unit;
        try {
            unit = std::make_unique<sim::UsbUnit_t>(config);
        } catch (const std::exception& e) {
            return cannotStart(e);
        }
        console.say("Simulated USB receiver " + std::to_string(options.model) + " at " + unit->path());
        return Capture(watch, terminal, {}, unit->path(), options);
    }
    sim::ReceiverConfig serialConfig;
    static_cast<sim::ProductConfig&>(serialConfig) = config;
    serialConfig.keepFrames = false;
    std::unique_ptr<sim::SerialReceiver_t> unit;
    try {
        unit = std::make_unique<sim::SerialReceiver_t>(serialConfig);
    } catch (const std::exception& e) {
        return cannotStart(e);
    }
    console.say("Simulated receiver " + std::to_string(options.model) + " on " + unit->slavePath());
    return Capture(watch, terminal, unit->slavePath(), {}, options);
}

}  // namespace

int main(int argc, char** argv) {
    // First: a fault of this thread, a stack overflow included, is then reported as one.
    win::InstallStructuredExceptionTranslator();
    // A long series must not grow the heap screen by screen.
    win::ReturnLargeBlocksToSystem();
    // Texts from the unit, the build and the file system are multibyte in the user's locale.
    std::setlocale(LC_ALL, "");
    cli::Options options;
    try {
        options = cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const cli::UsageError& e) {
        std::cerr << "glimmerbox-capture: " << e.text << "\nTry 'glimmerbox-capture --help' for more information.\n";
        return kUsage;
    }
    const auto fail = [](const std::string& text, int status) {
        std::cerr << "glimmerbox-capture: " << text << "\n";
        return status;
    };
    switch (options.mode) {
    case cli::Mode::Help:
        std::cout << cli::UsageText();
        return kSaved;
    case cli::Mode::Version:
        std::cout << cli::VersionText() << "\n";
        return kSaved;
    case cli::Mode::Port:
    case cli::Mode::Usb:
    case cli::Mode::Demo:
        // Before anything else: a capture of minutes must not end in "cannot be saved".
        if (const auto problem = cli::CheckOutput(cli::FirstOutput(options))) return fail(*problem, kUsage);
        break;
    default:
        break;
    }
    if (options.mode == cli::Mode::Port)
        if (const auto problem = cli::CheckPort(options.ports.front())) return fail(*problem, kFailed);
    if (options.mode == cli::Mode::Usb)
        if (const auto problem = cli::CheckUsbDevice(options.usbDevice)) return fail(*problem, kFailed);

    try {
        const bool watched = options.mode == cli::Mode::Port || options.mode == cli::Mode::Usb ||
                             options.mode == cli::Mode::Demo || options.mode == cli::Mode::Detect;
        // Before any thread, so that Ctrl-C and SIGTERM come to the event loop as messages.
        std::unique_ptr<win::TerminationWatch_t> watch;
        if (watched) watch = std::make_unique<win::TerminationWatch_t>(false);
        QCoreApplication application(argc, argv);
        switch (options.mode) {
        case cli::Mode::ListModels:
            ListModels();
            return kSaved;
        case cli::Mode::ListPorts:
            for (const auto& name : spo::EnumeratePorts()) std::cout << name << "\n";
            return kSaved;
        case cli::Mode::ListUsb:
            ListUsb();
            return kSaved;
        case cli::Mode::Port:
            return Capture(*watch, std::make_shared<cli::Console_t>(options.quiet), options.ports.front(), {}, options);
        case cli::Mode::Usb:
            return Capture(*watch, std::make_shared<cli::Console_t>(options.quiet), {}, options.usbDevice, options);
        case cli::Mode::Demo:
            return Demo(*watch, options);
        case cli::Mode::Detect:
            return Detect(*watch, options.ports, options.quiet);
        case cli::Mode::Help:
        case cli::Mode::Version:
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
