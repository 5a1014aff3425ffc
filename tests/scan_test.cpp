// The scanner: tokens, lines and formatted numbers through windows of every small size.
#include "numbers.h"
#include "scan.h"
#include "statements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

// Block sizes that put a window boundary at every position of the short inputs below, and one
// that holds them whole.
const size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, vyr::kBlockSize};

// Numbers well inside a window take a shorter path than numbers near its end: each case runs as it
// stands and followed by enough blanks for the shorter one.
const std::string kPaddings[] = {"", std::string(48, ' ')};

std::string rest(vyr::Scanner* scanner)
{
    std::string text;
    for (int c; (c = vyr::peekChar(scanner)) != EOF; scanner->cur++)
        text += static_cast<char>(c);
    return text;
}

// Runs check on a scanner over input, and over input followed by padding, through every window size.
void forEachWindow(const char* input, const std::function<void(vyr::Scanner*, const std::string&)>& check)
{
    for (const std::string& padding : kPaddings) {
        std::string text = input + padding;
        for (size_t blockSize : kBlockSizes) {
            SCOPED_TRACE("\"" + text + "\" in blocks of " + std::to_string(blockSize));
            vyr::Scanner scanner;
            vyr::startScanner(&scanner, vyr::MemoryFile{text.data(), text.size()}, blockSize);
            check(&scanner, padding);
        }
    }
}

