// XAML markup: no symbols; the class behind the markup is a relation, and
// class, element and x:Name values give keywords and summary names. Path
// mentions never end in .xaml.
#include "quorvel/scanweave/languages/language.h"

namespace quorvel::scanweave {
namespace xaml {

using regex::NONE;

constexpr std::string_view kExtensions[] = {".xaml"};

constexpr RelationRow kRelations[] = {
    // the class behind a markup file: first x:Class only
    {{R"re(x:Class="([\w.]+)")re", NONE}, "references", true},
};

// the last component of a dotted x:Class
constexpr Pattern kClassName = {R"re(x:Class="[\w.]*\.([A-Za-z_]\w*)")re", NONE};
constexpr Pattern kNameValue = {R"re(x:Name="([A-Za-z_]\w*)")re", NONE};

constexpr KeywordRow kKeywords[] = {
    // every x:Class, x:Name values, element names (common layout elements
    // stay: they cost nothing and harm nothing)
    {kClassName},
    {kNameValue},
    {{R"re(<([A-Za-z][A-Za-z0-9]*)[\s>])re", NONE}, Take::kTag},
};

constexpr SummaryRow kSummary[] = {
    // the first x:Class, then x:Name values
    {kClassName, true},
    {kNameValue},
};

}  // namespace xaml

extern constinit const Language kXaml = {
    .name = "XAML",
    .extensions = xaml::kExtensions,
    .relations = xaml::kRelations,
    .keywords = xaml::kKeywords,
    .summary = xaml::kSummary,
    .mentioned = false,
};

}  // namespace quorvel::scanweave
