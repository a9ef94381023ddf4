#pragma once
// Reading a YAML document into a values tree and writing a tree back out.
//
// Reading types scalars by the YAML 1.2 core schema (see node.h), expands
// aliases and "<<" merge keys, and rejects duplicate keys, keys that are not
// scalars, and alias expansions that would blow up to an unreasonable size.
// Only the first document of a stream is read.
//
// Writing produces block-style YAML in UTF-8: keys of every mapping in sorted
// order, nested levels indented by four spaces, and every string that would
// read back as another kind (or that plain YAML cannot hold, such as leading
// blanks, ": " or a newline) written in double quotes. A string that looks
// like a boolean or number to older YAML readers ("yes", "on", "1_000",
// "2024-01-02") is quoted as well, so any reader sees a string. Reading what
// was written gives an equal tree.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/yaml/node.h"

namespace platform::yaml {

// Bounds on one document, so hostile input cannot take unbounded time or memory.
struct ParseLimits {
  // Values in the tree once every alias is copied out.
  size_t max_values = 1'000'000;
  // Nesting of collections. yaml-cpp itself gives up a little below 500
  // levels; this stays under that so the reader always says why.
  size_t max_depth = 400;
  // Bytes of text (keys and scalar values) in the tree once every alias is
  // copied out: a short alias to a long string is charged its full length.
  // (Both counts also charge the copy the reader keeps of each anchored node.)
  size_t max_bytes = 64 * 1024 * 1024;
};

// Parses a document. An empty document (nothing but blanks and comments) is a
// null node. Syntax errors read "line L, column C: <problem>"; a "[" or "{"
// that is never closed is reported at its own position as
// "line L, column C: unclosed flow collection ...". Escapes in double-quoted
// text read as UTF-8 (\N is U+0085, \_ is U+00A0, \L U+2028, \P U+2029).
std::expected<Node, errors::Error> Parse(std::string_view text, ParseLimits limits = {});

// Parses a document whose top level must be a mapping; an empty document is
// an empty mapping. Any other top level fails with
// "the top level is a <kind>, not a mapping".
std::expected<Node, errors::Error> ParseMapping(std::string_view text, ParseLimits limits = {});

// Serialises node so that Parse (with the default limits) reads back an
// equal tree. Fails, without output, for text that is not valid UTF-8
// (naming the key path where it was found) and for a tree that Parse would
// refuse: nested deeper than ParseLimits::max_depth, or more values or bytes
// of text than its limits allow. Keys too long for YAML's implicit form are
// written in the explicit "? key" form.
std::expected<std::string, errors::Error> Emit(const Node& node);

// True when s can be written as a plain scalar and reads back as this same
// string (by the core schema and by older readers alike).
bool IsPlainSafe(std::string_view s);

}  // namespace platform::yaml
