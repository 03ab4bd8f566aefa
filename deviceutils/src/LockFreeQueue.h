// Threads::LockFreeQueue: a first-in first-out queue of pointer-sized values that any number
// of threads push to and pop from without a lock (the Michael-Scott queue). Its nodes come
// from a lock-free free list and are recycled, never returned to the heap while the queue
// lives. Every shared link is one 64-bit word: a node address in the low 48 bits and a tag
// in the top 16 bits that changes with each replacement, so that a node freed and reused
// in between is never mistaken for the one first loaded. The queue owns its nodes, never
// the values.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Threads {

template <class T> class LockFreeQueue {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*),
        "the queue carries pointer-sized values");
    static_assert(sizeof(void*) == 8, "links pack a 48-bit address and a 16-bit tag into 64 bits");

public:
    /// Preallocates capacityHint + 1 nodes: one per value that can be queued without an
    /// allocation, plus the dummy node the queue always holds.
    explicit LockFreeQueue(uint32_t capacityHint)
    {
        for (uint64_t i = 0; i <= capacityHint; ++i)
            giveBackUnsynchronised(allocateNode());
        Node* dummy = takeNode(false);
        dummy->FLink.store(pack(nullptr, 0), std::memory_order_relaxed);
        FHead.FWord.store(pack(dummy, 0), std::memory_order_relaxed);
        FTail.FWord.store(pack(dummy, 0), std::memory_order_relaxed);
    }

    /// Frees every node. No other thread may use the queue any more; values still queued
    /// are dropped, not freed.
    ~LockFreeQueue()
    {
        T ignored;
        while (popUnsynchronised(ignored)) { }
        giveBackUnsynchronised(address(FHead.FWord.load(std::memory_order_relaxed)));
        Node* node = address(FPool.FWord.load(std::memory_order_relaxed));
        while (node) {
            Node* next = address(node->FLink.load(std::memory_order_relaxed));
            delete node;
            node = next;
        }
    }

    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    /// Queues the value, allocating a node when none is free. Always true; an allocation
    /// failure throws std::bad_alloc.
    bool push(T value)
    {
        enqueue(takeNode(true), value);
        return true;
    }

    /// Queues the value only when a free node is at hand; false (and nothing queued) when
    /// the pool is empty.
    bool boundedPush(T value)
    {
        Node* node = takeNode(false);
        if (!node)
            return false;
        enqueue(node, value);
        return true;
    }

    /// Takes the oldest value; false when the queue is empty.
    bool pop(T& value)
    {
        for (;;) {
            const uint64_t head = FHead.FWord.load(std::memory_order_acquire);
            const uint64_t tail = FTail.FWord.load(std::memory_order_acquire);
            const uint64_t link = address(head)->FLink.load(std::memory_order_acquire);
            if (head != FHead.FWord.load(std::memory_order_acquire))
                continue;
            if (address(head) == address(tail)) {
                if (!address(link))
                    return false;
                uint64_t expected = tail;
                FTail.FWord.compare_exchange_weak(expected, pack(address(link), tag(tail) + 1));
                continue;
            }
            if (!address(link))
                continue;
            // The node may be recycled by the time this is read; the swap below then fails
            // and the value is read again.
            const T candidate = address(link)->FValue.load(std::memory_order_relaxed);
            uint64_t expected = head;
            if (FHead.FWord.compare_exchange_weak(expected, pack(address(link), tag(head) + 1))) {
                giveBack(address(head));
                value = candidate;
                return true;
            }
        }
    }

    /// Adds count fresh nodes to the pool, so that as many more bounded pushes succeed.
    void reserve(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            giveBack(allocateNode());
    }

    /// Nodes allocated since construction, preallocated ones included.
    uint64_t allocatedNodes() const { return FAllocated.load(std::memory_order_relaxed); }

