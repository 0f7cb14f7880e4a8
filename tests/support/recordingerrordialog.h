#pragma once
// An error-dialog service for tests: remembers the details instead of
// showing anything.
#include <vector>

#include "imaging/libobject.h"

namespace testenv {

class RecordingErrorDialogService : public imaging::ErrorDialogService {
 public:
  void Show(const imaging::ErrorDetails& details) override { shown.push_back(details); }
  std::vector<imaging::ErrorDetails> shown;
};

}  // namespace testenv
