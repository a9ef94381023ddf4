#pragma once
// The fixed vocabulary of status messages (progress, success, warning, error,
// waiting, report), keyed by message type and key. The catalogue is built in
// full by NewTemplates(io) and never changes afterwards; the display operations
// format an entry and print it as a message line.

#include <map>
#include <string>
#include <string_view>

#include "platform/errors/format.h"
#include "platform/term/iostreams.h"
#include "platform/term/style.h"

namespace tarnwick::shared::ui::messages {

using IOStreams = platform::term::IOStreams;

enum MessageType : int {
  MessageInfo = 0,     // progress and information lines
  MessageSuccess = 1,  // completion and success lines
  MessageWarning = 2,  // cancellations, skips and warnings
  MessageError = 3,    // failures
  MessageWaiting = 4,  // waiting for something to become ready
  MessageReport = 5,   // summaries and troubleshooting headings
};

class Templates {
 public:
  using Catalogue = std::map<MessageType, std::map<std::string, std::string>>;

  // The display operations print on io, which must outlive the catalogue.
  explicit Templates(IOStreams& io);

  // The template text for (type, key); empty when there is none.
  std::string Get(MessageType type, const std::string& key) const;
  bool Has(MessageType type, const std::string& key) const;
  // The whole catalogue.
  const Catalogue& All() const { return templates_; }

  // The template for (type, key) with args filled in; empty when there is none.
  template <class... A>
  std::string Format(MessageType type, const std::string& key, const A&... args) const {
    if (!Has(type, key)) return {};
    return platform::errors::Sprintf(Get(type, key), args...);
  }

  // Info line from "operation_start" (operation, cluster).
  void ShowOperationStart(const std::string& operation, const std::string& cluster) const;
  // Success line from "operation_complete".
  void ShowOperationComplete(const std::string& operation) const;
  // Warning line from "operation_cancelled" (what was not selected, operation).
  void ShowOperationCancelled(const std::string& resource, const std::string& operation) const;
  // Error line from "not_found" (resource kind, name).
  void ShowResourceNotFound(const std::string& resourceType, const std::string& name) const;
  // Info line from "bootstrapping" (how long, what).
  void ShowBootstrapWait(const std::string& duration, const std::string& component) const;
  // Info line from "health_check".
  void ShowHealthCheck(const std::string& component) const;

  // Message lines of the given kind with free text formatted like Sprintf.
  template <class... A>
  void ShowInfo(std::string_view format, const A&... args) const {
    platform::term::Info(io(), platform::errors::Sprintf(format, args...));
  }
  template <class... A>
  void ShowSuccess(std::string_view format, const A&... args) const {
    platform::term::Success(io(), platform::errors::Sprintf(format, args...));
  }
  template <class... A>
  void ShowError(std::string_view format, const A&... args) const {
    platform::term::Error(io(), platform::errors::Sprintf(format, args...));
  }
  // A plain, unprefixed progress line.
  template <class... A>
  void ShowProgress(std::string_view format, const A&... args) const {
    printPlain(platform::errors::Sprintf(format, args...));
  }

  // Two catalogues are equal when they hold the same texts.
  bool operator==(const Templates& other) const { return templates_ == other.templates_; }

 private:
  IOStreams& io() const { return *io_; }
  void printPlain(std::string_view text) const;

  Catalogue templates_;
  IOStreams* io_;
};

Templates NewTemplates(IOStreams& io);

}  // namespace tarnwick::shared::ui::messages
