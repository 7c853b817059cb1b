// JSON values that keep object key order, a fast reader and one writer of
// the two exact byte layouts the system's files are stored in (see Style):
// ASCII only, every other character escaped, floats in their shortest
// round-trip form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::json {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Wrong kind of value asked for (as_string on a number, ...).
struct TypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Value;
using Array = std::vector<Value>;

// Insertion-ordered string-keyed map. Setting an existing key keeps its
// position and replaces its value; a new key goes last. Lookups are
// linear for small objects and hashed for large ones (the index is built
// lazily, so concurrent lookups on one object need outside locking). The
// mutable iterators may change values but must not rename keys.
class Object {
 public:
  using Item = std::pair<std::string, Value>;
  Object();
  Object(std::initializer_list<Item> items);
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  const Value* find(std::string_view key) const;  // nullptr when absent
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value of `key`; throws TypeError (naming the key) when absent.
  const Value& at(std::string_view key) const;
  // Inserts null at the end when absent.
  Value& operator[](std::string_view key);
  void set(std::string key, Value v);
  bool erase(std::string_view key);  // keeps the order of the others
  using iterator = std::vector<Item>::iterator;
  using const_iterator = std::vector<Item>::const_iterator;
  // Defined below Value: an Item holds a Value, which is still incomplete
  // here, and only some compilers accept using it before it is complete.
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  const std::vector<Item>& items() const { return items_; }

 private:
  void rebuild_index() const;
  void catch_up_index() const;
  std::ptrdiff_t position(std::string_view key) const;  // -1 when absent
  std::vector<Item> items_;
  struct Index;
  mutable std::unique_ptr<Index> index_;  // built lazily for large objects
};

// GCC's -Wshadow takes the scoped enumerator Array for a second json::Array;
// it is only ever named Kind::Array, so it hides nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class Kind { Null, Bool, Int, Float, String, Array, Object };
#pragma GCC diagnostic pop

