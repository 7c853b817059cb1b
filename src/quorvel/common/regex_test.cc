// Tests of the regex layer: the Python dialect on top of PCRE2 (\s set,
// \Z, {,n}, named groups, participation), Python's empty-match iteration,
// sub/split/findall, and match errors that must not read as "no match".
// Expected values were taken from Python's re module for the same inputs.
#include "quorvel/common/regex.h"

#include <gtest/gtest.h>

#include <thread>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::regex {
namespace {

using Strings = std::vector<std::string>;
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Collects the text of every match in the order finditer yields it, so a case can be compared with
// the list Python's finditer gives for the same input.
Strings texts(const Regex& re, std::string_view s) {
  Strings out;
  for (const Match& m : re.finditer(s)) out.emplace_back(m.group());
  return out;
}

// Offsets are bytes, not code points: after a two-byte character the next empty match sits at 2
// (see the last empty-match case).
Spans spans(const Regex& re, std::string_view s) {
  Spans out;
  for (const Match& m : re.finditer(s)) out.emplace_back(m.start(), m.end());
  return out;
}

// U+180E MONGOLIAN VOWEL SEPARATOR: whitespace for PCRE2, not for Python.
const std::string kMvs = "\xE1\xA0\x8E";

// "\x1c" lies in is_space's ASCII range 0x1C–0x20 and so must match \s, while kMvs must not,
// although PCRE2's own \s would take it.
TEST(Regex, WhitespaceIsPythonsSetInsideAndOutsideClasses) {
  struct Case {
    const char* pattern;
    std::string subject;
    Strings found;
  };
  const Case cases[] = {
      {R"(\s)", "a\x1c" "b" + kMvs + "c d", {"\x1c", " "}},
      {R"([,\s]+)", "a,\x1f b" + kMvs, {",\x1f "}},
      {R"([^\s]+)", "ab\x1c" "cd" + kMvs + " e", {"ab", "cd" + kMvs, "e"}},
      {R"(\S+)", "ab\x1c" "cd" + kMvs + " e", {"ab", "cd" + kMvs, "e"}},
      {R"([\S]+)", "ab\x1c" "cd" + kMvs + " e", {"ab", "cd" + kMvs, "e"}},
      {R"([^\S\n]+)", "a \t\nb\x1c\x1d" "c", {" \t", "\x1c\x1d"}},
      {R"([\s\S]+)", "a\n" + kMvs + "\x1c", {"a\n" + kMvs + "\x1c"}},
      {R"([\w:*&<>\s]+)", "a: *b\xC2\xA0!", {"a: *b\xC2\xA0"}},
      {R"(\S)", "\xE2\x80\xA8" "\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}},
  };
  for (const auto& c : cases) {
    Regex re(c.pattern);
    EXPECT_EQ(texts(re, c.subject), c.found) << c.pattern;
    // The caseless run uses another path: close_class wraps any class holding \S in (?-i:...), and
    // that wrapping must not change what is found.
    Regex caseless(c.pattern, IGNORECASE);
    EXPECT_EQ(texts(caseless, c.subject), c.found) << c.pattern << " (IGNORECASE)";
  }
}

TEST(Regex, PythonSyntaxRewrites) {
  // The translator turns "{,2}" into "{0,2}". At 0 the run "xx" is followed by another x, and
  // backtracking finds no y, so the first match starts at 1 as "xxy".
  EXPECT_EQ(texts(Regex(R"(x{,2}y)"), "xxxy"), Strings{"xxy"});
  // "{,}" has no digits between the comma and the brace, yet still becomes "{0,}". That gives
  // "aaa", then the empty match at the end.
  EXPECT_EQ(texts(Regex(R"(a{,})"), "aaa"), (Strings{"aaa", ""}));
  EXPECT_FALSE(Regex(R"(a\Z)").contains("a\n"));  // Python's \Z is the very end
  EXPECT_TRUE(Regex(R"(a$)").contains("a\n"));
  EXPECT_EQ(texts(Regex(R"([\v])"), "a\vb\nc"), Strings{"\v"});
  EXPECT_EQ(texts(Regex(R"(\u00e9+)"), "\xC3\xA9\xC3\xA9"), Strings{"\xC3\xA9\xC3\xA9"});
  // class_char escapes the inner "[", so PCRE2 receives "[\[:]+" and never reads a POSIX class.
  EXPECT_EQ(texts(Regex(R"([[:]+)"), "a[:b"), Strings{"[:"});  // no POSIX classes in Python
  EXPECT_EQ(texts(Regex(R"([]a]+)"), "x]a]"), Strings{"]a]"});
  // Outside a class \B becomes (?:(?!\A\z)\B), and the lookahead fails only when the subject is
  // empty.
  EXPECT_FALSE(Regex(R"(\B)").contains(""));  // Python: \B never matches the empty text
  EXPECT_EQ(spans(Regex(R"(\B)"), "ab"), (Spans{{1, 1}}));
  EXPECT_EQ(texts(Regex(R"((?u)\w+)"), "ab"), Strings{"ab"});
  // In verbose mode a comment may hold brackets and escapes without effect.
  Regex verbose("a  # [not a class \\s\n b", VERBOSE);
  EXPECT_TRUE(verbose.fullmatch("ab").has_value());
  EXPECT_TRUE(Regex("(?x) a [ ]").fullmatch("a ").has_value());
  EXPECT_TRUE(Regex("a \xE2\x80\xA8", VERBOSE).fullmatch("a\xE2\x80\xA8"));  // only ASCII space is skipped
  // open_group throws on the inline flags a and L rather than passing them on to PCRE2.
  EXPECT_THROW(Regex("(?a)x"), RegexError);
  EXPECT_THROW(Regex("(unclosed"), RegexError);
}

TEST(Regex, UnicodeWordAndCaseless) {
  EXPECT_EQ(texts(Regex(R"([A-Za-z_]\w*)"), "stra\xC3\x9F" "e\xC3\x84rger x"),
            (Strings{"stra\xC3\x9F" "e\xC3\x84rger", "x"}));
  EXPECT_EQ(texts(Regex(R"(\w+)"), "ab\xCC\x81" "c x\xC2\xB2y"), (Strings{"ab", "c", "x\xC2\xB2y"}));
  EXPECT_EQ(texts(Regex(R"(\d+)"), "7\xD9\xA3\xC2\xB2"), Strings{"7\xD9\xA3"});  // Nd only
  EXPECT_EQ(texts(Regex("STRASSE|kelvin", IGNORECASE), "strasse \xE2\x84\xAA" "elvin"),
            (Strings{"strasse", "\xE2\x84\xAA" "elvin"}));
}

TEST(Regex, CaselessFoldsDottedAndDotlessIAsPythonDoes) {
  const std::string dotless = "\xC4\xB1", dotted = "\xC4\xB0";  // ı İ
  struct Case {
    const char* pattern;
    Flags flags;
    std::string subject;
    Strings found;
  };
  const Case cases[] = {
      {"api", IGNORECASE, "ap" + dotless + " AP" + dotted + " API", {"ap" + dotless, "AP" + dotted, "API"}},
      {"(?i)axios", NONE, "ax" + dotless + "os", {"ax" + dotless + "os"}},
      {"[h-j]+", IGNORECASE, dotless + dotted + "x", {dotless + dotted}},
      {"[^a-z]+", IGNORECASE, "a" + dotless + "-", {"-"}},
      {"[i-]+", IGNORECASE, "-I" + dotless + "b", {"-I" + dotless}},
      {"(?i:i)I", NONE, dotless + "I " + dotless + dotless, {dotless + "I"}},
      {"(?P<i>i)x", IGNORECASE, dotted + "X", {dotted + "X"}},
      {"api", NONE, "ap" + dotless + " api", {"api"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(Regex(c.pattern, c.flags), c.subject), c.found) << c.pattern;
}

TEST(Regex, NamedGroupsAndParticipation) {
  Regex re(R"((?P<a>a)|(?P<b>b)(?P<e>))");
  auto m = re.search("xb");
  ASSERT_TRUE(m);
  EXPECT_EQ(re.group_count(), 3);
  EXPECT_EQ(re.group_index("e"), 3);
  EXPECT_EQ(re.group_index("nope"), -1);
  EXPECT_FALSE(m->matched("a"));
  // A group that did not take part has start npos and an empty group text. Only matched() tells it
  // apart from a group that matched "".
  EXPECT_EQ(m->start(1), npos);
  EXPECT_EQ(m->group(1), "");
  EXPECT_TRUE(m->matched("e"));  // took part, matched the empty string
  EXPECT_EQ(m->start(3), 2u);
  EXPECT_EQ(m->group("b"), "b");
  EXPECT_EQ(m->start(), 1u);
  EXPECT_THROW(m->group(4), RegexError);
  EXPECT_THROW(m->group(std::numeric_limits<int>::max()), RegexError);  // 2 * g + 1 would overflow int
  EXPECT_THROW(m->group("nope"), RegexError);

  Regex backref(R"((?P<q>['"])(.*?)(?P=q))");
  auto q = backref.search(R"(x = "it's" + 'y')");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->group(2), "it's");
}

TEST(Regex, SearchFromPosSeesLookbehindAndAnchoredMatch) {
  Regex behind(R"((?<=a)b)");
  auto m = behind.search("ab", 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(), 1u);
  EXPECT_FALSE(Regex("^b").search("ab", 1));  // ^ is the start of the text, not of pos

  Regex word(R"(\w+)");
  EXPECT_EQ(word.match("ab cd", 3)->group(), "cd");
  EXPECT_FALSE(word.match("ab cd", 2));
  EXPECT_FALSE(word.search("ab", 3));
  EXPECT_EQ(Regex("$").search("ab", 9)->start(), 2u);  // a position past the end means the end
  EXPECT_TRUE(Regex("a|ab").fullmatch("ab"));  // backtracks into the second alternative
  EXPECT_FALSE(Regex("a").fullmatch("ab"));
  // The anchored forms keep working after the Regex moved.
  Regex moved(std::move(word));
  auto after = moved.match("xy");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->group(), "xy");
}

TEST(Regex, MultilineCaretOnlyAfterLineFeed) {
  Regex re("^x", MULTILINE);
  EXPECT_EQ(spans(re, "x\rx\nx"), (Spans{{0, 1}, {4, 5}}));
  // In "\r\n" only the "\n" starts a line, so the second x is at byte 3.
  EXPECT_EQ(spans(re, "x\r\nx"), (Spans{{0, 1}, {3, 4}}));
  EXPECT_EQ(spans(Regex("^", MULTILINE), "a\n"), (Spans{{0, 0}, {2, 2}}));
  EXPECT_EQ(spans(Regex("$", MULTILINE), "a\n"), (Spans{{1, 1}, {2, 2}}));
  // "." excludes only "\n", so it matches the lone "\r".
  EXPECT_EQ(texts(Regex("a.b"), "a\nb a\rb"), Strings{"a\rb"});
  EXPECT_EQ(texts(Regex("a.b", DOTALL), "a\nb"), Strings{"a\nb"});
}

TEST(Regex, EmptyMatchIterationEqualsPython) {
  struct Case {
    const char* pattern;
    std::string subject;
    Spans found;
  };
  const Case cases[] = {
      {"a*", "baaa", {{0, 0}, {1, 4}, {4, 4}}},
      {"", "ab", {{0, 0}, {1, 1}, {2, 2}}},
      {"x*|b", "abx", {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}}},
      {R"(\b)", "ab cd", {{0, 0}, {2, 2}, {3, 3}, {5, 5}}},
      {R"(\b|\w+)", "ab cd", {{0, 0}, {0, 2}, {2, 2}, {3, 3}, {3, 5}, {5, 5}}},
      {"(?<=a)|b*", "abba", {{0, 0}, {1, 1}, {1, 3}, {3, 3}, {4, 4}}},
      {"", "\xC3\xA9\xF0\x9F\x98\x80", {{0, 0}, {2, 2}, {6, 6}}},  // steps whole characters
  };
  for (const auto& c : cases) EXPECT_EQ(spans(Regex(c.pattern), c.subject), c.found) << c.pattern;

  // finditer from a position starts there but still sees what lies before.
  Spans from;
  const Regex after_dash(R"((?<=-)\w)");
  // Iteration starts at 2, yet the lookbehind still reads the "-" at byte 2 before the "b" at 3.
  for (const Match& m : after_dash.finditer("-a-b", 2)) from.emplace_back(m.start(), m.end());
  EXPECT_EQ(from, (Spans{{3, 4}}));
}

TEST(Regex, SubWithPythonTemplates) {
  Regex kv(R"((?P<k>\w+)=(\d+)?)");
  // For "b=" the optional group 2 took no part, so "\2" inserts nothing. "\g<0>" is the whole
  // match, "\n" is a newline and "\\" a single backslash.
  EXPECT_EQ(kv.sub(R"(\g<k>:\2;\g<0>\n\\)", "a=1 b= c=3"), "a:1;a=1\n\\ b:;b=\n\\ c:3;c=3\n\\");
  // Empty matches are replaced too: before a, before b, at x (non-empty), after x, and at the end.
  EXPECT_EQ(Regex("x*").sub("-", "abxd"), "-a-b--d-");
  EXPECT_EQ(Regex("a").sub("b", "aaa", 2), "bba");
  EXPECT_EQ(Regex("(a)").sub(R"(\1\.\&)", "a"), R"(a\.\&)");  // other escapes stay as written
  // "\g<1>0" keeps the 0 literal instead of reading group 10. "\101" is a three-digit octal
  // escape.
  EXPECT_EQ(Regex("(a)").sub(R"(\g<1>0\101)", "a"), "a0A");
  // Templates that name a missing group, or use an unknown letter escape, throw instead of being
  // copied.
  EXPECT_THROW(Regex("(a)").sub(R"(\2)", "a"), RegexError);
  EXPECT_THROW(Regex("(a)").sub(R"(\g<nope>)", "a"), RegexError);
  EXPECT_THROW(Regex("(a)").sub(R"(\q)", "a"), RegexError);
  EXPECT_EQ(Regex(R"(\d)").sub([](const Match& m) { return "<" + std::string(m.group()) + ">"; }, "a1b2"),
            "a<1>b<2>");
}

TEST(Regex, SplitAndFindall) {
  // Each capturing group in the pattern adds its text to the result between the pieces.
  EXPECT_EQ(Regex(R"(\s*([,;])\s*)").split("a , b;c"), (Strings{"a", ",", "b", ";", "c"}));
  EXPECT_EQ(Regex("x").split("axbxc", 1), (Strings{"a", "bxc"}));
  // Only one of the two groups takes part in each match, and the other adds "".
  EXPECT_EQ(Regex("(x)|(y)").split("axbyc"), (Strings{"a", "x", "", "b", "", "y", "c"}));
  EXPECT_EQ(Regex("x*").split("axbc"), (Strings{"", "a", "", "b", "c", ""}));

  EXPECT_EQ(Regex(R"(\d+)").findall("a1b22"), (Strings{"1", "22"}));
  EXPECT_EQ(Regex(R"((\w)=)").findall("a= b="), (Strings{"a", "b"}));
  // With exactly one group, findall returns that group's text, which is "" when the group did not
  // take part.
  EXPECT_EQ(Regex("(a)|b").findall("ab"), (Strings{"a", ""}));
  // Several groups do not fit in a flat list, so findall throws and findall_groups must be used.
  EXPECT_THROW(Regex("(a)(b)").findall("ab"), RegexError);
  EXPECT_EQ(Regex("(a)(b)?").findall_groups("aba"), (std::vector<Strings>{{"a", "b"}, {"a", ""}}));
  // With no groups, each row holds the whole match.
  EXPECT_EQ(Regex("a").findall_groups("aa"), (std::vector<Strings>{{"a"}, {"a"}}));
}

TEST(Regex, MatchErrorsAreNotNoMatch) {
  // Nested quantifiers followed by a failing "$" make PCRE2 backtrack far beyond the limit of
  // 1000. Every entry point must report that as RegexError, never as no match.
  Regex re(R"((a+)+$)");
  re.set_match_limit(1000);
  const std::string subject = std::string(30, 'a') + "!";
  EXPECT_THROW(re.search(subject), RegexError);
  EXPECT_THROW(re.contains(subject), RegexError);
  EXPECT_THROW(texts(re, subject), RegexError);
  EXPECT_THROW(re.match(subject), RegexError);
  EXPECT_THROW(re.split(subject), RegexError);
  EXPECT_THROW(Regex("a").search("a\xFF"), RegexError);  // bad UTF-8 is refused, never read
}

TEST(Regex, EscapeLikePython) {
  // Spaces, "-" and "#" are escaped as well, so an escaped text also stays literal in verbose
  // mode.
  EXPECT_EQ(escape("a.b*c d-e#"), R"(a\.b\*c\ d\-e\#)");
  const std::string odd = "x(1)+[y]{2}|^$\\?&~\t";
  EXPECT_TRUE(Regex(escape(odd)).fullmatch(odd));
}

}  // namespace
}  // namespace quorvel::regex

