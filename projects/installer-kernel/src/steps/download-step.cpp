/*
 * Downloads one HTTPS file to a given path, reporting progress and tracking each outcome as a
 * DownloadFile step. The file and its folder are marked for deletion at restart before the
 * response is streamed in. The result is then judged in order: a non-200 status first, then a
 * transfer error, a failed write or a size differing from the announced length. Each failure logs,
 * tracks Failed and throws; an interruption is tracked as Interrupted and rethrown.
 */
#include <boost/thread/thread.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "brand/names.h"
#include "brand/verify-peer.h"
#include "common_helpers/text.h"
#include "cpr-helper/http-client.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/delete-after-reboot.h"
#include "logging/logging.h"
#include "steps/progress-throttle.h"
#include "steps/step-statistics.h"

namespace InstallerKernel {
namespace {

// Only TLS-protected addresses are fetched: what is downloaded is run elevated.
bool IsHttpsUrl(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() > kScheme.size() &&
         std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                    [](char expected, char actual) { return expected == std::tolower(static_cast<unsigned char>(actual)); });
}

void TrackDownload(const ActionContext& context, Status status, const nlohmann::json& data) {
  TrackStep(context, Step::DownloadFile, status, data);
}

}  // namespace

void BaseAction::DownloadFile(const std::string& url, const std::filesystem::path& file_path) const {
  LOG_DEBUG("file_url={}. file_path={}", url, Utf16ToUtf8(PathToWString(file_path)));
  if (!IsHttpsUrl(url)) {
    LOG_ERROR("download url is not https. url={}", url);
    throw std::runtime_error("Download url is not https");
  }
  try {
    TrackDownload(context_, Status::Started, {{"FileUrl", url}});

    // Stays 0 while no length is announced, which turns off the size check below.
    std::int64_t content_length = 0;
    ProgressThrottle throttle;
    auto on_progress = [&](std::int64_t total, std::int64_t now, std::int64_t, std::int64_t) {
      if (total > 0) content_length = total;
      // A zero total gives 0 percent instead of a division by zero; total 200 and now 50 give 25.
      const double percent = total == 0 ? 0.0 : static_cast<double>(now) / static_cast<double>(total) * 100.0;
      if (throttle.Pass(percent)) RaiseProgress(CalcProgress(percent));
      // Answers false once an interruption is requested, the same request interruption_point below
      // acts on.
      return !boost::this_thread::interruption_requested();
    };

    CprHelper::Response response;
    bool written = false;
    {
      // Up to the whole archive could stay behind a killed run: the file, then its private
      // folder, go at the next restart whatever happens here.
      DeleteAfterReboot(file_path);
      DeleteAfterReboot(file_path.parent_path());
      std::ofstream out(file_path, std::ios::binary | std::ios::trunc);
      CprHelper::Request request;
      request.url = url;
      request.headers = {{"User-Agent", GetUserAgent()}};
      request.verify_peer = IsVerifyPeer();
      request.progress = on_progress;
      response = CprHelper::Download(out, request);
      out.close();  // the last buffered bytes can still fail to reach the file
      written = !out.fail();
    }
    // Reached only after the stream is closed, so an interruption throws with the file already
    // closed.
    boost::this_thread::interruption_point();

    // Built once so both failure branches send the same fields; the incomplete branch adds two
    // more.
    nlohmann::json failure = {{"FileUrl", url},
                              {"ContentLength", content_length},
                              {"ResponseElapsed", response.elapsed},
                              {"ResponseStatusCode", response.status_code},
                              {"ResponseText", CutText(response.text)},
                              {"ResponseErrorCode", static_cast<int>(response.error.code)},
                              {"ResponseErrorMessage", response.error.message}};
    // Checked first, so a non-200 answer is reported as such even when the write also failed.
    if (response.status_code != 200) {
      LOG_ERROR("failed to download file. status_code={}. text={}", response.status_code, CutText(response.text));
      // The status alone says nothing of a transfer that never got an answer (status 0).
      LOG_ERROR("download failure cause. url={}. error={}. message={}", url,
                CprHelper::ErrorCodeName(response.error.code), response.error.message);
      TrackDownload(context_, Status::Failed, failure);
      throw std::runtime_error("Failed to download file");
    }

    std::error_code size_error;
    const std::uintmax_t file_size = std::filesystem::file_size(file_path, size_error);  // failure: the largest value
    // Only an announced length is compared: 1000 announced against 998 on disk fails; with none
    // announced any size passes.
    const bool size_mismatch = content_length > 0 && static_cast<std::uintmax_t>(content_length) != file_size;
    // A transfer that broke off after the answer began (a cut connection, a write that failed)
    // is never a complete file, whether or not a length was announced.
    if (response.error || !written || size_mismatch) {
      // Only the first cause in this order is logged, though all three lead to the same throw.
      if (response.error) {
        LOG_ERROR("download ended early. error={}. message={}. content_length={}. downloaded_file_size={}",
                  CprHelper::ErrorCodeName(response.error.code), response.error.message, content_length, file_size);
      } else if (!written) {
        LOG_ERROR("failed to write file. file_path={}", Utf16ToUtf8(PathToWString(file_path)));
      } else {
        LOG_ERROR("content_length and downloaded_file_size missmatch. content_length={}. downloaded_file_size={}",
                  content_length, file_size);
      }
      failure["ResponseDownloadedBytes"] = response.downloaded_bytes;
      failure["DownloadedFileSize"] = file_size;
      TrackDownload(context_, Status::Failed, failure);
      throw std::runtime_error("Incomplete download");
    }

    LOG_DEBUG("file downloaded successfully. elapsed={}. downloaded_bytes={}", response.elapsed,
              response.downloaded_bytes);
    TrackDownload(context_, Status::Succeeded, {{"FileUrl", url},
                                            {"ResponseElapsed", response.elapsed},
                                            {"ResponseDownloadedBytes", response.downloaded_bytes}});
  } catch (const boost::thread_interrupted&) {
    TrackDownload(context_, Status::Interrupted, {{"FileUrl", url}});
    throw;
  }
}

}  // namespace InstallerKernel
