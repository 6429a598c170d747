#include <gtest/gtest.h>

#include <vector>

#include "base/LimitedLogger.h"

using tarvo::common::CommonException;
using tarvo::common::Incident;
using tarvo::common::LimitedLogger;
using tarvo::common::Logger;

namespace {

// Records each call as one text naming the form and its arguments.
class RecordingLogger : public Logger {
public:
    std::vector<std::string> calls;

    void write(const std::string& text) override { calls.push_back("write:" + text); }
    void writeln(const std::string& text) override { calls.push_back("line:" + text); }
    void writeln(const std::string& a, const std::string& b, const std::string& c, const std::string& d) override {
        calls.push_back("four:" + a + "," + b + "," + c + "," + d);
    }
    void writeln(const std::string& f, const std::string& g, int line, const std::string& m) override {
        calls.push_back("located:" + f + "," + g + "," + std::to_string(line) + "," + m);
    }
    void writeln(const Incident& incident) override { calls.push_back("incident:" + incident.getMessage()); }
    void writeln(const CommonException& e) override { calls.push_back("exception:" + e.getDebugInfo()); }
    void flush() override { calls.push_back("flush"); }
};

const std::string kNotice = "line:\tSimilar type information may be has more ... , ";

} // namespace

TEST(LimitedLoggerTest, LimitThenNoticeThenNothing) {
    RecordingLogger target;
    LimitedLogger limited(&target, 2);
    limited.writeln("one");
    limited.writeln("two");
    limited.writeln("three");
    EXPECT_EQ(target.calls, (std::vector<std::string>{"line:one", "line:two", kNotice}));
}

TEST(LimitedLoggerTest, EveryLineFormCountsAndIsForwardedUnchanged) {
    RecordingLogger target;
    LimitedLogger limited(&target, 4);
    limited.writeln("a", "b", "c", "d");
    limited.writeln("src/A", "f", 7, "m");
    limited.writeln(Incident(-1, "rec", "src/A", "f", 1));
    limited.writeln(CommonException(-1, "dbg", "src/B", "g", 2));
    limited.writeln("dropped");
    limited.writeln(Incident(-1, "dropped"));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"four:a,b,c,d", "located:src/A,f,7,m", "incident:rec",
                                                       "exception:dbg", kNotice}));
}

TEST(LimitedLoggerTest, ZeroLimitPassesNothingAndNoNotice) {
    RecordingLogger target;
    LimitedLogger limited(&target, 0);
    limited.writeln("x");
    limited.writeln("a", "b", "c", "d");
    EXPECT_TRUE(target.calls.empty());
}

TEST(LimitedLoggerTest, WriteAndFlushAlwaysPass) {
    RecordingLogger target;
    LimitedLogger limited(&target, 1);
    limited.write("w1");
    limited.writeln("l1");
    limited.writeln("l2");
    limited.write("w2");
    limited.flush();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"write:w1", "line:l1", kNotice, "write:w2", "flush"}));
}

TEST(LimitedLoggerTest, DestructionLeavesTargetAlone) {
    RecordingLogger target;
    {
        LimitedLogger* limited = new LimitedLogger(&target, 3);
        limited->writeln("x");
        delete limited;
    }
    target.writeln("still usable");
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST(LimitedLoggerTest, NullTargetSwallowsEverything) {
    LimitedLogger limited(nullptr, 2);
    limited.write("x");
    limited.writeln("x");
    limited.writeln("x");
    limited.writeln("x");
    limited.flush();
}
