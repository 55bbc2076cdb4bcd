/*
 * Checks how a text record is split into fields: which characters separate them, how a raw record
 * is normalised to single commas, and how fields are then found by number. Field lookups build on
 * the delimiter search, whose positions count from 1 so that 0 can mean none. Several tests pin
 * down what happens with empty fields and with numbers outside the record.
 */
#include "program/data/text_record.h"

#include <gtest/gtest.h>

#include <string>

namespace ktv {
namespace {

TEST(TextRecord, DelimitersAreTheTenCharacters) {
    const std::string delimiters = "|\\;:,~`\r\n\t";
    // Goes through all 256 byte values, so the ones above 127, negative where char is signed, and
    // the zero byte are shown not to be delimiters.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(IsDelimiter(static_cast<char>(c)), delimiters.find(static_cast<char>(c)) != std::string::npos) << c;
    }
}

TEST(TextRecord, NextDelimiterSearchesAfterThePosition) {
    const std::string record = "a,b|c";
    // The comma is at position 2 and the bar at 4. Searching from 2 gives 4, so a caller can pass
    // the last result back in to move on.
    EXPECT_EQ(NextDelimiter(record, 0), 2);
    EXPECT_EQ(NextDelimiter(record, 1), 2);
    EXPECT_EQ(NextDelimiter(record, 2), 4);
    EXPECT_EQ(NextDelimiter(record, 4), 0);
    EXPECT_EQ(NextDelimiter(record, 5), 0);
    EXPECT_EQ(NextDelimiter(record, 99), 0);
    EXPECT_EQ(NextDelimiter("abc", 0), 0);
}

TEST(TextRecord, NormalizeTrimsAndFoldsDelimiterRuns) {
    struct Case {
        std::string record;
        std::string normalized;
    };
    const Case cases[] = {
        {"  Wpt\t1\t\tName|x  ", "Wpt,1,Name,x"},
        {"  no delimiters here  ", "no delimiters here"},
        {"|;Wpt", ",Wpt"},  // an empty first field stays
        {"Wpt,1,,,", "Wpt,1,"},
        {"a\r\nb", "a,b"},
        {"\t", ","},  // a tab is not a blank
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string record = c.record;
        NormalizeRecord(record);
        EXPECT_EQ(record, c.normalized) << c.record;
    }
}

TEST(TextRecord, FieldsOfANormalisedRecord) {
    const std::string record = "Wpt,12,Home";
    EXPECT_EQ(GetField(record, 1), "Wpt");
    EXPECT_EQ(GetField(record, 2), "12");
    EXPECT_EQ(GetField(record, 3), "Home");
    EXPECT_EQ(GetField(record, 4), "");
    EXPECT_EQ(GetField(record, 0), "Wpt");
    // The 1 of "12" is the fifth character. A result of 0 stands both for the first field and for
    // a field that isn't there, so it cannot tell the two apart.
    EXPECT_EQ(FieldStart(record, 2), 5);
    EXPECT_EQ(FieldStart(record, 3), 8);
    EXPECT_EQ(FieldStart(record, 1), 0);
    EXPECT_EQ(FieldStart(record, 4), 0);
    EXPECT_EQ(FieldStart("Wpt,12,", 3), 0);  // the record ends at the delimiter
    EXPECT_EQ(GetField("Wpt,12,", 3), "");
}

TEST(TextRecord, TheSearchSkipsTheCharacterAfterADelimiter) {
    // The walk looks for each next delimiter from two characters on, so a
    // leading delimiter and an empty field are stepped over.
    EXPECT_EQ(GetField(",a,b", 2), "b");
    // The commas are at 2 and 3. After the one at 2 the search resumes at 4 and misses the second,
    // so there is no third field here; in the next record the comma at 5 leads to "c".
    EXPECT_EQ(GetField("a,,b", 3), "");
    EXPECT_EQ(GetField("a,,b,c", 3), "c");
}

TEST(TextRecord, RestOfRecordKeepsTheLaterDelimiters) {
    // Not const, because RestOfRecord trims the record it is given as well as returning the part
    // from the numbered field on.
    std::string record = "Rte,3,Main,1,2,3";
    EXPECT_EQ(RestOfRecord(record, 4), "1,2,3");
    EXPECT_EQ(RestOfRecord(record, 1), "Rte,3,Main,1,2,3");
    EXPECT_EQ(RestOfRecord(record, 7), "");
    std::string padded = "  Trl,a,b  ";
    EXPECT_EQ(RestOfRecord(padded, 2), "a,b");
    EXPECT_EQ(padded, "Trl,a,b");  // trimmed in place
}

TEST(TextRecord, HugeFieldNumbersEndAtTheRecord) {
    const std::string record = "a,b,c";
    // The walk has to stop when the delimiters run out instead of counting on to the requested
    // number.
    EXPECT_EQ(GetField(record, INT32_MAX), "");
    EXPECT_EQ(FieldStart(record, INT32_MAX), 0);
    EXPECT_EQ(GetField(record, INT32_MIN), "a");
}

}  // namespace
}  // namespace ktv
