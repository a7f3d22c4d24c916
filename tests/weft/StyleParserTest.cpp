/*
 * Drives StyleParser2 directly. parse feeds one string to processString and gathers the success
 * flag, the rules taken out of the parser and its errors. valueOf and describe reduce a parse to
 * one declaration value or to a readable selector string for comparison. Table-driven tests cover
 * value forms, selector syntax, error messages with their lines and how parsing resumes after each
 * error, constants and line breaks, byte-order marks, and @import through processFile on files in
 * a temporary folder.
 */
#include "tests/gp/TempDir.h"
#include "weft/style/StyleDiagnostics.h"
#include "weft/style/StyleParser2.h"

#include <gtest/gtest.h>

using namespace Weft;

namespace {

// One parse's outcome, copied out so the parser itself can go out of scope.
struct Parsed {
    bool ok;
    std::vector<StyleRule> rules;
    std::vector<StyleParser2::Error> errors;
};

Parsed parse(const std::string& text) {
    StyleParser2 p;
    const bool ok = p.processString(text);
    // The rules are moved out with takeRules; errors() is read next, because a braced list is
    // evaluated left to right.
    return {ok, p.takeRules(), p.errors()};
}

// The single declaration of a one-rule sheet "X { name: <value> }".
ValueWithUnit valueOf(const std::string& value) {
    // The value is wrapped in a one-rule sheet with a single declaration named v.
    const Parsed p = parse("X { v: " + value + " }");
    EXPECT_TRUE(p.ok) << value << (p.errors.empty() ? "" : ": " + p.errors[0].message);
    // When the sheet does not yield exactly one declaration, an empty ValueWithUnit comes back, so
    // the caller's comparison fails instead of indexing out of range.
    if (p.rules.size() != 1 || p.rules[0].declarations.size() != 1) return {};
    return p.rules[0].declarations[0].value;
}

// Rebuilds a selector in sheet syntax so it can be compared as a string. The attribute rule prints
// as its enum number: going by the expectations below, = prints as 2 and ^=, $=, *= and != as 3 to
// 6.
std::string describe(const Selector& s) {
    std::string out;
    for (const auto& link : s.chain) {
        // A child link prints " :: " and a descendant link a single blank, so Bar::Label and Bar
        // :: Label describe the same way.
        if (!out.empty()) out += link.child ? " :: " : " ";
        out += link.simple.type;
        if (!link.simple.templateArgument.empty()) out += "<" + link.simple.templateArgument + ">";
        if (link.simple.hasStyleClass) out += "." + link.simple.styleClass;
        if (link.simple.hasElementId) out += "#" + link.simple.elementId;
        for (const auto& a : link.simple.attributes)
            out += "[" + a.name.str() + std::to_string(a.rule) + a.value + "]";
        for (const auto& st : link.simple.states)
            out += std::string(":") + (st.negated ? "!" : "") + st.name.str();
    }
    return out;
}

} // namespace

TEST(StyleParser, ValueForms) {
    struct Case {
        const char* text;
        PropertyValue value;
        Property::eUnit unit;
    };
    // Whole numbers followed by px or % become int32_t values with that unit, a blank before the
    // unit allowed. A decimal point or an exponent gives a float. rgb and rgba pack into one
    // uint32_t, as rgb(255,0,1) into 0xFFFF0001, with rgba's fourth value 128 in the top byte
    // 0x80. url keeps the quoted text, blanks inside the quotes included. Words that are not true
    // or false, inf among them, stay identifiers.
    const std::vector<Case> cases = {
        {"628px", int32_t(628), Property::kPixels},
        {"628 px", int32_t(628), Property::kPixels},
        {"1.5", 1.5f, Property::kNoUnit},
        {"-1px", int32_t(-1), Property::kPixels},
        {"50%", int32_t(50), Property::kPercent},
        {"2e3", 2000.0f, Property::kNoUnit},
        {"no", std::string("no"), Property::kIdentifier},
        {"true", true, Property::kBoolean},
        {"false", false, Property::kBoolean},
        {"center", std::string("center"), Property::kIdentifier},
        {"rgb(0, 0, 0)", uint32_t(0xFF000000), Property::kColour},
        {"rgba (0, 0, 0, 128)", uint32_t(0x80000000), Property::kColour},
        {"RGB(255,0,1)", uint32_t(0xFFFF0001), Property::kColour},
        {"rgb(256, 0, 0)", uint32_t(0xFF000000), Property::kColour},
        {"#FF0000", uint32_t(0xFFFF0000), Property::kColour},
        {"#80FF0000", uint32_t(0xFFFF0000), Property::kColour},
        {"url( \"a.png\" )", std::string("a.png"), Property::kUrl},
        {"URL ('b c.png')", std::string("b c.png"), Property::kUrl},
        {"inf", std::string("inf"), Property::kIdentifier},
    };
    for (const auto& c : cases) {
        // Each text goes through the whole parser, so a case that fails to parse reports the
        // parser's first error message.
        const ValueWithUnit v = valueOf(c.text);
        EXPECT_EQ(v.value, c.value) << c.text;
        EXPECT_EQ(v.unit, c.unit) << c.text;
    }
}

