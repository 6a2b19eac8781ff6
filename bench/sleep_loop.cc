// A bare loop of 1 ms sleeps, run by bench/report.sh beside the game: what an idle polling loop
// costs on this machine before the game does anything at all in it.
#include <chrono>
#include <thread>

int main() {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
