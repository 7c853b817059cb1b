// Display forms of JSON values, the way a person reads them in a terminal.
#include "quorvel/fer/display.h"

namespace quorvel::fer {
namespace {

// Text inside a list or map shows quoted, as an interactive shell would.
void append_quoted(std::string& out, const std::string& s) {
  const bool single = s.find('\'') == std::string::npos || s.find('"') != std::string::npos;
  const char q = single ? '\'' : '"';
  out += q;
  for (char c : s) {
    if (c == q || c == '\\') out += '\\';
    if (c == '\n') { out += "\\n"; continue; }
    if (c == '\r') { out += "\\r"; continue; }
    if (c == '\t') { out += "\\t"; continue; }
    out += c;
  }
  out += q;
}

void append_display(std::string& out, const json::Value& v, bool nested) {
  switch (v.kind()) {
    case json::Kind::Null: out += "None"; return;
    case json::Kind::Bool: out += v.as_bool() ? "True" : "False"; return;
    case json::Kind::Int: out += std::to_string(v.as_int()); return;
    case json::Kind::Float: {
      const std::string f = json::format_float(v.as_double());
      // The JSON spellings of the non-finite values read differently in text.
      if (f == "NaN") out += "nan";
      else if (f == "Infinity") out += "inf";
      else if (f == "-Infinity") out += "-inf";
      else out += f;
      return;
    }
    case json::Kind::String:
      if (nested) append_quoted(out, v.as_string());
      else out += v.as_string();
      return;
    case json::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        append_display(out, item, true);
      }
      out += ']';
      return;
    }
    case json::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, k);
        out += ": ";
        append_display(out, item, true);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string display(const json::Value* v) {
  if (v == nullptr) return "None";
  std::string out;
  append_display(out, *v, false);
  return out;
}

std::string display_member(const json::Value& obj, const char* key) {
  return display(obj.get(key));
}

}  // namespace quorvel::fer
