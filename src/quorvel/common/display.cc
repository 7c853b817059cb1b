// One display rule for every program; only the escaping of control
// characters inside quoted texts differs between them.
#include "quorvel/common/display.h"

#include <cstdio>

#include "quorvel/common/text.h"

namespace quorvel::display {
namespace {

// Text inside a list or map shows quoted, as an interactive shell would:
// in single quotes unless it holds a single quote and no double one.
void append_quoted(std::string& out, const std::string& s, Controls controls) {
  const bool dq = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
  const char q = dq ? '"' : '\'';
  out += q;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    char32_t cp;
    if (controls == Controls::Raw) {
      cp = static_cast<unsigned char>(s[pos++]);
    } else {
      cp = text::next_cp(s, pos);
    }
    if (cp == U'\\' || cp == char32_t(q)) {
      out += '\\';
      out += char(cp);
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (controls == Controls::Escaped &&
               (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0))) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
      out += buf;
    } else {
      out.append(s, at, pos - at);
    }
  }
  out += q;
}

void append_display(std::string& out, const json::Value& v, bool nested, Controls controls) {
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
      if (nested) append_quoted(out, v.as_string(), controls);
      else out += v.as_string();
      return;
    case json::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        append_display(out, item, true, controls);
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
        append_quoted(out, k, controls);
        out += ": ";
        append_display(out, item, true, controls);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string display(const json::Value& v, Controls controls) {
  std::string out;
  append_display(out, v, false, controls);
  return out;
}

}  // namespace quorvel::display
