// Helpers of the burn tests: a window that records what the controller tells it, files of given
// sizes, and a loop that ticks the controller as its window's timer would until a condition
// holds (or a deadline passes).
#pragma once

#include "discrec/src/BurnController.h"
#include "discrec/src/BurnUI.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace DiscRecTest {

class RecordingUI : public BurnUI {
public:
    void stateChanged(BurnController::EState state) override { FStates.push_back(state); }
    void writeProgress(int32_t percent) override { FPercents.push_back(percent); }
    void mediaTooSmall(uint64_t minimumSize) override { FTooSmall.push_back(minimumSize); }

    std::vector<BurnController::EState> FStates;
    std::vector<int32_t> FPercents;
    std::vector<uint64_t> FTooSmall;
};

/// A sparse file of the size, and its pending entry.
inline BurnController::PendingFile pendingFile(const ScratchFolder& folder, const std::string& name,
    uint64_t bytes, const std::string& discFolder = "Pictures")
{
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary).put('x');
    std::filesystem::resize_file(path, bytes);
    return BurnController::PendingFile { path, discFolder, bytes, false };
}

/// Ticks until the condition holds; false when it did not within five minutes (a 4.5 GiB disc on a
/// loaded machine takes more than one).
inline bool tickUntil(BurnController& controller, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        controller.tick();
        std::this_thread::yield();
    }
    return true;
}

/// Ticks until no disc is being written.
inline bool tickUntilIdle(BurnController& controller)
{
    return tickUntil(controller, [&] {
        const auto state = controller.getState();
        return state < BurnController::BuildingImage || state > BurnController::FinalizingWrite;
    });
}

} // namespace DiscRecTest
