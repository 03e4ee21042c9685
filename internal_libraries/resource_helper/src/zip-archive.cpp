/*
 * Connects the shared unpacking to boost threads: progress goes out as a percentage, and both the
 * cancel query and the stop test made before each entry read the thread's interruption request.
 */
#include "resource_helper/zip-archive.h"

#include <boost/thread/thread.hpp>

#include "unpack.h"

namespace ArchiveHelper::ZipArchive {

void ProgressListener::progression(double p) {
  // A fraction of 0.25 is reported as 25.
  if (on_progress_) on_progress_(p * 100);
}

int ProgressListener::cancel() { return boost::this_thread::interruption_requested() ? 1 : 0; }

void Extract(const ExtractParams& params) {
  ProgressListener listener(params.on_progress);
  UnpackEntries(params.archive_path, params.destination_path, params.required_programs, listener,
                [] { return boost::this_thread::interruption_requested(); }, params.on_written);
}

}  // namespace ArchiveHelper::ZipArchive
