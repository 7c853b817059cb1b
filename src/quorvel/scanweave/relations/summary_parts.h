// The pieces of the file summary that both graph builders share: the lead,
// the domain words of a file id, and the sentences made of them. Each
// builder keeps its own table of declared names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::scanweave::summary_parts {

// The opening ".py" docstring or TypeScript-family block comment, white
// space collapsed, else the first of the first five lines that is 10 or
// more code points long once "#" and "/" markers are gone; cut to 120 code
// points; empty when nothing qualifies.
std::string lead(std::string_view content, std::string_view ext);

// Words of a file id: its last two parts that are not src/lib/app/pkg/
// main/index ("_" and "-" as blanks), else its last part as written; one
// final extension removed.
std::string domain(std::string_view path);

// The lead sentence (or "Handles DOMAIN."), then "Contains N ...: names."
// with at most four names shown; cut to 250 code points.
std::string compose(std::string_view lead, std::string_view domain, const std::vector<std::string>& names);

}  // namespace quorvel::scanweave::summary_parts
