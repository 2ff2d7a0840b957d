// The INI parser of the builds without inih (hostlib/building/ini_lines)
// against Debian's inih itself, which the Linux build links: both read the
// same inputs through the same fgets-like readers, and every reader call,
// every handler call (section, name, value) and the result must be the
// same.  Inputs: a table of the lines whose reading has a rule of its own,
// then a few thousand of INI-like lines made from a fixed seed.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/ini_compare.h"

namespace {

// True when both parsers read bytes alike; else a failure naming the input.
::testing::AssertionResult read_alike(const std::string& bytes, std::size_t piece = 0) {
    const std::string difference = support::ini_difference(bytes, piece);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

const std::string bom = "\xEF\xBB\xBF";

TEST(IniLines, ReadsEveryRuleAsInihDoes) {
    const std::string long_name(60, 'n');
    const std::string name_49(49, 'a'), name_50(50, 'b'), name_51(51, 'c');
    const std::vector<std::string> inputs = {
        // comments and blank lines
        "",
        "\n",
        "; a comment\n",
        "# a comment\n",
        "   ; indented\n",
        "\t# indented\n",
        " \t \r\n",
        "\v\f\n",
        "a = 1\n  ; indented comment after a key\n",
        "a = 1\n\n  after a blank line\n",
        // the byte order mark, on line 1 only, whole or not at all
        bom + "a = 1\n",
        bom + "[s]\nb = 2\n",
        bom + "; comment\n",
        bom,
        bom + "\n",
        "\n" + bom + "a = 1\n",
        "\xEF\xBB"
        "a = 1\n",
        "\xEF"
        "\n",
        bom + bom + "a = 1\n",
        bom + "  a = 1\n",
        bom + " \n  x\n",
        // sections
        "[s]\na = 1\n",
        "[ spaced  name ]\na = 1\n",
        "[s] trailing ; words\na=1\n",
        "[s\na = 1\n",
        "[]\na = 1\n",
        "[s ;comment]\na=1\n",
        "[s;not a comment]\na=1\n",
        "[a]b]\nk=v\n",
        "[[s]]\nk=v\n",
        "  [indented]\nk=v\n",
        "[" + name_49 + "]\nk=v\n",
        "[" + name_50 + "]\nk=v\n",
        "[" + name_51 + "]\nk=v\n",
        "[" + long_name + "]x\nk=v\n",
        "[s]\n[t]\nk=v\n[s]\nk=w\n",
        // keys and values
        "a=1\n",
        "a = 1\n",
        "a: 1\n",
        "a : 1\n",
        "a=\n",
        "=1\n",
        "= \n",
        ":\n",
        "a==1\n",
        "a=b=c\n",
        "a:b=c\n",
        "a=b:c\n",
        "  a = 1\n",
        "a = 1 ; comment\n",
        "a = 1;not\n",
        "a = 1 ;\n",
        "a = ;\n",
        "a =;x\n",
        "a = \"quoted ; value\"\n",
        "a\t=\t1\t\n",
        "a = 1 \t; c ; d\n",
        "a = x #not a comment\n",
        "a b c = d e f\n",
        "a ;b = c\n",
        "a; b = c\n",
        "a\r= 1\r\n",
        "a = 1\r\r\n",
        "a = \v1\f\n",
        "a = 1\n",
        "a\xA0= \xA0"
        "1\xA0\n",
        name_49 + " = v\n",
        name_50 + " = v\n",
        long_name + " = v\n",
        // lines that are none of these
        "just words\n",
        "a\n",
        "[s]\nwords\nk=v\nmore words\n",
        ";ok\nbad\nalso bad\n",
        // continuation lines
        "a = 1\n  2\n",
        "a = 1\n\t2 ; kept\n",
        "a = 1\n  b = 2\n",
        "a = 1\n  [s]\n",
        "[s]\na=1\n  more\n[t]\n  b = 2\n",
        "= 1\n  x\n",
        "  x\n",
        "a = 1\n \n  x\n",
        long_name + " = 1\n  more\n",
        "a = 1\n\r2\n",
        "a = 1\n\v2\n",
        "a = 1\nb:2\n  c\n",
        // the handler refusing, the first error's line
        "a = ok\nb = no!\nc = no!\n",
        "bad\na = no!\n",
        "a = no!\nbad\n",
        "!a = 1\n",
        "a = 1\n  no!\n",
        "k=v\n[s\nk=v\n",
        // NUL bytes: a line is read up to its first
        std::string("a = 1\0b\n", 8),
        std::string("\0a = 1\n", 7),
        std::string("a = 1\n\0\nb = 2\n", 12),
        // no line end at the end, lone CRs
        "a = 1",
        "a = 1\rb = 2\r",
        "[s]",
        "[s",
    };
    for (const std::string& input : inputs) EXPECT_TRUE(read_alike(input));

    // The line limit: the reader is handed 200 bytes, so 198 characters
    // and the line end fit, and a longer line goes on as the next one.
    for (const std::size_t length : {197u, 198u, 199u, 200u, 397u, 398u, 399u, 600u}) {
        const std::string key = "k = " + std::string(length - 4, 'v');
        EXPECT_TRUE(read_alike(key + "\n"));
        EXPECT_TRUE(read_alike(key + "\r\n"));
        EXPECT_TRUE(read_alike(key + "\nk2 = w\n"));
        EXPECT_TRUE(read_alike("a = 1\n" + std::string(length, ' ') + "x\n"));
        EXPECT_TRUE(read_alike("a = " + std::string(length - 4, 'v') + " ; and a comment = that goes on\n"));
        EXPECT_TRUE(read_alike(bom + key + "\n"));
    }
    // Lines cut by the reader anywhere, the byte order mark too.
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 8u}) {
        EXPECT_TRUE(read_alike(bom + "[sect]\nkey = value ; c\n  more\n", piece));
        EXPECT_TRUE(read_alike("  [s]\nk: v\n", piece));
    }
}