private:
    struct alignas(64) Node {
        std::atomic<uint64_t> FLink { 0 };
        std::atomic<T> FValue {};
    };
    static_assert(sizeof(Node) == 64);

    // One word per cache line, so that producers and consumers do not share lines.
    struct alignas(64) PaddedWord {
        std::atomic<uint64_t> FWord { 0 };
    };

    static constexpr uint64_t AddressMask = (uint64_t(1) << 48) - 1;

    static uint64_t pack(Node* node, uint64_t tag)
    {
        return (reinterpret_cast<uintptr_t>(node) & AddressMask) | (tag << 48);
    }
    static Node* address(uint64_t word)
    {
        // Sign-extended from bit 47, as the machine's canonical addresses are.
        return reinterpret_cast<Node*>(uintptr_t(int64_t(word << 16) >> 16));
    }
    static uint64_t tag(uint64_t word) { return word >> 48; }

    Node* allocateNode()
    {
        Node* node = new Node;
        if (address(pack(node, 0)) != node) {
            // An address beyond 48 bits cannot be linked; treat it as no memory.
            delete node;
            throw std::bad_alloc();
        }
        FAllocated.fetch_add(1, std::memory_order_relaxed);
        return node;
    }

    // A free node, or a new one when the pool is empty and growing is allowed (else null).
    Node* takeNode(bool grow)
    {
        uint64_t top = FPool.FWord.load(std::memory_order_acquire);
        while (address(top)) {
            const uint64_t next = address(top)->FLink.load(std::memory_order_acquire);
            if (FPool.FWord.compare_exchange_weak(top, pack(address(next), tag(top) + 1)))
                return address(top);
        }
        return grow ? allocateNode() : nullptr;
    }

    // Giving back keeps the pool top's tag; only taking raises it.
    void giveBack(Node* node)
    {
        uint64_t top = FPool.FWord.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t own = node->FLink.load(std::memory_order_relaxed);
            node->FLink.store(pack(address(top), tag(own)), std::memory_order_relaxed);
            if (FPool.FWord.compare_exchange_weak(top, pack(node, tag(top))))
                return;
        }
    }

    void giveBackUnsynchronised(Node* node)
    {
        const uint64_t top = FPool.FWord.load(std::memory_order_relaxed);
        const uint64_t own = node->FLink.load(std::memory_order_relaxed);
        node->FLink.store(pack(address(top), tag(own)), std::memory_order_relaxed);
        FPool.FWord.store(pack(node, tag(top)), std::memory_order_relaxed);
    }

    void enqueue(Node* node, T value)
    {
        node->FValue.store(value, std::memory_order_relaxed);
        const uint64_t own = node->FLink.load(std::memory_order_relaxed);
        node->FLink.store(pack(nullptr, tag(own) + 1), std::memory_order_relaxed);
        for (;;) {
            const uint64_t tail = FTail.FWord.load(std::memory_order_acquire);
            const uint64_t link = address(tail)->FLink.load(std::memory_order_acquire);
            if (tail != FTail.FWord.load(std::memory_order_acquire))
                continue;
            if (!address(link)) {
                uint64_t expected = link;
                if (address(tail)->FLink.compare_exchange_weak(expected, pack(node, tag(link) + 1))) {
                    uint64_t expectedTail = tail;
                    FTail.FWord.compare_exchange_strong(expectedTail, pack(node, tag(tail) + 1));
                    return;
                }
            } else {
                uint64_t expected = tail;
                FTail.FWord.compare_exchange_weak(expected, pack(address(link), tag(tail) + 1));
            }
        }
    }

    // The destructor's pop: no other thread touches the queue.
    bool popUnsynchronised(T& value)
    {
        const uint64_t head = FHead.FWord.load(std::memory_order_relaxed);
        const uint64_t link = address(head)->FLink.load(std::memory_order_relaxed);
        if (!address(link))
            return false;
        value = address(link)->FValue.load(std::memory_order_relaxed);
        FHead.FWord.store(pack(address(link), tag(head) + 1), std::memory_order_relaxed);
        giveBackUnsynchronised(address(head));
        return true;
    }

    PaddedWord FHead;
    PaddedWord FTail;
    PaddedWord FPool;
    std::atomic<uint64_t> FAllocated { 0 };
};

} // namespace Threads