namespace quorvel::regex {
namespace {

// One compiled pattern used by many threads at once (as a parallel scan
// does): every thread sees exactly the matches it would see alone,
// including through the lazily compiled anchored forms.
TEST(RegexThreads, OnePatternMatchesCorrectlyOnManyThreadsAtOnce) {
  const Regex re(R"((\w+)=(\d+))");
  std::vector<std::string> subjects;
  for (int t = 0; t < 8; ++t) {
    std::string s;
    // Each thread's subject has different keys and values, so results that leak from one thread to
    // another would show up in the comparison.
    for (int k = 0; k < 200; ++k) s += "k" + std::to_string(t) + "_" + std::to_string(k) + "=" + std::to_string(k * t) + " ";
    subjects.push_back(s);
  }
  std::vector<std::vector<std::vector<std::string>>> alone;
  // The single-threaded results, computed before any thread starts, are the reference.
  for (const std::string& s : subjects) alone.push_back(re.findall_groups(s));
  std::vector<std::vector<std::vector<std::string>>> together(subjects.size());
  std::vector<int> anchored(subjects.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < subjects.size(); ++t) {
    pool.emplace_back([&, t] {
      for (int rep = 0; rep < 20; ++rep) together[t] = re.findall_groups(subjects[t]);
      // Packs both anchored results into one int: bit 0 for match and bit 1 for fullmatch. Each
      // thread must therefore give 3.
      anchored[t] = re.match(subjects[t]).has_value() + 2 * re.fullmatch("a=1").has_value();
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(together, alone);
  for (int a : anchored) EXPECT_EQ(a, 3);
}

}  // namespace
}  // namespace quorvel::regex
