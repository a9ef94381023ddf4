#pragma once
// The reader of Argo CD's applications: one kubectl call lists every
// application as JSON, and the listing becomes records with everything the
// wait, `tarnwick status` and doctor need to say how each one stands and
// why. Nothing here waits, prints or decides.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::providers::argocd {

// One Argo CD application as the listing shows it.
struct ApplicationRecord {
  std::string Name;
  // Argo CD's words ("Healthy", "Degraded", "Missing", ...); empty when the
  // application has none yet (Argo CD has not reconciled it).
  std::string Health;
  std::string Sync;  // "Synced", "OutOfSync", ...; empty likewise
  std::string HealthMessage;
  std::vector<std::string> Conditions;  // "<type>: <message>"
  std::string OperationPhase;           // of the last sync operation: "Running", "Failed", ...
  std::string OperationMessage;
  bool BeingDeleted = false;  // it has a deletion time stamp
  // When its last sync operation finished (RFC 3339 as Argo CD gives it);
  // empty when it has none.
  std::string LastSynced;
  // Its resources that are not healthy: "<Kind> <name>: <status> (<message>)".
  std::vector<std::string> UnhealthyResources;
  bool operator==(const ApplicationRecord&) const = default;
};

// Argo CD has given the application a health or a sync status.
bool Reconciled(const ApplicationRecord& app);
// Healthy and Synced, and not being deleted.
bool IsReady(const ApplicationRecord& app);
// Its health and sync as a user reads them: "health: Degraded, sync:
// Synced", or "not reconciled by Argo CD yet", or "being deleted". A status
// Argo CD left out while giving the other reads "none yet".
std::string StateText(const ApplicationRecord& app);
// What Argo CD says about it, joined with "; ": the health message, the
// conditions, a sync operation's message unless it succeeded, and the
// resources that are not healthy (the first three, then "..."). Empty when
// it says nothing.
std::string Reason(const ApplicationRecord& app);

// The listing was not the JSON of an application list (kubectl succeeded but
// printed something else): "kubectl printed output that is not an
// application listing" and what it began with.
class NotAListingError : public platform::errors::ErrorObject {
 public:
  explicit NotAListingError(std::string start) : Start(std::move(start)) {}
  std::string Message() const override;
  std::string Start;  // the first characters of what kubectl printed, made safe to show
};

// The records of the JSON listing, in its order. Cluster text is made safe
// for a terminal (control characters become blanks) and shortened.
std::expected<std::vector<ApplicationRecord>, platform::errors::Error> ParseApplicationRecords(
    std::string_view json);

// The arguments after "kubectl" of the one listing call.
const std::vector<std::string>& RecordListingArgs();

class ApplicationReader {
 public:
  // executor: runs kubectl (for real, bound to the target's context).
  explicit ApplicationReader(std::shared_ptr<shared::executor::CommandExecutor> executor);
  // Every application, from one kubectl call. Errors: kubectl's failure (a
  // ToolFailure carrying its standard error), or NotAListingError.
  std::expected<std::vector<ApplicationRecord>, platform::errors::Error> Read(const platform::context::Context& ctx);

 private:
  std::shared_ptr<shared::executor::CommandExecutor> executor_;
};

}  // namespace tarnwick::chart::providers::argocd
