#include <thread>

#include "shell/platform/video.h"

namespace {

// No window and no display: the visible screen is only memory.
class HeadlessVideo final : public VideoBackend {
  public:
    void pumpEvents() override {}
    void showScreen() override {}
    void sleep(ClockTime duration) override {
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
    }
};

}  // namespace

std::unique_ptr<VideoBackend> makeHeadlessVideo() {
    return std::make_unique<HeadlessVideo>();
}
