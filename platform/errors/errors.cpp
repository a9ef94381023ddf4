/*
 * Implements the error handles and the two basic error objects, one with a message alone and one
 * that also holds a cause. Searches follow Unwrap from the outer error until an empty handle ends
 * the chain, and an empty handle answers every query itself, so callers need no null check.
 */
#include "platform/errors/errors.h"

#include <cxxabi.h>

#include <cstdlib>

namespace platform::errors {

namespace {

class PlainError final : public ErrorObject {
 public:
  explicit PlainError(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }
  std::string TypeName() const override { return "error"; }

 private:
  std::string message_;
};

class WrappedError final : public ErrorObject {
 public:
  WrappedError(std::string message, Error cause) : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string Message() const override { return message_; }
  Error Unwrap() const override { return cause_; }
  std::string TypeName() const override { return "wrapped error"; }

 private:
  std::string message_;
  Error cause_;
};

}  // namespace

Error ErrorObject::Unwrap() const { return {}; }

// typeid on a polymorphic object gives the dynamic type, so a derived error gets its own name
// without overriding this.
std::string ErrorObject::TypeName() const { return ReadableTypeName(typeid(*this)); }

std::string Error::Message() const { return object_ ? object_->Message() : std::string(); }

Error Error::Unwrap() const { return object_ ? object_->Unwrap() : Error(); }

std::string Error::TypeName() const { return object_ ? object_->TypeName() : std::string("<nil>"); }

Error New(std::string message) { return Make<PlainError>(std::move(message)); }

Error Wrap(std::string message, Error cause) {
  // Without a cause the result is a plain error, so a wrapped error made here has a non-empty
  // cause.
  if (!cause) return New(std::move(message));
  return Make<WrappedError>(std::move(message), std::move(cause));
}

Error ReplaceInMessage(const Error& err, std::string_view from, std::string_view to) {
  if (!err || from.empty()) return err;
  std::string text = err.Message();
  if (text.find(from) == std::string::npos) return err;
  // The search resumes behind the inserted text, so it ends even when to contains from: replacing
  // "a" by "aa" in "a" continues at offset 2.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return Wrap(std::move(text), err);
}

bool Is(const Error& err, const Error& target) {
  // An empty target matches only an empty err.
  if (!target) return !err;
  for (Error e = err; e; e = e.Unwrap()) {
    if (e.SameAs(target)) return true;
  }
  return false;
}

std::vector<Error> Chain(const Error& err) {
  std::vector<Error> out;
  for (Error e = err; e; e = e.Unwrap()) out.push_back(e);
  return out;
}

std::string ReadableTypeName(const std::type_info& info) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : info.name();
  // The demangler allocates with malloc, so the buffer is released with free, which accepts null
  // after a failure.
  std::free(demangled);
  // Drop template arguments and namespaces: "a::b::Foo<x>" -> "Foo".
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  // Arguments must be cut first: in "a::Foo<b::Bar>" the last "::" lies inside them and would
  // leave "Bar>".
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace platform::errors
