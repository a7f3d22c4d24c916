// The grammar "StyleGrammar" (Boost.Spirit Qi): ordered choice, expectation points, no implicit skipping.
// Every place where whitespace or comments may stand is written into the rules. Semantic actions build the
// rules in a small state object; line numbers are taken from positions, so backtracking cannot miscount
// them. This is the one translation unit that includes Spirit.
#include "weft/style/StyleParser2.h"

#include <boost/phoenix/bind/bind_member_function.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace Weft {

namespace {

namespace qi = boost::spirit::qi;
namespace ascii = boost::spirit::ascii;
namespace phx = boost::phoenix;
using It = const char*;
using Range = boost::iterator_range<It>;

// Real numbers without "nan" and "inf": those are words, not numbers.
struct StrictReal : qi::real_policies<float> {
    // Returning false makes "nan" and "inf" fail as numbers, so the Value choice falls through to
    // StringProperty and they become identifiers.
    template <typename I, typename A> static bool parse_nan(I&, I const&, A&) { return false; }
    template <typename I, typename A> static bool parse_inf(I&, I const&, A&) { return false; }
};

// What the semantic actions build.
struct State {
    StyleParser2& parser;
    It begin;
    // Holds the position just after each break; a "\r\n" pair counts once and is recorded after
    // its '\n'.
    std::vector<It> lineBreaks; // where each line break ends, in order
    StyleRule rule;
    Selector selector;
    // Set by a relation and used by the next endSimple, so the child flag belongs to the simple
    // selector that follows the "::".
    bool pendingChild = false;
    SimpleSelector simple;
    AttributeSelector attribute;
    bool negated = false;
    std::string declarationName, constantName, pendingName;
    ValueWithUnit value;
    std::vector<uint32_t> components;
    // Set only when a Style fails, to the position after the block's '}' (or the end), so the
    // sheet-level report gives that line.
    It resumeAt = nullptr;

    // One pass over the whole text, before parsing, so line numbers never depend on how far
    // backtracking went.
    State(StyleParser2& p, It b, It e) : parser(p), begin(b) {
        for (It i = b; i < e; ++i) {
            if (*i == '\r' && i + 1 < e && i[1] == '\n') ++i;
            if (*i == '\r' || *i == '\n') lineBreaks.push_back(i + 1);
        }
    }
    int lineAt(It p) const {
        return 1 + int(std::upper_bound(lineBreaks.begin(), lineBreaks.end(), p) - lineBreaks.begin());
    }
    void error(It at, const std::string& message) {
        parser.recordError(lineAt(at), fmt::format("PARSER ERROR: {}", message));
    }

    void beginRule() { rule = StyleRule{}; }
    // A rule without selectors or without declarations, such as "a {}", is dropped. The rule is
    // reset either way.
    void commitRule() {
        if (!rule.selectors.empty() && !rule.declarations.empty()) parser.addRule(std::move(rule));
        rule = StyleRule{};
    }
    void beginSelector(const Range& at) {
        // The rule's line is the line of its first selector; later selectors of the same rule do
        // not move it.
        if (rule.selectors.empty()) rule.line = lineAt(at.begin());
        selector = Selector{};
        pendingChild = false;
    }
    void endSelector() { rule.selectors.push_back(std::move(selector)); }
    void setRelation(bool child) { pendingChild = child; }
    void beginSimple() { simple = SimpleSelector{}; }
    // The flag is reset, so a simple selector without a preceding "::" is linked as a descendant.
    void endSimple() {
        selector.chain.push_back({pendingChild, std::move(simple)});
        pendingChild = false;
    }
    void setType(const std::string& t) { simple.type = t; }
    void setTemplate(const std::string& t) { simple.templateArgument = t; }
    void setClass(const std::string& c) { simple.styleClass = c, simple.hasStyleClass = true; }
    void setId(const std::string& id) { simple.elementId = id, simple.hasElementId = true; }
    void setAttributeName(const std::string& n) {
        // Starts with kEquals and an empty value; setAttributeRule then overwrites the rule with
        // the keyword's number.
        attribute = AttributeSelector{Name(n), AttributeSelector::kEquals, {}};
    }
    void setAttributeRule(int r) { attribute.rule = AttributeSelector::eRule(r); }
    void addAttribute(const std::string& v) {
        attribute.value = v;
        simple.attributes.push_back(attribute);
    }
    void beginState() { negated = false; }
    void setNegated() { negated = true; }
    void addState(const std::string& n) { simple.states.push_back({negated, Name(n)}); }

