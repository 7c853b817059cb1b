// Tests of the JSON layer. Expected texts were produced by Python's
// json.dumps / json.loads and are kept here as literal tables.
#include "quorvel/common/json.h"
#include "quorvel/common/json_internal.h"
#include "support/testing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace quorvel::json {
namespace {

using namespace std::string_view_literals;

// Shorthand used throughout: the single-line text of a value.
std::string one_line(const Value& v) { return dumps(v, Style::OneLine); }

// The message that parsing `text` fails with; empty when it parses.
std::string parse_error(std::string_view text, const ParseOptions& opts = {}) {
  try {
    parse(text, opts);
  } catch (const ParseError& e) {
    return e.what();
  }
  return "";
}

// Holds empty arrays and objects at several depths, a non-ASCII key and a float, so one value
// covers most layout cases; several tests reuse it.
Value composite() {
  Object c2{{"d", nullptr}, {"e", Array{true, false}}};
  return Object{{"a", Array{}},
                {"b", Object{}},
                {"c", Array{1, Array{}, c2}},
                {"\xc3\xa9", "x"},
                {"f", 1.5}};
}

TEST(JsonWrite, NestedEmptiesInBothStyles) {
  // Indent2 gives each item its own line two spaces per level deeper, while an empty container
  // stays [] or {} on its parent's line.
  EXPECT_EQ(dumps(composite(), Style::Indent2),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    [],\n"
            "    {\n"
            "      \"d\": null,\n"
            "      \"e\": [\n"
            "        true,\n"
            "        false\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"\\u00e9\": \"x\",\n"
            "  \"f\": 1.5\n"
            "}");
  // OneLine separates with ", " and ": " and never breaks the line.
  EXPECT_EQ(one_line(composite()),
            R"({"a": [], "b": {}, "c": [1, [], {"d": null, "e": [true, false]}], "\u00e9": "x", "f": 1.5})");
  EXPECT_EQ(dumps(Array{}, Style::Indent2), "[]");
  EXPECT_EQ(dumps(Object{}, Style::Indent2), "{}");
  // A default-constructed Value is written as null.
  EXPECT_EQ(dumps(Value(), Style::Indent2), "null");
}

// Each double must come out as the shortest text that reads back the same, with .0 on whole
// numbers; the cases fix where exponent form starts: 1e+16 but 1000000000000000.0, and 1e-05 but
// 0.0001.
TEST(JsonWrite, FloatsAsPythonRepr) {
  const struct {
    double d;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {0.00012345, "0.00012345"},
      {1e+16, "1e+16"},
      {1000000000000000.0, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e+300, "1.5e+300"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {1e+22, "1e+22"},
      {5e-324, "5e-324"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {100.0, "100.0"},
      {1234.5, "1234.5"},
      {-2.5e-07, "-2.5e-07"},
      {2.5e-05, "2.5e-05"},
      {1e+100, "1e+100"},
      {-1e-100, "-1e-100"},
      {3.141592653589793, "3.141592653589793"},
      {9007199254740992.0, "9007199254740992.0"},
      {1.0 / 3, "0.3333333333333333"},
      {12345678.9, "12345678.9"},
      {NAN, "NaN"},
      {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "-Infinity"},
  };
  for (const auto& c : cases) {
    // format_float and dumps must agree for every case.
    EXPECT_EQ(format_float(c.d), c.text);
    EXPECT_EQ(one_line(c.d), c.text);
  }
}

TEST(JsonWrite, IntegersAsDecimal) {
  // Both ends of the int64 range are written exactly, not through a double.
  EXPECT_EQ(one_line(Array{0, -1, 42, std::int64_t(9223372036854775807LL),
                           std::int64_t(-9223372036854775807LL - 1)}),
            "[0, -1, 42, 9223372036854775807, -9223372036854775808]");
}

// Output is ASCII only: every byte from 0x7f up and every control character is escaped, characters
// beyond the BMP as surrogate pairs, and "/" stays plain.
TEST(JsonWrite, StringsEscapedAsciiOnly) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"\x00\x01\x1f\x7f"sv, R"("\u0000\u0001\u001f\u007f")"},
      {"\xc3\xa9", R"("\u00e9")"},
      {"\xe2\x82\xac" "x", R"("\u20acx")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"\xe2\x80\xa8\xef\xbb\xbf", R"("\u2028\ufeff")"},
      {"na\xc3\xafve \xe2\x80\x94 ok \xf0\x9d\x84\x9e", R"("na\u00efve \u2014 ok \ud834\udd1e")"},
      // Bytes that are not UTF-8: one \ufffd per maximal invalid subpart.
      {"x\xffy\xed\xa0\x80z\xf0\x9f\x98", R"("x\ufffdy\ufffd\ufffd\ufffdz\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.in), c.out);
    EXPECT_EQ(one_line(std::string(c.in)), c.out);
  }
}

