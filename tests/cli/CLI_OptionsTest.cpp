// The command line: what each form means, and that a wrong one says which option and why.
#include <gtest/gtest.h>

#include "CLI_Options.h"

namespace {

// Joins the arguments with spaces for SCOPED_TRACE, so a failure names the command line it came
// from.
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) text += arg + " ";
    return text;
}

TEST(CaptureOptions, ValidCommandLines) {
    // Each case gives the arguments, the expected mode and an optional check of further fields. An
    // empty check means only the mode is compared.
    struct Case {
        std::vector<std::string> args;
        cli::Mode mode;
        std::function<void(const cli::Options&)> check;
    };
    const Case cases[] = {
        {{"--port", "/dev/ttyS0"}, cli::Mode::Port,
         [](const cli::Options& o) {
             // A port alone takes the defaults: 115200 baud, screen.bmp and scale 1.
             EXPECT_EQ(o.ports, std::vector<std::string>{"/dev/ttyS0"});
             EXPECT_EQ(o.rate, 115200u);
             EXPECT_EQ(o.output, "screen.bmp");
             EXPECT_EQ(o.scale, 1u);
         }},
        {{"--port=/dev/ttyS0", "--baud=9600", "--output=a.png", "--quiet"}, cli::Mode::Port,
         [](const cli::Options& o) {
             // The --name=value forms give the same results as separate values, and --quiet sets
             // quiet.
             EXPECT_EQ(o.rate, 9600u);
             EXPECT_EQ(o.output, "a.png");
             EXPECT_TRUE(o.quiet);
         }},
        {{"-q", "-o", "-odd.bmp", "--port", "/dev/ttyS0"}, cli::Mode::Port,
         [](const cli::Options& o) { EXPECT_EQ(o.output, "-odd.bmp"); }},
        {{"--port", "/dev/ttyS0", "--"}, cli::Mode::Port, {}},
        {{"--usb", "/dev/bus/usb/001/004"}, cli::Mode::Usb,
         [](const cli::Options& o) { EXPECT_EQ(o.usbDevice, "/dev/bus/usb/001/004"); }},
        {{"--demo"}, cli::Mode::Demo, [](const cli::Options& o) { EXPECT_FALSE(o.demoOverUsb); }},
        {{"--demo", "--usb"}, cli::Mode::Demo, [](const cli::Options& o) { EXPECT_TRUE(o.demoOverUsb); }},
        {{"--usb", "--demo", "-q"}, cli::Mode::Demo, [](const cli::Options& o) { EXPECT_TRUE(o.demoOverUsb); }},
        {{"--demo", "--model=200", "--picture", "me.jpg", "--baud", "19200"}, cli::Mode::Demo,
         [](const cli::Options& o) {
             // The model is parsed as a number, and --baud is accepted together with --demo.
             EXPECT_EQ(o.model, 200);
             EXPECT_EQ(o.picture, "me.jpg");
             EXPECT_EQ(o.rate, 19200u);
         }},
        {{"--detect"}, cli::Mode::Detect, [](const cli::Options& o) { EXPECT_TRUE(o.ports.empty()); }},
        {{"--detect", "--port", "a", "--port=b"}, cli::Mode::Detect,
         [](const cli::Options& o) { EXPECT_EQ(o.ports, (std::vector<std::string>{"a", "b"})); }},
        {{"--demo", "--count", "3", "-o", "shots/s-%03d.png"}, cli::Mode::Demo,
         [](const cli::Options& o) {
             // Any --count makes a series. Without --every the interval is 0. %03d pads to three
             // digits but does not cut a longer number, so 1000 stays four digits. FirstOutput
             // names the file for screen 1.
             EXPECT_TRUE(o.series);
             EXPECT_EQ(o.count, 3u);
             EXPECT_EQ(o.everyMs, 0u);
             EXPECT_EQ(o.pattern.name(1), "shots/s-001.png");
             EXPECT_EQ(o.pattern.name(1000), "shots/s-1000.png");
             EXPECT_EQ(cli::FirstOutput(o), "shots/s-001.png");
         }},
        {{"--port", "/dev/ttyS0", "--count=0", "--every=2.5", "--output=100%%-%d.bmp"}, cli::Mode::Port,
         [](const cli::Options& o) {
             // --count 0 is still a series. 2.5 s becomes 2500 ms, and %% in the pattern gives a
             // literal percent sign.
             EXPECT_TRUE(o.series);
             EXPECT_EQ(o.count, 0u);
             EXPECT_EQ(o.everyMs, 2500u);
             EXPECT_EQ(o.pattern.name(7), "100%-7.bmp");
         }},
        {{"--usb", "/dev/x", "--count", "2", "--every", ".25", "-o", "%3d.bmp"}, cli::Mode::Usb,
         [](const cli::Options& o) {
             // The leading-dot form .25 becomes 250 ms, and %3d pads with spaces to width 3.
             EXPECT_EQ(o.everyMs, 250u);
             EXPECT_EQ(o.pattern.name(4), "  4.bmp");
         }},
        // One screen to a name without a number is the single capture, as without --count.
        {{"--demo", "--count", "1", "-o", "one.png"}, cli::Mode::Demo,
         [](const cli::Options& o) {
             EXPECT_FALSE(o.series);
             // The plain name is kept in output as it was given.
             EXPECT_EQ(o.output, "one.png");
         }},
        {{"--demo", "--count", "1", "-o", "%d.png"}, cli::Mode::Demo,
         [](const cli::Options& o) {
             // A name with a number makes even one screen a series, so its only file is 1.png.
             EXPECT_TRUE(o.series);
             EXPECT_EQ(cli::FirstOutput(o), "1.png");
         }},
        // Without --count the name is taken as it stands.
        {{"--demo", "-o", "%d%s.png"}, cli::Mode::Demo,
         [](const cli::Options& o) {
             EXPECT_FALSE(o.series);
             // FirstOutput returns the name unexpanded when there is no series, so %d%s is not
             // read as a pattern.
             EXPECT_EQ(cli::FirstOutput(o), "%d%s.png");
         }},
        {{"--demo", "--scale", "3", "-o", "x.bmp"}, cli::Mode::Demo, [](const cli::Options& o) { EXPECT_EQ(o.scale, 3u); }},
        {{"--port=/dev/ttyS0", "--scale=8"}, cli::Mode::Port, [](const cli::Options& o) { EXPECT_EQ(o.scale, 8u); }},
        {{"--usb", "/dev/x", "--scale", "1", "--count", "2", "-o", "%d.png"}, cli::Mode::Usb,
         [](const cli::Options& o) {
             // Scale 1 is accepted together with a series.
             EXPECT_EQ(o.scale, 1u);
             EXPECT_TRUE(o.series);
         }},
        {{"--list-ports"}, cli::Mode::ListPorts, {}},
        {{"--list-usb"}, cli::Mode::ListUsb, {}},
        {{"--list-models"}, cli::Mode::ListModels, {}},
        {{"--help"}, cli::Mode::Help, {}},
        {{"--version"}, cli::Mode::Version, {}},
    };
    // Each case is parsed on its own. A UsageError is reported as a failure with its text, so one
    // bad case does not stop the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        try {
            const cli::Options options = cli::ParseOptions(c.args);
            EXPECT_EQ(options.mode, c.mode);
            // Mode is always compared, and the extra check runs only if the case gives one.
            if (c.check) c.check(options);
        } catch (const cli::UsageError& e) {
            ADD_FAILURE() << e.text;
        }
    }
}

