// Object and Value: ordered members with a lazily built hash index, and
// the kind-checked accessors.
#include "quorvel/common/json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::json {

// ---------------------------------------------------------------- Object --

namespace {

// Below this size a linear scan beats hashing; above it a hash index is
// built on first lookup and kept up to date as keys are appended.
constexpr std::size_t kIndexMin = 16;

std::uint64_t hash_key(std::string_view k) { return std::hash<std::string_view>{}(k); }

}  // namespace

// Open addressing over positions in items_: each slot holds the high 32 bits
// of the key's hash and the position + 1 (0 = empty). Keys are never stored
// twice, so the index costs 8 bytes per slot and survives vector growth.
struct Object::Index {
  std::vector<std::uint64_t> slots;
  std::size_t count = 0;  // items_[0, count) are in the index
};

Object::Object() = default;
Object::Object(std::initializer_list<Item> items) {
  items_.reserve(items.size());
  for (const Item& it : items) set(it.first, it.second);
}
Object::Object(const Object& o) : items_(o.items_) {}
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object& o) {
  if (this != &o) {
    items_ = o.items_;
    index_.reset();
  }
  return *this;
}
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

void Object::rebuild_index() const {
  if (!index_) index_ = std::make_unique<Index>();
  std::size_t cap = 64;
  while (cap < items_.size() * 2) cap *= 2;
  index_->slots.assign(cap, 0);
  index_->count = 0;
  catch_up_index();
}

void Object::catch_up_index() const {
  Index& ix = *index_;
  const std::size_t mask = ix.slots.size() - 1;
  for (; ix.count < items_.size(); ++ix.count) {
    const std::uint64_t h = hash_key(items_[ix.count].first);
    std::size_t i = h & mask;
    while (ix.slots[i] != 0) i = (i + 1) & mask;
    ix.slots[i] = (h >> 32 << 32) | (ix.count + 1);
  }
}

std::ptrdiff_t Object::position(std::string_view key) const {
  const std::size_t n = items_.size();
  if (n < kIndexMin) {
    for (std::size_t i = 0; i < n; ++i)
      if (items_[i].first == key) return std::ptrdiff_t(i);
    return -1;
  }
  // Keep the load factor at or below one half.
  if (!index_ || index_->slots.size() < n * 2) {
    rebuild_index();
  } else if (index_->count < n) {
    catch_up_index();
  }
  const Index& ix = *index_;
  const std::uint64_t h = hash_key(key);
  const std::uint64_t tag = h >> 32 << 32;
  const std::size_t mask = ix.slots.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = ix.slots[i];
    if (s == 0) return -1;
    if ((s & ~0xffffffffULL) == tag) {
      const std::size_t pos = (s & 0xffffffffULL) - 1;
      if (items_[pos].first == key) return std::ptrdiff_t(pos);
    }
  }
}

const Value* Object::find(std::string_view key) const {
  const std::ptrdiff_t p = position(key);
  return p < 0 ? nullptr : &items_[std::size_t(p)].second;
}

Value* Object::find(std::string_view key) {
  const std::ptrdiff_t p = position(key);
  return p < 0 ? nullptr : &items_[std::size_t(p)].second;
}

const Value& Object::at(std::string_view key) const {
  if (const Value* v = find(key)) return *v;
  throw TypeError("missing key " + quote(key));
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  items_.emplace_back(std::string(key), Value());
  return items_.back().second;
}

void Object::set(std::string key, Value v) {
  if (Value* old = find(key)) {
    *old = std::move(v);
  } else {
    items_.emplace_back(std::move(key), std::move(v));
  }
}

bool Object::erase(std::string_view key) {
  const std::ptrdiff_t p = position(key);
  if (p < 0) return false;
  items_.erase(items_.begin() + p);
  index_.reset();  // positions after p moved
  return true;
}

// ----------------------------------------------------------------- Value --

// Graphs hold millions of values; keep each one a string plus a tag.
static_assert(sizeof(Value) <= 40, "Value grew");

namespace {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "?";
}

[[noreturn]] void wrong_kind(Kind want, Kind got) {
  throw TypeError(std::string("expected ") + kind_name(want) + ", got " + kind_name(got));
}

}  // namespace

bool Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  wrong_kind(Kind::Bool, kind());
}
std::int64_t Value::as_int() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  wrong_kind(Kind::Int, kind());
}
double Value::as_double() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return double(*i);
  wrong_kind(Kind::Float, kind());
}
const std::string& Value::as_string() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  wrong_kind(Kind::String, kind());
}
std::string& Value::as_string() {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  wrong_kind(Kind::String, kind());
}
const Array& Value::as_array() const {
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  wrong_kind(Kind::Array, kind());
}
Array& Value::as_array() {
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  wrong_kind(Kind::Array, kind());
}
const Object& Value::as_object() const {
  if (auto* o = std::get_if<Object>(&v_)) return *o;
  wrong_kind(Kind::Object, kind());
}
Object& Value::as_object() {
  if (auto* o = std::get_if<Object>(&v_)) return *o;
  wrong_kind(Kind::Object, kind());
}

const Value* Value::get(std::string_view key) const {
  auto* o = std::get_if<Object>(&v_);
  return o ? o->find(key) : nullptr;
}

// Kinds must match (1 and 1.0 differ, as they are written differently);
// floats compare as doubles, so NaN equals nothing.
bool Value::operator==(const Value& o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return std::get<bool>(v_) == std::get<bool>(o.v_);
    case Kind::Int: return std::get<std::int64_t>(v_) == std::get<std::int64_t>(o.v_);
    case Kind::Float: return std::get<double>(v_) == std::get<double>(o.v_);
    case Kind::String: return std::get<std::string>(v_) == std::get<std::string>(o.v_);
    case Kind::Array: return std::get<Array>(v_) == std::get<Array>(o.v_);
    case Kind::Object: {
      const auto& a = std::get<Object>(v_).items();
      const auto& b = std::get<Object>(o.v_).items();
      return a == b;
    }
  }
  return false;
}

}  // namespace quorvel::json