TEST(StyleParser, SelectorsRelationsAttributesAndStates) {
    const struct {
        const char* selectors;
        std::vector<std::string> expected;
    } cases[] = {
        {"*#DesignWidget *", {"*#DesignWidget *"}},
        {"Bar::Label", {"Bar :: Label"}},
        {"Bar :: Label", {"Bar :: Label"}},
        {"A , B", {"A", "B"}},
        {"Button:!enabled:down", {"Button:!enabled:down"}},
        {"Label[ state=success ]", {"Label[state2success]"}},
        {"Label[a^=b][c$=d][e*=f][g!=h]", {"Label[a3b][c4d][e5f][g6h]"}},
        {"tree<Item>.cls#id", {"tree<Item>.cls#id"}},
        {"Bar // a comment\n", {"Bar"}},
    };
    // Each selector list gets a dummy block so it forms a rule. A comma splits it into several
    // selectors of one rule, and a // comment ends at the line break.
    for (const auto& c : cases) {
        const Parsed p = parse(std::string(c.selectors) + " { v: 1 }");
        ASSERT_TRUE(p.ok) << c.selectors << (p.errors.empty() ? "" : ": " + p.errors[0].message);
        ASSERT_EQ(p.rules.size(), 1u) << c.selectors;
        std::vector<std::string> got;
        for (const auto& s : p.rules[0].selectors)
            got.push_back(describe(s));
        EXPECT_EQ(got, c.expected) << c.selectors;
    }
}

TEST(StyleParser, ErrorsAndRecovery) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        size_t rules;
        std::vector<std::pair<int, std::string>> errors;
    };
    const std::vector<Case> cases = {
        {"blanks around = drop the attribute test",
         "L[ a = b ] { v: 1 }",
         true,
         1,
         {{1, "PARSER ERROR: Expecting keyword"}}},
        {"an invalid colour",
         "X {\n c: rgb(1, 2) }",
         true,
         1,
         {{2, "PARSER ERROR: invalid color declaration"}}},
        {"an undefined constant",
         "X { c: $nope }",
         true,
         1,
         {{1, "PARSER ERROR: use of undefined constant nope"}}},
        {"a constant defined twice keeps the first",
         "@define $a 1;\n@define $a 2;\nX { v: $a }",
         true,
         1,
         {{2, "PARSER ERROR: constant already defined"}}},
        {"a faulty declaration drops the rest of its block",
         "X { a: 1; b: rgb(; c: 3 }\nY { d: 4 }",
         true,
         2,
         {{1, "PARSER ERROR: Expecting component list"}}},
        {"a missing block end fails the parse",
         "X { a: 1\nY { b: 2 }",
         false,
         0,
         {{2, "PARSER ERROR: Expecting } or ;"},
          {2, "PARSER ERROR: Expecting statement, whitespace or eoi"}}},
        {"an empty block is not a rule", "X { }\nY { ; }", true, 0, {}},
        {"a missing blank after @define fails",
         "@define$a 1;",
         false,
         0,
         {{1, "PARSER ERROR: Expecting WS"}}},
        {"a template never closed",
         "X<Y { a: 1 }\nZ { b: 2 }",
         true,
         1,
         {{1, "PARSER ERROR: Expecting >"}}},
        {"an unterminated comment",
         "X { a: 1 } /* never closed",
         false,
         1,
         {{1, "PARSER ERROR: Expecting statement, whitespace or eoi"}}},
        {"a class without a name",
         "X. { a: 1 }\nY { b: 2 }",
         true,
         1,
         {{1, "PARSER ERROR: Expecting class text"}}},
        {"an id without a name",
         "X# { a: 1 }\nY { b: 2 }",
         true,
         1,
         {{1, "PARSER ERROR: Expecting class text"}}},
        {"bytes above 127",
         "X { a: \xC3\xA9t\xC3\xA9 }",
         true,
         0,
         {{1, "PARSER ERROR: Expecting value declaration"}}},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, c.ok) << c.what;
        // Rule counts are only compared for successful parses; the unclosed-comment case lists 1
        // rule, but that count is never checked.
        if (c.ok) {
            EXPECT_EQ(p.rules.size(), c.rules) << c.what;
        }
        // Errors are compared as line and message pairs, so both the order and the line of each
        // one matter.
        std::vector<std::pair<int, std::string>> got;
        for (const auto& e : p.errors)
            got.emplace_back(e.line, e.message);
        EXPECT_EQ(got, c.errors) << c.what;
    }
}

