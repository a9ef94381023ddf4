#pragma once
// The dev user interface: chains the intercept questions into one setup.

#include <expected>
#include <memory>

#include "internal/dev/ui/intercept.h"
#include "internal/shared/executor/executor.h"

namespace tarnwick::dev::ui {

class Service {
 public:
  // executor may be empty: the intercept questions run no tools.
  Service(std::shared_ptr<InterceptUI> interceptUI, std::shared_ptr<shared::executor::CommandExecutor> executor,
          bool verbose);

  // The service, its port and the local port, asked in that order; the first
  // error is returned unchanged.
  std::expected<InterceptSetup, Error> InteractiveInterceptSetup(const Context& ctx);

 private:
  std::shared_ptr<InterceptUI> interceptUI_;
  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  bool verbose_;
};

std::shared_ptr<Service> NewService(std::shared_ptr<InterceptUI> interceptUI,
                                    std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose);

}  // namespace tarnwick::dev::ui
