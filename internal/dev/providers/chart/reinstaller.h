#pragma once
// The real chart reinstall of the development loop: the chart installation
// with its defaults (default repository, branch "main", not forced, not a
// dry run, questions allowed) on the given cluster.
//
// Everything it starts stops when the caller's context ends: its tools (run
// under that context) and its questions, which are asked through a prompter
// bound to the same context, so a question still open when the budget runs
// out is taken off the terminal. It runs on the caller's worker thread and
// never ends the process from there: where the installation would (a
// declined prerequisite installation), it returns an error instead.

#include <functional>
#include <memory>
#include <string>

#include "internal/dev/providers/chart/provider.h"
#include "internal/shared/factory/factory.h"
#include "platform/prompt/prompt.h"

namespace tarnwick::dev::providers::chart {

// The prompter to ask through while ctx lives.
using PrompterFor = std::function<std::shared_ptr<platform::prompt::Prompter>(const Context& ctx)>;

class InstallationReinstaller : public ChartReinstaller {
 public:
  // f must outlive the reinstaller. prompterFor empty: a terminal prompter
  // over f's streams bound to the context of each reinstall.
  // dryRun: the installation only shows what it would run (helm's own dry
  // run, no clone).
  explicit InstallationReinstaller(const shared::factory::Factory& f, PrompterFor prompterFor = nullptr,
                                   std::string workingDirectory = "", bool dryRun = false);

  // Errors: the installation's; those it already explained on screen come
  // back reported (shared::errors::IsReported).
  Error ReinstallCharts(const Context& ctx, const cluster::target::Target& where, bool verbose) override;

 private:
  const shared::factory::Factory& f_;
  PrompterFor prompterFor_;
  std::string workingDirectory_;
  bool dryRun_;
};

std::shared_ptr<ChartReinstaller> NewChartReinstaller(const shared::factory::Factory& f, bool dryRun = false);

}  // namespace tarnwick::dev::providers::chart