TEST(JsonObject, KeepsFirstPositionAndLastValue) {
  // A repeated key in the initializer keeps the first position but takes the last value.
  Object o{{"a", 1}, {"b", 2}, {"a", 3}};
  EXPECT_EQ(one_line(o), R"({"a": 3, "b": 2})");
  o.set("b", "x");
  // operator[] inserts a null member for a missing key, shown as "c": null below.
  o["c"];
  o["a"] = 4;
  EXPECT_EQ(one_line(o), R"({"a": 4, "b": "x", "c": null})");
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("zz"));
  EXPECT_EQ(one_line(o), R"({"b": "x", "c": null})");
  // at() on a missing key throws TypeError rather than returning null.
  EXPECT_THROW(o.at("a"), TypeError);
  EXPECT_EQ(o.at("b").as_string(), "x");
}

// With 5000 keys and every second one erased, lookup must stay right for all survivors and never
// find erased keys.
TEST(JsonObject, LargeObjectsStayConsistentThroughEdits) {
  Object o;
  for (int i = 0; i < 5000; ++i) o.set("k" + std::to_string(i), i);
  for (int i = 0; i < 5000; i += 7) ASSERT_EQ(o.at("k" + std::to_string(i)).as_int(), i);
  EXPECT_EQ(o.find("k5000"), nullptr);
  for (int i = 0; i < 5000; i += 2) ASSERT_TRUE(o.erase("k" + std::to_string(i)));
  o.set("k1", -1);       // existing: keeps its place
  o.set("k0", "again");  // erased: goes to the end
  ASSERT_EQ(o.size(), 2501u);
  EXPECT_EQ(o.items().front().first, "k1");
  EXPECT_EQ(o.at("k1").as_int(), -1);
  EXPECT_EQ(o.items().back().first, "k0");
  for (int i = 3; i < 5000; i += 2) ASSERT_EQ(o.at("k" + std::to_string(i)).as_int(), i);
  for (int i = 2; i < 5000; i += 2) ASSERT_FALSE(o.contains("k" + std::to_string(i)));
  // A copy shares no state: a key added to it does not appear in the original.
  Object copy = o;
  copy.set("new", 1);
  EXPECT_FALSE(o.contains("new"));
  EXPECT_TRUE(copy.contains("k4999"));
}

TEST(JsonValue, AccessorsCheckKinds) {
  const Value i = 3, s = "x", a = Array{1};
  // as_double accepts an integer, but as_int refuses both strings and doubles.
  EXPECT_EQ(i.as_double(), 3.0);
  EXPECT_THROW(s.as_int(), TypeError);
  EXPECT_THROW(Value(1.5).as_int(), TypeError);
  EXPECT_THROW(i.as_object(), TypeError);
  EXPECT_EQ(a.get("k"), nullptr);
  // Equality tells integers from doubles and follows member order, so objects with the same
  // members in another order differ.
  EXPECT_NE(Value(1), Value(1.0));  // written differently, so not equal
  EXPECT_EQ(composite(), composite());
  EXPECT_NE(Value(Object{{"a", 1}, {"b", 2}}), Value(Object{{"b", 2}, {"a", 1}}));
}

// Python's json.loads, then json.dumps; lone surrogates become U+FFFD and
// integers beyond 64 bits become floats.
TEST(JsonParse, AcceptsWhatPythonAccepts) {
  // Each input is parsed and written back on one line; -0 stays the integer 0 while -0.0 stays a
  // double, 1e-400 underflows to 0.0 and 1e400 overflows to Infinity.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {" {\"a\": 1, \"b\": [1.5, -0, -0.0, 1E2, 1e-400, 1e400, -1e400, true, false, null]} \n",
       R"({"a": 1, "b": [1.5, 0, -0.0, 100.0, 0.0, Infinity, -Infinity, true, false, null]})"},
      {"[NaN, Infinity, -Infinity]", "[NaN, Infinity, -Infinity]"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9.223372036854776e+18"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"12345678901234567890123", "1.2345678901234568e+22"},
      {R"("\u00e9\ud83d\ude00\n\/\"\\\b\f\r\t")", R"("\u00e9\ud83d\ude00\n/\"\\\b\f\r\t")"},
      {R"("\uD83D\uDE00")", R"("\ud83d\ude00")"},
      {R"("\ud800x")", R"("\ufffdx")"},
      {R"("\udc00")", R"("\ufffd")"},
      {R"("\ud800\u0041")", R"("\ufffdA")"},
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")"},
      {R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"},
      {R"({"a": {"x": 1}, "a": [2]})", R"({"a": [2]})"},
      {"\"\x7f\xc3\xa9\"", R"("\u007f\u00e9")"},
      {"5e-324", "5e-324"},
      {"2.5E+3", "2500.0"},
      {"0.1e1", "1.0"},
      {" [ ] ", "[]"},
      {"\t{}\r\n", "{}"},
      {R"({"":0})", R"({"": 0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(one_line(parse(c.in)), c.out);
  }
}

