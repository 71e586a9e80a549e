// Coverage-guided fuzz target over the messaging proxy's forwarding loop:
// messages of arbitrary frames, in both directions, through an in-process
// transport of its own (a fake libzmq behind the loop's function table),
// with peers that read now and then. It checks what the loop passes on (only
// topic messages of exactly the frames of the protocol within the bounds,
// byte for byte, in order), that each budget counts exactly the shared frames
// still held and never passes its limit, that a message within the bounds
// that fits the budget is passed, and that of the subscribers' frames, taken
// one by one and never waited for (their socket may hand over a frame marked
// "more" with nothing after it), each topic's subscription goes on once, as a
// set of topics within its limit would have it, then the subscription to
// every topic once, and nothing else, in order, and before the loop waits.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "fake_zmq_msg.hpp"
#include "orvane/core/proxy_loop.hpp"

namespace proxy = orvane::core::proxy;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "proxy fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

using fake_zmq::fake;
using fake_zmq::Fake;
using fake_zmq::msg_close;
using fake_zmq::msg_init;
using fake_zmq::msg_move;
using fake_zmq::msg_size;

int last_error = 0;
long last_timeout = -1;
long hold_frames = 0;

unsigned char pattern(std::size_t message, std::size_t frame, std::size_t at) {
    return static_cast<unsigned char>(message * 31 + frame * 7 + at);
}

// One direction: messages waiting to be received, and the frames that the
// receiving peers have not yet read.
struct Side {
    proxy::Bounds bounds;
    proxy::Budget* budget;
    std::deque<std::vector<std::string>> waiting;  // the frames of each message
    std::size_t next_frame = 0;
    std::size_t received = 0;  // messages (topics) or frames (subscribers) taken
    std::size_t sent_frames = 0;
    std::vector<proxy::Msg> unread;
    long long held = 0;  // the budget as this side counts it
    bool expect_pass = false, passed = false;
    std::vector<std::string> current;
    // The subscribers' side: the topics passed on as the loop must count them,
    // and the frames that it must still send, in order (it holds them until
    // no frame of the subscribers waits; they count against the budget).
    std::set<std::string> topics;
    long long topic_bytes = 0;
    bool everything = false;
    std::deque<std::string> expected;
    long taken_while_held = 0;  // frames taken since the first one of `expected`

    // What goes on for a frame of the subscribers within the other bounds,
    // filing what it changes: whether anything does, and what.
    bool admits(const std::string& frame, long long topic_limit, std::string& sends) {
        if (frame.empty() || frame[0] != 1 || everything) {
            return false;
        }
        const std::string topic = frame.substr(1);
        if (topics.count(topic) != 0) {
            return false;
        }
        const auto cost = static_cast<long long>(topic.size() + proxy::kTopicCost);
        const auto all = static_cast<long long>(proxy::kTopicCost);
        if (topic.empty() || topic_bytes + cost + all > topic_limit) {
            everything = true;
            topic_bytes += all;
            sends = std::string(1, '\x01');
            return true;
        }
        topics.insert(topic);
        topic_bytes += cost;
        sends = frame;
        return true;
    }

    void settle() {
        if (received > 0) {
            check(passed == expect_pass,
                  "a message within the bounds, the budget and the topics was "
                  "dropped, or one beyond them passed");
        }
    }
};

Side* sides[2];  // the subscribers' socket (subscriptions), the publishers' socket (topics)
const proxy::TopicSet* subscribed;

Side& side_of(void* sock) {
    return *static_cast<Side*>(sock);
}

int hand_over(proxy::Msg* msg, const std::string& frame, bool more) {
    fake_zmq::received(msg, frame.size(), more);
    std::memcpy(fake(msg).data, frame.data(), frame.size());
    return static_cast<int>(frame.size());
}

