// The event reader against the document reader: the same texts accepted,
// and the same values rebuilt from the events, held in memory or read from
// a descriptor through windows small enough that every token is cut.
#include "quorvel/common/json_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>

#include "support/testing.h"

namespace quorvel::json {
namespace {

using ::quorvel::testing::MemFile;

// The value the events stand for, built as the document reader builds it
// (a repeated key keeps its first place and takes the last value).
Value build(EventReader& r, Event e) {
  switch (e) {
    case Event::BeginObject: {
      Object o;
      for (Event k = r.next(); k != Event::EndObject; k = r.next()) {
        std::string key(r.text());
        o.set(std::move(key), build(r, r.next()));
      }
      return o;
    }
    case Event::BeginArray: {
      Array a;
      for (Event x = r.next(); x != Event::EndArray; x = r.next()) a.push_back(build(r, x));
      return a;
    }
    case Event::String: return Value(std::string(r.text()));
    case Event::Number: {
      Value v = r.number();
      std::int64_t i = 0;
      const bool is_int = r.int_value(i);
      EXPECT_EQ(is_int, v.is_int());
      if (is_int) {
        EXPECT_EQ(i, v.as_int());
      }
      return v;
    }
    case Event::Bool: return Value(r.boolean());
    case Event::Null: return Value();
    default: throw std::logic_error("an event out of place");
  }
}

// The document as one line, or nullopt when the reader refuses it.
std::optional<std::string> via_events(EventReader& r) {
  try {
    const Value v = build(r, r.next());
    if (r.next() != Event::End || r.next() != Event::End) return std::nullopt;
    return dumps(v, Style::OneLine);
  } catch (const ParseError&) {
    return std::nullopt;
  }
}

std::optional<std::string> via_parse(std::string_view text) {
  try {
    return dumps(parse(text), Style::OneLine);
  } catch (const ParseError&) {
    return std::nullopt;
  }
}

// `text` read through a descriptor with a window of `window` bytes.
std::optional<std::string> via_fd(std::string_view text, std::size_t window) {
  const MemFile file(text);
  EventReader r(file.fd(), "memfd", window);
  std::optional<std::string> out = via_events(r);
  return out;
}

// Whether the reader takes `text` when every event is read unheld, through
// a window of `window` bytes.
bool accepts_unheld(std::string_view text, std::size_t window) {
  const MemFile file(text);
  EventReader r(file.fd(), "memfd", window);
  bool ok = true;
  try {
    while (r.next_unheld() != Event::End) {
    }
  } catch (const ParseError&) {
    ok = false;
  }
  return ok;
}

void expect_same(std::string_view text) {
  const std::optional<std::string> want = via_parse(text);
  EventReader in_memory(text);
  EXPECT_EQ(via_events(in_memory), want) << text;
  EXPECT_EQ(via_fd(text, 16), want) << text;
  EXPECT_EQ(via_fd(text, 17), want) << text;
  EXPECT_EQ(via_fd(text, EventReader::kWindow), want) << text;
}

TEST(EventReader, AcceptsAndRefusesWhatTheDocumentReaderDoes) {
  const std::string texts[] = {
      // Accepted.
      R"({"a": [1, -0, 0.5, 1e3, 1E+2, -2.5e-3, true, false, null, "x", {}, []], "b": {"c": {}}})",
      " \t\r\n{ } \n",
      R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac", "\ud83d\ude00", "\ud800", "\udc00x", "\ud800\u0041", "\ud800\\"])",
      "[\"caf\xC3\xA9 \xF0\x9F\x98\x80\"]",
      "[\"aaaaaaaaaaa\xF0\x9F\x98\x80\"]",  // a 4-byte character cut by the 16-byte window's end
      R"([12345678901234567890, -9223372036854775808, 9223372036854775807, 9223372036854775808])",
      "[1e400, -1e400, 1e-400, 0e0, 0.0]",
      "[NaN, Infinity, -Infinity]",
      R"({"k": 1, "j": 2, "k": [3]})",  // the last value, in the first place
      R"({"k\u0069nd": "a", "kind": "b"})",
      "\"top\"", "17", "null",
      // Refused.
      "", " ", "01", "1.", ".5", "1e", "1e+", "-", "+1", "--1", "-Inf", "Infinityx", "nul", "tru",
      "[1,]", "[,1]", "[1 2]", "[]]", "[] x", "{\"a\":1,}", "{,}", "{\"a\" 1}", "{1: 2}", "{\"a\": 1]",
      "[1}", "{\"a\"}", "{\"a\":}", "[", "{", "{\"a\":", "\"abc", "\"\\", "\"\\x\"", "\"\\u12G4\"",
      "\"\\u12\"", "\"a\nb\"", std::string("\"a\0b\"", 5), std::string("[1]\0", 4),
      "\xEF\xBB\xBF{}",                 // a byte-order mark
      "[\"\xFF\"]", "[\"\xC3\"]", "[1] \xC3", "[\"\xED\xA0\x80\"]",  // not UTF-8
      "[\"\xE2\x82\"]", "[\"\xF0\x9F\x98\"",
  };
  // Numbers longer than the windows, which an unheld reading streams.
  const std::string digits(40, '7');
  const std::string long_numbers[] = {
      "[" + digits + "]", "[-" + digits + ".5" + digits + "e-" + digits + "]", "[0." + digits + "E+1]",
      "[0" + digits + "]", "[" + digits + ".]", "[" + digits + "e+]", "[" + digits + "-1]", "[-" + digits + "..1]",
      "[" + digits + "e1.5]", "[" + digits, "[-0" + digits + "]",
      // A number that the window's end cuts right before a blank, for each window below.
      "[" + digits.substr(0, 15) + " 1]", "[" + digits.substr(0, 16) + " 1]", "[" + digits.substr(0, 22) + " 1]",
  };
  for (const std::string& t : long_numbers) {
    expect_same(t);
    for (std::size_t window : {16, 17, 23}) EXPECT_EQ(accepts_unheld(t, window), via_parse(t).has_value()) << t;
  }
  for (const std::string& t : texts) {
    expect_same(t);
    for (std::size_t window : {16, 17, 23}) EXPECT_EQ(accepts_unheld(t, window), via_parse(t).has_value()) << t;
  }
}

TEST(EventReader, RefusesNestingDeeperThanTheDocumentReader) {
  for (const std::size_t depth : {1999, 2000, 2001}) {
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    EventReader r(text);
    std::optional<std::string> got;
    try {
      for (Event e = r.next(); e != Event::End; e = r.next()) {
      }
      got = "ok";
    } catch (const ParseError&) {
    }
    EXPECT_EQ(got.has_value(), via_parse(text).has_value()) << depth;
    EXPECT_EQ(got.has_value(), depth <= 2000) << depth;
  }
}

// A character cut by the end of the window after any of its bytes is
// checked whole once the rest is read: valid text is never refused for
// where a refill falls, in a key or a string, held or skipped. The first
// and last characters of each length, whose first bytes bound the lengths.
TEST(EventReader, CharactersCutByTheWindowAreReadWhole) {
  for (const std::string_view ch : {"\u0080", "\u07ff", "\u0800", "\uffff", "\U00010000", "\U0010ffff"}) {
    for (std::size_t pad = 0; pad < 40; ++pad) {
      const std::string a(pad, 'a');
      const std::string text =
          "{\"" + a + std::string(ch) + "\": [\"" + a + std::string(ch) + std::string(ch) + "\", " + std::string(pad, ' ') + "1]}";
      expect_same(text);
      EXPECT_TRUE(accepts_unheld(text, 16)) << pad << " " << ch;
    }
  }
}

TEST(EventReader, TokensLongerThanTheWindowGrowIt) {
  const std::string text = "{\"" + std::string(100, 'k') + "\": [\"" + std::string(5000, 'v') + "\\n\", " +
                           std::string(300, '1') + ", " + std::string(200, ' ') + "1.5" + std::string(400, '0') +
                           "]}";
  expect_same(text);
}

TEST(EventReader, SkipsContainersAndTellsWhetherTheyWereEmpty) {
  const std::string text = R"({"a": {}, "b": [[1, {"c": [2]}], 3], "c": [], "d": 4})";
  EventReader r(text);
  ASSERT_EQ(r.next(), Event::BeginObject);
  std::vector<std::string> seen;
  for (Event e = r.next(); e != Event::EndObject; e = r.next()) {
    std::string key(r.text());
    e = r.next();
    if (e == Event::BeginObject || e == Event::BeginArray) {
      seen.push_back(key + (r.skip_container() ? " empty" : " full"));
    } else {
      seen.push_back(key + " scalar");
    }
    EXPECT_EQ(r.depth(), 1u);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a empty", "b full", "c empty", "d scalar"}));
  EXPECT_EQ(r.next(), Event::End);
}

// Random damage to documents of every shape: the two readers must agree on
// every text, through every window.
TEST(EventReader, AgreesWithTheDocumentReaderOnDamagedTexts) {
  const char* const seeds[] = {
      R"({"actions": [{"kind": "read", "ts": 1700000000, "payload": {"file": "src/a.ts"}}, 1.5e3, "\u00e9"]})",
      R"([{"a": [true, false, null, NaN, -Infinity]}, "\ud83d\ude00", -0.25E-2, {"": {}}])",
  };
  const char* const splices[] = {"\xff", "\xc3", "\xef\xbb\xbf", "{", "}", "[", "]", "\"", ",", ":", "\\",
                                 "\\u", "\\ud800", "e", ".", "-", "0", " ", "\n", "Infinity", "null"};
  std::mt19937 rng(4242);
  for (int i = 0; i < 3000; ++i) {
    std::string s = seeds[rng() % std::size(seeds)];
    for (int n = int(rng() % 4); n > 0; --n) {
      const std::size_t pos = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(pos, splices[rng() % std::size(splices)]); break;
        case 1: s.erase(pos, 1 + rng() % 4); break;
        case 2: s.resize(pos); break;
      }
    }
    const std::optional<std::string> want = via_parse(s);
    EventReader in_memory(s);
    ASSERT_EQ(via_events(in_memory), want) << s;
    ASSERT_EQ(via_fd(s, 16 + rng() % 8), want) << s;
    ASSERT_EQ(accepts_unheld(s, 16 + rng() % 8), want.has_value()) << s;
  }
}

// A held token longer than the window grows it, and once the token is
// behind the reader the window returns to its size: a log with one long
// text does not keep that room for the rest of the read.
TEST(EventReader, TheWindowReturnsToItsSizeAfterALongToken) {
  const std::string big(1 << 20, 'v');
  std::string text = "{\"long\": \"" + big + "\", \"after\": [";
  for (int i = 0; i < 400000; ++i) text += "\"short\", ";  // past what the grown window reads
  text += "1]}";
  const MemFile file(text);
  EventReader r(file.fd(), "memfd", 64);
  ASSERT_EQ(r.next(), Event::BeginObject);
  ASSERT_EQ(r.next(), Event::Key);
  ASSERT_EQ(r.next(), Event::String);
  EXPECT_EQ(r.text(), big);
  EXPECT_GE(r.window(), big.size());
  ASSERT_EQ(r.next(), Event::Key);
  EXPECT_EQ(r.text(), "after");
  ASSERT_EQ(r.next(), Event::BeginArray);
  for (int i = 0; i < 400000; ++i) {
    ASSERT_EQ(r.next(), Event::String);
    ASSERT_EQ(r.text(), "short");
  }
  EXPECT_EQ(r.window(), 64u);
}

// Once a long token is behind it, the window is given back to its size
// with whatever is left in it: however much that is, the reader reads on
// and gives the document reader's values.
TEST(EventReader, AWindowGivenBackReadsOnWhateverIsLeftInIt) {
  for (std::size_t pad = 0; pad < 64; ++pad) {
    const std::string text = R"({"long": ")" + std::string(300 + pad, 'x') + R"(", "next": [")" +
                             std::string(40, 'y') + R"(", 12, "zz"], "n": [1, 2, 3]})";
    const std::optional<std::string> want = via_parse(text);
    ASSERT_TRUE(want);
    for (const std::size_t window : {16, 17, 24}) EXPECT_EQ(via_fd(text, window), want) << pad << " " << window;
  }
}

