#include "worker.h"

#include <boost/thread/thread.hpp>

#include <fmt/format.h>

#include <memory>
#include <stdexcept>

#include "logging/logging.h"
#include "winhost/com.h"

namespace TaskSchedulerWrapper {

void RunOnWorker(const char* failure_pattern, std::function<void()> work) {
  auto error = std::make_shared<std::string>();
  boost::thread worker([error, failure_pattern, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      *error = fmt::format(fmt::runtime(failure_pattern), e.what());
      LOG_ERROR("{}", *error);
    } catch (const winhost::ComException& e) {
      // A text that could not be allocated: fail the same way rather than end the process.
      *error = fmt::format(fmt::runtime(failure_pattern), winhost::FormatMessage(e.result));
      LOG_ERROR("{}", *error);
    }
  });
  try {
    worker.join();
  } catch (const boost::thread_interrupted&) {
    worker.detach();
    throw;
  }
  if (!error->empty()) throw std::runtime_error(*error);
}

}  // namespace TaskSchedulerWrapper