TEST(StyleParser, ConstantsRuleLinesAndLineBreaks) {
    const Parsed p = parse("@define $w 628px;\r\n@define $c rgb( 242, 242, 242 );\r\n\r\n/* two\nlines */\r"
                           "*.Main { background-color: $c; width: $w }");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.rules.size(), 1u);
    EXPECT_EQ(p.rules[0].line, 6);
    // The constant $c stands in for rgb(242, 242, 242), which packs into 0xFFF2F2F2.
    EXPECT_EQ(p.rules[0].declarations[0].value.value, PropertyValue(uint32_t(0xFFF2F2F2)));
    // width: $w keeps the px unit of the constant it names.
    EXPECT_EQ(p.rules[0].declarations[1].value.unit, Property::kPixels);
}

TEST(StyleParser, EncodingsAndDiagnostics) {
    std::vector<std::string> heard;
    const int id = addStyleDiagnosticsListener([&](const std::string& t) { heard.push_back(t); });
    EXPECT_TRUE(parse("\xEF\xBB\xBFX { a: 1 }").ok) << "a UTF-8 mark is skipped";
    // The length is given explicitly because the bytes contain NULs that would end a C string.
    const Parsed utf16 = parse(std::string("\xFF\xFEX\0 \0", 6));
    EXPECT_FALSE(utf16.ok);
    ASSERT_EQ(utf16.errors.size(), 1u);
    EXPECT_EQ(utf16.errors[0].message, "Unsupported buffer encoding");
    EXPECT_EQ(utf16.errors[0].line, 0);
    removeStyleDiagnosticsListener(id);
    // The same error reaches the diagnostics listeners prefixed with where it came from.
    EXPECT_EQ(heard, std::vector<std::string>{
                         "Stylesheet error: (StyleParser2::processString):0 - Unsupported buffer encoding"});
    const struct {
        const char* bytes;
        size_t size;
        int encoding;
    } marks[] = {{"\xEF\xBB\xBF"
                  "a",
                  4, 1},
                 {"\xFE\xFF"
                  "ab",
                  4, 2},
                 {"\xFF\xFE"
                  "ab",
                  4, 3},
                 {"\xFF\xFE\0\0", 4, 5},
                 {"\0\0\xFE\xFF", 4, 4},
                 {"\xEF\xBB\xBF", 3, 0}};
    // The four-byte mark FF FE 00 00 gets 5 rather than the 3 of the two-byte FF FE it begins
    // with, so the longer mark takes precedence. The UTF-8 mark with no byte after it gets 0.
    for (const auto& m : marks)
        EXPECT_EQ(StyleParser2::detectEncoding(reinterpret_cast<const uint8_t*>(m.bytes), m.size),
                  m.encoding);
}

TEST(StyleParser, Imports) {
    TempDir dir;
    // base.txt defines $c and one rule; main.txt imports it twice, imports a missing file, then
    // uses $c.
    dir.write("base.txt", "@define $c #00FF00;\nA { a: 1 }");
    dir.write("main.txt",
              "@import url(\"base.txt\");\n@import url(\"base.txt\");\n@import url('missing.txt');\n"
              "B { c: $c }");
    dir.write("self.txt", "@import url(\"self.txt\");\nC { c: 1 }");
    StyleParser2 p;
    // processFile still returns true with both import errors.
    ASSERT_TRUE(p.processFile((dir.path() / "main.txt").string()));
    ASSERT_EQ(p.rules().size(), 2u);
    EXPECT_EQ(p.rules()[0].selectors[0].chain[0].simple.type, "A") << "imported rules stand at the @import";
    EXPECT_EQ(p.rules()[1].declarations[0].value.value, PropertyValue(uint32_t(0xFF00FF00)))
        << "its constants too";
    // The second import of base.txt is refused with the recursive-import message and adds no rules
    // again. The missing file is reported with its full path.
    ASSERT_EQ(p.errors().size(), 2u);
    EXPECT_EQ(p.errors()[0].message, "PARSER ERROR: recursive import of stylesheet base.txt");
    EXPECT_EQ(p.errors()[1].message,
              "PARSER ERROR: Failed to import stylesheet " + (dir.path() / "missing.txt").string());

    // The top sheet is not an import: importing itself loads it once more, and only then is it recursive.
    StyleParser2 q;
    EXPECT_TRUE(q.processFile((dir.path() / "self.txt").string()));
    // C comes once from the top file and once from its single import; the import inside that
    // import is refused.
    EXPECT_EQ(q.rules().size(), 2u);
    ASSERT_EQ(q.errors().size(), 1u);
    EXPECT_EQ(q.errors()[0].message, "PARSER ERROR: recursive import of stylesheet self.txt");
    // A file that cannot be opened makes processFile itself return false.
    EXPECT_FALSE(q.processFile((dir.path() / "nope.txt").string()));
}