// A frame of the subscribers' socket, which the loop takes one by one.
int report_recv(Side& s, proxy::Msg* msg, int flags) {
    check((flags & proxy::kDontWait) != 0, "waited for a frame of the subscribers");
    if (s.waiting.empty()) {
        last_error = EAGAIN;
        return -1;
    }
    const std::vector<std::string>& message = s.waiting.front();
    const std::string frame = message[s.next_frame];
    const bool more = ++s.next_frame < message.size();
    if (!more) {
        s.waiting.pop_front();
        s.next_frame = 0;
    }
    ++s.received;
    check(s.expected.empty() || s.taken_while_held < hold_frames,
          "the loop took more frames than it may while it holds subscriptions");
    const long long cost = proxy::frame_cost(frame.size());
    std::string sends;
    if (frame.size() <= s.bounds.longest && (cost == 0 || s.held + cost <= s.budget->limit) &&
        s.admits(frame, subscribed->limit(), sends)) {
        s.held += proxy::frame_cost(sends.size());
        s.expected.push_back(sends);
    }
    if (!s.expected.empty()) {
        ++s.taken_while_held;
    }
    return hand_over(msg, frame, more);
}

int msg_recv(proxy::Msg* msg, void* sock, int flags) {
    Side& s = side_of(sock);
    if (&s == sides[0]) {
        return report_recv(s, msg, flags);
    }
    if (s.next_frame == 0) {
        if (s.waiting.empty()) {
            check((flags & proxy::kDontWait) != 0, "blocked for a message that is not there");
            last_error = EAGAIN;
            return -1;
        }
        s.settle();
        s.current = s.waiting.front();
        s.waiting.pop_front();
        long long cost = 0;
        bool within = s.current.size() == s.bounds.frames;
        for (const std::string& frame : s.current) {
            cost += proxy::frame_cost(frame.size());
            within = within && frame.size() <= s.bounds.longest;
        }
        s.passed = false;
        s.sent_frames = 0;
        ++s.received;
        s.expect_pass = within && (cost == 0 || s.held + cost <= s.budget->limit);
    }
    const std::string& frame = s.current[s.next_frame];
    ++s.next_frame;
    const bool more = s.next_frame < s.current.size();
    if (!more) {
        s.next_frame = 0;
    }
    return hand_over(msg, frame, more);
}

// A subscription that the loop passes on to the publishers.
int report_send(Side& from, proxy::Msg* msg, int flags) {
    Fake& f = fake(msg);
    check(!from.expected.empty(), "a frame of the subscribers went on unasked");
    const std::string& frame = from.expected.front();
    check(f.size == frame.size() && std::memcmp(f.data, frame.data(), f.size) == 0,
          "a subscription's bytes changed, or it went on out of order");
    check(flags == 0, "a subscription was sent as part of a message");
    from.expected.pop_front();
    if (from.expected.empty()) {
        from.taken_while_held = 0;
    }
    from.unread.emplace_back();
    msg_init(&from.unread.back());
    msg_move(&from.unread.back(), msg);
    return 0;
}

int msg_send(proxy::Msg* msg, void* sock, int flags) {
    // Topic messages go to the subscribers' socket, which is the other side.
    Side& from = &side_of(sock) == sides[0] ? *sides[1] : *sides[0];
    if (&from == sides[0]) {
        return report_send(from, msg, flags);
    }
    Fake& f = fake(msg);
    check(from.sent_frames < from.current.size(), "a frame that was not received was sent");
    const std::string& frame = from.current[from.sent_frames];
    check(f.size == frame.size() && std::memcmp(f.data, frame.data(), f.size) == 0,
          "a frame's bytes changed");
    ++from.sent_frames;
    check(((flags & proxy::kSndMore) != 0) == (from.sent_frames < from.current.size()),
          "the frames of a message were sent with the wrong more flags");
    from.held += proxy::frame_cost(f.size);
    if (from.sent_frames == from.current.size()) {
        from.passed = true;
    }
    from.unread.emplace_back();
    msg_init(&from.unread.back());
    msg_move(&from.unread.back(), msg);
    return 0;
}

// The peers read some frames.
void read_frames(Side& s, std::size_t count) {
    std::size_t n = count < s.unread.size() ? count : s.unread.size();
    for (std::size_t i = 0; i < n; ++i) {
        s.held -= proxy::frame_cost(msg_size(&s.unread[i]));
        msg_close(&s.unread[i]);
    }
    s.unread.erase(s.unread.begin(), s.unread.begin() + static_cast<std::ptrdiff_t>(n));
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};
Input* input;
std::size_t pushed = 0;

std::size_t frame_size() {
    const std::uint8_t b = input->byte();
    if (b < 160) {
        return b % 48;  // around the inline limit
    }
    if (b < 250) {
        return (b - 160) * 97 + input->byte();
    }
    // Past the size from which a received frame is kept as it is.
    return 60000 + static_cast<std::size_t>(input->byte()) * 40;
}