// A value that is skipped, however long, passes through the window without
// growing it: its text is checked as it goes and then dropped.
TEST(EventReader, SkippedValuesOfAnyLengthKeepTheWindow) {
  const std::string big(1 << 20, 'v');
  const std::string text = "{\"skip\": \"" + big + "\\n\\u00e9\", \"obj\": {\"" + big + "\": [\"" + big +
                           "\"]}, \"keep\": \"k\"}";
  const MemFile file(text);
  EventReader r(file.fd(), "memfd", 64);
  ASSERT_EQ(r.next(), Event::BeginObject);
  ASSERT_EQ(r.next(), Event::Key);
  r.skip_value();
  ASSERT_EQ(r.next(), Event::Key);
  EXPECT_EQ(r.text(), "obj");
  r.skip_value();
  ASSERT_EQ(r.next(), Event::Key);
  ASSERT_EQ(r.next(), Event::String);
  EXPECT_EQ(r.text(), "k");
  EXPECT_EQ(r.next(), Event::EndObject);
  EXPECT_EQ(r.next(), Event::End);
  EXPECT_EQ(r.window(), 64u);
}

// A number is skipped through the window too: its digits are checked as
// they pass and dropped, however many there are.
TEST(EventReader, SkippedNumbersOfAnyLengthKeepTheWindow) {
  for (const std::string& number : {std::string(1 << 20, '9'), "-0." + std::string(1 << 20, '0') + "1e-" + std::string(1000, '5')}) {
    const std::string text = "{\"skip\": [" + number + ", " + number + "], \"keep\": 1}";
    const MemFile file(text);
    EventReader r(file.fd(), "memfd", 64);
    ASSERT_EQ(r.next(), Event::BeginObject);
    ASSERT_EQ(r.next(), Event::Key);
    r.skip_value();
    ASSERT_EQ(r.next(), Event::Key);
    ASSERT_EQ(r.next(), Event::Number);
    EXPECT_EQ(r.number(), Value(1));
    EXPECT_EQ(r.next(), Event::EndObject);
    EXPECT_EQ(r.next(), Event::End);
    EXPECT_EQ(r.window(), 64u);
  }
}

