#include "common_helpers/uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

std::wstring GenerateUuid() {
  // A generator per call: concurrent callers share nothing.
  boost::uuids::random_generator generator;
  return boost::uuids::to_wstring(generator());
}
