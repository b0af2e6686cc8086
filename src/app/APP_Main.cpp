// glimmerbox: the desktop program.
#include "app/APP_Application.h"
#include "win/WIN_Memory.h"

int main(int argc, char** argv) {
    win::ReturnLargeBlocksToSystem();
    // A command line answered here ends the program with that answer's code before any window is
    // made.
    if (const auto answered = app::AnswerCommandLine(argc, argv)) return *answered;
    app::Application_t application(argc, argv);
    application.initInstance();
    return application.exitCode();
}
