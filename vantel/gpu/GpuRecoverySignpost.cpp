/*
 * Times named intervals and writes their start and end to the system log, only while the
 * VANTEL_PROFILE environment variable is exactly "1". begin hands out an increasing id and stores
 * the name and a steady-clock start in a map shared by all threads under one mutex. end takes that
 * entry out and logs the elapsed milliseconds. An id of 0 from begin means nothing was recorded,
 * and end ignores it.
 */
#include "vantel/gpu/GpuRecoverySignpost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/runtime/Decimal.h"
#include "platform/runtime/SystemLog.h"

namespace vantel {

namespace {

struct OpenInterval {
    std::string name;
    std::chrono::steady_clock::time_point start;
};

std::mutex intervalsMutex;
std::map<uint64_t, OpenInterval>& openIntervals() {
    static std::map<uint64_t, OpenInterval> intervals;
    return intervals;
}
uint64_t nextId = 1;

}  // namespace

bool GpuRecoverySignpost::isEnabled() {
    // Read once, on the first call: a later change to the environment is not seen.
    static const bool enabled = [] {
        const char* value = std::getenv("VANTEL_PROFILE");
        return value && std::string_view(value) == "1";
    }();
    return enabled;
}

uint64_t GpuRecoverySignpost::begin(std::string_view name) {
    if (!isEnabled()) return 0;
    uint64_t id;
    {
        std::lock_guard lock(intervalsMutex);
        id = nextId++;
        openIntervals()[id] = {std::string(name), std::chrono::steady_clock::now()};
    }
    platform::runtime::SystemLog::write(platform::runtime::LogLevel::info, category,
                                        "begin " + std::string(name) + " #" + std::to_string(id));
    return id;
}

void GpuRecoverySignpost::end(uint64_t id) {
    if (id == 0) return;
    OpenInterval interval;
    {
        std::lock_guard lock(intervalsMutex);
        auto found = openIntervals().find(id);
        // An id already ended, or never handed out, ends silently with no log line.
        if (found == openIntervals().end()) return;
        interval = std::move(found->second);
        openIntervals().erase(found);
    }
    // The elapsed time is measured after the lock is let go, from the start stored by begin.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - interval.start).count();
    platform::runtime::SystemLog::write(platform::runtime::LogLevel::info, category,
                                        "end " + interval.name + " #" + std::to_string(id) + " " +
                                            platform::runtime::decimal(ms, 3, false) + " ms");
}

}  // namespace vantel
