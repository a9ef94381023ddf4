#pragma once
// The real chart reinstall of the development loop: the chart installation
// with its defaults (default repository, branch "main", not forced) on the
// given cluster, asking (or not) as the request says.
//
// Everything it starts stops when the caller's context ends: its tools run
// under that context, and its questions go through the prompter it was
// given (the factory's, whose open question ends with the run's context on
// Ctrl-C). It runs on the caller's worker thread and never ends the process
// from there: where the installation would (a declined prerequisite
// installation), it returns an error instead.

#include <memory>
#include <string>

#include "internal/dev/providers/chart/provider.h"
#include "internal/shared/factory/factory.h"
#include "platform/prompt/prompt.h"

namespace tarnwick::dev::providers::chart {

class InstallationReinstaller : public ChartReinstaller {
 public:
  // f must outlive the reinstaller; prompter (required) asks every question
  // of the installation. dryRun: the installation only shows what it would
  // run (helm's own dry run, no clone).
  InstallationReinstaller(const shared::factory::Factory& f, std::shared_ptr<platform::prompt::Prompter> prompter,
                          std::string workingDirectory = "", bool dryRun = false);

  // Errors: the installation's; those it already explained on screen come
  // back reported (shared::errors::IsReported).
  Error ReinstallCharts(const Context& ctx, const ReinstallRequest& request) override;

 private:
  const shared::factory::Factory& f_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
  std::string workingDirectory_;
  bool dryRun_;
};

// The reinstall over the factory and the given prompter.
std::shared_ptr<ChartReinstaller> NewChartReinstaller(const shared::factory::Factory& f,
                                                      std::shared_ptr<platform::prompt::Prompter> prompter,
                                                      bool dryRun = false);

}  // namespace tarnwick::dev::providers::chart