TEST(ScanNumbers, FloatsConsumeTheLongestPrefixThatCouldBeANumber)
{
    struct Case {
        const char* input;
        bool read;
        float value;     // when read
        const char* rest; // what stays unread
    } cases[] = {
        {"  \n\t1.5 x", true, 1.5f, " x"},
        {"-2", true, -2.0f, ""},
        {"+.25e1,", true, 2.5f, ","},
        {"1.", true, 1.0f, ""},
        {"3E-2/", true, 0.03f, "/"},
        {"007.50", true, 7.5f, ""},
        {"-0", true, -0.0f, ""},
        {"0.1234567", true, 0.1234567f, ""},
        {"123456789012", true, 123456789012.0f, ""},
        {"1e39", true, INFINITY, ""},
        {"1e-50", true, 0.0f, ""},
        {"1e999999999999999999", true, INFINITY, ""},
        {"0.0000000000000000000000000000000000000000000014", true, 1.4e-45f, ""},
        // Halfway between two floats, decided by a digit past the 120th.
        {"16777217.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         true, 16777218.0f, ""},
        {"16777217", true, 16777216.0f, ""},
        // Just below and just above a half-way point, onto which a double rounds them.
        {"8.000001430511474", true, 8.00000095367431640625f, ""},
        {"8.000000476837159", true, 8.00000095367431640625f, ""},
        // Either side of the bounds of digits and powers of ten that doubles hold exactly.
        {"9007199254740992", true, 9007199254740992.0f, ""},
        {"9007199254740993", true, 9007199254740992.0f, ""},
        {"0.000000000000000001", true, 1e-18f, ""},
        {"1e22", true, 1e22f, ""},
        {"1e23", true, 1e23f, ""},
        {"-4.7e-22", true, -4.7e-22f, ""},
        {"47e-24", true, 4.7e-23f, ""},
        {"1e0010", true, 1e10f, ""},
        {"0x1p3", true, 0.0f, "x1p3"},
        {"1e", false, 0, ""},
        {"1e+x", false, 0, "x"},
        {"-", false, 0, ""},
        {"-.e", false, 0, "e"},
        {".", false, 0, ""},
        {"inf", false, 0, "inf"},
        {"nan", false, 0, "nan"},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        forEachWindow(c.input, [&](vyr::Scanner* scanner, const std::string& padding) {
            float value = 42.0f;
            EXPECT_EQ(vyr::readFloat(scanner, &value), c.read);
            if (c.read) {
                EXPECT_EQ(value, c.value);
                EXPECT_EQ(std::signbit(value), std::signbit(c.value));
            } else {
                EXPECT_EQ(value, 42.0f);
            }
            // Blanks alone are skipped whole.
            EXPECT_EQ(rest(scanner), *c.input ? c.rest + padding : "");
        });
    }
}

// Whether text, followed by a blank, reads as strtof reads it, to the bit.
::testing::AssertionResult readsAsStrtof(const std::string& text)
{
    std::string padded = text + kPaddings[1];
    vyr::Scanner scanner;
    vyr::startScanner(&scanner, vyr::MemoryFile{padded.data(), padded.size()}, vyr::kBlockSize);
    float value = 0;
    if (!vyr::readFloat(&scanner, &value))
        return ::testing::AssertionFailure() << text << " does not read";
    float expected = std::strtof(text.c_str(), nullptr);
    if (std::memcmp(&value, &expected, sizeof value) != 0)
        return ::testing::AssertionFailure() << text << ": " << value << " for " << expected;
    return ::testing::AssertionSuccess();
}

// Decimals of 14 to 17 digits near the points half-way between two floats, where rounding through
// a double can go the wrong way; strtof rounds them correctly.
TEST(ScanNumbers, FloatsNearHalfWayPointsRoundCorrectly)
{
    std::mt19937 random(20261222);
    for (int i = 0; i < 20000; i++) {
        uint32_t bits = random() & 0x7f7fffff;
        float below;
        std::memcpy(&below, &bits, sizeof below);
        double halfWay = (double{below} + double{std::nextafter(below, INFINITY)}) / 2;
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", 13 + i % 4, halfWay);
        ASSERT_TRUE(readsAsStrtof(text));
    }
}

// Numbers of up to 2^24 in their digits and at most ten after the point, taken by a float division
// of their digits by the power of ten, whatever the digits are: ties round to even as strtof's do.
TEST(ScanNumbers, ShortDecimalsRoundAsStrtof)
{
    std::mt19937 random(20261223);
    for (int i = 0; i < 100000; i++) {
        uint32_t digits = random() % ((1u << 24) + 1);
        int fraction = static_cast<int>(random() % 11);
        std::string text = std::to_string(digits);
        text.insert(0, static_cast<size_t>(std::max(0, fraction + 1 - static_cast<int>(text.size()))), '0');
        text.insert(text.size() - static_cast<size_t>(fraction), ".");
        if (i % 2)
            text.insert(0, "-");
        ASSERT_TRUE(readsAsStrtof(text));
    }
}

// Digits with an exponent far from the point, as exporters write numbers near zero (1.9372012e-17),
// from the smallest normal floats to the largest: the double they are computed in rounds twice, and
// the float taken from it is strtof's.
TEST(ScanNumbers, NumbersWithLargeExponentsRoundAsStrtof)
{
    std::mt19937_64 random(20270102);
    for (int i = 0; i < 200000; i++) {
        uint64_t digits = random() % (uint64_t{1} << (1 + i % 53));
        int exponent = static_cast<int>(random() % 90) - 45;
        char text[64];
        std::snprintf(text, sizeof text, "%s%llue%d", i % 2 ? "-" : "", static_cast<unsigned long long>(digits),
                      exponent);
        ASSERT_TRUE(readsAsStrtof(text));
    }
}

TEST(ScanNumbers, IntegersSaturateAndSlashesMustFollowDirectly)
{
    struct Case {
        const char* input;
        bool read;
        int64_t value;
        const char* rest;
    } cases[] = {
        {" \n 12/3", true, 12, "/3"},
        {"-7 ", true, -7, " "},
        {"+0", true, 0, ""},
        {"2147483648", true, 2147483648LL, ""},
        {"9223372036854775807", true, INT64_MAX, ""},
        {"9223372036854775808", true, INT64_MAX, ""},
        {"-123456789012345678901234567890", true, -INT64_MAX, ""},
        {"-/", false, 0, "/"},
        {"/1", false, 0, "/1"},
        {"1.5", true, 1, ".5"},
    };
    for (const Case& c : cases) {
        forEachWindow(c.input, [&](vyr::Scanner* scanner, const std::string& padding) {
            int64_t value = 42;
            EXPECT_EQ(vyr::readInteger(scanner, &value), c.read);
            EXPECT_EQ(value, c.read ? c.value : 42);
            EXPECT_EQ(rest(scanner), c.rest + padding);
        });
    }
    vyr::Scanner scanner;
    vyr::startScanner(&scanner, vyr::MemoryFile{" /", 2}, 1);
    EXPECT_FALSE(vyr::readExpected(&scanner, '/'));
    EXPECT_EQ(rest(&scanner), " /");
}

TEST(ScanText, TokensAndLinesStopAt127Characters)
{
    std::string long200(200, 'a');
    std::string input = "  first\tsecond\r\n" + long200 + " x\n" + std::string(130, 'b') + "\nlast";
    for (size_t blockSize : kBlockSizes) {
        SCOPED_TRACE(blockSize);
        vyr::Scanner scanner;
        vyr::startScanner(&scanner, vyr::MemoryFile{input.data(), input.size()}, blockSize);
        char text[vyr::kLineSize];
        ASSERT_TRUE(vyr::readToken(&scanner, text));
        EXPECT_STREQ(text, "first");
        EXPECT_EQ(vyr::readLine(&scanner, text), 9u);
        EXPECT_STREQ(text, "\tsecond\r\n");
        ASSERT_TRUE(vyr::readToken(&scanner, text));
        EXPECT_EQ(std::string(text), long200.substr(0, 127));
        ASSERT_TRUE(vyr::readToken(&scanner, text));
        EXPECT_EQ(std::string(text), long200.substr(127));
        vyr::skipLine(&scanner); // " x\n"
        EXPECT_EQ(vyr::readLine(&scanner, text), 127u);
        EXPECT_EQ(vyr::readLine(&scanner, text), 4u);
        EXPECT_STREQ(text, "bbb\n");
        EXPECT_EQ(vyr::readLine(&scanner, text), 4u);
        EXPECT_STREQ(text, "last");
        EXPECT_EQ(vyr::readLine(&scanner, text), 0u);
        EXPECT_FALSE(vyr::readToken(&scanner, text));
        EXPECT_EQ(vyr::lineAt(&scanner, input.size()), 4u);
        EXPECT_EQ(vyr::lineAt(&scanner, 16), 2u);
        EXPECT_EQ(vyr::lineAt(&scanner, 15), 1u);
    }
}

TEST(ScanText, LineNamesTakeTheSecondWordOrTheOnlyOne)
{
    struct Case {
        const char* line;
        const char* name;
    } cases[] = {
        {" lib.mtl\n", "lib.mtl"},
        {" one two three\r\n", "two"},
        {"\tred", "red"},
        {"\n", "\n"},
        {"  \t", "  \t"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char line[vyr::kLineSize];
        std::strcpy(line, c.line);
        EXPECT_STREQ(vyr::lineName(line), c.name) << c.line;
    }
}

} // namespace
