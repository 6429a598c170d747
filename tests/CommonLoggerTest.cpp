#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "CommaLocale.h"
#include <valtrix/base/CommonLogger.h>
#include "TestKit.h"

using tarvo::common::CommonException;
using tarvo::common::CommonLogger;
using tarvo::common::Incident;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

} // namespace

TEST(CommonLoggerTest, LineFormats) {
    testkit::TempDir dir;
    const std::string path = dir.file("scan.log");
    CommonLogger logger;
    logger.open(path, CommonLogger::TRUNCATE, true);
    logger.write("raw");
    logger.write(" text|");
    logger.writeln("plain");
    logger.writeln("a", "b", "c", "d");
    logger.writeln("src/ImsDeviceBackuper", "backup", 42, "M");
    logger.writeln(Incident(-1, "M", "src/A", "f", 7));
    logger.writeln(CommonException(-1, "debug text", "src/Table", "parse", 9));
    logger.writeln(CommonException(-1, "shown only by what()"));
    logger.writeln("src/X", "g", -3, "");
    logger.flush();
    EXPECT_EQ(readFile(path),
              "raw text|plain\n"
              "a b c\td\n"
              "M\tsrc/ImsDeviceBackuper|backup|42\n"
              "M\tsrc/A|f|7\n"
              "debug text\tsrc/Table|parse|9\n"
              "\t||0\n"
              "\tsrc/X|g|-3\n");
}

TEST(CommonLoggerTest, LinesReachTheFileWithoutClosing) {
    testkit::TempDir dir;
    const std::string path = dir.file("live.log");
    for (bool autoFlush : {true, false}) {
        CommonLogger logger;
        logger.open(path, CommonLogger::TRUNCATE, autoFlush);
        logger.writeln("step one successful!");
        EXPECT_EQ(readFile(path), "step one successful!\n") << autoFlush;
    }
}

TEST(CommonLoggerTest, ClosedLoggerWritesNothing) {
    testkit::TempDir dir;
    CommonLogger never;
    never.write("x");
    never.writeln("x");
    never.writeln("a", "b", "c", "d");
    never.writeln("f", "g", 1, "m");
    never.writeln(Incident(-1, "m"));
    never.writeln(CommonException(-1, "m"));
    never.flush();
    never.close();

    const std::string path = dir.file("a.log");
    CommonLogger logger;
    logger.open(path, CommonLogger::TRUNCATE, true);
    logger.writeln("kept");
    logger.close();
    logger.writeln("lost");
    logger.write("lost");
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST(CommonLoggerTest, OpenTwiceThrowsAndKeepsFirstFile) {
    testkit::TempDir dir;
    const std::string first = dir.file("first.log"), second = dir.file("second.log");
    CommonLogger logger;
    logger.open(first, CommonLogger::TRUNCATE, true);
    try {
        logger.open(second, CommonLogger::TRUNCATE, true);
        FAIL() << "second open did not throw";
    } catch (const CommonException& e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_STREQ(e.what(), "The CommonLogger instance has been opened!");
        EXPECT_EQ(e.getDebugInfo(), "The CommonLogger instance has been opened!");
        EXPECT_EQ(e.getFunctionName(), "open");
    }
    logger.writeln("one");
    EXPECT_EQ(readFile(first), "one\n");
    EXPECT_FALSE(std::ifstream(second).good());

    // Open after close truncates.
    logger.close();
    logger.open(first, CommonLogger::TRUNCATE, false);
    logger.writeln("two");
    logger.close();
    EXPECT_EQ(readFile(first), "two\n");
}

TEST(CommonLoggerTest, BackupModeIsRefused) {
    testkit::TempDir dir;
    CommonLogger logger;
    try {
        logger.open(dir.file("b.log"), CommonLogger::BACKUP, true);
        FAIL() << "BACKUP did not throw";
    } catch (const CommonException& e) {
        EXPECT_STREQ(e.what(), "logger::LogMode::BACKUP has NOT support");
        EXPECT_EQ(e.getFunctionName(), "open");
    }
    // Still closed: a normal open works.
    logger.open(dir.file("b.log"), static_cast<CommonLogger::LogMode>(1), true);
    logger.writeln("x");
    logger.close();
    EXPECT_EQ(readFile(dir.file("b.log")), "x\n");
}

TEST(CommonLoggerTest, UnopenableFileLosesLinesSilently) {
    CommonLogger logger;
    logger.open("", CommonLogger::TRUNCATE, true);
    logger.writeln("nowhere");
    logger.writeln(Incident(-1, "m", "src/A", "f", 1));
    EXPECT_THROW(logger.open("", CommonLogger::TRUNCATE, true), CommonException);
    logger.close();
}

TEST(CommonLoggerTest, NumbersIgnoreProcessLocale) {
    testkit::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no other locale is installed";
    testkit::TempDir dir;
    CommonLogger logger;
    logger.open(dir.file("l.log"), CommonLogger::TRUNCATE, true);
    logger.writeln("src/A", "f", 1234567, "M");
    logger.writeln(Incident(-1, "N", "src/B", "g", 98765));
    logger.close();
    EXPECT_EQ(readFile(dir.file("l.log")), "M\tsrc/A|f|1234567\nN\tsrc/B|g|98765\n");
}

TEST(CommonLoggerTest, LinesOfManyThreadsStayWhole) {
    const int linesPerThread = 400;
    for (int threads : {1, 3, 7}) {
        testkit::TempDir dir;
        const std::string path = dir.file("threads.log");
        CommonLogger logger;
        logger.open(path, CommonLogger::TRUNCATE, threads % 2 == 1);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&logger, t] {
                const std::string payload(200 + t * 37, static_cast<char>('a' + t));
                for (int i = 0; i < linesPerThread; ++i) {
                    switch (i % 4) {
                    case 0: logger.writeln("T" + std::to_string(t) + " " + std::to_string(i) + " " + payload); break;
                    case 1: logger.writeln("T" + std::to_string(t), std::to_string(i), "x", payload); break;
                    case 2: logger.writeln("src/T" + std::to_string(t), payload, i, "m"); break;
                    default: logger.writeln(Incident(-1, payload, "src/T" + std::to_string(t), "f", i)); break;
                    }
                }
            });
        }
        for (auto& w : workers) w.join();
        logger.close();

        std::set<std::string> expected;
        for (int t = 0; t < threads; ++t) {
            const std::string payload(200 + t * 37, static_cast<char>('a' + t));
            const std::string T = std::to_string(t);
            for (int i = 0; i < linesPerThread; ++i) {
                const std::string I = std::to_string(i);
                switch (i % 4) {
                case 0: expected.insert("T" + T + " " + I + " " + payload); break;
                case 1: expected.insert("T" + T + " " + I + " x\t" + payload); break;
                case 2: expected.insert("m\tsrc/T" + T + "|" + payload + "|" + I); break;
                default: expected.insert(payload + "\tsrc/T" + T + "|f|" + I); break;
                }
            }
        }
        auto written = lines(readFile(path));
        ASSERT_EQ(written.size(), static_cast<std::size_t>(threads * linesPerThread)) << threads;
        std::set<std::string> seen;
        for (const auto& line : written) {
            EXPECT_EQ(expected.count(line), 1u) << "torn or unknown line with " << threads << " threads";
            seen.insert(line);
        }
        EXPECT_EQ(seen, expected) << threads;
    }
}