// Trailing commas, leading zeros, bare dots, lowercase nan and inf, single quotes, raw control
// characters inside strings and anything after the value all fail.
TEST(JsonParse, RejectsWhatPythonRejects) {
  const std::string_view cases[] = {
      "", "  ", "[1,]", R"({"a":1,})", "[1 2]", "01", "1.", ".5", "-", "+1", "nul", "tru", "[",
      "{", R"("abc)", "\"a\001b\"", R"("\x")", R"("\u12G4")", "[1] x", "{'a':1}", R"({"a" 1})",
      "nan", "inf", "-Inf", "[Infinity1]", "truex", "1e", "1e+", "-01", R"("\ud800\u12")",
      "[1,,2]", R"({"a":1 "b":2})", "{1:2}", "\"\t\"", "NaNa", "[-]", R"({"a"})", "]",
      "\"\\", "\"\\u00", "[\"a\\", "\"\x00\""sv,
  };
  for (std::string_view in : cases) EXPECT_THROW(parse(in), ParseError) << in;
}

TEST(JsonParse, ErrorsSayWhatAndWhere) {
  EXPECT_EQ(parse_error("{\n  \"a\": [1,\n  ]\n}"), "Expecting value: line 3 column 3 (byte 15)");
  // The x of "[1] x" is at byte 4, so column 5.
  EXPECT_EQ(parse_error("[1] x"), "Extra data: line 1 column 5 (byte 4)");
}

// The repeated k5 and k19999 at the end must not add members: 20000 stay, and k5 keeps index 5
// with its new value.
TEST(JsonParse, DuplicateKeysInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 20000; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += R"("k5": "last", "k19999": null})";
  const Value v = parse(text);
  const Object& o = v.as_object();
  ASSERT_EQ(o.size(), 20000u);
  EXPECT_EQ(o.items()[5].first, "k5");
  EXPECT_EQ(o.items()[5].second.as_string(), "last");
  EXPECT_TRUE(o.items().back().second.is_null());
  EXPECT_EQ(o.at("k12345").as_int(), 12345);
}

TEST(JsonParse, ByteOrderMarkPolicy) {
  // Parsing keeps a leading byte order mark as an error unless skip_bom is set, both by default
  // and when it is off.
  const std::string_view bom_doc = "\xEF\xBB\xBF{\"a\": 1}";
  EXPECT_EQ(one_line(parse(bom_doc, {.skip_bom = true})), R"({"a": 1})");
  EXPECT_THROW(parse(bom_doc), ParseError);
  EXPECT_THROW(parse(bom_doc, {.skip_bom = false}), ParseError);
  // Only one mark is dropped.
  EXPECT_THROW(parse("\xEF\xBB\xBF\xEF\xBB\xBF{}", {.skip_bom = true}), ParseError);
  // skip_bom is harmless on text without a mark.
  EXPECT_EQ(one_line(parse("{}", {.skip_bom = true})), "{}");
}

TEST(JsonParse, InvalidUtf8Policy) {
  const std::string_view doc = "{\"a\": \"x\xffy\", \"b\": \"a\xE2\x82\xE2\x82\xAC" "b\"}";
  EXPECT_EQ(parse_error(doc), "invalid UTF-8 at byte 8");
  const ParseOptions replace{.invalid_utf8 = ParseOptions::Utf8::Replace};
  EXPECT_EQ(one_line(parse(doc, replace)), R"({"a": "x\ufffdy", "b": "a\ufffd\u20acb"})");
  // Replacement happens before parsing: a bad byte outside strings stays an error.
  EXPECT_THROW(parse("[1\xff]", replace), ParseError);
  // With a mark and a bad byte, both policies apply.
  EXPECT_EQ(one_line(parse("\xEF\xBB\xBF[\"\xC0\"]", {.skip_bom = true, .invalid_utf8 = ParseOptions::Utf8::Replace})),
            R"(["\ufffd"])");
}

TEST(JsonParse, MemberFilterDropsValuesButStillValidates) {
  ParseOptions keep;
  // Keep "nodes" at the top and "id" inside the node maps; deeper objects whole.
  keep.keep_member = [](int depth, std::string_view key) {
    if (depth == 1) return key == "nodes";
    if (depth == 3) return key == "id";
    return true;
  };
  const std::string_view doc =
      R"({"root": "x", "nodes": [{"id": "a", "content": "big", "meta": {"k": 1}}, )"
      R"({"content": {"deep": [1]}, "id": {"k": 2}}], "edges": []})";
  // root, edges, content and meta are dropped; the second node's id is an object and survives
  // whole.
  EXPECT_EQ(one_line(parse(doc, keep)), R"({"nodes": [{"id": "a"}, {"id": {"k": 2}}]})");
  // A dropped member must still be well-formed JSON.
  EXPECT_THROW(parse(R"({"root": [1,], "nodes": []})", keep), ParseError);
  EXPECT_THROW(parse(R"({"nodes": [{"content": "\q"}]})", keep), ParseError);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the first macro under AddressSanitizer; Clang reports it through __has_feature
// instead.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs `body` on this thread or, under AddressSanitizer, whose red zones make
// each level of the parser's recursion several times larger, on a thread
// with four times the usual 8 MiB of stack.
void with_room_for_the_sanitizer(void (*body)()) {
  // Without the sanitizer the default stack is deep enough, so no thread is made.
  if (!kAddressSanitizer) return body();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{32} << 20);
  // pthread_create takes a plain function and a void pointer, so the body travels in this struct;
  // job lives on this stack until the join below.
  struct Job {
    void (*body)();
  } job{body};
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* j) -> void* {
                  static_cast<Job*>(j)->body();
                  return nullptr;
                },
                &job),
            0);
  // Joining before returning keeps job and attr alive while the thread uses them.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(JsonParse, NestingDepthIsBounded) {
  with_room_for_the_sanitizer([] {
    // 1000 levels must parse; the innermost array is empty, so the walk below descends 999 times.
    const int ok_depth = 1000;
    const Value v = parse(std::string(ok_depth, '[') + std::string(ok_depth, ']'));
    const Value* p = &v;
    int depth = 0;
    while (p->is_array() && !p->as_array().empty()) {
      p = &p->as_array()[0];
      ++depth;
    }
    EXPECT_EQ(depth, ok_depth - 1);
    // Far deeper input fails cleanly instead of exhausting the stack.
    EXPECT_THROW(parse(std::string(100000, '[') + std::string(100000, ']')), ParseError);
    // Unclosed braces fail too, whether by the depth bound or by the missing end.
    EXPECT_THROW(parse(std::string(100000, '{')), ParseError);
  });
}

