/*
 * Read functions all go through Lookup, which stops at the first failed step, and add their own
 * kind check; both write functions share Descend, which changes the tree as it walks.
 */
#include "platform/yaml/path.h"

namespace platform::yaml {

const Node* Lookup(const Node& root, KeyPath path) {
  const Node* current = &root;
  for (std::string_view key : path) {
    current = current->Find(key);  // nullptr for a missing key or a non-mapping
    if (!current) return nullptr;
  }
  return current;
}

const Node* LookupMapping(const Node& root, KeyPath path) {
  const Node* node = Lookup(root, path);
  return node && node->IsMapping() ? node : nullptr;
}

std::optional<bool> LookupBool(const Node& root, KeyPath path) {
  const Node* node = Lookup(root, path);
  return node ? node->AsBool() : std::nullopt;
}

std::optional<std::string> LookupString(const Node& root, KeyPath path) {
  const Node* node = Lookup(root, path);
  // Text() is also filled for numbers and booleans, so without the kind check a plain 8080 would
  // come back as the string "8080".
  if (!node || !node->IsString()) return std::nullopt;
  return node->Text();
}

bool GetBool(const Node& root, KeyPath path, bool fallback) { return LookupBool(root, path).value_or(fallback); }

std::string GetString(const Node& root, KeyPath path, std::string_view fallback) {
  auto value = LookupString(root, path);
  return value ? std::move(*value) : std::string(fallback);
}

namespace {

// Descends or creates the keys [first, last) from root and returns the mapping reached.
Node& Descend(Node& root, const std::string_view* first, const std::string_view* last) {
  if (!root.IsMapping()) root = Node::Mapping();
  Node* current = &root;
  for (; first != last; ++first) {
    Node* next = current->Find(*first);
    // Set may invalidate references into current's entries, but the walk keeps only the node just
    // returned and later steps change only what lies below it.
    if (!next || !next->IsMapping()) next = &current->Set(*first, Node::Mapping());
    current = next;
  }
  return *current;
}

}  // namespace

Node& EnsureMapping(Node& root, KeyPath path) { return Descend(root, path.begin(), path.end()); }

Node& SetPath(Node& root, KeyPath path, Node value) {
  if (path.size() == 0) {
    root = std::move(value);
    return root;
  }
  // Needs a non-empty path, hence the early return: for {"a", "b", "c"} Descend walks a and b,
  // then Set stores c.
  return Descend(root, path.begin(), path.end() - 1).Set(*(path.end() - 1), std::move(value));
}

}  // namespace platform::yaml
