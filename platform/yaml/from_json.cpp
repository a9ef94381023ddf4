/*
 * Turns a JSON tree into YAML text by recursion: each container opens in one shared emitter, its
 * children are written into it, and it closes, so the nesting of calls is the nesting of the
 * output.
 */
#include "platform/yaml/from_json.h"

#include <yaml-cpp/yaml.h>

#include <cstdint>

namespace platform::yaml {

namespace {

void Emit(YAML::Emitter& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::object:
      out << YAML::BeginMap;
      for (const auto& [key, item] : value.items()) {
        out << YAML::Key << key << YAML::Value;
        Emit(out, item);
      }
      out << YAML::EndMap;
      break;
    case Type::array:
      out << YAML::BeginSeq;
      for (const auto& item : value) Emit(out, item);
      out << YAML::EndSeq;
      break;
    case Type::string: out << YAML::DoubleQuoted << value.get<std::string>(); break;
    case Type::null: out << YAML::Null; break;
    case Type::boolean: out << value.get<bool>(); break;
    default: out << value.get<std::int64_t>(); break;
  }
}

}  // namespace

std::string JsonAsYaml(const nlohmann::ordered_json& value) {
  YAML::Emitter out;
  out.SetIndent(2);
  Emit(out, value);
  // The emitter owns the buffer behind c_str(), so the text is copied out before out is destroyed.
  return std::string(out.c_str()) + "\n";
}

}  // namespace platform::yaml
