#pragma once
// JSON documents written as YAML, for commands that offer both forms of one
// record (`-o json|yaml`).

#include <string>

#include <nlohmann/json.hpp>

namespace platform::yaml {

// value as a YAML document (two-space indent, a trailing newline): keys in
// the document's own order, every string double-quoted so that a name like
// "true" or "1e3" reads back as text, integers, booleans and null as they are.
std::string JsonAsYaml(const nlohmann::ordered_json& value);

}  // namespace platform::yaml