// Every command line here must throw UsageError, and its text must contain each listed part.
TEST(CaptureOptions, UsageErrorsNameTheOptionAndWhy) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> saying;  // each must be in the text
    };
    // Examples of the expected texts: no arguments lists every mode. An unsupported baud names
    // 115200 as an example of a rate that works. --count 4294967296, one past the largest 32-bit
    // value, is refused. --every above 86400 names that limit. Scale and pattern width name their
    // ranges, 1 to 8 and 1 to 9.
    const Case cases[] = {
        {{}, {"--port PATH", "--usb DEVICE", "--demo", "--detect", "--list-ports", "--list-usb", "--list-models"}},
        {{"--frobnicate"}, {"frobnicate"}},
        {{"--port"}, {"--port"}},
        {{"--demo", "--list-models"}, {"--demo", "--list-models", "cannot go together", "--usb DEVICE"}},
        {{"--usb", "/dev/x", "--baud", "9600"}, {"--baud", "USB", "line speed"}},
        {{"--demo", "--usb", "--baud", "9600"}, {"--baud", "USB"}},
        {{"--port", "/dev/x", "--model", "200"}, {"--model", "--demo"}},
        {{"--port", "/dev/x", "--picture", "a.png"}, {"--picture", "--demo"}},
        {{"--list-ports", "-o", "x.bmp"}, {"-o", "nothing is saved"}},
        {{"--detect", "--baud", "9600"}, {"--baud", "--detect"}},
        {{"--demo", "--port", "/dev/x"}, {"--port", "--demo"}},
        {{"--port", "a", "--port", "b"}, {"--port", "--detect"}},
        {{"--usb"}, {"--usb", "device"}},
        {{"--demo", "--usb", "/dev/x"}, {"--usb", "--demo"}},
        {{"--list-usb", "--usb", "/dev/x"}, {"--usb", "--list-usb"}},
        {{"--port", "/dev/x", "--baud", "12345"}, {"--baud", "12345", "115200"}},
        {{"--port", "/dev/x", "--baud", "-9600"}, {"--baud", "-9600"}},
        {{"--demo", "--model", "65536"}, {"--model", "65536"}},
        {{"--demo", "--model", "12x"}, {"--model", "12x"}},
        {{"--demo", "--model", "1", "--model", "2"}, {"--model", "more than once"}},
        {{"--demo", "-o", ""}, {"-o", "empty"}},
        {{"--demo", "stray"}, {"stray"}},
        {{"--demo", "--", "--list-usb"}, {"--list-usb"}},
        {{"--demo", "--count", "3"}, {"--count 3", "--output", "%03d", "screen.bmp"}},
        {{"--demo", "--count", "0", "-o", "s.png"}, {"--count 0", "--output"}},
        {{"--demo", "--count", "3", "-o", "s-%d-%d.png"}, {"--output", "s-%d-%d.png", "more than one number"}},
        {{"--demo", "--count", "3", "-o", "s-%s.png"}, {"--output", "'%s'", "%03d"}},
        {{"--demo", "--count", "3", "-o", "s-%n.png"}, {"--output", "'%n'"}},
        {{"--demo", "--count", "3", "-o", "s-%x%d.png"}, {"--output", "'%x'"}},
        {{"--demo", "--count", "3", "-o", "s-%010d.png"}, {"--output", "'%010'", "width of 1 to 9"}},
        {{"--demo", "--count", "3", "-o", "s-%-3d.png"}, {"--output", "'%-'"}},
        {{"--demo", "--count", "3", "-o", "s-%d.png%"}, {"--output", "'%'"}},
        {{"--demo", "--count", "1", "-o", "50%.png"}, {"--output", "'%.'"}},
        {{"--demo", "--count", "3", "-o", "run-%d/s.png"}, {"--output", "folder"}},
        {{"--demo", "--count", "-3", "-o", "%d.png"}, {"--count", "'-3'"}},
        {{"--demo", "--count", "three", "-o", "%d.png"}, {"--count", "'three'"}},
        {{"--demo", "--count", "4294967296", "-o", "%d.png"}, {"--count", "'4294967296'"}},
        {{"--demo", "--count", "", "-o", "%d.png"}, {"--count", "''"}},
        {{"--demo", "--count", "2", "--count", "3", "-o", "%d.png"}, {"--count", "more than once"}},
        {{"--demo", "--count", "3", "-o", "%d.png", "--every", "-1"}, {"--every", "'-1'"}},
        {{"--demo", "--count", "3", "-o", "%d.png", "--every", "soon"}, {"--every", "'soon'"}},
        {{"--demo", "--count", "3", "-o", "%d.png", "--every", "1e3"}, {"--every", "'1e3'"}},
        {{"--demo", "--count", "3", "-o", "%d.png", "--every", "."}, {"--every", "'.'"}},
        {{"--demo", "--count", "3", "-o", "%d.png", "--every", "86400.5"}, {"--every", "86400"}},
        {{"--demo", "--every", "5"}, {"--every", "--count"}},
        {{"--list-ports", "--count", "3"}, {"--count", "--list-ports"}},
        {{"--detect", "--every", "3"}, {"--every", "--detect"}},
        {{"--demo", "--scale", "0"}, {"--scale", "'0'", "1 to 8"}},
        {{"--demo", "--scale", "9"}, {"--scale", "'9'", "1 to 8"}},
        {{"--demo", "--scale", "two"}, {"--scale", "'two'", "1 to 8"}},
        {{"--demo", "--scale", "2x"}, {"--scale", "'2x'"}},
        {{"--demo", "--scale", "1.5"}, {"--scale", "'1.5'"}},
        {{"--demo", "--scale", "-2"}, {"--scale", "'-2'"}},
        {{"--demo", "--scale", ""}, {"--scale", "''"}},
        {{"--demo", "--scale", "99999999999"}, {"--scale", "'99999999999'"}},
        {{"--demo", "--scale", "2", "--scale", "3"}, {"--scale", "more than once"}},
        {{"--demo", "--scale"}, {"scale"}},
        {{"--list-models", "--scale", "2"}, {"--scale", "--list-models"}},
        {{"--detect", "--scale", "2"}, {"--scale", "--detect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        try {
            cli::ParseOptions(c.args);
            // Reaching this line means ParseOptions returned normally, which counts as a failure
            // here.
            ADD_FAILURE() << "accepted";
        } catch (const cli::UsageError& e) {
            // A missing part prints the whole message, so the actual wording can be compared with
            // the expectation.
            for (const auto& part : c.saying) EXPECT_NE(e.text.find(part), std::string::npos) << e.text;
        }
    }
}

}  // namespace