// A capped reading holds a key or string up to its cap, quotes included,
// and no further: a longer one is consumed unheld and said to be too long,
// and the window grows only as far as the cap needs.
TEST(EventReader, CappedReadingHoldsTextsUpToTheCap) {
  const std::string long_text(5000, 'x');
  const std::string text = R"({"file\u005fpath": "a/b", "abcdef": "\u0041", ")" + long_text + R"(": ")" + long_text +
                           R"(", "e": "", "n": 12345678901234567890123456789})";
  struct Seen {
    Event event;
    std::string text;
    bool too_long;
    std::size_t written;  // of a held text, with its quotes
  };
  const auto read_all = [](EventReader& r, std::size_t cap) {
    std::vector<Seen> seen;
    for (Event e = r.next_capped(cap); e != Event::End; e = r.next_capped(cap)) {
      std::string got;
      std::size_t written = 0;
      if (e == Event::Key || e == Event::String) {
        r.text_to(got);
        EXPECT_EQ(got, r.text());
        if (!r.too_long()) written = r.written_size() + 2;
      }
      seen.push_back({e, got, r.too_long(), written});
    }
    return seen;
  };
  const MemFile file(text);
  for (const std::size_t window : {16, 64}) {
    for (const std::size_t cap : {std::size_t{5}, std::size_t{6}, std::size_t{8}, std::size_t{5001}, std::size_t{5002}}) {
      file.rewind();
      EventReader r(file.fd(), "memfd", window);
      const std::vector<Seen> seen = read_all(r, cap);
      ASSERT_EQ(seen.size(), 12u);
      // As written: "file\u005fpath" 16 bytes, "a/b" 5, "abcdef" 8, "\u0041" 8,
      // the long texts 5002, "e" 3, "" 2.
      const std::pair<std::size_t, std::string> texts[] = {
          {1, "file_path"}, {2, "a/b"}, {3, "abcdef"}, {4, "A"}, {5, long_text}, {6, long_text}, {7, "e"}, {8, ""}};
      const std::size_t written[] = {0, 16, 5, 8, 8, 5002, 5002, 3, 2};
      for (const auto& [i, want] : texts) {
        const bool held = written[i] <= cap;
        EXPECT_EQ(seen[i].too_long, !held) << i << " cap " << cap;
        EXPECT_EQ(seen[i].text, held ? want : "") << i << " cap " << cap;
        EXPECT_EQ(seen[i].written, held ? written[i] : 0) << i << " cap " << cap;
      }
      EXPECT_EQ(seen[10].event, Event::Number);
      EXPECT_FALSE(seen[10].too_long);
      EXPECT_LE(r.window(), std::max(window, cap)) << cap;
    }
  }
  // A text cut short is refused, held or not.
  for (const std::size_t cap : {std::size_t{0}, std::size_t{4}, std::size_t{100}}) {
    EventReader r(std::string_view(R"({"a": "bcdefgh)"));
    EXPECT_THROW(read_all(r, cap), ParseError) << cap;
  }
}