TEST(JsonParse, RoundTripsWhatItWrites) {
  Object big;
  std::string content;
  // Each line mixes quotes, a tab, multi-byte characters, a backslash and a newline, so every
  // escape path is written and read back.
  for (int i = 0; i < 3000; ++i) content += "line \"" + std::to_string(i) + "\"\t\xc3\xa9\xf0\x9f\x98\x80\\\n";
  big.set("content", content);
  big.set("nested", composite());
  // 0.1, 1e300 and the smallest subnormal read back equal only if the written float text is exact.
  big.set("nums", Array{0.1, -7, 1e300, 5e-324});
  const Value v = big;
  for (Style s : {Style::Indent2, Style::OneLine}) EXPECT_EQ(parse(dumps(v, s)), v);
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep directories of parallel runs apart; TearDown removes each
    // one with its contents.
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvel_json_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using JsonFile = TempDir;

TEST_F(JsonFile, ParsesFilesAndReportsReadErrors) {
  const auto p = dir_ / "g.json";
  std::ofstream(p, std::ios::binary) << "\xEF\xBB\xBF{\"nodes\": [1, 2]}";
  // parse_file honors skip_bom like parse, and without it the mark is an error.
  EXPECT_EQ(one_line(parse_file(p, {.skip_bom = true})), R"({"nodes": [1, 2]})");
  EXPECT_THROW(parse_file(p), ParseError);

  std::ofstream(dir_ / "empty.json", std::ios::binary).flush();
  // An empty file is a parse error, like empty text.
  EXPECT_THROW(parse_file(dir_ / "empty.json"), ParseError);
  try {
    parse_file(dir_ / "missing.json");
    FAIL();
  } catch (const ParseError& e) {
    // A failing open or read puts the system's error text into the ParseError.
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  try {
    parse_file(dir_);
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
  }
}

// A file cut short after its parse cannot give a deferred text back: the
// error says so instead of naming no cause ("Success").
TEST_F(JsonFile, ReadingBackFromAFileCutShortSaysItEndedEarly) {
  const auto p = dir_ / "g.json";
  std::ofstream(p, std::ios::binary) << R"({"nodes": [{"id": "a", "content": "0123456789"}]})";
  DeferredTexts texts;
  // Deferred texts are read from the file on demand, after the parse has returned.
  const Value v = parse_file_deferred(p, {}, "content", texts);
  const std::string& placeholder = v.as_object().at("nodes").as_array()[0].as_object().at("content").as_string();
  EXPECT_EQ(texts.text_of(placeholder), "0123456789");
  // Twenty bytes end before the content string starts, so reading it back finds the file too
  // short.
  std::filesystem::resize_file(p, 20);
  try {
    texts.text_of(placeholder);
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read " + p.string() + ": the file ended early");
  }
}

// A descriptor is read from where it stands, also when it is a regular file.
TEST_F(JsonFile, ADescriptorIsReadFromWhereItStands) {
  const auto p = dir_ / "g.json";
  std::ofstream(p, std::ios::binary) << "xx[1, 2]";
  const int fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Skipping "xx" by seeking shows parse_fd starts at the current offset, not at the start of the
  // file.
  ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
  EXPECT_EQ(one_line(parse_fd(fd, p)), "[1, 2]");
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  // From offset 0 the leading "xx" makes the parse fail.
  EXPECT_THROW(parse_fd(fd, p), ParseError);
  ::close(fd);
}

// A pipe reports size 0, so the reader must grow its buffer as data comes.
TEST_F(JsonFile, ReadsInputOfUnknownSize) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // 20000 strings of eight letters give far more text than one write may take, so the writer loops
  // on partial writes while the parser reads.
  const std::string doc = one_line(Array(20000, Value("abcdefgh")));
  std::thread writer([&] {
    for (std::size_t done = 0; done < doc.size();) {
      const ssize_t n = ::write(p[1], doc.data() + done, doc.size() - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
    ::close(p[1]);
  });
  const Value v = parse_fd(p[0], dir_ / "pipe.json");
  writer.join();
  ::close(p[0]);
  EXPECT_EQ(v.as_array().size(), 20000u);
}

// A FIFO or a device where a document should be (a planted link) is refused
// by every file entry point, by name and at once: a FIFO without a writer
// must not hold the reader, and a device is not read on and on.
TEST_F(JsonFile, EveryFileEntryPointRefusesWhatIsNotARegularFile) {
  const quorvel::testing::HangGuard guard;
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  // The link makes the device look like a document by name.
  std::filesystem::create_symlink("/dev/null", dir_ / "device.json");
  using Entry = std::function<Value(const std::filesystem::path&)>;
  DeferredTexts texts;
  // One lambda per file entry point, the window reader with the smallest window, so each must
  // refuse before reading.
  const Entry entries[] = {
      [](const auto& p) { return parse_file(p); },
      [](const auto& p) { return parse_file(p, {.invalid_utf8 = ParseOptions::Utf8::Replace}); },
      [&](const auto& p) { return parse_file_deferred(p, {}, "content", texts); },
      [](const auto& p) { return detail::parse_file_through_window(p, {}, 8); },
  };
  for (const char* name : {"fifo.json", "device.json"}) {
    const auto p = dir_ / name;
    for (std::size_t i = 0; i < std::size(entries); ++i) {
      try {
        entries[i](p);
        ADD_FAILURE() << name << " was parsed by entry " << i;
      } catch (const ParseError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + p.string() + ": not a regular file") << i;
      }
    }
  }
}

std::string read_back(std::FILE* f) {
  // The writer left the position at the end, so reading starts over from the beginning.
  std::rewind(f);
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(JsonStream, WritesExactlyWhatDumpsWrites) {
  // Over 1 MiB, so the buffer is flushed part-way through.
  Array nodes;
  // 60 nodes with 20000 bytes of content each pass the 1 MiB flush threshold, so the file is
  // written in pieces.
  for (int i = 0; i < 60; ++i)
    nodes.push_back(Object{{"id", "f" + std::to_string(i)},
                           {"content", std::string(20000, char('a' + i % 26)) + "\xc3\xa9\n"},
                           {"keywords", Array{}},
                           {"meta", Object{}}});
  const Value graph = Object{{"root", "/p"}, {"nodes", nodes}, {"edges", Array{}}, {"x", composite()}};
  for (Style s : {Style::Indent2, Style::OneLine}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
      StreamWriter w(f, s);
      w.begin_object();
      w.key("root");
      w.value("/p");
      w.key("nodes");
      w.begin_array();
      for (const Value& n : nodes) w.value(n);
      w.end_array();
      w.key("edges");
      w.begin_array();
      w.end_array();
      w.key("x");
      w.value(composite());
      w.end_object();
      // Flushing here, not in the destructor, lets a write error surface as an exception.
      w.flush();
    }
    EXPECT_EQ(read_back(f), dumps(graph, s));
    std::fclose(f);

    f = std::tmpfile();
    {
      // The second pass writes the whole graph through one value() call and relies on the
      // destructor to flush.
      StreamWriter w(f, s);
      w.value(graph);
    }  // the destructor flushes
    EXPECT_EQ(read_back(f), dumps(graph, s));
    std::fclose(f);
  }
}

TEST(JsonStream, RunsFormattedApartWriteWhatOneWriterWrites) {
  // Runs of list elements and of map members, both two levels deep, split
  // at every point, with an empty run and runs of one member.
  Array items;
  // Each item holds a nested list with a non-ASCII string, so indentation inside a run is checked
  // two levels down.
  for (int i = 0; i < 5; ++i) items.push_back(Object{{"id", "n" + std::to_string(i)}, {"tags", Array{i, "\xc3\xa9"}}});
  const Value doc = Object{{"root", "/p"}, {"nodes", items}, {"index", Object{{"a", 1}, {"b", Array{}}, {"c", "x"}}}};
  const Object& index = doc.as_object().find("index")->as_object();
  for (Style s : {Style::Indent2, Style::OneLine}) {
    for (std::size_t cut : {0u, 1u, 3u, 5u}) {
      std::FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      {
        StreamWriter w(f, s);
        w.begin_object();
        w.key("root");
        w.value("/p");
        w.key("nodes");
        w.begin_array();
        // Depth 2 stands for the top object and the nodes array; tail starts its container only
        // when head has nothing, that is when cut is 0, and otherwise writes its leading
        // separator.
        StreamWriter head(s, 2, false, true), tail(s, 2, false, cut == 0);
        for (std::size_t i = 0; i < items.size(); ++i) (i < cut ? head : tail).value(items[i]);
        w.raw_items(head.take_text());
        // An empty run must neither add a separator nor mark the list non-empty.
        w.raw_items("");
        w.raw_items(tail.take_text());
        w.end_array();
        w.key("index");
        w.begin_object();
        std::size_t k = 0;
        // Each member written into the text of the one before: its old
        // content must not show.
        std::string room = "stale";
        for (const auto& [key, v] : index) {
          // Only the first member starts the index object; the others bring their own separator.
          // room carries the previous member's text into the next writer, which must drop it.
          StreamWriter member(s, 2, true, k++ == 0, std::move(room));
          member.key(key);
          member.value(v);
          room = member.take_text();
          w.raw_items(room);
        }
        w.end_object();
        w.end_object();
        w.flush();
      }
      EXPECT_EQ(read_back(f), dumps(doc, s)) << cut;
      std::fclose(f);
    }
  }
}

TEST(JsonStream, MisuseIsALogicError) {
  std::FILE* f = std::tmpfile();
  StreamWriter w(f, Style::OneLine);
  // Closing with nothing open and a key outside any object are refused.
  EXPECT_THROW(w.end_array(), std::logic_error);
  EXPECT_THROW(w.key("k"), std::logic_error);
  w.begin_object();
  // A value in an object without a key, and closing an object as an array, are refused before
  // anything is written, so the writer stays usable and the final text is exact.
  EXPECT_THROW(w.value(1), std::logic_error);
  EXPECT_THROW(w.end_array(), std::logic_error);
  w.key("k");
  w.value(1);
  w.end_object();
  w.flush();
  EXPECT_EQ(read_back(f), R"({"k": 1})");
  std::fclose(f);
}

TEST(JsonStream, FullDeviceThrows) {
  // Every write to this device fails for lack of space, once stdio hands it the bytes.
  std::FILE* f = std::fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "/dev/full not available";
  {
    StreamWriter w(f, Style::Indent2);
    w.value(Array{1, 2});
    try {
      // A small value stays in the buffers until flush, so the error appears only here, with the
      // system's message.
      w.flush();
      FAIL() << "flush succeeded on a full device";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }
    // A value bigger than the buffer fails while it is being written.
    EXPECT_THROW(w.value(std::string(3 << 20, 'x')), std::runtime_error);
    w.begin_array();
    // 200 strings of 20000 bytes pass 1 MiB part-way, so a write fails during the loop.
    EXPECT_THROW(for (int i = 0; i < 200; ++i) w.value(std::string(20000, 'x')), std::runtime_error);
  }
  std::fclose(f);
}

}  // namespace
}  // namespace quorvel::json