    void setDeclarationName(const std::string& n) { declarationName = n; }
    // Copies the current value, so a later declaration that reuses the state's value does not
    // change this one.
    void addDeclaration() { rule.declarations.push_back({Name(declarationName), value}); }
    void setValue(PropertyValue v, Property::eUnit u) { value = {std::move(v), u}; }
    void setInt(int v) { setValue(int32_t(v), Property::kNoUnit); }
    void setFloat(float v) { setValue(v, Property::kNoUnit); }
    // Runs after setInt or setFloat: 1 is kPixels and 2 is kPercent, so "4px" gives 4 with
    // kPixels.
    void setUnit(int u) { value.unit = Property::eUnit(u); }
    void setBool(bool b) { setValue(b, Property::kBoolean); }
    void setUrl(const std::string& s) { setValue(s, Property::kUrl); }
    void setString(const std::string& s) { setValue(s, Property::kIdentifier); }
    void clearComponents() { components.clear(); }
    void addComponent(unsigned v) { components.push_back(v); }
    // A count that does not match the form is reported, and the value becomes colour 0. Otherwise
    // each component keeps only its low 8 bits: rgb(255, 128, 0) gives 0xFFFF8000, and a component
    // of 300 counts as 44.
    void makeColour(const Range& at, int count) {
        if (int(components.size()) != count) {
            error(at.begin(), "invalid color declaration");
            setValue(uint32_t(0), Property::kColour);
            return;
        }
        const uint32_t alpha = count == 4 ? (components[3] & 0xFF) : 0xFF;
        setValue(alpha << 24 | (components[0] & 0xFF) << 16 | (components[1] & 0xFF) << 8 |
                     (components[2] & 0xFF),
                 Property::kColour);
    }
    // Keeps the low 24 bits and forces alpha to 0xFF: #80FF0000 gives 0xFFFF0000. The digits are
    // read as one number, so #fff gives 0xFF000FFF.
    void setHex(unsigned v) { setValue(uint32_t((v & 0xFFFFFF) | 0xFF000000u), Property::kColour); }
    void setPendingName(const std::string& n) { pendingName = n; }
    // An unknown constant is reported and leaves the value empty (monostate). The declaration that
    // follows is still added with that empty value.
    void useConstant(const Range& at) {
        if (!parser.constant(pendingName, value)) {
            error(at.begin(), "use of undefined constant " + pendingName);
            value = ValueWithUnit{};
        }
    }
    void setConstantName(const std::string& n) { constantName = n; }
    // Stores whatever Value just parsed, at the line where the definition's value ends.
    void defineConstant(const Range& at) { parser.defineConstant(constantName, value, lineAt(at.begin())); }
    void import(const Range& at, const std::string& name) { parser.importSheet(name, lineAt(at.begin())); }
};

// What an expectation wanted, as the error message says it.
std::string describe(const qi::info& what) {
    // Turns a Spirit tag (a rule name or a literal) into the wording of the message. A tag not in
    // the table is used as it is.
    static const std::map<std::string, std::string> table = {
        {"eoi", "statement, whitespace or eoi"},
        {"{", "selector relation operator or {"},
        {"}", "} or ;"},
        {"symbols", "keyword"},
        {"ConstIdentifier", "const identifier"},
        {"Value", "value declaration"},
        {"Attribute", "attribute declaration"},
        {"QuotedString", "string"},
    };
    std::string tag = what.tag;
    // A literal's own text, such as "{" or "}", replaces the generic tag, so it can be looked up.
    if (const auto* literal = boost::get<boost::spirit::utf8_string>(&what.value)) tag = *literal;
    const auto it = table.find(tag);
    return it == table.end() ? tag : it->second;
}

// From the error position to the synchronisation character, passing over comments; last when none.
It skipTo(It from, It last, char sync) {
    for (It i = from; i < last; ++i) {
        // Skips a line comment up to its line break, which can then match the sync character. A
        // sync character inside the comment does not count.
        if (*i == '/' && i + 1 < last && i[1] == '/') {
            while (i < last && *i != '\n' && *i != '\r')
                ++i;
            // A line comment that runs to the end means there is no sync point.
            if (i == last) break;
        } else if (*i == '/' && i + 1 < last && i[1] == '*') {
            // An unterminated block comment ends the search with last.
            It end = std::search(i + 2, last, "*/", "*/" + 2);
            if (end == last) return last;
            i = end + 1;
            continue;
        }
        if (*i == sync) return i;
    }
    return last;
}

struct Grammar {
    State& s;
    // Rules without an attribute; their results reach the State only through semantic actions.
    qi::rule<It> Stylesheet, Statement, ATDeclaration, Constant, Import, Style, Selectors, Selector,
        SelectorRelations, childRelation, descendantRelation, SimpleSelector, TypeSelector, StyleSelector,
        ElementSelector, AttributeSelector, Attribute, StateSelector, Properties, Declaration, Value,
        NumericProperty, number, integerForm, realForm, unit, unitText, BoolProperty, URLProperty,
        ColorProperty, Color, rgbaForm, rgbForm, componentList, HexColor, ConstantProperty, StringProperty,
        EOL, lineComment, blockComment, WS, comma, semicolon, lparen, rparen;
    // Rules that synthesise the matched text as a string, which act1 passes on to the State.
    qi::rule<It, std::string()> Identifier, classText, ConstIdentifier, QuotedString, URL;
    qi::symbols<char, int> keywords;
    // Parses floats with the StrictReal policies, which refuse "nan" and "inf".
    qi::real_parser<float, StrictReal> strictReal;

