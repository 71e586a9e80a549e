#include "orvane/core/proxy_loop.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvane::core::proxy {

Api make_api(const std::uintptr_t* a) {
    Api api;
    std::size_t i = 0;
#define ORVANE_PROXY_ADDRESS(field, type, name) api.field = reinterpret_cast<type>(a[i++]);
    ORVANE_PROXY_API(ORVANE_PROXY_ADDRESS)
#undef ORVANE_PROXY_ADDRESS
    return api;
}

namespace {

// Frames from this size on have an allocation of their own in libzmq.
constexpr std::size_t kOwnAllocation = 64 * 1024;

// The most frames that a message of either direction keeps.
constexpr std::size_t kKept =
    kTopicFrames > kSubscriptionFrames ? kTopicFrames : kSubscriptionFrames;

// A shared frame on its way: the received frame itself when it has an
// allocation of its own, else a copy of its bytes that follows this record.
// Freed when every queue has sent it.
struct Shared {
    long long cost;
    Budget* budget;
    msg_fn close;
    bool holds_received;
    Msg received;
};

void release_shared(void*, void* hint) {
    Shared* shared = static_cast<Shared*>(hint);
    shared->budget->bytes.fetch_sub(shared->cost);
    if (shared->holds_received) {
        shared->close(&shared->received);
    }
    std::free(shared);
}

// Whether frames that count `cost` fit what the budget has left now; frames
// that count nothing always do.
bool fits(const Budget& budget, long long cost) {
    return cost == 0 || budget.bytes.load() + cost <= budget.limit;
}

// Every frame goes on with an allocation of its own, or none: a received frame
// of a few kilobytes shares a buffer with its neighbours, which would stay
// allocated as long as any of them waits for a peer.
bool own_copy(const Api& api, Msg& part, Budget& budget) {
    const std::size_t size = api.msg_size(&part);
    Msg copy;
    if (size <= kInlineFrame) {
        if (api.msg_init_size(&copy, size) < 0) {
            return false;
        }
        if (size > 0) {
            std::memcpy(api.msg_data(&copy), api.msg_data(&part), size);
        }
    } else {
        const bool own = size >= kOwnAllocation;
        Shared* shared = static_cast<Shared*>(std::malloc(sizeof(Shared) + (own ? 0 : size)));
        if (shared == nullptr) {
            return false;
        }
        shared->cost = frame_cost(size);
        shared->budget = &budget;
        shared->close = api.msg_close;
        shared->holds_received = own;
        void* bytes = shared + 1;
        if (own) {
            api.msg_init(&shared->received);
            api.msg_move(&shared->received, &part);
            bytes = api.msg_data(&shared->received);
        } else {
            std::memcpy(bytes, api.msg_data(&part), size);
        }
        if (api.msg_init_data(&copy, bytes, size, release_shared, shared) < 0) {
            if (own) {
                api.msg_move(&part, &shared->received);
            }
            std::free(shared);
            return false;
        }
        budget.bytes.fetch_add(shared->cost);
    }
    api.msg_move(&part, &copy);  // releases the received frame
    return true;
}

void close_all(const Api& api, Msg* parts, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        api.msg_close(&parts[i]);
    }
}

}  // namespace

TopicSet::Pass TopicSet::passes(const void* topic, std::size_t size) const {
    if (everything_ || topics_.count(std::string(static_cast<const char*>(topic), size)) != 0) {
        return Pass::nothing;
    }
    // Room for the subscription to every topic stays.
    const auto cost = static_cast<long long>(size + kTopicCost);
    const auto all = static_cast<long long>(kTopicCost);
    return size == 0 || bytes_ + cost + all > limit_ ? Pass::everything : Pass::topic;
}

TopicSet::Pass TopicSet::subscribe(const void* topic, std::size_t size) {
    const Pass pass = passes(topic, size);
    if (pass == Pass::everything) {
        everything_ = true;
        bytes_ += static_cast<long long>(kTopicCost);
    } else if (pass == Pass::topic) {
        topics_.emplace(static_cast<const char*>(topic), size);
        bytes_ += static_cast<long long>(size + kTopicCost);
    }
    return pass;
}

namespace {

// Receives or sends a frame of a message begun: libzmq holds a message whole,
// so only a signal, or a socket that fails, keeps a frame back; after a
// signal the call is made again. Returns 0 or the error.
int within_message(const Api& api, msg_io_fn io, Msg* msg, void* socket, int flags) {
    while (io(msg, socket, flags) < 0) {
        const int error = api.errno_();
        if (error != EINTR) {
            return error;
        }
    }
    return 0;
}

}  // namespace

