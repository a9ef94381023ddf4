#pragma once
// The two ways every caller walks a values tree by a key path such as
// {"deployment", "oss", "enabled"}.
//
// Reading descends or falls back: each step must exist and the node it
// passes through must be a mapping, and the final value must be of the kind
// asked for; otherwise the caller's default applies. A boolean must be a real
// boolean (a quoted "true" is a string), a string is returned unchanged, the
// empty string included.
//
// Writing descends or creates: a step that holds a mapping is entered, and a
// step that is missing or holds anything else (scalar, sequence, null) is
// replaced by a new empty mapping. The final key is then set, replacing any
// earlier value. A root that is not a mapping becomes an empty mapping first.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/yaml/node.h"

namespace platform::yaml {

using KeyPath = std::initializer_list<std::string_view>;

// The node at path, or nullptr when a step is missing or passes through a
// node that is not a mapping. An empty path gives root itself.
const Node* Lookup(const Node& root, KeyPath path);
// The node at path when it is a mapping, else nullptr.
const Node* LookupMapping(const Node& root, KeyPath path);
// The value at path when it is a boolean / a string; empty otherwise.
std::optional<bool> LookupBool(const Node& root, KeyPath path);
std::optional<std::string> LookupString(const Node& root, KeyPath path);

// The value at path, or fallback when it is missing or of another kind.
bool GetBool(const Node& root, KeyPath path, bool fallback);
std::string GetString(const Node& root, KeyPath path, std::string_view fallback);

// Descends or creates every step of path and returns the mapping at its end
// (root itself, made a mapping if needed, for an empty path). The reference
// stays valid until that mapping's parent changes.
Node& EnsureMapping(Node& root, KeyPath path);
// Descends or creates all but the last key of path, then stores value under
// the last key. Returns the stored node. An empty path replaces root.
Node& SetPath(Node& root, KeyPath path, Node value);

}  // namespace platform::yaml
