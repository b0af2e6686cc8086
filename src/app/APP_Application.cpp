/*
 * Runs the desktop program's start-up and its main window. initInstance first loads and registers
 * the language library. On failure it shows a built-in message, since no library texts exist yet,
 * and sets exit code 1. Otherwise it installs the error dialog, then, inside one guard, the fault
 * translator, the C locale, the organisation name and the main dialog, run modally until it ends.
 * Any failure escaping that guard sets exit code 1 and is shown through ReportStartupFailure; both
 * paths return false, so the caller ends after it.
 */
#include "app/APP_Application.h"

#include <clocale>
#include <cstring>
#include <iostream>
#include <memory>

#include <QMessageBox>

#include "afx/AFX_Resources.h"
#include "app/APP_MainDialog.h"
#include "err/ERR_ErrDlg.h"
#include "err/ERR_FatalDialog.h"
#include "glo/GLO_ApplicationInfo.h"
#include "glo/GLO_Exception.h"
#include "glo/GLO_Locale.h"
#include "glo/GLO_ResourceHandle.h"
#include "win/WIN_Error.h"
#include "win/WIN_Locale.h"
#include "win/WIN_StructuredException.h"

namespace app {

const char* const kMissingLibraryText =
    "Incorrect or missing language library file. Please reinstall Glimmerbox_LANG.so.";

namespace {

constexpr const char* kModule = "Application";

// The built-in message: on screen and on standard error, with the reason for whoever looks.
void RefuseLibrary(const win::Error_t& failure) {
    // Standard error gets the library's path and the error's position, which the on-screen box
    // leaves out.
    std::cerr << kMissingLibraryText << "\n"
              << glo::LanguageLibraryPath() << ": " << failure.message << " (" << failure.file << ":" << failure.line
              << ")\n";
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Glimmerbox"), QString::fromUtf8(kMissingLibraryText),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace

Application_t::Application_t(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Glimmerbox"));
    setApplicationVersion(QString::fromLatin1(glo::ApplicationInfo_t::kVersionText));
    // The end of the program is decided by the main dialog's modal run, not by its last window
    // closing.
    setQuitOnLastWindowClosed(false);
}

void SetRuntimeLocale() {
    const win::SystemLocaleInfo& system = win::SystemLocale();
    const std::string name = glo::LocaleName({system.language, system.country, system.codeSet});
    // A locale the environment names but this host does not have: the C library's own choice.
    if (name.empty() || std::setlocale(LC_ALL, name.c_str()) == nullptr) std::setlocale(LC_ALL, "");
}

bool Application_t::initInstance() {
    // 1 and 2: the language library, or the built-in message and the end.
    try {
        glo::ResourceHandle();
        // 3: every template, string and icon comes from it from now on.
        afx::SetResourceHandle();
    } catch (const win::Error_t& failure) {
        RefuseLibrary(failure);
        exitCode_ = 1;
        return false;
    }
    // Set only after the library is registered, since the icon is read from it.
    setWindowIcon(afx::LoadIcon(128));
    err::InstallErrorDialog();

    std::unique_ptr<MainDialog_t> mainDialog;
    bool returnedNormally = false;
    try {
        // 4 to 7.
        win::InstallStructuredExceptionTranslator();
        SetRuntimeLocale();
        setOrganizationName(QStringLiteral("TOLVAN"));
        mainDialog = std::make_unique<MainDialog_t>();
        // doModal raises what any handler raised during the run, so failures in the main window
        // land in the catch below.
        mainDialog->doModal();
        returnedNormally = true;
    } catch (...) {
        exitCode_ = 1;
        ReportStartupFailure(std::current_exception());
    }
    // After a failure the main dialog is closed before unique_ptr destroys it.
    if (!returnedNormally && mainDialog) mainDialog->close();
    return false;
}

void ReportStartupFailure(std::exception_ptr failure) noexcept {
    // The outer try swallows a failure of the report itself, which keeps the function noexcept.
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const glo::Exception_t& e) {
            err::FatalDialog_t report(e);
        } catch (const win::StructuredException_t& e) {
            err::FatalDialog_t report(kModule, 74, e);
        } catch (const std::exception& e) {
            err::FatalDialog_t report(kModule, 78, e);
        } catch (...) {
            err::FatalDialog_t report(glo::Exception_t(kModule, 82));
        }
    } catch (...) {
        // The report itself failed; the program ends all the same.
    }
}

std::optional<int> AnswerCommandLine(int argc, char** argv) {
    // Whichever of --version or --help comes first is answered; other arguments are passed over
    // without complaint.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const auto& info = glo::ApplicationInfo_t::instance();
            std::cout << "glimmerbox " << info.kVersionText << " (" << info.fileVersionText << ")\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << "Usage: glimmerbox\n\n"
                         "Shows the screen of a Tolvan GPS receiver attached by a serial cable or by USB, and saves\n"
                         "it as a picture. Choose the connection in the window, then press Capture.\n\n"
                         "The program takes no arguments. The terminal program glimmerbox-capture does the same\n"
                         "from a shell.\n\n"
                         "  --help     show this text\n"
                         "  --version  show the program's version\n";
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace app
