// The messaging proxy's forwarding loop: topic messages from the publishers'
// socket to the subscribers' socket, subscriptions the other way, each
// direction held to a number of frames per message, a longest frame and a
// budget of bytes that the queues behind the receiving socket may hold.
//
// The loop calls libzmq through a table of function pointers (Api), filled
// with the functions of the library that the caller's sockets belong to; it
// declares libzmq's message and poll item itself and never includes zmq.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvane::core::proxy {

// libzmq's message and poll item, as its header lays them out.
struct alignas(8) Msg {
    unsigned char bytes[64];
};
struct PollItem {
    void* socket;
#ifdef _WIN32
    std::uintptr_t fd;
#else
    int fd;
#endif
    short events;
    short revents;
};

using msg_fn = int (*)(Msg*);
using msg_init_size_fn = int (*)(Msg*, std::size_t);
using msg_move_fn = int (*)(Msg*, Msg*);
using msg_size_fn = std::size_t (*)(const Msg*);
using msg_data_fn = void* (*)(Msg*);
using free_fn = void (*)(void*, void*);
using msg_init_data_fn = int (*)(Msg*, void*, std::size_t, free_fn, void*);
using msg_io_fn = int (*)(Msg*, void*, int);
using poll_fn = int (*)(PollItem*, int, long);
using errno_fn = int (*)();

// libzmq's functions that the loop calls, one entry each: the field of Api,
// its type and libzmq's name. The message functions come first; the calls
// of the sockets follow, which a test or fuzz target scripts itself.
#define ORVANE_PROXY_MSG_API(X)                           \
    X(msg_init, msg_fn, zmq_msg_init)                     \
    X(msg_close, msg_fn, zmq_msg_close)                   \
    X(msg_more, msg_fn, zmq_msg_more)                     \
    X(msg_init_size, msg_init_size_fn, zmq_msg_init_size) \
    X(msg_move, msg_move_fn, zmq_msg_move)                \
    X(msg_size, msg_size_fn, zmq_msg_size)                \
    X(msg_data, msg_data_fn, zmq_msg_data)                \
    X(msg_init_data, msg_init_data_fn, zmq_msg_init_data)
#define ORVANE_PROXY_SOCKET_API(X)       \
    X(msg_recv, msg_io_fn, zmq_msg_recv) \
    X(msg_send, msg_io_fn, zmq_msg_send) \
    X(poll, poll_fn, zmq_poll)           \
    X(errno_, errno_fn, zmq_errno)
#define ORVANE_PROXY_API(X) ORVANE_PROXY_MSG_API(X) ORVANE_PROXY_SOCKET_API(X)

struct Api {
#define ORVANE_PROXY_FIELD(field, type, name) type field;
    ORVANE_PROXY_API(ORVANE_PROXY_FIELD)
#undef ORVANE_PROXY_FIELD
};

// The names of libzmq's functions in the order of the fields.
inline constexpr const char* kApiNames[] = {
#define ORVANE_PROXY_NAME(field, type, name) #name,
    ORVANE_PROXY_API(ORVANE_PROXY_NAME)
#undef ORVANE_PROXY_NAME
};
inline constexpr std::size_t kApiSize = sizeof(kApiNames) / sizeof(kApiNames[0]);

// The functions, from their addresses in the order of kApiNames.
Api make_api(const std::uintptr_t* addresses);

// The libzmq releases whose message and poll item the declarations above
// were checked against (4.3.4's zmq.h in the core's tests, 4.3.5 as pyzmq
// bundles it in the proxy's), counted as ZMQ_VERSION counts them: major *
// 10000 + minor * 100 + patch. A later patch release keeps the library's
// ABI; a later minor one may change what the loop relies on.
inline constexpr int kOldestLibzmq = 40304;
inline constexpr int kFirstUncheckedLibzmq = 40400;
constexpr bool checked_libzmq(int version) {
    return version >= kOldestLibzmq && version < kFirstUncheckedLibzmq;
}

