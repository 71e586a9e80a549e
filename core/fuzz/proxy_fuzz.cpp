// Coverage-guided fuzz target over the messaging proxy's forwarding loop:
// messages of arbitrary frames, in both directions, through an in-process
// transport of its own (a fake libzmq behind the loop's function table),
// with peers that read now and then. It checks what the loop passes on (only
// messages within the bounds, byte for byte, in order), that each budget
// counts exactly the shared frames still held and never passes its limit,
// and that a message within the bounds that fits the budget is passed.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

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

// What the fake library keeps in a message.
struct Fake {
    unsigned char* data;
    std::size_t size;
    proxy::free_fn ffn;
    void* hint;
    bool owned;
    bool more;
};
static_assert(sizeof(Fake) <= sizeof(proxy::Msg));

Fake& fake(proxy::Msg* msg) {
    return *reinterpret_cast<Fake*>(msg->bytes);
}

int last_error = 0;

int msg_init(proxy::Msg* msg) {
    fake(msg) = Fake{};
    return 0;
}
int msg_close(proxy::Msg* msg) {
    Fake& f = fake(msg);
    if (f.owned) {
        std::free(f.data);
    } else if (f.ffn != nullptr) {
        f.ffn(f.data, f.hint);
    }
    f = Fake{};
    return 0;
}
int msg_more(proxy::Msg* msg) {
    return fake(msg).more ? 1 : 0;
}
int msg_init_size(proxy::Msg* msg, std::size_t size) {
    fake(msg) = Fake{
        static_cast<unsigned char*>(std::malloc(size + 1)), size, nullptr, nullptr, true, false};
    return 0;
}
int msg_move(proxy::Msg* dest, proxy::Msg* src) {
    msg_close(dest);
    fake(dest) = fake(src);
    fake(src) = Fake{};
    return 0;
}
std::size_t msg_size(const proxy::Msg* msg) {
    return reinterpret_cast<const Fake*>(msg->bytes)->size;
}
void* msg_data(proxy::Msg* msg) {
    return fake(msg).data;
}
int msg_init_data(proxy::Msg* msg, void* data, std::size_t size, proxy::free_fn ffn, void* hint) {
    fake(msg) = Fake{static_cast<unsigned char*>(data), size, ffn, hint, false, false};
    return 0;
}

unsigned char pattern(std::size_t message, std::size_t frame, std::size_t at) {
    return static_cast<unsigned char>(message * 31 + frame * 7 + at);
}

// One direction: messages waiting to be received, and the frames that the
// receiving peers have not yet read.
struct Side {
    proxy::Bounds bounds;
    proxy::Budget* budget;
    std::deque<std::vector<std::size_t>> waiting;  // frame sizes of each message
    std::size_t next_frame = 0;
    std::size_t received = 0;  // messages whose first frame the loop took
    std::size_t sent_frames = 0;
    std::vector<proxy::Msg> unread;
    long long held = 0;  // the budget as this side counts it
    bool expect_pass = false, passed = false;
    std::vector<std::size_t> current;

    void settle() {
        if (received > 0) {
            check(passed == expect_pass, "a message within the bounds and the budget was dropped");
        }
    }
};

Side* sides[2];  // the subscribers' socket (subscriptions), the publishers' socket (topics)

Side& side_of(void* sock) {
    return *static_cast<Side*>(sock);
}

int msg_recv(proxy::Msg* msg, void* sock, int flags) {
    Side& s = side_of(sock);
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
        bool within = s.current.size() <= s.bounds.frames;
        for (std::size_t size : s.current) {
            cost += proxy::frame_cost(size);
            within = within && size <= s.bounds.longest;
        }
        s.expect_pass = within && (cost == 0 || s.held + cost <= s.budget->limit);
        s.passed = false;
        s.sent_frames = 0;
        ++s.received;
    }
    const std::size_t size = s.current[s.next_frame];
    msg_init_size(msg, size);
    for (std::size_t i = 0; i < size; ++i) {
        fake(msg).data[i] = pattern(s.received, s.next_frame, i);
    }
    ++s.next_frame;
    fake(msg).more = s.next_frame < s.current.size();
    if (!fake(msg).more) {
        s.next_frame = 0;
    }
    return static_cast<int>(size);
}

int msg_send(proxy::Msg* msg, void* sock, int flags) {
    // Topic messages go to the subscribers' socket, which is the other side.
    Side& from = &side_of(sock) == sides[0] ? *sides[1] : *sides[0];
    Fake& f = fake(msg);
    check(from.sent_frames < from.current.size(), "a frame that was not received was sent");
    check(from.sent_frames < from.bounds.frames, "more frames than the bounds allow");
    check(f.size == from.current[from.sent_frames], "a frame of another size");
    for (std::size_t i = 0; i < f.size; ++i) {
        check(f.data[i] == pattern(from.received, from.sent_frames, i), "a frame's bytes changed");
    }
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
int poll(proxy::PollItem* items, int count, long) {
    check(count == 2, "the loop polls two sockets");
    for (Side* s : sides) {
        check(s->budget->bytes.load() == s->held, "the budget does not count the held frames");
        check(s->held <= s->budget->limit, "the budget passed its limit");
    }
    for (;;) {
        if (input->done()) {
            last_error = ECANCELED;
            return -1;
        }
        const std::uint8_t op = input->byte();
        Side& s = *sides[op & 1];
        switch (op >> 1 & 3) {
            case 0:
            case 1: {
                std::vector<std::size_t> frames(1 + input->byte() % 5);
                for (std::size_t& size : frames) {
                    size = frame_size();
                }
                s.waiting.push_back(frames);
                break;
            }
            case 2: read_frames(s, input->byte() % 8); break;
            case 3: {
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

const proxy::Api kFakeApi = {msg_init, msg_close,     msg_more, msg_init_size, msg_move, msg_size,
                             msg_data, msg_init_data, msg_recv, msg_send,      poll,     errno_};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    input = &in;
    proxy::Budget subscription_budget(1024 + in.byte() * 512);
    proxy::Budget topic_budget(1024 + (static_cast<long long>(in.byte()) << 12));
    Side subscriptions{{proxy::kSubscriptionFrames, static_cast<std::size_t>(in.byte()) * 4},
                       &subscription_budget};
    Side topics{{proxy::kTopicFrames, static_cast<std::size_t>(in.byte()) << 9}, &topic_budget};
    sides[0] = &subscriptions;
    sides[1] = &topics;
    const int batch = 1 + in.byte() % 4;
    const int error = proxy::forward(kFakeApi, &subscriptions, &topics, topics.bounds, topic_budget,
                                     subscriptions.bounds, subscription_budget, batch);
    check(error == ECANCELED, "the loop ended on another error than the one it met");
    for (Side* s : sides) {
        if (s->next_frame == 0) {
            s->settle();
        }
        read_frames(*s, s->unread.size());
        check(s->budget->bytes.load() == 0, "frames were not given back to the budget");
    }
    return 0;
}
