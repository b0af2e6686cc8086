// The status line and the messages, as a user reads them.
#include <gtest/gtest.h>

#include <sstream>

#include "CLI_Console.h"
#include "CLI_Series.h"

namespace {

// Builds a console that writes into a string stream and reads its clock from now, so a test moves
// time by assigning now. out and now are declared before console, so both exist when the
// constructor hands their references to it.
struct Screen {
    std::ostringstream out;
    double now = 0;
    cli::Console_t console;
    // The first flag is quiet and the second says whether output goes to a terminal.
    Screen(bool quiet, bool terminal) : console(quiet, terminal, out, [this] { return now; }) {}
    // What is left on the screen's current line: the text after the last carriage return.
    std::string currentLine() const {
        std::string text = out.str();
        const auto at = text.rfind('\r');
        text = at == std::string::npos ? text : text.substr(at + 1);
        // The erase-to-end-of-line sequence is removed once, so that expectations compare only the
        // visible text.
        const std::string erase = "\033[K";
        if (const auto e = text.find(erase); e != std::string::npos) text.erase(e, erase.size());
        return text;
    }
};

// On a terminal each stage replaces the last on the status line, while a fall-back notice is
// written as its own finished line.
TEST(CaptureConsole, ShowsEachStageFromTheStart) {
    Screen screen(false, true);
    screen.console.stage("Connecting to /dev/ttyS0...");
    EXPECT_EQ(screen.currentLine(), "Connecting to /dev/ttyS0...");
    screen.console.rateStep(ios::RateStep::Asking, 115200);
    EXPECT_EQ(screen.currentLine(), "Agreeing a line speed of 115200 baud...");
    screen.console.rateStep(ios::RateStep::Trying, 115200);
    screen.console.rateStep(ios::RateStep::FallingBack, 57600);
    // The fall-back line ends with a newline, so it stays in the scrolled output after the status
    // line is redrawn.
    EXPECT_NE(screen.out.str().find("No answer at 115200 baud; falling back to 57600 baud.\n"), std::string::npos);
    screen.console.rateStep(ios::RateStep::Trying, 57600);
    EXPECT_EQ(screen.currentLine(), "Trying 57600 baud...");
    screen.console.disableCancel();
    // Per this test, disableCancel also moves the status line on to the request stage.
    EXPECT_EQ(screen.currentLine(), "Asking for the screen...");
}

TEST(CaptureConsole, ReceivingShowsBytesRateAndTimeLeft) {
    Screen screen(false, true);
    screen.console.setItemText(xfr::kProgressTextItem, "Receiving bitmap...");
    screen.console.setCount(0, 76800);
    screen.console.setPos(0);
    // At position 0 no time has passed, so the line shows no rate and no time left.
    EXPECT_EQ(screen.currentLine(), "Receiving bitmap... 0% [................] 0/76800 B");
    screen.now = 10;
    screen.console.setCount(9600, 76800);
    screen.console.setPos(13);
    // After 10 s, 9600 bytes gives 960 B/s, and the 67200 bytes left take 70 s, shown as 1:10. 13%
    // of the 16 cells rounds down to 2 filled cells.
    EXPECT_EQ(screen.currentLine(), "Receiving bitmap... 13% [##..............] 9600/76800 B, 960 B/s, 1:10 left");
    screen.now = 80;
    screen.console.setCount(76800, 76800);
    screen.console.setPos(100);
    screen.now = 95;  // the line goes back to 9600 meanwhile
    screen.console.rateStep(ios::RateStep::Asking, 9600);
    // The finished line gives 1:20, the 80 s until all bytes arrived, not the 95 s at finish. It
    // ends with a newline, so the later rate step did not replace it.
    screen.console.finish();
    EXPECT_NE(screen.out.str().find("Receiving bitmap... 100% [################] 76800/76800 B in 1:20\033[K\n"),
              std::string::npos);
}

TEST(CaptureConsole, NothingIsDrawnAfterAFinalMessage) {
    Screen screen(false, true);
    screen.console.setItemText(xfr::kProgressTextItem, "Receiving bitmap...");
    screen.console.setCount(100, 1000);
    screen.console.setPos(10);
    // The worker's texts may end in a line break; it is not doubled.
    screen.console.show("The GPS is not responding.\n\n1. The GPS is turned on.\n", 0, 0);
    const std::string after = screen.out.str();
    // The status line is cleared with a carriage return and erase before the message is written.
    const std::string tail = "\r\033[KThe GPS is not responding.\n\n1. The GPS is turned on.\n";
    ASSERT_GE(after.size(), tail.size());
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
    // The message's own trailing newline is not followed by another one.
    EXPECT_EQ(after.find("\n\n\n"), std::string::npos);
    screen.console.setPos(20);
    screen.console.stage("Connecting...");
    screen.console.endLine();
    // After the final message, progress, stages and endLine all leave the output unchanged.
    EXPECT_EQ(screen.out.str(), after);
}

TEST(CaptureConsole, QuietShowsOnlyErrors) {
    // Quiet mode hides stages, rate steps, progress and say, but show still prints and adds the
    // missing newline.
    Screen screen(true, true);
    screen.console.stage("Connecting to /dev/ttyS0...");
    screen.console.rateStep(ios::RateStep::FallingBack, 57600);
    screen.console.setItemText(xfr::kProgressTextItem, "Receiving bitmap...");
    screen.console.setPos(50);
    screen.console.say("Saved screen.bmp");
    EXPECT_EQ(screen.out.str(), "");
    screen.console.show("Your unit does not support screen download.", 0, 0);
    EXPECT_EQ(screen.out.str(), "Your unit does not support screen download.\n");
}

TEST(CaptureConsole, WithoutATerminalEachStageIsOneLine) {
    Screen screen(false, false);
    screen.console.stage("Connecting to /dev/ttyS0...");
    screen.console.rateStep(ios::RateStep::Asking, 115200);
    screen.console.setItemText(xfr::kProgressTextItem, "Receiving bitmap...");
    for (int percent = 0; percent <= 100; percent += 10) screen.console.setPos(percent);
    screen.console.finish();
    // Without a terminal, each stage and the item text are written once with a newline, no
    // progress position is drawn, and finish adds nothing.
    EXPECT_EQ(screen.out.str(),
              "Connecting to /dev/ttyS0...\nAgreeing a line speed of 115200 baud...\nReceiving bitmap...\n");
}

TEST(CaptureConsole, NoteKeepsTheStatusLineBelowIt) {
    Screen screen(false, true);
    screen.console.stage("Receiving...");
    screen.console.note("Not cancelled.");
    // A note clears the status line, is written on its own line, and then the status line is drawn
    // again below it.
    EXPECT_EQ(screen.out.str(), "\rReceiving...\033[K\r\033[KNot cancelled.\n\rReceiving...\033[K");
}

// Each screen of a series counts its own bytes and rate; the line says which screen it is.
TEST(CaptureConsole, ASeriesNamesEachScreenAndCountsItAfresh) {
    Screen screen(false, true);
    screen.console.rateStep(ios::RateStep::Asking, 115200);
    // beginScreen(1, 3) adds "Screen 1 of 3: " before every status text until it is changed.
    screen.console.beginScreen(1, 3);
    screen.console.stage("Asking for the screen...");
    EXPECT_EQ(screen.currentLine(), "Screen 1 of 3: Asking for the screen...");
    screen.console.setItemText(xfr::kProgressTextItem, "Receiving bitmap...");
    screen.console.setCount(0, 2000);
    screen.now = 2;
    screen.console.setCount(2000, 2000);
    screen.console.setPos(100);
    // 2000 bytes finished at 2 s shows as "in 0:02".
    EXPECT_EQ(screen.currentLine(), "Screen 1 of 3: Receiving bitmap... 100% [################] 2000/2000 B in 0:02");
    screen.console.say("Saved s-1.png");

    screen.now = 10;
    screen.console.beginScreen(2, 3);
    screen.console.stage("Asking for the screen...");
    screen.console.setItemText(xfr::kProgressTextItem, "Receiving bitmap...");
    screen.console.setCount(0, 2000);
    // The second screen restarts its count at time 10, so the first screen's bytes and time do not
    // carry over.
    screen.console.setPos(0);
    EXPECT_EQ(screen.currentLine(), "Screen 2 of 3: Receiving bitmap... 0% [................] 0/2000 B");
    screen.now = 11;
    screen.console.setCount(1000, 2000);
    screen.console.setPos(50);
    // One second after the restart, 1000 bytes gives 1000 B/s, shown as 1.0 kB/s, and the 1000
    // bytes left take 0:01.
    EXPECT_EQ(screen.currentLine(),
              "Screen 2 of 3: Receiving bitmap... 50% [########........] 1000/2000 B, 1.0 kB/s, 0:01 left");

    // beginScreen(0, 0) drops the screen prefix, as the last rate step shows.
    screen.console.beginScreen(0, 0);
    screen.console.rateStep(ios::RateStep::Asking, 9600);
    EXPECT_EQ(screen.currentLine(), "Returning the line to 9600 baud...");
    screen.console.done("Saved 1 screen in 0:02 (0.50 screens/s)");
    const std::string end = screen.out.str();
    const std::string tail = "\r\033[KSaved 1 screen in 0:02 (0.50 screens/s)\n";
    ASSERT_GE(end.size(), tail.size());
    EXPECT_EQ(end.substr(end.size() - tail.size()), tail);
    screen.console.stage("Anything");
    // After done, nothing more is drawn.
    EXPECT_EQ(screen.out.str(), end);

    Screen quiet(true, true);
    quiet.console.done("Saved 1 screen in 0:02 (0.50 screens/s)");
    // Quiet mode hides the summary too.
    EXPECT_EQ(quiet.out.str(), "");
}

TEST(CaptureConsole, SeriesSummary) {
    // With no screens the summary is a fixed sentence with no time or rate.
    EXPECT_EQ(cli::SeriesSummary(0, 0), "No screen was saved.");
    // One screen in 4 s is 0.25 screens/s, and the noun stays singular.
    EXPECT_EQ(cli::SeriesSummary(1, 4), "Saved 1 screen in 0:04 (0.25 screens/s)");
    // 10 screens in 125 s is 0.08 screens/s to two places, and 125 s shows as 2:05.
    EXPECT_EQ(cli::SeriesSummary(10, 125), "Saved 10 screens in 2:05 (0.08 screens/s)");
}

TEST(CaptureConsole, RatesAndDurations) {
    // Rates below 1000 B/s are whole bytes. 11520 B/s is divided by 1000 to one decimal place,
    // giving 11.5 kB/s.
    EXPECT_EQ(cli::RateText(0), "0 B/s");
    EXPECT_EQ(cli::RateText(999), "999 B/s");
    EXPECT_EQ(cli::RateText(11520), "11.5 kB/s");
    EXPECT_EQ(cli::DurationText(0), "0:00");
    // 59.6 s rounds to 60 s and so carries into the minutes. 3723 s is 1 h 2 min 3 s and gains an
    // hours field. Negative times clamp to 0:00.
    EXPECT_EQ(cli::DurationText(59.6), "1:00");
    EXPECT_EQ(cli::DurationText(725), "12:05");
    EXPECT_EQ(cli::DurationText(3723), "1:02:03");
    EXPECT_EQ(cli::DurationText(-5), "0:00");
}

}  // namespace