namespace quorvel::json {
namespace {

TEST(JsonDeferred, MembersOfTheDeferredKeyBecomePlaceholdersWithTheirPlaceInTheText) {
  std::vector<ParseOptions::Span> spans;
  ParseOptions opts;
  opts.defer_key = "content";
  // Only string values of members named content, at any depth, become placeholders; spans receives
  // the offset and length of each quoted text, quotes included.
  opts.deferred = &spans;
  const std::string text = R"({"content": "a\nb", "x": {"content": 5, "y": ["content"]}, "z": {"content": ""}})";
  const Value v = parse(text, opts);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(text.substr(spans[0].offset, spans[0].length), R"("a\nb")");
  EXPECT_EQ(text.substr(spans[1].offset, spans[1].length), R"("")");
  EXPECT_EQ(deferred_index(v.as_object().at("content").as_string()), 0u);
  EXPECT_EQ(deferred_index(v.as_object().at("z").as_object().at("content").as_string()), 1u);
  // A non-string value under the key is parsed as usual, and "content" used as an array element is
  // just a string.
  EXPECT_EQ(v.as_object().at("x").as_object().at("content"), Value(5));                   // not a text: parsed as usual
  EXPECT_EQ(v.as_object().at("x").as_object().at("y").as_array()[0], Value("content"));   // a value, not a key
  // deferred_index answers no for ordinary strings, also for the empty string, so only
  // placeholders map to an index.
  EXPECT_FALSE(deferred_index("content"));
  EXPECT_FALSE(deferred_index(""));
}

// A deferred string is still scanned for faults, with the same message and position a full parse
// gives.
TEST(JsonDeferred, AMalformedDeferredTextFailsWithTheSameMessageAsAFullParse) {
  for (const char* bad : {R"({"content": "abc)", R"({"content": "a\qb"})", R"({"content": "\u12g4"})",
                          "{\"content\": \"a\tb\"}", R"({"content": "\ud800\u"})", R"({"content": "x\)"}) {
    std::vector<ParseOptions::Span> spans;
    ParseOptions opts;
    opts.defer_key = "content";
    opts.deferred = &spans;
    const std::string full_error = parse_error(bad);
    EXPECT_FALSE(full_error.empty()) << bad;
    EXPECT_EQ(parse_error(bad, opts), full_error) << bad;
  }
}

}  // namespace
}  // namespace quorvel::json

