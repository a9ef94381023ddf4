#pragma once
// Errors as values. An Error is a cheap, copyable handle to an immutable error
// object that has a message and, optionally, a cause. A default-constructed
// Error means "no error". Fallible operations return Error or
// std::expected<T, Error>.
//
// Two kinds of type test exist on purpose:
//   err.Is<T>() / err.Get<T>()   look at the outer value only;
//   errors::As<T>(err)           walks the cause chain.
// Central handlers dispatch on the outer value; callers that only care whether
// some cause of a given type exists use As.

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace platform::errors {

class Error;

// Base of every error object. Derive from it for structured errors.
class ErrorObject {
 public:
  virtual ~ErrorObject() = default;
  // The full text of the error, causes included.
  virtual std::string Message() const = 0;
  // The wrapped cause; an empty Error when there is none.
  virtual Error Unwrap() const;
  // Name shown by the %T verb. Defaults to a readable form of the C++ type.
  virtual std::string TypeName() const;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorObject> object) : object_(std::move(object)) {}

  explicit operator bool() const { return object_ != nullptr; }
  bool IsNil() const { return object_ == nullptr; }

  // The message; empty for no error.
  std::string Message() const;
  // The direct cause (empty when none or when this is no error).
  Error Unwrap() const;
  std::string TypeName() const;

  // Type test on the outer value only.
  template <class T>
  const T* Get() const {
    return dynamic_cast<const T*>(object_.get());
  }
  template <class T>
  bool Is() const {
    return Get<T>() != nullptr;
  }

  const ErrorObject* Object() const { return object_.get(); }
  // Identity comparison: two handles to the same object (used for sentinels).
  bool SameAs(const Error& other) const { return object_ == other.object_; }

 private:
  std::shared_ptr<const ErrorObject> object_;
};

// Builds an error of type T (derived from ErrorObject) from constructor args.
template <class T, class... A>
Error Make(A&&... args) {
  return Error(std::make_shared<const T>(std::forward<A>(args)...));
}

// A plain error with a fixed message.
Error New(std::string message);

// An error with a message and a cause (what %w produces).
Error Wrap(std::string message, Error cause);

// err with every occurrence of from in its text replaced by to; err stays
// the cause, so its identity is unchanged. For texts that must stop naming
// something (a temporary file that no longer exists).
Error ReplaceInMessage(const Error& err, std::string_view from, std::string_view to);

// Walks err and its causes; returns the first object of type T, or nullptr.
template <class T>
const T* As(const Error& err) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (const T* t = e.Get<T>()) return t;
  }
  return nullptr;
}

// True when target (compared by identity) is err or one of its causes.
bool Is(const Error& err, const Error& target);

// The chain err, cause, cause of cause, ...
std::vector<Error> Chain(const Error& err);

// Demangled C++ type name, with namespaces dropped ("ErrClusterNotFound").
std::string ReadableTypeName(const std::type_info& info);

}  // namespace platform::errors
