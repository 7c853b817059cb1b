// The one table of languages. A new language is a file in this folder that
// defines its `Language` and one line here; everything else (which files
// are scanned, which get symbols, which rules run for a file, the path
// mention extensions) is derived from the table.
#include "quorvel/scanweave/languages/languages.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel::scanweave {

// Defined in this folder, one file per language or family.
extern const Language kTypeScript, kJavaScript, kPython, kRust, kJava, kKotlin, kKotlinScript,
    kScala, kCSharp, kXaml, kRuby, kPhp, kCCpp, kDart, kSwift, kGo, kJson, kYaml, kMarkdown;

namespace {

// One row per language; extensions may not repeat across rows.
constexpr const Language* kLanguages[] = {
    &kTypeScript,    // .ts .tsx
    &kJavaScript,    // .js .jsx
    &kPython,        // .py
    &kRust,          // .rs
    &kJava,          // .java
    &kKotlin,        // .kt
    &kKotlinScript,  // .kts
    &kScala,         // .scala
    &kCSharp,        // .cs
    &kXaml,          // .xaml
    &kRuby,          // .rb
    &kPhp,           // .php
    &kCCpp,          // .c .cpp .h .hpp
    &kDart,          // .dart
    &kSwift,         // .swift
    &kGo,            // .go
    &kJson,          // .json
    &kYaml,          // .yaml .yml
    &kMarkdown,      // .md
};
constexpr std::size_t kLanguageCount = std::size(kLanguages);

std::size_t index_of(const Language& language) {
  for (std::size_t i = 0; i < kLanguageCount; ++i)
    if (kLanguages[i] == &language) return i;
  return kLanguageCount;
}

template <typename Row>
std::vector<const regex::Regex*> compile_rows(std::span<const Row> rows) {
  std::vector<const regex::Regex*> out;
  out.reserve(rows.size());
  for (const Row& row : rows) out.push_back(&compiled(row.pattern));
  return out;
}

}  // namespace

std::span<const Language* const> languages() { return kLanguages; }

const Language* language_for(std::string_view ext) {
  if (ext.empty()) return nullptr;
  for (const Language* language : kLanguages)
    for (std::string_view e : language->extensions)
      if (e == ext) return language;
  return nullptr;
}

bool is_scannable_ext(std::string_view ext) { return language_for(ext) != nullptr; }

bool is_symbol_ext(std::string_view ext) {
  const Language* language = language_for(ext);
  return language != nullptr && language->symbols != nullptr;
}

std::vector<std::string_view> scannable_extensions() {
  std::vector<std::string_view> out;
  for (const Language* language : kLanguages)
    out.insert(out.end(), language->extensions.begin(), language->extensions.end());
  return out;
}

std::vector<std::string_view> symbol_extensions() {
  std::vector<std::string_view> out;
  for (const Language* language : kLanguages)
    if (language->symbols != nullptr)
      out.insert(out.end(), language->extensions.begin(), language->extensions.end());
  return out;
}

std::span<const std::string_view> mention_extensions() {
  static const std::vector<std::string_view> exts = [] {
    std::vector<std::string_view> out;
    for (const Language* language : kLanguages)
      if (language->mentioned)
        for (std::string_view e : language->extensions) out.push_back(e.substr(1));
    std::stable_sort(out.begin(), out.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    return out;
  }();
  return exts;
}

const regex::Regex& compiled(const Pattern& pattern) {
  static std::mutex mutex;
  static std::map<std::pair<std::string_view, unsigned>, std::unique_ptr<regex::Regex>> pool;
  const std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<regex::Regex>& slot = pool[{pattern.text, unsigned(pattern.flags)}];
  if (!slot) slot = std::make_unique<regex::Regex>(pattern.text, pattern.flags);
  return *slot;
}

const CompiledRows& compiled_rows(const Language& language) {
  struct Slot {
    std::once_flag once;
    CompiledRows rows;
  };
  static Slot slots[kLanguageCount];
  const std::size_t i = index_of(language);
  if (i == kLanguageCount) throw std::invalid_argument("language not in the table: " + std::string(language.name));
  std::call_once(slots[i].once, [&] {
    slots[i].rows = {compile_rows(language.relations), compile_rows(language.keywords),
                     compile_rows(language.summary)};
  });
  return slots[i].rows;
}

}  // namespace quorvel::scanweave
