#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

#include "net/IpAddress.h"

/// The bytes of the requests that have begun to arrive but not ended, held against one total:
/// past it, the request that began longest ago is the one to give up. A connection that has sent
/// nothing is not counted. Not locked: its owner's lock guards it.
class TRequestBudget {
public:
    /// What incomplete requests may hold together unless told otherwise.
    static constexpr size_t DefaultBytes = 32 * 1024 * 1024;

    explicit TRequestBudget(size_t bytes) : Bytes_(bytes) {}

    /// Whether the connection under `key` has begun a request.
    bool Holds(uint64_t key) const { return Requests_.contains(key); }
    /// Begins the request of the connection under `key`, from the peer at `peer`, after every other.
    void Begin(uint64_t key, const TIpAddress& peer);
    /// Counts `bytes` more for the request under `key`, which has begun.
    void Add(uint64_t key, size_t bytes);
    /// Forgets the request under `key`: it ended, or its connection did.
    void Remove(uint64_t key);
    /// While more than the budget is held: the key of the request that began longest ago.
    std::optional<uint64_t> OldestWhileOver() const;
    /// The peer of the request under `key`, which it holds.
    const TIpAddress& Peer(uint64_t key) const { return Requests_.at(key).Peer; }

private:
    struct TRequest {
        uint64_t Began;
        size_t Bytes;
        TIpAddress Peer;
    };

    const size_t Bytes_;
    size_t Held_ = 0;
    uint64_t Begun_ = 0;
    std::unordered_map<uint64_t, TRequest> Requests_;
    /// The keys of Requests_ by the order they began in.
    std::map<uint64_t, uint64_t> ByBeginning_;
};
