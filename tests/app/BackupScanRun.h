#pragma once
// A scan of a backup folder for the tests, set up as the window and the headless tool set it
// up: the folder's sets read from its manifest, its WeChat accounts from their settings
// archives, no pauses, a private folder for result databases; `work` runs the stages wanted
// (the whole chain, or one stage) on the context.
//
//     ScanReport report;
//     BackupScanRun::run(folder, 3, report, [](ScanContext& c) { WchatStage().run(c); });

#include "sources/BackupFileIndex.h"
#include "scan/ScanReport.h"
#include "scan/ScanStage.h"
#include "scan/ScanStop.h"
#include "sources/WchatAccountArchive.h"

#include "TestKit.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace BackupScanRun {

// Returns the plain files the private folder held when `work` was done.
inline QStringList run(const std::string& folder, unsigned threads, ScanReport& report,
                       const std::function<void(ScanContext&)>& work) {
    testkit::TempDir scratchParent;
    QTemporaryDir scratch(QString::fromStdString(scratchParent.file("scan-XXXXXX")));
    EXPECT_TRUE(scratch.isValid());
    const BackupSnapshot snapshot = BackupFileIndex::readBackup(folder);
    ScanStop stop;
    ScanContext context(snapshot.sets, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = threads;
    context.scratchDir = scratch.path();
    context.wchatAccounts = report.wchatAccounts = WchatAccountArchive::loadAccounts(snapshot.sets);
    work(context);
    return QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace BackupScanRun
