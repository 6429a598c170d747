#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include <valtrix/base/CommonException.h>
#include <valtrix/base/Incident.h>

using tarvo::common::CommonException;
using tarvo::common::Incident;

TEST(IncidentTest, DefaultRecordIsSuccessWithEmptyTextForm) {
    Incident incident;
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(incident.toString("; "),
              "FileName: ; FunctionName: ; LineNo: 0; Code: 00000000; Message: ");
}

TEST(IncidentTest, CodeTextTable) {
    struct Case { long long code; const char* text; };
    const Case cases[] = {
        {0, "00000000"},
        {-1, "-00000001"},
        {-2, "-00000002"},
        {255, "000000FF"},
        {(1LL << 32) + 255, "00000001000000FF"},
        {1LL << 32, "0000000100000000"},
        {-(1LL << 32), "-0000000100000000"},
        {LLONG_MIN, "-8000000000000000"},
    };
    for (const auto& c : cases) {
        Incident incident(c.code);
        EXPECT_EQ(Incident::codeText(c.code), c.text) << c.code;
        EXPECT_NE(incident.toString("|").find(std::string("Code: ") + c.text + "|"), std::string::npos);
    }
}

TEST(IncidentTest, ExtrasFollowMessageInKeyOrder) {
    Incident incident;
    incident.set(-1, "boom", "src/Foo", "bar", 42);
    incident.set("b", std::string("2"));
    incident.set("a", 1LL);
    EXPECT_FALSE(incident.succeeded());
    EXPECT_EQ(incident.toString("; "),
              "FileName: src/Foo; FunctionName: bar; LineNo: 42; Code: -00000001; Message: boom; a: 1; b: 2");
}

TEST(IncidentTest, ExtrasRules) {
    Incident incident;
    incident.set("k", std::string());
    EXPECT_EQ(incident.get("k"), "");
    EXPECT_EQ(incident.toString(";").find("k:"), std::string::npos);

    incident.set("k", 5LL);
    incident.set("k", -7LL);
    EXPECT_EQ(incident.get("k"), "-7");
    incident.set("k", std::string());
    EXPECT_EQ(incident.get("k"), "-7");

    incident.set(-1, "m", "f", "g", 1);
    EXPECT_EQ(incident.get("k"), "");

    incident.set("x", std::string("1"));
    incident = 3LL;
    EXPECT_EQ(incident.getCode(), 3);
    EXPECT_EQ(incident.get("x"), "");
    EXPECT_EQ(incident.getMessage(), "");
}

TEST(IncidentTest, CopyIsDeepAndSelfAssignmentKeepsFields) {
    Incident source;
    source.set(-2, "m", "src/A", "f", 7);
    source.set("Win32Error", 5LL);
    Incident copy(source);
    copy.set("Win32Error", 6LL);
    EXPECT_EQ(source.get("Win32Error"), "5");
    EXPECT_EQ(copy.get("Win32Error"), "6");

    Incident assigned;
    assigned = source;
    Incident& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.toString(";"), source.toString(";"));

    Incident plain;
    assigned = plain;
    EXPECT_EQ(assigned.get("Win32Error"), "");
    EXPECT_TRUE(assigned.succeeded());
}

TEST(CommonExceptionTest, WhatPrefersMessageThenDebugInfo) {
    EXPECT_STREQ(CommonException().what(), "unknown reason!");
    EXPECT_STREQ(CommonException(-1, std::string("text")).what(), "text");
    CommonException thrown(-1, "index[3] overflow!", "src/FieldValue", "getInt", 12);
    EXPECT_STREQ(thrown.what(), "index[3] overflow!");
    EXPECT_EQ(thrown.getMessage(), "");
    EXPECT_EQ(thrown.getDebugInfo(), "index[3] overflow!");
}

TEST(CommonExceptionTest, StreamFormHasSixLines) {
    std::ostringstream out;
    out << CommonException(-1, "dbg", "src/X", "fn", 9);
    EXPECT_EQ(out.str(),
              "Code: -00000001\nMessage: \nDebugInfo: dbg\nFilename: src/X\nFunctionName: fn\nLineNo: 9\n");
}
