// The key names of the stored information graph: the graph map, its nodes
// (file and symbol) and its edges. Every builder writes them and every
// reader looks them up by these names, so the spelling lives here once.
// They sit in common/ rather than beside the scan's records because the
// auditor reads graphs without linking the scan.
#pragma once

namespace quorvel::keys {

// Character arrays rather than views: they convert to both std::string
// and std::string_view, and fold to the same code as the literals they
// replace (fer's equals() and member() take them by array size).

// Node members, in the order a node is written.
inline constexpr char kId[] = "id";
inline constexpr char kKind[] = "kind";
inline constexpr char kPath[] = "path";
inline constexpr char kExt[] = "ext";
inline constexpr char kSize[] = "size";
inline constexpr char kKeywords[] = "keywords";
inline constexpr char kContent[] = "content";         // file nodes
inline constexpr char kSummary[] = "summary";         // file nodes
inline constexpr char kFileHash[] = "file_hash";      // file nodes
inline constexpr char kSymbolType[] = "symbol_type";  // symbol nodes from here on
inline constexpr char kName[] = "name";
inline constexpr char kLineStart[] = "line_start";
inline constexpr char kLineEnd[] = "line_end";
inline constexpr char kBodyHash[] = "body_hash";
inline constexpr char kConfidence[] = "confidence";
inline constexpr char kExported[] = "exported";
// A symbol node's file as the auditor reads it (1-based lines); the
// builders write the file under kPath instead.
inline constexpr char kFile[] = "file";

// A file node's members in the order it is written (the SQLite store's
// file rows hold them in this order too).
inline constexpr const char* kFileNodeKeys[] = {kId,       kKind,    kPath,    kExt,     kSize,
                                                kKeywords, kContent, kSummary, kFileHash};

// Edge members, in the order an edge is written.
inline constexpr char kFrom[] = "from";
inline constexpr char kTo[] = "to";
inline constexpr char kRel[] = "rel";

// Graph members, in the order the graph is written.
inline constexpr char kRoot[] = "root";
inline constexpr char kBackend[] = "backend";  // the SQLite stub only
inline constexpr char kDbPath[] = "db_path";   // the SQLite stub only
inline constexpr char kNodeCount[] = "node_count";
inline constexpr char kEdgeCount[] = "edge_count";
inline constexpr char kFileCount[] = "file_count";
inline constexpr char kSymbolCount[] = "symbol_count";
inline constexpr char kNodes[] = "nodes";
inline constexpr char kEdges[] = "edges";
inline constexpr char kAstMode[] = "ast_mode";  // the tree-sitter builder's graph

}  // namespace quorvel::keys
