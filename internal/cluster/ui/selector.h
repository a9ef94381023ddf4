#pragma once
// The cluster chooser other features use to pick the cluster their own
// operation runs on ("chart installation", "intercept", "scaffold"). An
// empty name with no error means nothing was chosen.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::ui {

class Selector {
 public:
  // io and prompter are required.
  explicit Selector(std::string operation, std::shared_ptr<platform::term::IOStreams> io,
                    std::shared_ptr<platform::prompt::Prompter> prompter);

  // No clusters: an ERROR line telling how to create one and an empty name,
  // whatever args says. Otherwise the first argument (trimmed), which must
  // name a listed cluster, or a menu "Select cluster for <operation>".
  std::expected<std::string, platform::errors::Error> SelectCluster(const std::vector<models::ClusterInfo>& clusters,
                                                                    const std::vector<std::string>& args);

  const std::string& Operation() const { return operation_; }

 private:
  std::string operation_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};


}  // namespace tarnwick::cluster::ui
