#include "worker.h"

#include <boost/thread/thread.hpp>

#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "logging/logging.h"
#include "winhost/com.h"
#include "winhost/errors.h"

namespace TaskSchedulerWrapper {

void RunOnWorker(const char* failure_pattern, std::function<void()> work) {
  struct Failure {
    std::string text;
    winhost::HRESULT result = winhost::E_FAIL;
  };
  auto error = std::make_shared<Failure>();
  boost::thread worker([error, failure_pattern, work = std::move(work)] {
    const auto fail = [&](const std::string& text, winhost::HRESULT result) {
      error->text = fmt::format(fmt::runtime(failure_pattern), text);
      error->result = result;
      LOG_ERROR("{}", error->text);
    };
    try {
      work();
    } catch (const std::system_error& e) {
      // The code goes with the text: the caller tells a missing task from a failing scheduler.
      const bool windows_code = e.code().category() == winhost::system_category();
      fail(e.what(), windows_code ? e.code().value() : winhost::E_FAIL);
    } catch (const std::exception& e) {
      fail(e.what(), winhost::E_FAIL);
    } catch (const winhost::ComException& e) {
      // A text that could not be allocated: fail the same way rather than end the process.
      fail(winhost::FormatMessage(e.result), e.result);
    }
  });
  try {
    worker.join();
  } catch (const boost::thread_interrupted&) {
    worker.detach();
    throw;
  }
  if (!error->text.empty()) throw WorkerFailure(error->text, error->result);
}

}  // namespace TaskSchedulerWrapper
