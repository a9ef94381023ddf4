// Runs the chart configuration wizard in the working directory with the real
// terminal prompter, so end-to-end tests can drive it in a pseudo-terminal.
//
//   chart_wizard_demo            the whole wizard, deployment mode first
//   chart_wizard_demo MODE       the wizard with the mode chosen (oss, saas, saas-shared)
//
// Prints "result: mode=<mode> file=<temporary values file> sections=[...]"
// on success, "error: <message>" and exits 1 otherwise. It never prints an
// answer: the secrets stay in the values file.

#include <string>

#include "internal/chart/ui/configuration/wizard.h"
#include "internal/shared/factory/factory.h"
#include "platform/errors/format.h"
#include "platform/sys/signals.h"

namespace configuration = tarnwick::chart::ui::configuration;

namespace {

int Run(tarnwick::shared::factory::Factory& f, int argc, char** argv) {
  auto io = f.IOStreams;
  configuration::ConfigurationWizard wizard(io, f.Prompter);
  const auto& ctx = f.Context;
  auto config = argc > 1 ? wizard.ConfigureHelmValuesWithMode(ctx, tarnwick::chart::utils::types::DeploymentMode(argv[1]))
                         : wizard.ConfigureHelmValues(ctx);
  if (!config) {
    io->Print("error: " + config.error().Message() + "\n");
    return 1;
  }
  io->Print(platform::errors::Sprintf("result: mode=%s file=%s sections=%v\n", config->DeploymentMode->String(),
                                      config->TempHelmValuesPath, config->ModifiedSections));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::sys::StartSignalWatcher();
  auto f = tarnwick::shared::factory::NewFactory();
  return platform::sys::FinishProcess(Run(f, argc, argv));
}