namespace quorvel::json {
namespace {

TEST(JsonStreamedArrays, TopLevelMemberArraysAreHandedOnElementByElement) {
  std::vector<std::string> seen;
  ParseOptions opts;
  // The sink is called with a null element when a top-level array member begins, then once per
  // element.
  opts.element_sink = [&](std::string_view key, Value* el) {
    seen.push_back(std::string(key) + (el ? "=" + dumps(*el, Style::OneLine) : " begins"));
  };
  const Value v = parse(R"({"a": [1, {"x": [2]}], "b": {"c": [3]}, "d": [], "a": [4]})", opts);
  // d begins with no elements, and the repeated a streams a second time.
  EXPECT_EQ(seen, (std::vector<std::string>{"a begins", "a=1", R"(a={"x": [2]})", "d begins", "a begins",
                                            "a=4"}));
  // Streamed members keep an empty list; nested lists are parsed as usual.
  EXPECT_EQ(dumps(v, Style::OneLine), R"({"a": [], "b": {"c": [3]}, "d": []})");
  // A fault inside a streamed array still fails the whole parse.
  EXPECT_THROW(parse(R"({"a": [1 2]})", opts), ParseError);
}

TEST(JsonStreamedArrays, ElementSpansLocateEachElementForReadingBack) {
  // The text starts with a mark and has spaces, a comma and a newline between elements, so spans
  // must be byte offsets into the raw text that hold only the element itself.
  const std::string text = "\xEF\xBB\xBF{\"a\": [1, {\"x\": [2], \"s\": \"\\u00e9\"} ,\n \"t\"], \"b\": [[]]}";
  std::vector<ParseOptions::Span> spans;
  std::vector<std::string> seen;
  ParseOptions opts;
  opts.skip_bom = true;
  opts.element_spans = &spans;
  opts.element_sink = [&](std::string_view, Value* el) {
    if (el == nullptr) return;
    // The span is in place before the sink sees its element.
    const ParseOptions::Span at = spans.back();
    EXPECT_EQ(parse(text.substr(at.offset, at.length)), *el);
    seen.push_back(text.substr(at.offset, at.length));
  };
  parse(text, opts);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", R"({"x": [2], "s": "\u00e9"})", R"("t")", "[]"}));
}

// Members a filter rejects are skipped without being built: every fault in
// them must still fail, with the message a full parse gives.
TEST(JsonParse, SkippedMembersFailExactlyAsAFullParse) {
  ParseOptions keep;
  // Inside n, every member but id is skipped without being built.
  keep.keep_member = [](int depth, std::string_view key) { return depth != 2 || key == "id"; };
  for (const char* bad : {
           R"({"n": {"x": "abc)", R"({"n": {"x": "a\qb"}})", R"({"n": {"x": "\u12g4"}})",
           "{\"n\": {\"x\": \"a\tb\"}}", R"({"n": {"x": [1, 2,]}})", R"({"n": {"x": [1 2]}})",
           R"({"n": {"x": {"a" 1}}})", R"({"n": {"x": {"a": 1,}}})", R"({"n": {"x": {1: 2}}})",
           R"({"n": {"x": -}})", R"({"n": {"x": 01}})", R"({"n": {"x": nul}})", R"({"n": {"x": Infinit}})",
           R"({"n": {"x": }})", R"({"n": {"x": [)", R"({"n": {"x": {"a": {"b": tru}}}})",
           R"({"n": {"x": 1.}})", R"({"n": {"x": 1e}})", R"({"n": {"x": "\ud800\u"}})"}) {
    const std::string full_error = parse_error(bad);
    EXPECT_FALSE(full_error.empty()) << bad;
    EXPECT_EQ(parse_error(bad, keep), full_error) << bad;
  }
  // Nesting is bounded inside a skipped member too.
  const std::string deep = R"({"n": {"x": )" + std::string(2100, '[') + std::string(2100, ']') + "}}";
  EXPECT_THROW(parse(deep, keep), ParseError);
  // Everything a parse accepts is skipped cleanly.
  EXPECT_EQ(one_line(parse(R"({"n": {"x": [-0.5e+3, NaN, -Infinity, {"a": [true, false, null]}, "\ud83d\ude00"], "id": 1}})",
                           keep)),
            R"({"n": {"id": 1}})");
}

}  // namespace
}  // namespace quorvel::json

