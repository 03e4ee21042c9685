/*
 * Builds the pieces the kernel uses for single events: ISO UTC time stamps, writing a JSON value
 * to a new file, the on-disk form of an event and back, MD5 check values and a log rendering.
 * SaveToFile names each file from GetTimestamp plus a UUID, so saves in the same microsecond still
 * get distinct names. to_json and from_json are found by nlohmann's conversions, so `json form =
 * event` and `form.get<Event>()` go through them.
 */
#include "analytics/event.h"

// Crypto++ declares Weak::MD5 only when this is defined before md5.h is included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <fstream>

#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "crypt-helper/base64.h"
#include "filesystem_helper/reparse-points.h"
#include "logging/logging.h"
#include "winhost/directories.h"
#include "winhost/errors.h"

namespace Analytics {

std::string GetTimestamp() {
  auto text = GetTimestamp(std::chrono::system_clock::now());
  LOG_TRACE("timestamp={}", text);
  return text;
}

std::string GetTimestamp(std::chrono::system_clock::time_point time) {
  // duration_cast truncates, so any part below a microsecond is dropped: 999 ns after a whole
  // second prints no fraction.
  const auto microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  // Adding the microseconds to 1970-01-01 00:00 gives the UTC time; to_iso_extended_string prints
  // the fraction only when it is not zero, e.g. 14:05:09 plus 42137 µs becomes
  // "...T14:05:09.042137".
  return boost::posix_time::to_iso_extended_string(epoch + boost::posix_time::microseconds(microseconds));
}

bool SaveToFile(const std::filesystem::path& folder, const nlohmann::json& value) {
  // The replace handler keeps invalid UTF-8 from making the log line throw; the strict dump at the
  // write below still throws and is caught at the end.
  LOG_DEBUG("json={}", value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  try {
    if (const auto link = FilesystemHelper::FindReparsePointAtOrAbove(folder)) {
      LOG_ERROR("refused to save events through a link. dir_path={}. link={}", folder.string(), link->string());
      return false;
    }
    // The folder itself is made, never one above it: those come with the rights their maker gave
    // them (the program's start secures the data folder), and one gone since (the uninstall removed
    // the product's data) is not made again with default rights. The value is then lost.
    std::error_code error;
    // A folder that cannot be checked (error set) is not made, and the open below then fails; a
    // path that exists as a plain file passes here and fails at the open.
    if (!std::filesystem::exists(folder, error) && !error && !winhost::CreateDirectoryW(PathToWString(folder))) {
      LOG_ERROR("failed to make the events folder. dir_path={}. error={}", folder.string(), winhost::GetLastError());
      return false;
    }
    auto name = GetTimestamp();
    // ':' is not allowed in Windows file names; the result looks like
    // "2025-03-01T14_05_09_042137_<uuid>".
    boost::replace_all(name, ".", "_");
    boost::replace_all(name, ":", "_");
    name += "_" + Utf16ToUtf8(GenerateUuid());
    auto path = folder / name;
    LOG_DEBUG("file_path={}", path.string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      LOG_ERROR("failed to open file for writing. file_path={}", path.string());
      return false;
    }
    out << value.dump(2);
    // close flushes, and the stream state after it also reports a failed write.
    out.close();
    return static_cast<bool>(out);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to save sent event. error={}", e.what());
    return false;
  }
}

// Missing members are written nowhere else: when Base64 encoding throws, target_url is left out,
// so reading the file back gives an empty address, which LoadEvent rejects.
void to_json(nlohmann::json& out, const Event& event) {
  out = nlohmann::json::object();
  try {
    out["target_url"] = Base64Encode(event.target_url);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to encode target url. error={}. target_url={}", e.what(), event.target_url);
  }
  // data is stored as its dumped text, not as a nested object; the dump throws type_error on
  // invalid UTF-8 and that leaves this function.
  out["data"] = event.data.dump();
  out["hash"] = event.hash;
  out["timestamp"] = event.timestamp;
}

void from_json(const nlohmann::json& in, Event& event) {
  // value() yields the default for a missing member but throws type_error when the member has
  // another type or `in` is not an object.
  auto encoded_target_url = in.value("target_url", std::string());
  try {
    // A decoding error leaves target_url as it was, empty for a fresh Event.
    event.target_url = Base64Decode(encoded_target_url);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to decode target url. error={}. encoded_target_url={}", e.what(), encoded_target_url);
  }
  auto data = in.value("data", std::string());
  try {
    event.data = nlohmann::json::parse(data);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to parse data. error={}. data={}", e.what(), data);
  }
  event.hash = in.value("hash", std::string());
  event.timestamp = in.value("timestamp", std::int64_t{0});
}

std::string GetMd5Hex(const std::string& text) {
  CryptoPP::Weak::MD5 md5;
  std::string hex;
  // HashFilter and HexEncoder are owned by the chain; `true` pumps all input at once and selects
  // upper-case hex, 32 digits for the 16-byte digest.
  CryptoPP::StringSource source(text, true,
                                new CryptoPP::HashFilter(md5, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true)));
  return hex;
}

std::string ToLogText(const Event& event) {
  // to_json throws on data with invalid UTF-8; that gives the empty text, so formatting an event
  // for a log never throws.
  try {
    nlohmann::json form;
    to_json(form, event);
    return form.dump(2);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace Analytics
