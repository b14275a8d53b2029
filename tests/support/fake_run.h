#pragma once

#include "app/dialog/close_policy.h"

namespace vorlix::test {

// A run the test starts and ends by hand, counting the requests to stop it.
class FakeRun final : public RunControl {
  public:
    bool IsRunning() const override { return running; }
    void RequestStop() override { ++stops; }

    bool running = false;
    int stops = 0;
};

}  // namespace vorlix::test
