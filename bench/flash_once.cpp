// One update of a 64 KiB image against the simulated receiver answering at once, for instruction counts
// under callgrind (bench/callgrind.sh).
#include <cstdio>

#include "bench/bench_session.h"

int main(int argc, char** argv) {
    using namespace vorlix;
    const uint32_t bodyLength =
        argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 64u << 10;
    VirtualClock clock;
    Session s(clock, sim::SimTiming{.frame = 0us, .prepareTime = 0us}, bodyLength);
    const bool ok = s.Run();
    std::printf("chunks=%u ok=%d\n", (bodyLength + CHUNK_SIZE - 1) / CHUNK_SIZE, ok ? 1 : 0);
    return ok ? 0 : 1;
}
