#pragma once
// The body of an answer as it is sent: from memory, or read from a file piece by piece so that a
// large download is never held whole.
#include <httplib.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "maker-services/server.h"

namespace MakerServices {

class BodySource {
 public:
  // Pieces handed to the connection at a time.
  static constexpr std::size_t kPiece = 256 * 1024;

  explicit BodySource(const Answer& answer);

  std::size_t size() const { return size_; }
  // Sends `length` bytes from `offset`; false when the file cannot be read or the connection is gone.
  bool Send(httplib::DataSink& sink, std::size_t offset, std::size_t length);

 private:
  std::string text_;
  std::ifstream file_;
  std::vector<char> buffer_;
  std::size_t size_ = 0;
  bool from_file_ = false;
};

}  // namespace MakerServices