Relayed relay_one(const Api& api, void* from, void* to, const Bounds& bounds, Budget& budget,
                  int& error) {
    const std::size_t allowed = bounds.frames < 1       ? 1
                                : bounds.frames > kKept ? kKept
                                                        : bounds.frames;
    Msg parts[kKept];
    Msg dropped;
    std::size_t kept = 0;
    Relayed verdict = Relayed::passed;
    for (bool first = true;; first = false) {
        const bool keep = verdict == Relayed::passed;
        Msg* slot = keep ? &parts[kept] : &dropped;
        api.msg_init(slot);
        if (first) {
            // Nothing is taken yet: any failure leaves the socket in step.
            if (api.msg_recv(slot, from, kDontWait) < 0) {
                error = api.errno_();
                api.msg_close(slot);
                return Relayed::none;
            }
        } else if ((error = within_message(api, api.msg_recv, slot, from, 0)) != 0) {
            api.msg_close(slot);
            close_all(api, parts, 0, kept);
            return Relayed::failed;
        }
        const bool more = api.msg_more(slot) != 0;
        if (keep) {
            ++kept;
            if (api.msg_size(slot) > bounds.longest) {
                verdict = Relayed::too_long;
            } else if (more && kept == allowed) {
                verdict = Relayed::too_many;
            }
            if (verdict != Relayed::passed) {
                close_all(api, parts, 0, kept);
                kept = 0;
            }
        } else {
            api.msg_close(slot);
        }
        if (!more) {
            break;
        }
    }
    if (verdict == Relayed::passed && kept < allowed) {
        close_all(api, parts, 0, kept);
        verdict = Relayed::too_few;
    }
    if (verdict != Relayed::passed) {
        return verdict;
    }

    long long cost = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        cost += frame_cost(api.msg_size(&parts[i]));
    }
    if (!fits(budget, cost)) {
        close_all(api, parts, 0, kept);
        return Relayed::over_budget;
    }
    for (std::size_t i = 0; i < kept; ++i) {
        if (!own_copy(api, parts[i], budget)) {
            close_all(api, parts, 0, kept);
            return Relayed::out_of_memory;
        }
    }
    // Each part is the socket's once sent. A socket that refuses a part may
    // hold the parts before it as the start of a message: it must not be used
    // again.
    for (std::size_t i = 0; i < kept; ++i) {
        if ((error = within_message(api, api.msg_send, &parts[i], to,
                                    i + 1 < kept ? kSndMore : 0)) != 0) {
            close_all(api, parts, i, kept);
            return Relayed::failed;
        }
    }
    return Relayed::passed;
}

HeldSubscriptions::HeldSubscriptions(const Api& api) : api_(api) {
    frames_.reserve(kCapacity);
}

HeldSubscriptions::~HeldSubscriptions() {
    for (Msg& frame : frames_) {
        api_.msg_close(&frame);
    }
}

void HeldSubscriptions::hold(Msg& frame) {
    frames_.emplace_back();
    api_.msg_init(&frames_.back());
    api_.msg_move(&frames_.back(), &frame);
}

int HeldSubscriptions::pass_on(void* publishers) {
    int error = 0;
    std::size_t sent = 0;
    while (sent < frames_.size() &&
           (error = within_message(api_, api_.msg_send, &frames_[sent], publishers, 0)) == 0) {
        ++sent;
    }
    // A frame sent is the socket's; the one refused and those after it are closed.
    for (std::size_t i = sent; i < frames_.size(); ++i) {
        api_.msg_close(&frames_[i]);
    }
    frames_.clear();
    return error;
}