// Between two polls: peers send and read, until the input says "run" or ends.
int poll(proxy::PollItem* items, int count, long timeout) {
    check(count == 2, "the loop polls two sockets");
    check(timeout == 0 || sides[0]->expected.empty(),
          "the loop waits while it holds subscriptions");
    last_timeout = timeout;
    for (Side* s : sides) {
        check(s->budget->bytes.load() == s->held, "the budget does not count the held frames");
        check(s->held <= s->budget->limit, "the budget passed its limit");
    }
    check(sides[0]->topic_bytes == subscribed->bytes() &&
              sides[0]->topics.size() == subscribed->size() &&
              sides[0]->everything == subscribed->everything(),
          "the topics passed on are counted wrong");
    for (;;) {
        if (input->done()) {
            last_error = ECANCELED;
            return -1;
        }
        const std::uint8_t op = input->byte();
        Side& s = *sides[op & 1];
        switch (op >> 1 & 7) {
            case 0: {
                std::vector<std::string> frames(1 + input->byte() % 5);
                const std::size_t message = ++pushed;
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    frames[f].resize(frame_size());
                    for (std::size_t i = 0; i < frames[f].size(); ++i) {
                        frames[f][i] = static_cast<char>(pattern(message, f, i));
                    }
                }
                s.waiting.push_back(frames);
                break;
            }
            case 1: {
                // A subscription or cancel of a few short topics, so that
                // they meet and fill the limit; now and then after a frame
                // marked "more", as the subscribers' socket may hand it over.
                const std::uint8_t b = input->byte();
                std::string frame(1, static_cast<char>(b & 1));
                frame.append(b >> 1 & 7, static_cast<char>('a' + (b >> 4 & 3)));
                if (b & 0x40) {
                    s.waiting.push_back({std::string(1, '\x02'), frame});
                } else {
                    s.waiting.push_back({frame});
                }
                break;
            }
            case 2: read_frames(s, input->byte() % 8); break;
            case 3:
                // The rest of a message of the subscribers' socket does not come.
                if (&s == sides[0] && s.next_frame > 0) {
                    s.waiting.pop_front();
                    s.next_frame = 0;
                }
                break;
            default: {
                int ready = 0;
                for (int i = 0; i < 2; ++i) {
                    items[i].revents = sides[i]->waiting.empty() ? 0 : proxy::kPollIn;
                    ready += items[i].revents != 0;
                }
                if (ready > 0) {
                    return ready;
                }
                break;
            }
        }
    }
}

int errno_() {
    return last_error;
}

const proxy::Api kFakeApi = fake_zmq::api(msg_recv, msg_send, poll, errno_);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    input = &in;
    pushed = 0;
    proxy::Budget subscription_budget(1024 + in.byte() * 512);
    proxy::Budget topic_budget(1024 + (static_cast<long long>(in.byte()) << 12));
    proxy::TopicSet topic_set(in.byte() * 3);
    subscribed = &topic_set;
    Side subscriptions{{proxy::kSubscriptionFrames, static_cast<std::size_t>(in.byte()) * 4},
                       &subscription_budget};
    Side topics{{proxy::kTopicFrames, static_cast<std::size_t>(in.byte()) << 9}, &topic_budget};
    sides[0] = &subscriptions;
    sides[1] = &topics;
    proxy::Settings settings;
    settings.batch = 1 + in.byte() % 4;
    settings.hold_frames = hold_frames = 1 + in.byte() % 8;
    const int error =
        proxy::forward(kFakeApi, &subscriptions, &topics, topics.bounds, topic_budget,
                       subscriptions.bounds, subscription_budget, topic_set, settings);
    check(error == ECANCELED, "the loop ended on another error than the one it met");
    // Subscriptions still held when the input ended, while the loop only
    // looked, were closed with it.
    check(last_timeout == 0 || subscriptions.expected.empty(),
          "a subscription within the bounds, the budget and the topics was dropped");
    for (const std::string& frame : subscriptions.expected) {
        subscriptions.held -= proxy::frame_cost(frame.size());
    }
    for (Side* s : sides) {
        if (s->next_frame == 0 && s != sides[0]) {
            s->settle();
        }
        read_frames(*s, s->unread.size());
        check(s->budget->bytes.load() == 0, "frames were not given back to the budget");
    }
    return 0;
}
