// The detection dialog with its worker, against simulated receivers: what it shows, what its
// button does while the search runs, and what the settings panel makes of it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QComboBox>

#include "GuiSupport.h"
#include "SIM_SerialReceiver.h"
#include "afx/AFX_GetDlgItem.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "xfr/XFR_CommSettingCtrlDlg.h"
#include "xfr/XFR_GpsDetectDlg.h"

namespace xfr {
namespace {

using testing_support::RunModal;
using testing_support::WaitFor;
using testing_support::WhenShown;

QString Text(uint32_t id) { return afx::ToQString(glo::StringResource(id, GLO_WHERE)); }
QString Text(uint32_t id, const std::string& argument) {
    return afx::ToQString(glo::StringReplace(glo::StringResource(id, GLO_WHERE), argument, GLO_WHERE));
}

std::unique_ptr<sim::SerialReceiver_t> Unit(const std::function<void(sim::ReceiverConfig&)>& adjust) {
    sim::ReceiverConfig config;
    config.paced = false;
    adjust(config);
    return std::make_unique<sim::SerialReceiver_t>(config);
}

TEST(DetectionDialog, AUnitWithItsRegionIsShownAsFound) {
    auto unit = Unit([](sim::ReceiverConfig& config) {
        config.descriptions = {"Trail 7 Software Version 2.50"};
        config.capabilities.push_back(sim::ParseCapability("A900"));
        config.regionInfo = sim::RegionInfo{7, 300, 70000, 3};
    });
    const std::vector<std::string> ports{unit->slavePath()};
    GpsDetectDlg_t dialog(ports);
    const int32_t result = RunModal(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return afx::ItemText(*dialog.item(GpsDetectDlg_t::kButton)) == Text(5817); }));
        EXPECT_EQ(afx::ItemText(*dialog.item(GpsDetectDlg_t::kStatus)), Text(5821, unit->slavePath()));
        EXPECT_EQ(afx::ItemText(*dialog.item(GpsDetectDlg_t::kDetail)), Text(5822, "Trail 7 Software Version 2.50"));
        qobject_cast<QAbstractButton*>(dialog.item(GpsDetectDlg_t::kButton))->click();
    });
    EXPECT_EQ(result, afx::kIdOk);
    EXPECT_EQ(dialog.result(), unit->slavePath());
    // The unit gave its region, so the dialog heard of it as found with its region.
    EXPECT_TRUE(unit->waitUntil([](const sim::ReceiverRecord& record) { return record.sentCount(95) == 1; },
                                std::chrono::seconds(10)));
}

// The settings panel in a window of its own.
struct PanelInWindow {
    explicit PanelInWindow(std::vector<std::string> ports) : panel(5832, "/dev/ttyS0", 115200u, 0u, kLinkSerial) {
        panel.setPortSource([ports] { return ports; });
        panel.attach(window);
        window.show();
    }
    QWidget window;
    CommSettingCtrlDlg_t panel;
};

// Presses the button while the dialog is still looking at the port, and says whether it did.
bool PressWhileSearching(GpsDetectDlg_t& dialog, const std::string& port) {
    if (!WaitFor([&] { return afx::ItemText(*dialog.item(GpsDetectDlg_t::kStatus)) == Text(5818, port); }))
        return false;
    // The worker's calls are carried out on this thread, so nothing can change the caption
    // between this look and the click.
    if (afx::ItemText(*dialog.item(GpsDetectDlg_t::kButton)) == Text(5817)) return false;
    qobject_cast<QAbstractButton*>(dialog.item(GpsDetectDlg_t::kButton))->click();
    return true;
}

TEST(DetectionDialog, TheButtonWhileSearchingCancelsAndTheSelectionStays) {
    // A unit that never answers keeps the search on its port; the one after it would answer.
    auto silent = Unit([](sim::ReceiverConfig& config) { config.faults.silence = 1.0; });
    auto answering = Unit([](sim::ReceiverConfig&) {});
    const std::vector<std::string> list{silent->slavePath(), answering->slavePath()};
    {
        GpsDetectDlg_t dialog(list);
        bool pressed = false;
        const int32_t result = RunModal(dialog, [&] { pressed = PressWhileSearching(dialog, silent->slavePath()); });
        EXPECT_TRUE(pressed);
        EXPECT_EQ(result, afx::kIdCancel);
        EXPECT_TRUE(dialog.result().empty());
    }
    // The search ended with the dialog: the port after the silent one was never tried.
    EXPECT_EQ(answering->record().connections, 0u);

    // From the settings panel: the port chosen before stays chosen.
    PanelInWindow f(list);
    auto* ports = qobject_cast<QComboBox*>(f.panel.item(CommSettingCtrlDlg_t::kPortList));
    bool pressed = false;
    WhenShown<GpsDetectDlg_t>(&f.window, [&](GpsDetectDlg_t* dialog) {
        pressed = PressWhileSearching(*dialog, silent->slavePath());
        if (dialog->running()) dialog->endDialog(afx::kIdCancel);
    });
    qobject_cast<QAbstractButton*>(f.panel.item(CommSettingCtrlDlg_t::kDetectButton))->click();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(f.panel.serialPortText(), "/dev/ttyS0");
    EXPECT_EQ(ports->currentIndex(), -1);
    EXPECT_EQ(answering->record().connections, 0u);
}

}  // namespace
}  // namespace xfr
