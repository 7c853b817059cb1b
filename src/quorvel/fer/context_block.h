// Text outputs of fer built from a retrieval answer: the hook context block
// that `fer prime` prints and the plain answer of `fer retrieve`.
#pragma once

#include <optional>
#include <string>

#include "quorvel/common/json.h"

namespace quorvel::fer {

// The query `fer prime` works on: the option when not empty, else the
// FER_QUERY value when set (even empty), else a general maintenance task.
std::string choose_prime_query(const std::string& option_query,
                               const std::optional<std::string>& query_variable);

// The Markdown block for a Zoruro Code hook.
std::string format_prime_block(const std::string& query, const json::Array& files,
                               const json::Array& edges, const json::Array& actions);

// The plain-text answer of `fer retrieve`.
std::string format_retrieve_text(const std::string& query, const json::Array& files,
                                 const json::Array& edges);

// "- FROM --REL--> TO" for one edge.
std::string format_edge_line(const json::Value& edge);

}  // namespace quorvel::fer