inline constexpr int kPollIn = 1, kDontWait = 1, kSndMore = 2;

// Frames up to this size live inside the queue's slot of a message (libzmq
// keeps up to 33 bytes there on 64-bit platforms, more on 32-bit ones) and
// take no allocation: the queue length bounds them. Every longer frame is
// handed on as a shared frame of its own, counted against the budget.
inline constexpr std::size_t kInlineFrame = 32;
// What a shared frame costs beyond its bytes: its bookkeeping here and in
// libzmq, and what the allocator keeps around it (measured, rounded up).
inline constexpr std::size_t kFrameCost = 1024;

// What one frame counts against a budget.
constexpr long long frame_cost(std::size_t size) {
    return size <= kInlineFrame ? 0 : static_cast<long long>(size + kFrameCost);
}

// Bytes of shared frames that the queues of one direction hold; the I/O
// threads give them back as they let go of the frames.
struct Budget {
    explicit Budget(long long limit) : limit(limit) {}
    const long long limit;
    std::atomic<long long> bytes{0};
};

// What one direction passes on: messages of `frames` frames, each of at most
// `longest` bytes, while their frames fit the budget.
struct Bounds {
    std::size_t frames;
    std::size_t longest;
};

// The number of frames of a message of the protocol, by direction: a topic
// message has exactly its topic and its body; towards the publishers only
// subscriptions go, of one frame each.
inline constexpr std::size_t kTopicFrames = 2;
inline constexpr std::size_t kSubscriptionFrames = 1;

// The subscriptions passed on to the publishers. The subscribers' socket
// reports a topic when it files its first subscription; every publisher files
// each topic that reaches it in a tree of tens of bytes per byte of topic, for
// as long as it is subscribed. No cancel goes on: the subscribers' socket
// reports a cancel of a topic that the canceling peer never subscribed just as
// the last cancel of a topic that others hold, so a cancel cannot tell whether
// anyone still wants the topic. A topic once passed on stays subscribed.
// Each topic passed on counts its bytes plus kTopicCost against a limit, which
// keeps kTopicCost for the subscription to every topic (the empty topic): the
// first topic that does not fit passes that one instead, once, and nothing
// goes on after it. So no subscriber ever misses a topic that it subscribed
// to, and the subscribers' socket still sends each subscriber only its own.
inline constexpr std::size_t kTopicCost = 64;

class TopicSet {
public:
    explicit TopicSet(long long limit) : limit_(limit) {}

    // What goes on to the publishers for a subscription to `topic` that the
    // subscribers' socket reported.
    enum class Pass {
        nothing,     // passed on before, or covered by every topic
        topic,       // the subscription itself
        everything,  // the subscription to every topic, in its place
    };
    // What a subscription would pass on, without filing it.
    Pass passes(const void* topic, std::size_t size) const;
    // Files a subscription that is passed on; returns what goes on.
    Pass subscribe(const void* topic, std::size_t size);

    bool everything() const { return everything_; }
    long long bytes() const { return bytes_; }
    long long limit() const { return limit_; }
    std::size_t size() const { return topics_.size(); }

private:
    std::unordered_set<std::string> topics_;
    long long bytes_ = 0;
    bool everything_ = false;
    const long long limit_;
};

enum class Relayed {
    none,           // nothing was taken: see error (EAGAIN when no message was
                    // waiting, EINTR when a signal came, else the socket failed)
    passed,         // handed to the other socket
    too_many,       // more frames than the bounds allow: read and dropped
    too_few,        // fewer frames than a message has: dropped
    too_long,       // a frame longer than the bounds allow: dropped
    over_budget,    // its frames do not fit the budget now: dropped
    out_of_memory,  // dropped
    unwanted,       // a frame of the subscribers that the publishers need not see
    failed          // a socket failed within a message (error): the loop must end,
                    // as the sockets may be out of step
};

