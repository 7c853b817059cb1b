// Query analysis for retrieval: the content words of a task, the HTTP route
// it names and the kind of work it asks for (its intent). All three are pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fer {

// The distinct runs of ASCII letters, digits and "_" of the lower-cased
// query, at least 2 characters long and not stop words, in first-seen order.
std::vector<std::string> tokenize_query(std::string_view text);

// The first "METHOD /path" a query names: upper-case method and the cleaned,
// lower-case path segments ("api" dropped); empty method and no segments
// when there is none. A method may come with no segments.
struct Route {
  std::string method;
  std::vector<std::string> segments;
};
Route extract_route(std::string_view query);

// One of "debug", "explain", "test", "refactor", "feature", "edit",
// "general". The view points at a static name.
std::string_view classify_intent(std::string_view query);

}  // namespace quorvel::fer
