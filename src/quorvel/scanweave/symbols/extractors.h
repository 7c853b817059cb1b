// The regex symbol extractors, one per language family. Each takes the whole
// decoded file text and the file node id (the prefix of every symbol id) and
// returns its records in discovery order, each name once. A pattern match
// error (a hostile input hitting the match limit) throws regex::RegexError.
#pragma once

#include <string_view>
#include <vector>

#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave {

std::vector<SymbolRecord> extract_symbols_ts(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_py(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_java(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_cs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rb(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_php(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_dart(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_swift(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_go(std::string_view content, std::string_view file_path);

}  // namespace quorvel::scanweave