// Moves one topic message, if one is waiting, from `from` to `to`: one of
// exactly `bounds.frames` frames. Frames past that number are received and
// closed one at a time, never gathered. Within a message a signal only makes
// it ask again.
Relayed relay_one(const Api& api, void* from, void* to, const Bounds& bounds, Budget& budget,
                  int& error);

// The subscriptions on their way to the publishers, in the order in which
// they were taken, until the loop passes them on. The publishers' socket
// files each one it sends in a tree of its own, of one small allocation per
// byte of topic, kept for as long as the proxy runs (to send to publishers
// that connect later). Sent while a flood of the subscribers' frames still
// waits in the proxy's memory, those allocations would fill the small gaps
// between the frames, and each would keep a page of the freed flood resident;
// sent once the flood has been taken, they lie together.
class HeldSubscriptions {
public:
    // At most this many are held: the loop passes them on when it is full.
    // Each topic passed on counts at least kTopicCost against the topic
    // set's limit, so a limit of 64 KiB passes no more in the proxy's life.
    static constexpr std::size_t kCapacity = 1024;

    explicit HeldSubscriptions(const Api& api);
    ~HeldSubscriptions();  // closes what is still held
    HeldSubscriptions(const HeldSubscriptions&) = delete;
    HeldSubscriptions& operator=(const HeldSubscriptions&) = delete;

    // Takes the frame over (it is left empty).
    void hold(Msg& frame);
    // Sends every frame held, in order, to `publishers`; returns 0, or the
    // error of the send that failed (the frames after it are closed).
    int pass_on(void* publishers);

    bool empty() const { return frames_.empty(); }
    bool full() const { return frames_.size() == kCapacity; }
    std::size_t size() const { return frames_.size(); }

private:
    const Api& api_;
    // Reserved whole at the start, so that a frame held never moves.
    std::vector<Msg> frames_;
};

// Takes one frame, if one is waiting, of what the subscribers' socket hands
// over, and never waits for another. That socket files every frame of a
// subscriber that begins with byte 1 or 0 as a subscription or cancel, in
// whichever place of a message it comes, and hands over a report of it (one
// frame, first byte 1 or 0, not marked "more") only when its tree of topics
// changes; the frames around it it hands over as they were marked, so that a
// frame marked "more" may be followed by nothing, or by another subscriber's
// report. So each frame stands alone: a report of a subscription of at most
// `bounds.longest` bytes goes on as the topic set has it, within the budget,
// into `held` (which must not be full), for the loop to pass on to the
// publishers; every other frame, cancels included, is dropped.
Relayed relay_report(const Api& api, void* subscribers, const Bounds& bounds, Budget& budget,
                     TopicSet& topics, HeldSubscriptions& held, int& error);

// How the loop waits besides its sockets.
struct Settings {
    // Messages of one direction before it looks at the other.
    int batch = 1000;
    // A descriptor that becomes readable when a signal has come (Python's
    // wakeup descriptor), or -1: the loop then returns EINTR, whatever the
    // traffic, so that the signal's handler runs.
    int wakeup_fd = -1;
    // Called once when the loop has moved messages and then waited idle_ms
    // milliseconds without one (to give memory back); none when null.
    void (*idle)() = nullptr;
    long idle_ms = 250;
    // The subscriptions taken go on to the publishers once the subscribers'
    // socket has no more frames waiting, or at the latest once this many more
    // frames of it have been taken, so that frames that keep coming hold none
    // back for long.
    long hold_frames = 1L << 18;
};

// Topic messages to the subscribers (relay_one), subscriptions to the
// publishers (relay_report, passed on as Settings::hold_frames says, and
// before the loop waits or returns for a signal), for ever. Returns the error
// that ended it (EINTR when a signal came, ETERM when the context ended, or
// the error of a socket that failed).
int forward(const Api& api, void* subscribers, void* publishers, const Bounds& topics,
            Budget& topic_budget, const Bounds& subscriptions, Budget& subscription_budget,
            TopicSet& subscribed, const Settings& settings);

}  // namespace orvane::core::proxy
