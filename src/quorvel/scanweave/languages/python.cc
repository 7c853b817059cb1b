// Python: first-column definitions give keywords and summary names; a
// leading docstring gives the summary's lead.
#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace python {

using regex::MULTILINE;

constexpr std::string_view kExtensions[] = {".py"};

// first-column def / class, for keywords and summary alike
constexpr Pattern kDefOrClass = {R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re", MULTILINE};

constexpr KeywordRow kKeywords[] = {
    {kDefOrClass, Take::kPythonName},
};

constexpr SummaryRow kSummary[] = {
    {kDefOrClass, false, true},
};

}  // namespace python

extern constinit const Language kPython = {
    .name = "Python",
    .extensions = python::kExtensions,
    .symbols = extract_symbols_py,
    .keywords = python::kKeywords,
    .summary = python::kSummary,
    .lead = Lead::kPythonDocstring,
};

}  // namespace quorvel::scanweave
