// Each dialog operation marshalled by its proxy and unmarshalled by its reference: the target
// must see exactly what the worker asked for. The proxies here talk to the references directly;
// the threads and the event loop between them are the cross-thread machinery's own tests.
#include "xfr/XFR_Proxies.h"

#include <gtest/gtest.h>

#include "dio/DIO_Exception.h"
#include "err/ERR_FatalDialogProxy.h"

namespace xfr {
namespace {

// Target implements all four interfaces and logs each call as one line of text, so a single list
// shows the order and the arguments of everything that arrived. show answers 7 and portList a
// fixed list, to check that results also travel back through the proxies.
struct Target : ProgressDlgIntf_t, MessageBoxIntf_t, GpsDetectDlgIntf_t, err::FatalDialogIntf_t {
    void setItemText(int32_t item, const std::string& text) override { log("setItemText " + std::to_string(item) + " " + text); }
    void setPos(int32_t position) override { log("setPos " + std::to_string(position)); }
    void setTitle(const std::string& text) override { log("setTitle " + text); }
    void hideBar() override { log("hideBar"); }
    void disableCancel() override { log("disableCancel"); }
    void enableCancel() override { log("enableCancel"); }
    void finish() override { log("finish"); }
    void close() override { log("close"); }
    int32_t show(const std::string& text, uint32_t style, uint32_t helpId) override {
        log("show " + text + " " + std::to_string(style) + " " + std::to_string(helpId));
        return 7;
    }
    void showNoWait(const std::string& text, uint32_t, uint32_t) override { log("showNoWait " + text); }
    // The empty last entry checks that an empty string survives the trip.
    std::vector<std::string> portList() override { return {"/dev/ttyS0", "/dev/ttyUSB1", ""}; }
    void searching(const std::string& port) override { log("searching " + port); }
    void notFound() override { log("notFound"); }
    void found(const std::string& description, const std::string& port) override { log("found " + description + " " + port); }
    void foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t& r, const std::string& port) override {
        log("foundWithRegion " + description + " " + std::to_string(r.first) + "," + std::to_string(r.second) + "," +
            std::to_string(r.third) + "," + std::to_string(r.code) + " " + port);
    }
    void report(const std::string& file, int32_t line, const std::string& message) override {
        log("report " + file + " " + std::to_string(line) + " " + message);
    }
    void log(const std::string& entry) { calls.push_back(entry); }
    std::vector<std::string> calls;
};

// Each proxy is built on a reference, and each reference on the target. A call goes from proxy to
// reference to Target and is logged there.
TEST(Proxies, EveryOperationArrivesAsSent) {
    Target target;
    ProgressDlgRef_t progressRef(&target);
    MessageBoxRef_t boxRef(&target);
    GpsDetectDlgRef_t detectRef(&target);
    err::FatalDialogRef_t fatalRef(&target);
    ProxyProgressDlg_t progress(&progressRef);
    ProxyMessageBox_t box(&boxRef);
    ProxyGpsDetectDlg_t detect(&detectRef);
    err::ProxyFatalDialog_t fatal(&fatalRef);

    // Edge values: item 5803, a negative position and, in setTitle, an empty string.
    progress.setItemText(5803, "Receiving bitmap...");
    progress.setPos(-1);
    progress.setTitle("");
    progress.hideBar();
    progress.disableCancel();
    progress.enableCancel();
    progress.finish();
    progress.close();
    // The style 0x30 is logged by std::to_string in decimal, so the expected entry reads "48". The
    // 7 is Target's answer returned through the proxy.
    EXPECT_EQ(box.show("Hello", 0x30, 12), 7);
    detect.searching("/dev/ttyS0");
    detect.notFound();
    detect.found("Trail 7", "/dev/ttyS0");
    ioa::QuorlRgnInfo_t region;
    region.first = 1;
    // The region's numbers sit at the tops of their ranges: 65535 for the second and 0xFFFFFFFF,
    // logged as 4294967295, for the third.
    region.second = 65535;
    region.third = 0xFFFFFFFF;
    region.code = 4;
    detect.foundWithRegion("Trail 9", region, "/dev/ttyUSB1");
    // This close is logged with the same text as the progress dialog's close. Only its place in
    // the list tells them apart.
    detect.close();
    fatal.report("IOS_Receiver", 17, "It broke.");
    EXPECT_EQ(detect.portList(), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB1", ""}));

    // The list must match entry for entry and in order, so a dropped, repeated or reordered call
    // fails.
    const std::vector<std::string> expected{
        "setItemText 5803 Receiving bitmap...", "setPos -1", "setTitle ", "hideBar", "disableCancel", "enableCancel",
        "finish", "close", "show Hello 48 12", "searching /dev/ttyS0", "notFound", "found Trail 7 /dev/ttyS0",
        "foundWithRegion Trail 9 1,65535,4294967295,4 /dev/ttyUSB1", "close", "report IOS_Receiver 17 It broke."};
    EXPECT_EQ(target.calls, expected);
}

TEST(Proxies, ReferencesRefuseWhatTheyDoNotKnow) {
    Target target;
    ProgressDlgRef_t progressRef(&target);
    GpsDetectDlgRef_t detectRef(&target);
    dio::Stack_t unknown;
    // A stack holding only the number 8 must be refused with dio::Exception_t.
    unknown.push(uint32_t{8});
    EXPECT_THROW(progressRef.invoke(unknown), dio::Exception_t);

    // A region whose second number does not fit its 16 bits.
    dio::Stack_t region;
    region.push(std::string("Trail"));
    region.push(uint16_t{1});
    // 65536 is one more than a 16-bit field holds. It must be refused with glo::OutOfRange_t
    // instead of being cut down to 0.
    region.push(uint32_t{65536});
    region.push(uint32_t{2});
    region.push(uint32_t{0});
    region.push(std::string("/dev/ttyS0"));
    region.push(uint32_t{3});
    EXPECT_THROW(detectRef.invoke(region), glo::OutOfRange_t);

    // Arguments left over.
    dio::Stack_t extra;
    // A stack with a value too many for what it asks must be refused, not run with the surplus
    // ignored.
    extra.push(int32_t{1});
    extra.push(uint32_t{3});
    EXPECT_THROW(progressRef.invoke(extra), dio::Exception_t);
    // None of the three refused stacks reached the target, so each was refused before any call was
    // made.
    EXPECT_TRUE(target.calls.empty());
}

}  // namespace
}  // namespace xfr