    explicit Grammar(State& state) : s(state) {
        using qi::_1;
        using qi::eps;
        using qi::lit;
        using qi::raw;
        State* st = &s;
        // act binds a State member with no argument; act1 passes the parser's attribute (_1) to
        // it.
        const auto act = [st](auto member) { return phx::bind(member, st); };
        const auto act1 = [st](auto member) { return phx::bind(member, st, _1); };

        // The number given to each operator is cast to AttributeSelector::eRule by
        // setAttributeRule.
        keywords.add("=", 2)("^=", 3)("$=", 4)("*=", 5)("!=", 6);

        EOL = lit("\r\n") | '\n' | '\r';
        lineComment = lit("//") >> *(qi::char_ - '\n' - '\r');
        blockComment = lit("/*") >> *(qi::char_ - lit("*/")) >> lit("*/");
        // WS needs at least one blank, comment or line break; optional places are written as -WS.
        WS = +(ascii::blank | lineComment | blockComment | EOL);
        // Punctuation eats the whitespace that follows it; rparen instead takes the whitespace
        // before it.
        comma = lit(',') >> -WS;
        semicolon = lit(';') >> -WS;
        lparen = lit('(') >> -WS;
        rparen = -WS >> lit(')');

        // A name starts with a letter or '_' and may then hold '-', so "font-size" is one
        // identifier.
        Identifier = raw[(ascii::alpha | '_') >> *(ascii::alnum | '_' | '-')];
        // A "." or "#" must name something: an empty name is a parse error, not a class or id "".
        classText = raw[+(ascii::alnum | '_' | '-')];
        // '>' makes an identifier mandatory after '$': "$ x" raises an expectation failure rather
        // than backtracking.
        ConstIdentifier %= lit('$') > Identifier;
        // Strings stay on one line and have no escapes; raw yields the text between the quotes.
        QuotedString %= (lit('\'') >> raw[*(qi::char_ - '\'' - '\n' - '\r')] >> lit('\'')) |
                        (lit('"') >> raw[*(qi::char_ - '"' - '\n' - '\r')] >> lit('"'));
        // "url" is matched in any case; the string inside the parentheses is what setUrl stores.
        URL %= qi::no_case[lit("url")] > -WS > lparen > QuotedString > rparen;

        // Anything that is neither whitespace nor a statement reaches the eoi expectation and
        // fails the sheet.
        Stylesheet = *(WS | Statement) > qi::eoi;
        Statement = Style | ATDeclaration;
        ATDeclaration = (Import | Constant) > -WS > lit(';');
        // raw[eps] gives an empty range at the point after the value, only to date the constant's
        // line.
        Constant = lit("@define") > WS > ConstIdentifier[act1(&State::setConstantName)] > WS > Value >
                   raw[eps][act1(&State::defineConstant)];
        // _1 is the range of "@import" (its line), and _2 is the quoted name inside url(...).
        Import = (raw[lit("@import")] > WS > URL)[phx::bind(&State::import, st, qi::_1, qi::_2)];
        // The selectors use '>>', so a statement that is not a style can fail quietly and be tried
        // as an @-declaration. Once the selectors have matched, every later part is an
        // expectation, and an optional ';' may follow the last declaration.
        Style = eps[act(&State::beginRule)] >> Selectors > -WS > lit('{') > -WS > -Properties > -semicolon >
                -WS > lit('}') > eps[act(&State::commitRule)];

        Selectors = Selector >> *(comma >> Selector);
        // The empty range from raw[eps] gives beginSelector the line of the selector's first
        // character.
        Selector = raw[eps][act1(&State::beginSelector)] >> SimpleSelector >>
                   *(SelectorRelations >> SimpleSelector) >> -WS >> eps[act(&State::endSelector)];
        SelectorRelations = childRelation | descendantRelation;
        // The lookahead tells "::" (child) apart from a single ':' that starts a state selector.
        childRelation =
            &(-WS >> lit("::")) >> -WS >> lit("::") >> -WS >> eps[phx::bind(&State::setRelation, st, true)];
        // Whitespace counts as a descendant relation only when no ',' or '{' follows: in "a b" it
        // links b under a, but in "a {" it is left for Style.
        descendantRelation =
            !(-WS >> (lit(',') | '{')) >> WS >> eps[phx::bind(&State::setRelation, st, false)];
        // A type (a name or '*') is mandatory, then class, id, attributes and states, in that
        // order only: ".x" alone does not parse, while "*.x" does.
        SimpleSelector = eps[act(&State::beginSimple)] >> TypeSelector >> -StyleSelector >>
                         -ElementSelector >> *AttributeSelector >> *StateSelector >>
                         eps[act(&State::endSimple)];
        // "tree<item>" stores "item" as the template argument; the angle brackets are expectations
        // once '<' is seen.
        TypeSelector = (lit('*')[phx::bind(&State::setType, st, std::string("*"))] |
                        Identifier[act1(&State::setType)]) >>
                       -(lit('<') > -WS > Identifier[act1(&State::setTemplate)] > -WS > lit('>'));
        StyleSelector = lit('.') > classText[act1(&State::setClass)];
        ElementSelector = lit('#') > classText[act1(&State::setId)];
        AttributeSelector = lit('[') > -WS > Attribute > -WS > lit(']');
        Attribute = Identifier[act1(&State::setAttributeName)] > keywords[act1(&State::setAttributeRule)] >
                    Identifier[act1(&State::addAttribute)];
        // !lit("::") keeps a child relation from being read as a state, and a leading '!' negates
        // the state, as in ":!focus".
        StateSelector = eps[act(&State::beginState)] >> !lit("::") >> lit(':') >
                        (-lit('!')[act(&State::setNegated)] >> Identifier[act1(&State::addState)]);

        Properties = Declaration >> *(semicolon >> Declaration);
        // Expectation points run from the name through the value, so "color 3" fails at the
        // missing ':'. The declaration is added only once its value has parsed.
        Declaration = (Identifier[act1(&State::setDeclarationName)] > -WS > lit(':') > -WS > Value) >> -WS >>
                      eps[act(&State::addDeclaration)];
        // Ordered choice: numbers come first, true and false come before plain identifiers, and
        // "$name" comes before StringProperty.
        Value =
            NumericProperty | BoolProperty | URLProperty | ColorProperty | ConstantProperty | StringProperty;
        unitText = lit("px") | lit('%');
        unit = lit("px")[phx::bind(&State::setUnit, st, 1)] | lit('%')[phx::bind(&State::setUnit, st, 2)];
        // The lookahead accepts an integer only when the value ends there, at ';' or '}', after an
        // optional unit: "2px;" gives int 2, but "2.5;" fails the lookahead and realForm reads the
        // float 2.5.
        integerForm = &(-(lit('+') | '-') >> +ascii::digit >> -WS >> -unitText >> -WS >> (lit(';') | '}')) >>
                      qi::int_[act1(&State::setInt)];
        realForm = strictReal[act1(&State::setFloat)];
        number = integerForm | realForm;
        // setInt and setFloat set kNoUnit; a following unit then overwrites it through setUnit.
        NumericProperty = number >> -WS >> -unit;
        BoolProperty = lit("true")[phx::bind(&State::setBool, st, true)] |
                       lit("false")[phx::bind(&State::setBool, st, false)];
        URLProperty = URL[act1(&State::setUrl)];
        // The list is cleared first, so components left over from a failed colour attempt are not
        // counted.
        componentList = eps[act(&State::clearComponents)] >> qi::uint_[act1(&State::addComponent)] >> -WS >>
                        *(comma >> qi::uint_[act1(&State::addComponent)] >> -WS);
        // rgba is tried before rgb. Otherwise rgbForm would match the "rgb" of "rgba" and its '('
        // expectation would fail on 'a'.
        rgbaForm = (raw[qi::no_case[lit("rgba")]] > -WS > lparen > componentList >
                    rparen)[phx::bind(&State::makeColour, st, qi::_1, 4)];
        rgbForm = (raw[qi::no_case[lit("rgb")]] > -WS > lparen > componentList >
                   rparen)[phx::bind(&State::makeColour, st, qi::_1, 3)];
        HexColor = lit('#') > qi::hex[act1(&State::setHex)];
        Color = rgbaForm | rgbForm | HexColor;
        ColorProperty = Color;
        // The raw range around the constant gives useConstant the position it reports an undefined
        // name at.
        ConstantProperty = raw[ConstIdentifier[act1(&State::setPendingName)]][act1(&State::useConstant)];
        StringProperty = Identifier[act1(&State::setString)];

        // These names are the tags that describe receives when an expectation on the rule fails,
        // for example "ConstIdentifier" becomes "const identifier".
        Stylesheet.name("Stylesheet"), Statement.name("Statement"), ATDeclaration.name("ATDeclaration");
        Constant.name("Constant"), Import.name("Import"), Style.name("Style"), Selectors.name("Selectors");
        Selector.name("Selector"), SelectorRelations.name("SelectorRelations"),
            SimpleSelector.name("SimpleSelector");
        TypeSelector.name("TypeSelector"), StyleSelector.name("StyleSelector"),
            ElementSelector.name("ElementSelector");
        AttributeSelector.name("AttributeSelector"), Attribute.name("Attribute"),
            StateSelector.name("StateSelector");
        Properties.name("Properties"), Declaration.name("Declaration"), Value.name("Value");
        NumericProperty.name("NumericProperty"), BoolProperty.name("BoolProperty"),
            URLProperty.name("URLProperty");
        ColorProperty.name("ColorProperty"), Color.name("Color"), HexColor.name("HexColor");
        ConstantProperty.name("ConstantProperty"), StringProperty.name("StringProperty"), URL.name("URL");
        EOL.name("EOL"), WS.name("WS"), Identifier.name("Identifier"),
            ConstIdentifier.name("ConstIdentifier");
        QuotedString.name("QuotedString"), comma.name(","), semicolon.name(";"), lparen.name("("),
            rparen.name(")");
        classText.name("class text"), number.name("number"), unit.name("unit"),
            componentList.name("component list");

        // Recovery, per rule: record the message, skip to the synchronisation character, go on as the rule
        // says.
        using qi::_2;
        using qi::_3;
        using qi::_4;
        // Retry: after reporting, parsing continues just past the next ']' and the attribute rule
        // is tried again there.
        qi::on_error<qi::retry>(AttributeSelector,
                                phx::bind(&Grammar::recover, this, _1, _2, _3, _4, ']', true));
        // A broken selector is skipped up to and past the next line break, and the rule is retried
        // there.
        qi::on_error<qi::retry>(Selector, phx::bind(&Grammar::recover, this, _1, _2, _3, _4, '\n', true));
        // Accept: the position stops at '}' without consuming it, and the declaration counts as
        // matched, so Style can still close its block.
        qi::on_error<qi::accept>(Declaration, phx::bind(&Grammar::recover, this, _1, _2, _3, _4, '}', false));
        // Fail: the style returns false after noting resumeAt. The statement loop then stops, and
        // the sheet's eoi expectation fails, so parsing ends at this point.
        qi::on_error<qi::fail>(Style, phx::bind(&Grammar::recoverStyle, this, _3, _2, _4));
        qi::on_error<qi::fail>(Stylesheet, phx::bind(&Grammar::recoverSheet, this, _3, _4));
    }

    // Every message names what the failed expectation wanted, in the describe wording.
    void report(It where, const qi::info& what) { s.error(where, "Expecting " + describe(what)); }

    void recover(It& first, It last, It where, const qi::info& what, char sync, bool consume) {
        report(where, what);
        It at = skipTo(where, last, sync);
        if (consume && at != last) ++at;
        first = at;
    }
    void recoverStyle(It where, It last, const qi::info& what) {
        report(where, what);
        It at = skipTo(where, last, '}');
        // After the block's '}', or last when there is none.
        s.resumeAt = at == last ? last : at + 1;
    }
    void recoverSheet(It where, const qi::info& what) {
        // After a failed style, the line is that of the position after its block.
        report(s.resumeAt && s.resumeAt > where ? s.resumeAt : where, what);
    }
};

} // namespace

// Errors that were recovered by retry or accept are recorded with the parser but do not make this
// false. It returns true only when the sheet parsed and all input was consumed.
bool runStyleGrammar(StyleParser2& parser, const char* begin, const char* end) {
    State state(parser, begin, end);
    Grammar grammar(state);
    It first = begin;
    const bool ok = qi::parse(first, end, grammar.Stylesheet);
    return ok && first == end;
}

} // namespace Weft