namespace quorvel::json {
namespace {

// A value as text, each deferred placeholder shown by its index.
std::string shown(Value v) {
  // A static member function of a local struct gives the walk a name to recurse on.
  struct Show {
    static void walk(Value& x) {
      if (x.is_string()) {
        if (const auto i = deferred_index(x.as_string())) x = Value("deferred " + std::to_string(*i));
      } else if (x.is_array()) {
        for (Value& e : x.as_array()) walk(e);
      } else if (x.is_object()) {
        for (auto& m : x.as_object()) walk(m.second);
      }
    }
  };
  Show::walk(v);
  return one_line(v);
}

// Everything a parse gives back: its value or error, and what it handed on.
struct Parsed {
  std::string result;
  std::vector<std::string> sunk;        // the sink's calls
  std::vector<std::size_t> where;       // element spans, then deferred spans
  bool operator==(const Parsed&) const = default;
};

// Lets failures print a short summary instead of the full text.
void PrintTo(const Parsed& p, std::ostream* os) {
  *os << p.result.substr(0, 100) << " / " << p.sunk.size() << " sunk / " << p.where.size() << " offsets";
}

template <class Parse>
Parsed parse_seen(Parse parse_with) {
  Parsed out;
  std::vector<ParseOptions::Span> spans, deferred;
  ParseOptions opts;
  opts.skip_bom = true;
  opts.defer_key = "content";
  opts.deferred = &deferred;
  opts.element_spans = &spans;
  opts.element_sink = [&](std::string_view key, Value* el) {
    out.sunk.push_back(std::string(key) + (el ? " " + shown(*el) : " begins"));
  };
  // Members named drop at depth 3, inside the node objects, are skipped.
  opts.keep_member = [](int depth, std::string_view key) { return depth != 3 || key != "drop"; };
  try {
    out.result = shown(parse_with(opts));
  } catch (const ParseError& e) {
    // What a failed parse handed on before it failed is the caller's to drop.
    out.result = std::string("error: ") + e.what();
    // After a failure only the message is compared, since the sink and span lists may hold
    // different partial output.
    return Parsed{out.result, {}, {}};
  }
  for (const auto* list : {&spans, &deferred}) {
    // Offsets and lengths are flattened into one list, element spans first.
    for (const ParseOptions::Span& s : *list) out.where.insert(out.where.end(), {s.offset, s.length});
  }
  return out;
}

// A stored graph in small: every kind of token, escapes, surrogate pairs,
// multi-byte characters and runs of white space, so that the windows below
// cut each of them somewhere.
std::string graph_like() {
  static const char* const kScalars[] = {"-12.5e-3", "12345678901234567890", "0", "true", "false",
                                         "null", "NaN", "-Infinity", "Infinity", "1E+2", "-0.0"};
  // The text opens with a byte order mark, and the graph's content strings carry escapes,
  // surrogate pairs and raw multi-byte characters.
  std::string t = "\xEF\xBB\xBF{\"nodes\": [";
  for (int i = 0; i < 40; ++i) {
    // Two of every three separators are short and the third has a newline and indentation, so
    // white space runs fall at varied offsets.
    if (i > 0) t += i % 3 ? ", " : ",\n    ";
    // Content grows by 7 bytes per node, so later strings are longer than any window tried and the
    // window must grow.
    t += "{\"id\": \"n" + std::to_string(i) + "\", \"content\": \"line \\\"" + std::to_string(i) +
         "\\\"\\n\\t\xc3\xa9\xf0\x9f\x98\x80\\u00e9\\ud83d\\ude00" + std::string(std::size_t(i * 7), 'x') +
         "\", \"drop\": [1, {\"content\": \"gone\"}], \"v\": " + kScalars[i % 11] +
         ", \"e\": {}, \"l\": [ ], \"k\": [\"\xe2\x82\xac" + std::string(std::size_t(i % 5), ' ') + "\", [[]], {\"a\": -1}]}";
  }
  // Trailing white space after the value must be accepted, however the window falls on it.
  t += "], \"edges\": [[1, 2], [3, 4.5]], \"meta\": {\"content\": \"m\", \"n\": 7}, \"tail\": -Infinity}\n  \n";
  return t;
}

// A regular file is parsed through a window that slides along it and grows
// for a longer value: whatever the window, the parse is the whole text's,
// down to the error message and position when the file is at fault.
TEST_F(JsonFile, AFileReadThroughAWindowParsesAsItsWholeText) {
  const std::string good = graph_like();
  const std::size_t near_end = good.size() - 30;
  // Each case changes the good text in one way: a fault near the end, early and late faults
  // together, a cut, extra data, deep nesting, a bad escape, a second mark, a scalar longer than
  // small windows, trailing data and empty input.
  const std::string cases[] = {
      good,
      good.substr(0, good.size() - 4) + "]\n",                                   // a fault near the end
      good.substr(0, 200) + "tru" + good.substr(203),                            // one early,
      good.substr(0, 200) + "tru" + good.substr(203, near_end - 203) + "\xff" +  // and bad UTF-8 later
          good.substr(near_end),
      good.substr(0, good.size() / 2),                                           // cut inside a text
      good + "x",                                                                // extra data
      good.substr(0, good.size() - 5) + ", \"deep\": " + std::string(2100, '[') + "}\n",
      good.substr(0, 3000) + "\\q" + good.substr(3002),                          // a bad escape
      "\xEF\xBB\xBF\xEF\xBB\xBF{}",                                              // a second mark
      "   12345678901234567890.25e-3  ",                                         // a long scalar
      "[1, 2] 3",
      "",
  };
  for (const std::string& text : cases) {
    std::ofstream(dir_ / "g.json", std::ios::binary) << text;
    const Parsed whole = parse_seen([&](const ParseOptions& o) { return parse(text, o); });
    // parse_file must match the parse of the same text held in memory.
    EXPECT_EQ(parse_seen([&](const ParseOptions& o) { return parse_file(dir_ / "g.json", o); }), whole);
    // Windows from 8 to 48 bytes cut every token, escape and character at many different points.
    for (std::size_t window = 8; window <= 48; ++window) {
      SCOPED_TRACE("window " + std::to_string(window) + ": " + whole.result.substr(0, 80));
      EXPECT_EQ(parse_seen([&](const ParseOptions& o) {
                  return detail::parse_file_through_window(dir_ / "g.json", o, window);
                }),
                whole);
    }
  }
}

}  // namespace
}  // namespace quorvel::json
