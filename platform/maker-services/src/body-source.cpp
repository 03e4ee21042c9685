/*
 * Sends an answer's body one slice (offset, length) at a time, either from the in-memory text or
 * from the file. The file is opened once and streamed through a buffer of at most kPiece bytes, so
 * a large download is never held in memory whole.
 */
#include "body-source.h"

#include <algorithm>
#include <filesystem>

namespace MakerServices {

BodySource::BodySource(const Answer& answer) : from_file_(!answer.body_file.empty()) {
  if (!from_file_) {
    text_ = answer.body;
    size_ = text_.size();
    return;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(answer.body_file, error);
  // A missing or unreadable file gives size 0.
  size_ = error ? 0 : static_cast<std::size_t>(size);
  file_.open(answer.body_file, std::ios::binary);
}

bool BodySource::Send(httplib::DataSink& sink, std::size_t offset, std::size_t length) {
  if (!from_file_) return sink.write(text_.data() + offset, length);
  buffer_.resize(std::min(length, kPiece));
  file_.seekg(static_cast<std::streamoff>(offset));
  for (std::size_t sent = 0; sent < length;) {
    const std::size_t piece = std::min(length - sent, buffer_.size());
    // A short read, such as a file that shrank after its size was taken, ends the send with false.
    if (!file_.read(buffer_.data(), static_cast<std::streamsize>(piece))) return false;
    if (!sink.write(buffer_.data(), piece)) return false;
    sent += piece;
  }
  return true;
}

}  // namespace MakerServices
