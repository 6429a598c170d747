// The device service as systemd reports it, through a fake systemctl first on PATH: no
// manager, no unit, a stopped, starting or running unit, and the start request.
#include "AppleServiceControl.h"

#include "FileBytes.h"
#include "ServiceTestSupport.h"
#include "TestKit.h"

#include <gtest/gtest.h>

namespace {

using State = AppleServiceControl::State;

struct ShowCase {
    const char* output;
    bool manager;
    bool exists;
    State state;
};

TEST(AppleServiceControl, ReadsTheUnitsLoadAndActiveState) {
    const ShowCase cases[] = {
        {"LoadState=loaded\nActiveState=active\n", true, true, State::Running},
        {"LoadState=loaded\nActiveState=inactive\n", true, true, State::Stopped},
        {"LoadState=loaded\nActiveState=failed\n", true, true, State::Stopped},
        {"LoadState=loaded\nActiveState=activating\n", true, true, State::Pending},
        {"LoadState=loaded\nActiveState=deactivating\n", true, true, State::Pending},
        {"ActiveState=active\nLoadState=masked\n", true, true, State::Running},
        {"LoadState=not-found\nActiveState=inactive\n", true, false, State::Stopped},
        {"LoadState=loaded\n", true, true, State::Unknown},
        {"ActiveState=active\n", false, false, State::Unknown},
        {"LoadState=\nActiveState=active\n", false, false, State::Unknown},
        {"", false, false, State::Unknown},
        {"Failed to connect to bus: Host is down\n", false, false, State::Unknown},
    };
    for (const ShowCase& c : cases) {
        const AppleServiceControl::Status status = AppleServiceControl::parseShow(QString::fromUtf8(c.output));
        EXPECT_EQ(status.managerAvailable, c.manager) << c.output;
        EXPECT_EQ(status.exists, c.exists) << c.output;
        EXPECT_EQ(status.state, c.state) << c.output;
    }
}

class FakeSystemctl : public ::testing::Test {
protected:
    std::string marker() const { return dir.file("unit-present"); }
    std::string log() const { return dir.file("systemctl.log"); }
    testkit::TempDir dir;
};

TEST_F(FakeSystemctl, NoSystemctlOnPathMeansNoManager) {
    services::PathFirst path(dir.path(), true);
    const AppleServiceControl::Status status = AppleServiceControl().query();
    EXPECT_FALSE(status.managerAvailable);
    EXPECT_FALSE(status.exists);
}

TEST_F(FakeSystemctl, SystemWithoutSystemdMeansNoManager) {
    services::writeFakeSystemctl(dir.path(), services::Manager::Absent, marker(), log());
    services::PathFirst path(dir.path());
    EXPECT_FALSE(AppleServiceControl().query().managerAvailable);
    EXPECT_FALSE(AppleServiceControl().start());
}

TEST_F(FakeSystemctl, UnitAppearsWhenInstalledAndStartGoesToSystemd) {
    services::writeFakeSystemctl(dir.path(), services::Manager::UnitByMarker, marker(), log());
    services::PathFirst path(dir.path());
    const AppleServiceControl service;
    AppleServiceControl::Status status = service.query();
    EXPECT_TRUE(status.managerAvailable);
    EXPECT_FALSE(status.exists);
    EXPECT_TRUE(service.start());
    status = service.query();
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.state, State::Stopped);
    const auto runs = fakes::loggedRuns(log());
    ASSERT_EQ(runs.size(), 3u);
    const std::vector<std::string> show = {"show", "--property=LoadState,ActiveState", "usbmuxd.service"};
    EXPECT_EQ(runs[0], show);
    EXPECT_EQ(runs[1], (std::vector<std::string>{"--no-ask-password", "start", "usbmuxd.service"}));
    EXPECT_EQ(runs[2], show);
}

TEST_F(FakeSystemctl, RunningUnit) {
    testkit::writeFile(marker(), "");
    services::writeFakeSystemctl(dir.path(), services::Manager::UnitByMarker, marker(), log(), "active");
    services::PathFirst path(dir.path());
    const AppleServiceControl::Status status = AppleServiceControl().query();
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.state, State::Running);
}

TEST_F(FakeSystemctl, HangingManagerCountsAsNone) {
    const std::string hanging = fakes::writeScript(dir.path(), "hanging-systemctl", "exec sleep 30");
    const AppleServiceControl service(QString::fromStdString(hanging), 200);
    EXPECT_FALSE(service.query().managerAvailable);
    EXPECT_FALSE(service.start());
}

} // namespace
