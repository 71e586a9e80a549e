// A stand-in for libzmq's messages behind the forwarding loop's function
// table, for tests and fuzz targets that script the sockets themselves: a
// message is its bytes, how they are freed, and its more flag. It counts the
// frames that hold bytes, so that a test sees a frame that is never closed,
// and fails the calls that a test plants a failure at.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "orvane/core/proxy_loop.hpp"

namespace fake_zmq {

namespace proxy = orvane::core::proxy;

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

inline Fake& fake(proxy::Msg* msg) {
    return *reinterpret_cast<Fake*>(msg->bytes);
}

// Frames made and not yet closed.
inline long live_frames = 0;

// Failures that a test plants: how many calls of msg_init_size and of
// msg_init_data succeed before one fails (that one alone), or -1 for none.
struct Faults {
    int init_size = -1;
    int init_data = -1;
};
inline Faults faults;

inline bool planted(int& countdown) {
    return countdown >= 0 && countdown-- == 0;
}

// A call that fails leaves an empty message, as one that a loop should not
// send: sent anyway, it shows.
inline int failed(proxy::Msg* msg) {
    fake(msg) = Fake{};
    return -1;
}

inline int msg_init(proxy::Msg* msg) {
    fake(msg) = Fake{};
    return 0;
}
inline int msg_close(proxy::Msg* msg) {
    Fake& f = fake(msg);
    if (f.owned) {
        std::free(f.data);
    } else if (f.ffn != nullptr) {
        f.ffn(f.data, f.hint);
    }
    if (f.owned || f.ffn != nullptr) {
        --live_frames;
    }
    f = Fake{};
    return 0;
}
inline int msg_more(proxy::Msg* msg) {
    return fake(msg).more ? 1 : 0;
}
// A frame of `size` bytes of its own, as a socket hands one over: no planted
// failure takes it.
inline void received(proxy::Msg* msg, std::size_t size, bool more) {
    fake(msg) = Fake{
        static_cast<unsigned char*>(std::malloc(size + 1)), size, nullptr, nullptr, true, more};
    ++live_frames;
}
inline int msg_init_size(proxy::Msg* msg, std::size_t size) {
    if (planted(faults.init_size)) {
        return failed(msg);
    }
    received(msg, size, false);
    return 0;
}
inline int msg_move(proxy::Msg* dest, proxy::Msg* src) {
    msg_close(dest);
    fake(dest) = fake(src);
    fake(src) = Fake{};
    return 0;
}
inline std::size_t msg_size(const proxy::Msg* msg) {
    return reinterpret_cast<const Fake*>(msg->bytes)->size;
}
inline void* msg_data(proxy::Msg* msg) {
    return fake(msg).data;
}
inline int msg_init_data(proxy::Msg* msg, void* data, std::size_t size, proxy::free_fn ffn,
                         void* hint) {
    if (planted(faults.init_data)) {
        return failed(msg);
    }
    fake(msg) = Fake{static_cast<unsigned char*>(data), size, ffn, hint, false, false};
    if (ffn != nullptr) {
        ++live_frames;
    }
    return 0;
}

// The table: the message functions above, under the names of their fields,
// and the sockets' own calls given.
inline proxy::Api api(proxy::msg_io_fn recv, proxy::msg_io_fn send, proxy::poll_fn poll,
                      proxy::errno_fn error) {
    proxy::Api table{};
#define FAKE_ZMQ_FIELD(field, type, name) table.field = field;
    ORVANE_PROXY_MSG_API(FAKE_ZMQ_FIELD)
#undef FAKE_ZMQ_FIELD
    table.msg_recv = recv;
    table.msg_send = send;
    table.poll = poll;
    table.errno_ = error;
    return table;
}

}  // namespace fake_zmq