class Value {
 public:
  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t(i)) {}
  Value(long i) : v_(std::int64_t(i)) {}
  Value(long long i) : v_(std::int64_t(i)) {}
  Value(unsigned i) : v_(std::int64_t(i)) {}
  Value(unsigned long i) : v_(std::int64_t(i)) {}
  Value(unsigned long long i) : v_(std::int64_t(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return Kind(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_number() const { return is_int() || is_float(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Throw TypeError on the wrong kind. as_double accepts ints too.
  bool as_bool() const;
  std::int64_t as_int() const;
  double as_double() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Convenience for objects: member or nullptr (also nullptr when not an object).
  const Value* get(std::string_view key) const;

  bool operator==(const Value& o) const;  // deep, order-sensitive for objects
  bool operator!=(const Value& o) const { return !(*this == o); }

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> v_;
};

inline std::size_t Object::size() const { return items_.size(); }
inline bool Object::empty() const { return items_.empty(); }
inline void Object::reserve(std::size_t n) { items_.reserve(n); }
inline Object::const_iterator Object::begin() const { return items_.begin(); }
inline Object::const_iterator Object::end() const { return items_.end(); }
inline Object::iterator Object::begin() { return items_.begin(); }
inline Object::iterator Object::end() { return items_.end(); }

// Reader policies differ per file: make them explicit at each call site.
struct ParseOptions {
  // Drop one leading U+FEFF before parsing (fer's graph reader, the packer).
  // When false a leading BOM is a parse error (scanweave's previous graph).
  bool skip_bom = false;
  // Invalid UTF-8 in the input: Strict fails the parse; Replace substitutes
  // U+FFFD for each maximal invalid subpart before parsing.
  enum class Utf8 { Strict, Replace } invalid_utf8 = Utf8::Strict;
  // A \u escape of a lone surrogate (a high half without an escaped low
  // half right after it, or a low half alone), which UTF-8 text cannot
  // hold. Replace reads it as U+FFFD, so texts that differ only there read
  // the same. Keep reads it as the three bytes UTF-8's scheme gives a
  // surrogate (ED A0..BF 80..BF), which valid UTF-8 never holds: texts that
  // differ stay different, and the reader that keeps them owns how such a
  // text (no longer valid UTF-8) is shown, matched or written back.
  enum class LoneSurrogate { Replace, Keep } lone_surrogates = LoneSurrogate::Replace;
  // Deferred members: when `defer_key` is not empty, the string value of
  // every object member with that key is checked as usual but not decoded
  // or kept. It becomes a short placeholder (see deferred_index) and its
  // literal's place in the text is appended to `*deferred`, which must then
  // be set. Lets a reader skip large texts it rarely needs (node contents)
  // and fetch the few it does need later with parse_deferred.
  std::string_view defer_key;
  struct Span {
    std::size_t offset = 0;  // of the opening quote, from the start of the text
    std::size_t length = 0;  // through the closing quote
  };
  std::vector<Span>* deferred = nullptr;
  // Streamed arrays: when set, an array that is the value of a member of
  // the top-level object is not kept: `element_sink(key, nullptr)` is called
  // where it begins and `element_sink(key, &element)` with each element as
  // soon as it is parsed (the sink may take it); the member keeps an empty
  // array. Lets a reader keep only the few elements it needs.
  std::function<void(std::string_view key, Value* element)> element_sink;
  // With element_sink: where each streamed element lies in the text, appended
  // just before the sink sees the element (so it is the list's last entry).
  // Lets a reader keep a little of each element and read the rest back later.
  std::vector<Span>* element_spans = nullptr;
  // When set, an object member is kept only when this returns true for the
  // object's nesting depth (1 for the top-level object) and the member's
  // key; a member it rejects is still checked in full (the same errors as
  // a parse), so the document is validated as a whole, but nothing of its
  // value is built. Lets a reader that needs a few keys of a very large
  // document skip the bulk of it. A file is read through a window, and a
  // member cut by the window's end is read again: the filter may then be
  // asked about it again, and must answer the same.
  std::function<bool(int depth, std::string_view key)> keep_member;
};

// The position in ParseOptions::deferred of the literal that the string `s`
// stands for, when `s` is a placeholder left by a deferred member; nullopt
// for every other string. Placeholders begin with the byte 0xFF, which no
// parsed (valid UTF-8) text holds, and are short enough to need no heap.
std::optional<std::size_t> deferred_index(std::string_view s);

// Texts that a parse of a file left there (ParseOptions::defer_key), read
// back on demand from that same file, even once it has been replaced.
class DeferredTexts {
 public:
  DeferredTexts();
  DeferredTexts(DeferredTexts&&) noexcept;
  DeferredTexts& operator=(DeferredTexts&&) noexcept;
  ~DeferredTexts();
  // The text that `s` stands for, or nullopt when `s` is no placeholder of
  // this parse. Throws ParseError when it cannot be read back.
  std::optional<std::string> text_of(std::string_view s) const;
  // Replaces every placeholder inside `v`, at any depth.
  void restore(Value& v) const;
  std::size_t size() const { return spans_.size(); }
  // The value at `span` of the parsed file (any span that parse reported,
  // such as ParseOptions::element_spans), read back and parsed again.
  // Throws ParseError when it cannot be read back.
  Value value_at(ParseOptions::Span span) const;
  // The texts of a parse made by another reader of the file open at `fd`
  // (taken over, closed with these texts) with the literals at `spans`.
  static DeferredTexts adopt(int fd, std::filesystem::path path, std::vector<ParseOptions::Span> spans);

 private:
  std::string read_span(ParseOptions::Span span) const;
  friend Value parse_file_deferred(const std::filesystem::path&, ParseOptions, std::string_view,
                                   DeferredTexts&);
  int fd_ = -1;
  std::filesystem::path path_;
  std::vector<ParseOptions::Span> spans_;
};

// Parses one JSON document (RFC 8259, plus the bare words NaN, Infinity and
// -Infinity as float values).
// Integers beyond 64 bits become floats; a lone surrogate escape (\ud800)
// becomes U+FFFD unless ParseOptions keep it. Throws ParseError naming the
// problem and its line, column and byte offset; nesting deeper than 2000
// levels is refused.
Value parse(std::string_view text, const ParseOptions& opts = {});
// Reads and parses a file; throws ParseError (including on read failure,
// with errno text) so callers can treat the input as optional. Only a
// regular file is read (files::open_regular): a FIFO, a device or a
// directory is refused without blocking, "cannot read <path>: not a regular
// file" (or "Is a directory"). The file is read through a window of a MB,
// so its text is never held whole.
Value parse_file(const std::filesystem::path& path, const ParseOptions& opts = {});
// parse_file with the string values of members named `key` left in the
// file: they are placeholders that `texts` (replaced by this call) turns
// back into their texts.
Value parse_file_deferred(const std::filesystem::path& path, ParseOptions opts, std::string_view key,
                          DeferredTexts& texts);
// As parse_file, from an open descriptor read to its end; `name` is the
// path shown in read errors. Through a window only when the descriptor is
// a regular file at its start; anything else (a pipe) is read whole, to its
// end, so a descriptor on a file that a project or data directory holds
// must come from files::open_regular.
Value parse_fd(int fd, const std::filesystem::path& name, const ParseOptions& opts = {});

enum class Style {
  Indent2,  // one item per line, 2 spaces per level, "," ending each line but the
            // last, ": " after keys, "[]"/"{}" for empties
  OneLine,  // all on one line: ", " between items, ": " after keys
};

// The document in `style`, strings escaped as quote_to does, floats as
// format_float writes them; no final newline.
// For documents of many MB (graphs) prefer StreamWriter.
std::string dumps(const Value& v, Style style);
void dump_to(std::string& out, const Value& v, Style style);
// A JSON string literal in ASCII: \" \\ \b \f \n \r \t, every other
// character below U+0020 or above U+007E as lower-case \uXXXX, code points
// above U+FFFF as a surrogate pair of two, each invalid UTF-8 sequence as
// \ufffd.
void quote_to(std::string& out, std::string_view s);
std::string quote(std::string_view s);
// A float in the shortest digits that read back to the same value:
// positional (always with a fraction, "1.0") when the decimal exponent is
// in [-4, 16), else d.ddde+XX with at least two exponent digits ("1e-05",
// "1e+16"); NaN, Infinity and -Infinity as those words.
std::string format_float(double d);

// Streams one large document in Indent2 or OneLine style without building
// it in memory (a 1 MiB buffer), byte for byte what dumps() gives. Calls
// must nest properly; `key` precedes each member value; misuse throws
// std::logic_error. Call flush() at the end (e.g. inside
// files::write_atomic_stream): the destructor also flushes but cannot report
// a write error.
class StreamWriter {
 public:
  StreamWriter(std::FILE* out, Style style);
  // A writer into memory for a run of members or elements that a streaming
  // writer hands on with raw_items(), so that runs can be formatted on
  // several threads and still give the document byte for byte: `depth` is
  // the number of containers open where the run goes (2 for the elements of
  // a list that is a member of the document's map), `object` whether the
  // innermost is a map, and `first` whether the run begins it. take_text()
  // gives the text. The text is written into `room`'s storage (its content
  // is dropped): a string handed back after an earlier run is reused
  // instead of fresh memory.
  StreamWriter(Style style, std::size_t depth, bool object, bool first, std::string room = {});
  ~StreamWriter();  // flushes
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void value(const Value& v);  // any value, nested correctly
  // Scalars written in place, as value() writes them, without building a
  // Value first: the graph writer calls these for every field of every node.
  void string_value(std::string_view s);
  void int_value(std::int64_t i);
  void bool_value(bool b);
  void flush();                // throws std::runtime_error on a write error
  // Writes `text`, a run made by a memory writer for the current position.
  void raw_items(std::string_view text);
  // The text of a memory writer, leaving it empty.
  std::string take_text();

 private:
  struct Frame { bool is_object; bool empty; };
  void before_item();
  void end_container(bool is_object);
  void write_buffer();  // fwrite only; flush() also fflushes
  void maybe_flush();
  std::FILE* out_;  // nullptr: a memory writer
  Style style_;
  std::string buf_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

}  // namespace quorvel::json