// INI-like lines made from pieces that have a meaning in some place:
// blanks of every kind, the characters of the syntax, names near the
// 49-byte limit, lines near the 198-character limit, refused values, NUL
// bytes, the byte order mark (or a part of it), every line end.
class LineMaker {
  public:
    explicit LineMaker(unsigned seed) : random_(seed) {}

    std::string input() {
        std::string text = chance(15) ? bom.substr(0, static_cast<std::size_t>(pick(1, 3))) : "";
        const int lines = pick(1, 12);
        for (int i = 0; i < lines; ++i) text += line();
        return text;
    }

    std::size_t piece() { return chance(10) ? static_cast<std::size_t>(pick(1, 40)) : 0; }

  private:
    std::mt19937 random_;

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    template <typename T>
    const T& one_of(const std::vector<T>& choices) {
        return choices[static_cast<std::size_t>(pick(0, static_cast<int>(choices.size()) - 1))];
    }

    std::string blanks() {
        static const std::vector<std::string> kinds = {" ", " ", "\t", "\r", "\v", "\f", "\n"};
        std::string text;
        for (int n = pick(0, 3); n > 0; --n) text += one_of(kinds);
        return text;
    }

    std::string word(int longest) {
        static const std::string letters = "abcXYZ019_.-!";
        static const std::vector<std::string> others = {
            " ", "\t", ";", "#", "[", "]", "=", ":", "\"", "\xA0", "\x85", bom, std::string(1, '\0'), " ;", "\t;"};
        std::string text;
        const int length = chance(10) ? pick(44, 56) : pick(0, longest);
        while (static_cast<int>(text.size()) < length)
            text += chance(85) ? std::string(1, letters[static_cast<std::size_t>(pick(0, 12))]) : one_of(others);
        return text;
    }

    std::string line() {
        std::string text = chance(30) ? blanks() : "";
        switch (pick(0, 6)) {
            case 0:
                text += one_of<std::string>({";", "#"}) + word(20);
                break;
            case 1:
                text += "[" + word(12) + (chance(85) ? "]" : "") + (chance(20) ? blanks() + word(8) : "");
                break;
            case 2:
            case 3:
            case 4:
                text += word(12) + blanks() + one_of<std::string>({"=", ":", "=", " = "}) + blanks() + word(16) +
                        (chance(20) ? blanks() + ";" + word(8) : "") + blanks();
                break;
            case 5:
                text += word(30);
                break;
            default:
                text += word(12) + " = " + std::string(static_cast<std::size_t>(pick(180, 220)), 'v') + word(6);
                break;
        }
        static const std::vector<std::string> ends = {"\n", "\n", "\n", "\r\n", "\r", ""};
        return text + one_of(ends);
    }
};

TEST(IniLines, ReadsSeededLinesAsInihDoes) {
    constexpr unsigned seed = 20261225;
    LineMaker maker(seed);
    int differences = 0;
    for (int i = 0; i < 4000 && differences < 5; ++i) {
        const std::string input = maker.input();
        const std::size_t piece = maker.piece();
        const ::testing::AssertionResult alike = read_alike(input, piece);
        if (!alike) ++differences;
        EXPECT_TRUE(alike) << "input " << i << " of seed " << seed;
    }
}

}  // namespace