Relayed relay_report(const Api& api, void* subscribers, const Bounds& bounds, Budget& budget,
                     TopicSet& topics, HeldSubscriptions& held, int& error) {
    Msg frame;
    api.msg_init(&frame);
    if (api.msg_recv(&frame, subscribers, kDontWait) < 0) {
        error = api.errno_();
        api.msg_close(&frame);
        return Relayed::none;
    }
    const std::size_t size = api.msg_size(&frame);
    const auto* bytes = static_cast<const unsigned char*>(api.msg_data(&frame));
    if (size == 0 || bytes[0] != 1) {
        api.msg_close(&frame);
        return Relayed::unwanted;
    }
    if (size > bounds.longest) {
        api.msg_close(&frame);
        return Relayed::too_long;
    }
    if (!fits(budget, frame_cost(size))) {
        api.msg_close(&frame);
        return Relayed::over_budget;
    }
    const TopicSet::Pass pass = topics.passes(bytes + 1, size - 1);
    if (pass == TopicSet::Pass::nothing) {
        api.msg_close(&frame);
        return Relayed::unwanted;
    }
    // What goes on is made before the topic is filed, so that a report that
    // cannot go on leaves the set as it was.
    Msg out;
    api.msg_init(&out);
    bool made = false;
    if (pass == TopicSet::Pass::everything) {
        // The subscription to every topic: its frame is the one byte.
        made = api.msg_init_size(&out, 1) == 0;
        if (made) {
            *static_cast<unsigned char*>(api.msg_data(&out)) = 1;
            topics.subscribe(bytes + 1, size - 1);
        }
    } else if ((made = own_copy(api, frame, budget))) {
        topics.subscribe(static_cast<const unsigned char*>(api.msg_data(&frame)) + 1, size - 1);
        api.msg_move(&out, &frame);
    }
    api.msg_close(&frame);
    if (!made) {
        api.msg_close(&out);
        return Relayed::out_of_memory;
    }
    held.hold(out);
    return Relayed::passed;
}

namespace {

// Relays up to `batch` messages of one direction, each by `relay(error)`.
// Returns 0, or the error that ends the loop; `moved` tells whether any
// message was taken, `drained` whether the batch ended for want of one.
template <typename Relay>
int relay_batch(Relay relay, int batch, bool& moved, bool& drained) {
    int error = 0;
    drained = false;
    for (int n = 0; n < batch; ++n) {
        switch (relay(error)) {
            case Relayed::none: drained = error == EAGAIN; return drained ? 0 : error;
            case Relayed::failed: return error;
            default: moved = true;
        }
    }
    return 0;
}

}  // namespace

int forward(const Api& api, void* subscribers, void* publishers, const Bounds& topics,
            Budget& topic_budget, const Bounds& subscriptions, Budget& subscription_budget,
            TopicSet& subscribed, const Settings& settings) {
    PollItem items[3] = {{subscribers, 0, kPollIn, 0},
                         {publishers, 0, kPollIn, 0},
                         {nullptr, settings.wakeup_fd, kPollIn, 0}};
    const int count = settings.wakeup_fd >= 0 ? 3 : 2;
    HeldSubscriptions held(api);
    long taken = 0;  // frames of the subscribers taken since the first one held
    const auto pass_on = [&] {
        taken = 0;
        return held.pass_on(publishers);
    };
    // After a signal's handler the loop starts again: what it holds goes on
    // first, as the topic set counts it passed on.
    const auto end = [&](int error) {
        if (error == EINTR && !held.empty()) {
            if (const int failed = pass_on()) {
                return failed;
            }
        }
        return error;
    };
    bool moved = false;  // since the loop last went idle
    for (;;) {
        // While subscriptions are held, only a look: they go on unless more waits.
        const long timeout = !held.empty()                       ? 0
                             : moved && settings.idle != nullptr ? settings.idle_ms
                                                                 : -1;
        const int ready = api.poll(items, count, timeout);
        if (ready < 0) {
            return end(api.errno_());
        }
        if (ready == 0) {
            if (!held.empty()) {
                if (const int error = pass_on()) {
                    return error;
                }
                continue;
            }
            if (settings.idle != nullptr) {
                settings.idle();
            }
            moved = false;
            continue;
        }
        if (count == 3 && (items[2].revents & kPollIn)) {
            return end(EINTR);
        }
        // The subscribers first: what they send waits in the proxy's own
        // memory, beyond the reach of any high-water mark, until it is read.
        bool drained = true;
        if (items[0].revents & kPollIn) {
            const auto report = [&](int& error) {
                const Relayed relayed = relay_report(api, subscribers, subscriptions,
                                                     subscription_budget, subscribed, held, error);
                if (relayed != Relayed::none && !held.empty() &&
                    (++taken >= settings.hold_frames || held.full()) && (error = pass_on()) != 0) {
                    return Relayed::failed;
                }
                return relayed;
            };
            if (const int error = relay_batch(report, settings.batch, moved, drained)) {
                return end(error);
            }
        }
        if (drained && !held.empty()) {
            if (const int error = pass_on()) {
                return error;
            }
        }
        if (items[1].revents & kPollIn) {
            const auto topic = [&](int& error) {
                return relay_one(api, publishers, subscribers, topics, topic_budget, error);
            };
            bool unused = false;
            if (const int error = relay_batch(topic, settings.batch, moved, unused)) {
                return end(error);
            }
        }
    }
}

}  // namespace orvane::core::proxy
