// GatedDeviceManager: the platform's device manager whose rescans (prepared and run apart, as
// the program's worker runs them) wait at a gate until the test opens it, as a drive that does
// not answer holds a real one. The gate outlives manager and rescans, so a test can follow a
// rescan that was left to end on its own. Everything else forwards to the platform's manager.
#pragma once

#include "devices/src/DeviceFilter.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/DeviceRescan.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Lets a test decide when a prepared rescan may run. prepareRescan wraps the platform's rescan in
// a GatedRescan that shares this manager's Gate. Its run hands the image files to the inner
// rescan, counts itself as entered and blocks until the gate opens; adoptRescan later unwraps it
// and gives the inner rescan to the platform's manager. The gate starts closed, so a test must
// call set(true) on it before waiting for a run to end. A direct rescanDevices does not pass the
// gate.
class GatedDeviceManager : public Devices::DeviceManager {
public:
    struct Gate {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Open = false;
        int Entered = 0; // rescans that reached the gate
        int Ran = 0; // rescans that passed it
        int Alive = 0; // rescans not yet destroyed

        // Opening lasts: rescans that arrive later pass at once, until set(false) closes the gate
        // again.
        void set(bool open)
        {
            std::lock_guard lock(Lock);
            Open = open;
            Changed.notify_all();
        }
        /// Waits (one minute at most) until the condition holds under the lock.
        template <class Condition> bool waitFor(Condition condition)
        {
            std::unique_lock lock(Lock);
            // The condition runs with Lock held, so it must read the fields directly: calling set
            // or waitFor from it would lock the same mutex twice. False means the minute ran out.
            return Changed.wait_for(lock, std::chrono::minutes(1), [&] { return condition(*this); });
        }
    };

    class GatedRescan : public Devices::DeviceRescan {
    public:
        GatedRescan(std::shared_ptr<Gate> gate, std::unique_ptr<Devices::DeviceRescan> inner)
            : FGate(std::move(gate))
            , FInner(std::move(inner))
        {
            std::lock_guard lock(FGate->Lock);
            ++FGate->Alive;
        }
        ~GatedRescan() override
        {
            // The inner rescan goes first and outside the lock, so a test that sees Alive back at
            // 0 knows the platform's rescans are gone too, not just their wrappers.
            FInner.reset();
            std::lock_guard lock(FGate->Lock);
            --FGate->Alive;
            FGate->Changed.notify_all();
        }
        ErrorCodes::EResult run() override
        {
            // Image files are added to this wrapper, so the inner rescan gets them, with their
            // results, before it runs. Index i names the same file in both lists only if the inner
            // list starts empty.
            for (size_t i = 0; i < imageFiles().size(); ++i) {
                const ImageFile& image = imageFiles()[i];
                FInner->addImageFile(image.FFileName, image.FBeginOffset, image.FEndOffset, image.FBlockSize);
                FInner->setImageResult(i, image.FResult);
            }
            {
                std::unique_lock lock(FGate->Lock);
                // Counted before the wait, so a test that sees Entered rise knows the rescan has
                // reached the gate. The wait has no time limit, but gives up Lock while it sleeps,
                // which lets set get in.
                ++FGate->Entered;
                FGate->Changed.notify_all();
                FGate->Changed.wait(lock, [this] { return FGate->Open; });
            }
            // Runs without Lock, so the test can read the counters and other rescans can enter
            // meanwhile. Ran rises once the inner run has returned, whatever its result.
            const ErrorCodes::EResult result = FInner->run();
            std::lock_guard lock(FGate->Lock);
            ++FGate->Ran;
            FGate->Changed.notify_all();
            return result;
        }
        Devices::DeviceRescan& inner() { return *FInner; }

    private:
        std::shared_ptr<Gate> FGate;
        std::unique_ptr<Devices::DeviceRescan> FInner;
    };

    /// Drives::None lists the opened image files alone: the drives that other tests' loop
    /// devices add and remove meanwhile would move a page's rows under its keys.
    enum class Drives { Listed, None };
    explicit GatedDeviceManager(Drives drives = Drives::Listed)
        : FDrivesListed(drives == Drives::Listed)
    {
        if (!FDrivesListed)
            FInner->setFilter(&FNoDrives);
    }