// Asked to keep lone surrogates, both readers give each its own three
// bytes, so texts that differ only there stay different; a pair still
// joins into one character, and by default each lone one is U+FFFD.
TEST(EventReader, KeepsLoneSurrogatesApartWhenAsked) {
  const struct {
    std::string_view text, kept, replaced;
  } cases[] = {
      {R"("\ud800")", "\xED\xA0\x80", "\uFFFD"},
      {R"("\udc80")", "\xED\xB2\x80", "\uFFFD"},
      {R"("\udbff")", "\xED\xAF\xBF", "\uFFFD"},
      {R"("\uDFFFx")", "\xED\xBF\xBFx", "\uFFFDx"},
      {R"("\ud800\u0041\udc00")", "\xED\xA0\x80" "A" "\xED\xB0\x80", "\uFFFDA\uFFFD"},
      {R"("\ude00\ud83d")", "\xED\xB8\x80\xED\xA0\xBD", "\uFFFD\uFFFD"},  // a low half, then a high one: no pair
      {R"("\ud800\ud800\udc00")", "\xED\xA0\x80\xF0\x90\x80\x80", "\uFFFD\U00010000"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {R"("\ufffd")", "\uFFFD", "\uFFFD"},
  };
  ParseOptions keep;
  keep.lone_surrogates = ParseOptions::LoneSurrogate::Keep;
  for (const auto& [text, want, replaced] : cases) {
    EXPECT_EQ(parse(text, keep).as_string(), want) << text;
    EXPECT_EQ(parse(text).as_string(), replaced) << text;
    // As a key and as a value, held in memory and through a small window.
    const std::string doc = "{" + std::string(text) + ": [" + std::string(text) + "]}";
    const Value want_doc = parse(doc, keep);
    EventReader in_memory(doc);
    in_memory.set_lone_surrogates(ParseOptions::LoneSurrogate::Keep);
    EXPECT_EQ(build(in_memory, in_memory.next()), want_doc) << text;
    const MemFile file(doc);
    EventReader windowed(file.fd(), "memfd", 16);
    windowed.set_lone_surrogates(ParseOptions::LoneSurrogate::Keep);
    EXPECT_EQ(build(windowed, windowed.next()), want_doc) << text;
  }
}

TEST(EventReader, AReadFailureIsAParseError) {
  EventReader r(-1, "nowhere", 16);
  EXPECT_THROW(r.next(), ParseError);
}

}  // namespace
}  // namespace quorvel::json
