#pragma once
// Observer of the writing of an archive: progress reports and a cancel query.

namespace zip_archive {

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  // Finished fraction of the write, 0 to 1.
  virtual void progression(double p) = 0;
  // Non-zero asks the writer to stop.
  virtual int cancel() = 0;
};

}  // namespace zip_archive
