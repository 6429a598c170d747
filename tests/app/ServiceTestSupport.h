#pragma once
// Shared pieces of the tests of the web services and the driver installation: the Qt
// application their event loops need, a PATH with a test's fake programs first, and a fake
// systemctl whose usbmuxd unit appears when a marker file exists.

#include "FakeHelpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace services {

// One QCoreApplication for the whole test program.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ServiceTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) application = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        delete application;
        application = nullptr;
    }

private:
    QCoreApplication* application = nullptr;
};

inline ::testing::Environment* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Puts dir first on PATH (or makes PATH dir alone) for the lifetime of the object.
class PathFirst {
public:
    explicit PathFirst(const std::string& dir, bool alone = false) {
        const char* old = std::getenv("PATH");
        saved = old ? old : "";
        ::setenv("PATH", (alone || saved.empty() ? dir : dir + ":" + saved).c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", saved.c_str(), 1); }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;

private:
    std::string saved;
};

// How the fake systemctl behaves.
enum class Manager {
    Absent,     // exits 1 like systemctl on a system not booted with systemd
    UnitByMarker, // the usbmuxd unit is known while the marker file exists
};

// Writes dir/systemctl. Every call is logged (fakes::loggedRuns(log)); "start" creates the
// marker as a started service would come into being.
inline std::string writeFakeSystemctl(const std::string& dir, Manager manager, const std::string& marker,
                                      const std::string& log, const std::string& activeState = "inactive") {
    std::string body = fakes::logArguments(log);
    if (manager == Manager::Absent) {
        body += "echo 'System has not been booted with systemd as init system (PID 1).' >&2\nexit 1\n";
    } else {
        body += "case \"$*\" in\n"
                "  show*) if [ -e '" + marker + "' ]; then printf 'LoadState=loaded\\nActiveState=" + activeState +
                "\\n'; else printf 'LoadState=not-found\\nActiveState=inactive\\n'; fi ;;\n"
                "  *start*) : > '" + marker + "' ;;\n"
                "esac\n";
    }
    return fakes::writeScript(dir, "systemctl", body);
}

} // namespace services