    std::shared_ptr<Gate> gate() const { return FGate; }

    void setIncludeFloppyDrives(bool include) override { FInner->setIncludeFloppyDrives(include); }
    void setIncludeOpticalDrives(bool include) override { FInner->setIncludeOpticalDrives(include); }
    void setFilter(Devices::DeviceFilter* filter) override
    {
        // With Drives::None the caller's filter is dropped, or it could let drives back into the
        // list.
        FInner->setFilter(FDrivesListed ? filter : &FNoDrives);
    }
    ErrorCodes::EResult rescanDevices() override { return FInner->rescanDevices(); }
    std::unique_ptr<Devices::DeviceRescan> prepareRescan() override
    {
        return std::make_unique<GatedRescan>(FGate, FInner->prepareRescan());
    }
    ErrorCodes::EResult adoptRescan(Devices::DeviceRescan& rescan) override
    {
        // The platform's manager must get the rescan it prepared, not the wrapper, so a rescan of
        // another type is refused before anything is touched.
        auto* gated = dynamic_cast<GatedRescan*>(&rescan);
        if (!gated)
            return ErrorCodes::resInvalidParameter;
        const ErrorCodes::EResult result = FInner->adoptRescan(gated->inner());
        // The caller holds the wrapper, so the inner results are copied back to it, after a failed
        // adoption as well.
        for (size_t i = 0; i < gated->inner().imageFiles().size(); ++i)
            rescan.setImageResult(i, gated->inner().imageFiles()[i].FResult);
        return result;
    }

    uint32_t getPhysicalDeviceCount() const override { return FInner->getPhysicalDeviceCount(); }
    Devices::PhysicalDevice* findPhysicalDevice(const char* identifier) const override
    {
        return FInner->findPhysicalDevice(identifier);
    }
    Devices::PhysicalDevice* getPhysicalDevice(uint32_t index) const override { return FInner->getPhysicalDevice(index); }
    uint32_t getLogicalDeviceCount() const override { return FInner->getLogicalDeviceCount(); }
    Devices::LogicalDevice* findLogicalDevice(const char* identifier) const override
    {
        return FInner->findLogicalDevice(identifier);
    }
    Devices::LogicalDevice* getLogicalDevice(uint32_t index) const override { return FInner->getLogicalDevice(index); }
    uint32_t getVirtualDeviceCount() const override { return FInner->getVirtualDeviceCount(); }
    Devices::VirtualDevice* findVirtualDevice(const char* identifier) const override
    {
        return FInner->findVirtualDevice(identifier);
    }
    Devices::VirtualDevice* getVirtualDevice(uint32_t index) const override { return FInner->getVirtualDevice(index); }
    ErrorCodes::EResult addVirtualDevice(
        const char* fileName, uint64_t beginOffset, uint64_t endOffset, uint32_t blockSize) override
    {
        return FInner->addVirtualDevice(fileName, beginOffset, endOffset, blockSize);
    }
    ErrorCodes::EResult removeVirtualDevice(const char* fileName) override
    {
        return FInner->removeVirtualDevice(fileName);
    }
    void releaseBlockReader(std::unique_ptr<Utils::BlockReader> reader) override
    {
        FInner->releaseBlockReader(std::move(reader));
    }
    void releaseBlockWriter(std::unique_ptr<Utils::BlockWriter> writer) override
    {
        FInner->releaseBlockWriter(std::move(writer));
    }

private:
    struct NoDrives : Devices::DeviceFilter {
        bool includePhysicalDevice(const char*) override { return false; }
        bool includeLogicalDevice(const char*) override { return false; }
        bool includeFloppyDrives() override { return false; }
        bool includeOpticalDrives() override { return false; }
    };

    const bool FDrivesListed;
    // Declared before FInner and so destroyed after it: the platform's manager is given a pointer
    // to this filter.
    NoDrives FNoDrives;
    std::shared_ptr<Gate> FGate = std::make_shared<Gate>();
    std::unique_ptr<Devices::DeviceManager> FInner = Devices::DeviceManager::create();
};
