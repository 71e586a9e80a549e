#include "orvane/core/proxy_loop.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_zmq_msg.hpp"

namespace proxy = orvane::core::proxy;

// The hand-declared layouts are libzmq's own.
static_assert(sizeof(proxy::Msg) == sizeof(zmq_msg_t));
static_assert(alignof(proxy::Msg) == alignof(zmq_msg_t));
static_assert(sizeof(proxy::PollItem) == sizeof(zmq_pollitem_t));
static_assert(alignof(proxy::PollItem) == alignof(zmq_pollitem_t));
static_assert(offsetof(proxy::PollItem, socket) == offsetof(zmq_pollitem_t, socket));
static_assert(offsetof(proxy::PollItem, fd) == offsetof(zmq_pollitem_t, fd));
static_assert(sizeof(proxy::PollItem::fd) == sizeof(zmq_pollitem_t::fd));
static_assert(offsetof(proxy::PollItem, events) == offsetof(zmq_pollitem_t, events));
static_assert(offsetof(proxy::PollItem, revents) == offsetof(zmq_pollitem_t, revents));
static_assert(proxy::kPollIn == ZMQ_POLLIN);
static_assert(proxy::kDontWait == ZMQ_DONTWAIT);
static_assert(proxy::kSndMore == ZMQ_SNDMORE);
// The zmq.h that they are checked against is of a release that the proxy takes.
static_assert(proxy::checked_libzmq(ZMQ_VERSION));

namespace {

using Parts = std::vector<std::string>;
constexpr long long kMiB = 1 << 20;
constexpr int kWaitMs = 30000;

// The loop's functions as the proxy module finds them: by name, in the
// library that the process has loaded.
proxy::Api loaded_api() {
    std::uintptr_t addresses[proxy::kApiSize];
    for (std::size_t i = 0; i < proxy::kApiSize; ++i) {
        addresses[i] = reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, proxy::kApiNames[i]));
    }
    return proxy::make_api(addresses);
}

std::string last_endpoint(void* sock) {
    char text[256];
    std::size_t size = sizeof(text);
    EXPECT_EQ(zmq_getsockopt(sock, ZMQ_LAST_ENDPOINT, text, &size), 0);
    return text;
}

void set_int(void* sock, int option, int value) {
    ASSERT_EQ(zmq_setsockopt(sock, option, &value, sizeof(value)), 0);
}

void send_parts(void* sock, const Parts& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int flags = i + 1 < parts.size() ? ZMQ_SNDMORE : 0;
        ASSERT_EQ(zmq_send(sock, parts[i].data(), parts[i].size(), flags),
                  static_cast<int>(parts[i].size()));
    }
}

// The next message, or nothing when none comes within `wait_ms`.
Parts receive(void* sock, int wait_ms = kWaitMs) {
    zmq_pollitem_t item = {sock, 0, ZMQ_POLLIN, 0};
    if (zmq_poll(&item, 1, wait_ms) <= 0) {
        return {};
    }
    Parts parts;
    int more = 1;
    while (more) {
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        EXPECT_GE(zmq_msg_recv(&msg, sock, 0), 0);
        parts.emplace_back(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
        more = zmq_msg_more(&msg);
        zmq_msg_close(&msg);
    }
    return parts;
}

// The loop between an XPUB and an XSUB socket on loopback TCP, in a thread of
// its own until the end of the test.
class ProxyLoop : public ::testing::Test {
protected:
    explicit ProxyLoop(long long budget = 128 * kMiB, std::size_t longest = 16 * kMiB,
                       long long topic_limit = 64 * 1024)
        : topics_{proxy::kTopicFrames, longest},
          topic_budget_(budget),
          subscription_budget_(budget),
          subscribed_(topic_limit) {}

    void SetUp() override {
        proxy_ctx_ = zmq_ctx_new();
        ctx_ = zmq_ctx_new();
        subscribers_ = zmq_socket(proxy_ctx_, ZMQ_XPUB);
        publishers_ = zmq_socket(proxy_ctx_, ZMQ_XSUB);
        // What they still queue when the test ends is dropped: by default the
        // context's end would wait to send it to peers that may have gone.
        set_int(subscribers_, ZMQ_LINGER, 0);
        set_int(publishers_, ZMQ_LINGER, 0);
        set_int(subscribers_, ZMQ_SNDHWM, 50000);
        set_int(subscribers_, ZMQ_SNDBUF, sndbuf_);
        ASSERT_EQ(zmq_bind(subscribers_, "tcp://127.0.0.1:*"), 0);
        ASSERT_EQ(zmq_bind(publishers_, "tcp://127.0.0.1:*"), 0);
        subscriber_endpoint_ = last_endpoint(subscribers_);
        publisher_endpoint_ = last_endpoint(publishers_);
        thread_ = std::thread([this] {
            result_ =
                proxy::forward(loaded_api(), subscribers_, publishers_, topics_, topic_budget_,
                               subscriptions_, subscription_budget_, subscribed_, settings_);
            ended_ = true;
        });
    }

    void TearDown() override {
        for (void* sock : sockets_) {
            set_int(sock, ZMQ_LINGER, 0);
            zmq_close(sock);
        }
        zmq_ctx_term(ctx_);
        zmq_ctx_shutdown(proxy_ctx_);
        thread_.join();
        EXPECT_EQ(result_, ETERM);
        zmq_close(subscribers_);
        zmq_close(publishers_);
        zmq_ctx_term(proxy_ctx_);
        // Every shared frame has been given back.
        EXPECT_EQ(topic_budget_.bytes.load(), 0);
        EXPECT_EQ(subscription_budget_.bytes.load(), 0);
    }

    // A socket of the test's own context. Its options apply to the connection
    // that zmq_connect() makes: set later, they would not.
    void* socket(int type, const std::string& endpoint, int rcvhwm = 0, int rcvbuf = -1) {
        void* sock = zmq_socket(ctx_, type);
        sockets_.push_back(sock);
        set_int(sock, ZMQ_SNDHWM, 0);
        set_int(sock, ZMQ_RCVHWM, rcvhwm);
        set_int(sock, ZMQ_RCVBUF, rcvbuf);
        EXPECT_EQ(zmq_connect(sock, endpoint.c_str()), 0);
        return sock;
    }
    void* subscriber(const std::string& topic, int rcvhwm = 0, int rcvbuf = -1) {
        void* sub = socket(ZMQ_SUB, subscriber_endpoint_, rcvhwm, rcvbuf);
        EXPECT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, topic.data(), topic.size()), 0);
        return sub;
    }
    void* publisher(int type = ZMQ_PUB) { return socket(type, publisher_endpoint_); }
    void* watcher();

    // Probes until the subscription has reached the publisher, then reads
    // the probes up to a marker.
    void connected(void* pub, void* sub, const std::string& topic) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing is relayed";
            send_parts(pub, {topic, "probe"});
        } while (receive(sub, 20).empty());
        send_parts(pub, {topic, "probed"});
        while (receive(sub) != Parts{topic, "probed"}) {
        }
    }

    // Waits until the shared frames are given back.
    static void released(const proxy::Budget& budget) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (budget.bytes.load() != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << budget.bytes.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int sndbuf_ = -1;
    proxy::Bounds topics_;
    proxy::Bounds subscriptions_{proxy::kSubscriptionFrames, 4096};
    proxy::Budget topic_budget_, subscription_budget_;
    proxy::TopicSet subscribed_;
    proxy::Settings settings_;
    void* proxy_ctx_ = nullptr;
    void* ctx_ = nullptr;
    void* subscribers_ = nullptr;
    void* publishers_ = nullptr;
    std::string subscriber_endpoint_, publisher_endpoint_;
    std::vector<void*> sockets_;
    std::thread thread_;
    int result_ = 0;
    std::atomic<bool> ended_{false};
};

TEST(ProxyApi, NamesFindTheFunctionsOfEachField) {
    const proxy::Api api = loaded_api();
    EXPECT_EQ(api.msg_init, reinterpret_cast<proxy::msg_fn>(&zmq_msg_init));
    EXPECT_EQ(api.msg_close, reinterpret_cast<proxy::msg_fn>(&zmq_msg_close));
    EXPECT_EQ(api.msg_more, reinterpret_cast<proxy::msg_fn>(&zmq_msg_more));
    EXPECT_EQ(api.msg_move, reinterpret_cast<proxy::msg_move_fn>(&zmq_msg_move));
    EXPECT_EQ(api.msg_size, reinterpret_cast<proxy::msg_size_fn>(&zmq_msg_size));
    EXPECT_EQ(api.msg_data, reinterpret_cast<proxy::msg_data_fn>(&zmq_msg_data));
    EXPECT_EQ(api.msg_init_data, reinterpret_cast<proxy::msg_init_data_fn>(&zmq_msg_init_data));
    EXPECT_EQ(api.msg_recv, reinterpret_cast<proxy::msg_io_fn>(&zmq_msg_recv));
    EXPECT_EQ(api.msg_send, reinterpret_cast<proxy::msg_io_fn>(&zmq_msg_send));
    EXPECT_EQ(api.poll, reinterpret_cast<proxy::poll_fn>(&zmq_poll));
    EXPECT_EQ(api.errno_, &zmq_errno);
    EXPECT_EQ(api.msg_init_size, reinterpret_cast<proxy::msg_init_size_fn>(&zmq_msg_init_size));
}

TEST_F(ProxyLoop, TwoFrameMessagesOfEverySizeArriveByteForByte) {
    void* pub = publisher();
    void* sub = subscriber("t");
    connected(pub, sub, "t");
    const std::size_t sizes[] = {
        0, 1, 32, 33, 2047, 2048, 2049, 8192, 64 * 1024, 64 * 1024 + 1, 16 * kMiB};
    std::vector<Parts> sent;
    for (std::size_t size : sizes) {
        std::string block(251, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 7 + size);
        }
        std::string body;
        while (body.size() < size) {
            body.append(block, 0, std::min(block.size(), size - body.size()));
        }
        sent.push_back({"t" + std::string(size % 50, 'o'), body});
        send_parts(pub, sent.back());
    }
    for (const Parts& parts : sent) {
        EXPECT_EQ(receive(sub), parts);
    }
    released(topic_budget_);
}

TEST_F(ProxyLoop, MessagesOfMoreOrFewerFramesThanTopicAndBodyAreDropped) {
    void* pub = publisher();
    void* sub = subscriber("t");
    connected(pub, sub, "t");
    send_parts(pub, {"t", "a", "b"});
    send_parts(pub, {"t", std::string(100000, 'x'), "b"});
    send_parts(pub, Parts(100000, "t"));
    send_parts(pub, Parts(3, std::string(3000, 't')));
    send_parts(pub, {"t"});
    send_parts(pub, {"t" + std::string(100000, 'x')});
    send_parts(pub, {"t", "after"});
    EXPECT_EQ(receive(sub), (Parts{"t", "after"}));
    EXPECT_TRUE(receive(sub, 100).empty());
    released(topic_budget_);
}

class ShortFrames : public ProxyLoop {
protected:
    ShortFrames() : ProxyLoop(128 * kMiB, kLongest) {}
    static constexpr std::size_t kLongest = 100000;
};

TEST_F(ShortFrames, FramesLongerThanTheBoundAreDropped) {
    void* pub = publisher();
    void* sub = subscriber("t");
    connected(pub, sub, "t");
    send_parts(pub, {"t", std::string(kLongest + 1, 'x')});
    send_parts(pub, {"t" + std::string(kLongest, 'x'), "y"});
    send_parts(pub, {"t", std::string(kLongest, 'z')});
    EXPECT_EQ(receive(sub), (Parts{"t", std::string(kLongest, 'z')}));
    EXPECT_TRUE(receive(sub, 100).empty());
}

class SmallBudget : public ProxyLoop {
protected:
    SmallBudget() : ProxyLoop(kBudget) {
        // Little in the kernel's buffers, so that what waits is what the loop holds.
        sndbuf_ = 4096;
    }
    static constexpr long long kBudget = 4 * kMiB;
};

TEST_F(SmallBudget, FillsForAStalledSubscriberAndDrainsWhenItReads) {
    void* pub = publisher();
    // A queue of one message and a small receive buffer of fixed size: the
    // kernel would grow one it sizes itself while the subscriber reads, by
    // more the busier the machine is.
    void* stalled = subscriber("big", 1, 4096);
    void* reader = subscriber("mark");
    connected(pub, stalled, "big");
    connected(pub, reader, "mark");
    for (std::size_t size : {std::size_t{256 * 1024}, std::size_t{4000}}) {
        const long long cost = proxy::frame_cost(size) + proxy::frame_cost(3);
        const std::string body(size, 'b');
        for (int i = 0; i < 3 * kBudget / cost; ++i) {
            send_parts(pub, {"big", body});
        }
        // Short frames take no share of the budget: the markers always pass.
        send_parts(pub, {"mark", "end"});
        ASSERT_EQ(receive(reader), (Parts{"mark", "end"}));
        const long long held = topic_budget_.bytes.load();
        EXPECT_LE(held, kBudget);
        EXPECT_GT(held, kBudget - cost - 1024 * 1024) << "the budget did not fill";
        send_parts(pub, {"big", "end"});
        long long passed = 0;
        for (Parts parts = receive(stalled); parts != Parts{"big", "end"};
             parts = receive(stalled)) {
            ASSERT_EQ(parts, (Parts{"big", body}));
            ++passed;
        }
        // The budget, plus what the sockets' buffers and the stalled
        // subscriber's own queue took off it.
        EXPECT_LE(passed * cost, kBudget + 2 * cost + 256 * 1024);
        EXPECT_GE(passed * cost, kBudget - cost);
        released(topic_budget_);
        // The budget is whole again.
        send_parts(pub, {"big", body});
        EXPECT_EQ(receive(stalled), (Parts{"big", body}));
        released(topic_budget_);
    }
}

// A peer speaking the wire protocol itself, so that it can leave in the
// middle of a message.
class RawPeer {
public:
    explicit RawPeer(const std::string& endpoint, const std::string& type = "PUB") {
        const std::size_t colon = endpoint.rfind(':');
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(endpoint.substr(colon + 1))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        std::string greeting(64, '\0');
        greeting[0] = '\xff';
        greeting[9] = '\x7f';
        greeting[10] = 3;
        std::memcpy(&greeting[12], "NULL", 4);
        write(greeting);
        const std::string ready = std::string("\x05READY\x0bSocket-Type\0\0\0", 21) +
                                  static_cast<char>(type.size()) + type;
        write(std::string("\x04") + static_cast<char>(ready.size()) + ready);
        // The other side's greeting and READY: a message before them would
        // be a protocol error.
        take(64);
        const bool large = (take(1)[0] & 0x02) != 0;
        std::size_t size = 0;
        for (char byte : take(large ? 8 : 1)) {
            size = size << 8 | static_cast<unsigned char>(byte);
        }
        take(size);
    }
    ~RawPeer() { close(fd_); }

    // One frame's header (long form) and `bytes` of its body.
    void frame(bool more, std::uint64_t size, const std::string& bytes) {
        std::string header(1, static_cast<char>(0x02 | (more ? 0x01 : 0)));
        for (int shift = 56; shift >= 0; shift -= 8) {
            header += static_cast<char>(size >> shift & 0xff);
        }
        write(header + bytes);
    }

    // A whole message, frame by frame.
    void message(const Parts& parts) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            frame(i + 1 < parts.size(), parts[i].size(), parts[i]);
        }
    }

private:
    std::string take(std::size_t count) {
        std::string bytes(count, '\0');
        for (std::size_t at = 0; at < count;) {
            const ssize_t got = ::recv(fd_, &bytes[at], count - at, 0);
            if (got <= 0) {
                ADD_FAILURE() << "the handshake ended";
                return bytes;
            }
            at += static_cast<std::size_t>(got);
        }
        return bytes;
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    int fd_ = -1;
};

TEST_F(ProxyLoop, APublisherLeavingInTheMiddleOfAMessageLeavesNoPart) {
    void* pub = publisher();
    void* sub = subscriber("t");
    connected(pub, sub, "t");
    for (std::uint64_t announced : {std::uint64_t{5}, std::uint64_t{1} << 20}) {
        {
            RawPeer peer(publisher_endpoint_);
            peer.frame(true, 1, "t");
            peer.frame(false, announced, "abc");
        }
        {
            RawPeer peer(publisher_endpoint_);
            peer.frame(true, 1, "t");
            peer.frame(true, 1, "a");
        }
        send_parts(pub, {"t", "after"});
        EXPECT_EQ(receive(sub), (Parts{"t", "after"}));
    }
    EXPECT_TRUE(receive(sub, 100).empty());
}

// A publisher that sees every subscription and cancel that reaches it.
void* ProxyLoop::watcher() {
    void* watch = socket(ZMQ_XPUB, publisher_endpoint_);
    set_int(watch, ZMQ_XPUB_VERBOSER, 1);
    return watch;
}

TEST_F(ProxyLoop, SubscriptionsGoOnOnceWithinTheirBoundsAndCancelsNever) {
    void* pub = watcher();
    void* sub = subscriber("t");
    EXPECT_EQ(receive(pub), Parts{"\x01t"});
    connected(pub, sub, "t");

    // A cancel goes no further; the topic stays subscribed with the publishers.
    ASSERT_EQ(zmq_setsockopt(sub, ZMQ_UNSUBSCRIBE, "t", 1), 0);
    ASSERT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, "u", 1), 0);
    EXPECT_EQ(receive(pub), Parts{"\x01u"});
    ASSERT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, "t", 1), 0);

    // Too long for the bound, then another short one.
    const std::string longest(4095, 'l');
    ASSERT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, longest.data(), longest.size()), 0);
    EXPECT_EQ(receive(pub), Parts{"\x01" + longest});
    const std::string too_long(4096, 'L');
    ASSERT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, too_long.data(), too_long.size()), 0);
    ASSERT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, "v", 1), 0);
    EXPECT_EQ(receive(pub), Parts{"\x01v"});

    // Other messages of the subscribers go no further; a subscription goes on
    // in whichever frame of a message it comes.
    void* raw = socket(ZMQ_XSUB, subscriber_endpoint_);
    send_parts(raw, {"w", "x"});
    send_parts(raw, {"x", "\x01y", "z"});
    send_parts(raw, {"\x01z"});
    EXPECT_EQ(receive(pub), Parts{"\x01y"});
    EXPECT_EQ(receive(pub), Parts{"\x01z"});

    send_parts(pub, {"v", "seen"});
    EXPECT_EQ(receive(sub), (Parts{"v", "seen"}));

    // Subscribers leaving take no topic from the publishers.
    for (void* leaving : {sub, raw}) {
        set_int(leaving, ZMQ_LINGER, 0);
        zmq_close(leaving);
        sockets_.erase(std::find(sockets_.begin(), sockets_.end(), leaving));
    }
    EXPECT_TRUE(receive(pub, 200).empty());
    released(subscription_budget_);
}

// A frame marked "more" that the subscribers' socket hands over with nothing
// after it (its next frame was a subscription that changed nothing) holds
// nothing up, and the next subscriber's report goes on as it is.
TEST_F(ProxyLoop, FramesOfSubscribersAreTakenOneByOneWithoutWaiting) {
    void* pub = watcher();
    void* sub = subscriber("t");
    EXPECT_EQ(receive(pub), Parts{"\x01t"});
    connected(pub, sub, "t");
    RawPeer peer(subscriber_endpoint_, "SUB");
    peer.message({"\x02", "\x01u"});
    EXPECT_EQ(receive(pub), Parts{"\x01u"});
    peer.message({"\x02", "\x01u"});
    peer.message({"\x02", "\x02", "\x01u"});
    peer.message({"\x01w", "\x02"});
    EXPECT_EQ(receive(pub), Parts{"\x01w"});
    ASSERT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, "v", 1), 0);
    EXPECT_EQ(receive(pub), Parts{"\x01v"});
    connected(pub, sub, "t");
    // A cancel of a topic that the peer never subscribed silences no one.
    peer.message({std::string("\0t", 2)});
    peer.message({"\x02", std::string("\0t", 2)});
    connected(pub, sub, "t");
    EXPECT_TRUE(receive(pub, 200).empty());
}

TEST(TopicSet, PassesEachTopicOnceWithinItsLimitThenEveryTopicOnce) {
    const auto cost = [](std::size_t topic) {
        return static_cast<long long>(topic + proxy::kTopicCost);
    };
    using Pass = proxy::TopicSet::Pass;
    // Room for "a" and "bb", and for the subscription to every topic.
    proxy::TopicSet topics(cost(1) + cost(2) + cost(0));
    // Each row: the topic, what goes on, the bytes counted after it.
    const std::vector<std::tuple<std::string, Pass, long long>> rows = {
        {"a", Pass::topic, cost(1)},
        {"a", Pass::nothing, cost(1)},
        {"bb", Pass::topic, cost(1) + cost(2)},
        {"c", Pass::everything, cost(1) + cost(2) + cost(0)},
        {"c", Pass::nothing, cost(1) + cost(2) + cost(0)},
        {"d", Pass::nothing, cost(1) + cost(2) + cost(0)},
        {"", Pass::nothing, cost(1) + cost(2) + cost(0)},
    };
    for (const auto& [topic, pass, bytes] : rows) {
        EXPECT_EQ(topics.passes(topic.data(), topic.size()), pass) << topic;
        EXPECT_EQ(topics.subscribe(topic.data(), topic.size()), pass) << topic;
        EXPECT_EQ(topics.bytes(), bytes) << topic;
    }
    EXPECT_EQ(topics.size(), 2u);
    EXPECT_TRUE(topics.everything());
    // The subscription to every topic itself, and a topic that leaves no room for it.
    proxy::TopicSet all(cost(0) + cost(1));
    EXPECT_EQ(all.subscribe("", 0), Pass::everything);
    EXPECT_EQ(all.subscribe("a", 1), Pass::nothing);
    proxy::TopicSet tight(cost(1));
    EXPECT_EQ(tight.subscribe("a", 1), Pass::everything);
    EXPECT_EQ(tight.bytes(), cost(0));
    // A topic of k bytes costs k + 64, and 64 more stay for the subscription
    // to every topic: one of 3 bytes fits a limit of 131 exactly.
    proxy::TopicSet exact(131);
    EXPECT_EQ(exact.subscribe("abc", 3), Pass::topic);
    EXPECT_EQ(exact.bytes(), 67);
}

class FewTopics : public ProxyLoop {
protected:
    FewTopics()
        : ProxyLoop(128 * kMiB, 16 * kMiB, 2 * (4 + proxy::kTopicCost) + proxy::kTopicCost) {}
};

TEST_F(FewTopics, PastTheLimitThePublishersSendEveryTopic) {
    void* pub = watcher();
    void* sub = subscriber("aaaa");
    EXPECT_EQ(receive(pub), Parts{"\x01"
                                  "aaaa"});
    for (const char* topic : {"bbbb", "cccc", "dddd"}) {
        ASSERT_EQ(zmq_setsockopt(sub, ZMQ_SUBSCRIBE, topic, 4), 0);
    }
    EXPECT_EQ(receive(pub), Parts{"\x01"
                                  "bbbb"});
    EXPECT_EQ(receive(pub), Parts{"\x01"});
    // A second subscriber, and one of a topic past the limit, receive theirs;
    // the first one still only its own.
    void* other = subscriber("aaaa");
    void* late = subscriber("eeee");
    connected(pub, other, "aaaa");
    connected(pub, late, "eeee");
    send_parts(pub, {"ffff", "unseen"});
    send_parts(pub, {"dddd", "seen"});
    EXPECT_EQ(receive(sub), (Parts{"aaaa", "probe"}));
    while (receive(sub) != Parts{"aaaa", "probed"}) {
    }
    EXPECT_EQ(receive(sub), (Parts{"dddd", "seen"}));
    EXPECT_TRUE(receive(late, 100).empty());
    EXPECT_TRUE(receive(pub, 100).empty());
}

class Woken : public ProxyLoop {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, wakeup_), 0);
        settings_.wakeup_fd = wakeup_[0];
        ProxyLoop::SetUp();
    }
    void TearDown() override {
        ProxyLoop::TearDown();
        close(wakeup_[0]);
        close(wakeup_[1]);
    }
    int wakeup_[2] = {-1, -1};
};

TEST_F(Woken, ASignalEndsTheLoopWhileItRelays) {
    void* pub = publisher();
    void* sub = subscriber("t");
    connected(pub, sub, "t");
    // The publisher floods for as long as the loop runs; the signal comes
    // once the loop is busy relaying.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        void* sock = zmq_socket(ctx_, ZMQ_PUB);
        set_int(sock, ZMQ_SNDHWM, 1000);
        set_int(sock, ZMQ_LINGER, 0);
        EXPECT_EQ(zmq_connect(sock, publisher_endpoint_.c_str()), 0);
        while (!stop) {
            zmq_send(sock, "t", 1, ZMQ_SNDMORE | ZMQ_DONTWAIT);
            zmq_send(sock, std::string(300, 'x').data(), 300, ZMQ_DONTWAIT);
        }
        zmq_close(sock);
    });
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(receive(sub).empty());
    }
    ASSERT_EQ(::write(wakeup_[1], "\x02", 1), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
        receive(sub, 1);
    }
    stop = true;
    flood.join();
    ASSERT_TRUE(ended_) << "the loop went on after the signal";
    thread_.join();
    EXPECT_EQ(result_, EINTR);
    // The fixture ends it once more, as the proxy does after the handler.
    thread_ = std::thread([this] {
        result_ = proxy::forward(loaded_api(), subscribers_, publishers_, topics_, topic_budget_,
                                 subscriptions_, subscription_budget_, subscribed_, {});
    });
}

// A scripted pair of sockets behind the loop's table: the messages waiting
// on each, the frames each has sent, and calls that fail with the error a
// test gives.
struct Script {
    std::deque<Parts> inbox[2];
    std::size_t next_frame[2] = {0, 0};
    std::vector<std::pair<std::string, int>> sent[2];
    std::vector<std::pair<int, int>> recv_failures, send_failures;  // call number, error
    int recv_calls = 0, send_calls = 0, error = 0;
    std::vector<long> timeouts;      // of every poll
    std::vector<int> wakeup_fds;     // of every poll, -1 when it polls the sockets alone
    bool signalled = false;          // the wakeup descriptor is readable
    std::size_t signal_at_poll = 0;  // or from this poll on (the first is 1)
    // Messages still waiting on the subscribers' socket at each send to the publishers.
    std::vector<std::size_t> waiting_at_send;
    // Where the bytes of each frame received and sent lay.
    std::vector<const void*> received_bytes, sent_bytes;
    // Whether each frame sent held bytes of its own (made by msg_init_size, or
    // received) rather than bytes given with a free function.
    std::vector<bool> sent_own_bytes;
};
Script* script = nullptr;
int socket_ids[2];

int index_of(void* sock) {
    return sock == &socket_ids[0] ? 0 : 1;
}

bool fails(std::vector<std::pair<int, int>>& failures, int call) {
    for (const auto& [at, error] : failures) {
        if (at == call) {
            script->error = error;
            return true;
        }
    }
    return false;
}

int scripted_recv(proxy::Msg* msg, void* sock, int flags) {
    if (fails(script->recv_failures, ++script->recv_calls)) {
        return -1;
    }
    const int i = index_of(sock);
    // The subscribers' socket may hand over a frame marked "more" with nothing after it.
    EXPECT_TRUE(i == 1 || (flags & proxy::kDontWait) != 0) << "waited for a subscriber's frame";
    std::deque<Parts>& inbox = script->inbox[i];
    if (inbox.empty()) {
        EXPECT_NE(flags & proxy::kDontWait, 0) << "blocked for a message that is not there";
        script->error = EAGAIN;
        return -1;
    }
    const std::string frame = inbox.front()[script->next_frame[i]];
    const bool more = ++script->next_frame[i] < inbox.front().size();
    fake_zmq::received(msg, frame.size(), more);
    std::memcpy(fake_zmq::msg_data(msg), frame.data(), frame.size());
    script->received_bytes.push_back(fake_zmq::msg_data(msg));
    if (!more) {
        inbox.pop_front();
        script->next_frame[i] = 0;
    }
    return static_cast<int>(frame.size());
}

int scripted_send(proxy::Msg* msg, void* sock, int flags) {
    if (fails(script->send_failures, ++script->send_calls)) {
        return -1;
    }
    const std::size_t size = fake_zmq::msg_size(msg);
    if (index_of(sock) == 1) {
        script->waiting_at_send.push_back(script->inbox[0].size());
    }
    script->sent[index_of(sock)].emplace_back(
        std::string(static_cast<const char*>(fake_zmq::msg_data(msg)), size), flags);
    script->sent_bytes.push_back(fake_zmq::msg_data(msg));
    script->sent_own_bytes.push_back(fake_zmq::fake(msg).owned);
    fake_zmq::msg_close(msg);
    return static_cast<int>(size);
}

// Ready while messages wait, the wakeup descriptor when signalled; then idle
// once when asked to wait a while, and the end of the script when asked to
// wait for good. A loop that polls on and on without taking what waits ends
// it too.
int scripted_poll(proxy::PollItem* items, int count, long timeout) {
    script->timeouts.push_back(timeout);
    script->wakeup_fds.push_back(count > 2 ? items[2].fd : -1);
    if (script->timeouts.size() > 1000) {
        script->error = ELOOP;
        return -1;
    }
    int ready = 0;
    for (int i = 0; i < 2; ++i) {
        items[i].revents = script->inbox[i].empty() ? 0 : proxy::kPollIn;
        ready += items[i].revents != 0;
    }
    if (count > 2) {
        const bool signalled =
            script->signalled ||
            (script->signal_at_poll != 0 && script->timeouts.size() >= script->signal_at_poll);
        items[2].revents = signalled ? proxy::kPollIn : 0;
        ready += signalled;
    }
    if (ready == 0 && timeout < 0) {
        script->error = ECANCELED;
        return -1;
    }
    return ready;
}

int scripted_errno() {
    return script->error;
}

struct Failure {
    const char* name;
    std::vector<std::pair<int, int>> recv_failures, send_failures;
    int result;
    std::vector<std::pair<std::string, int>> sent;  // to the subscribers
};

TEST(ScriptedSockets, ASignalWithinAMessageIsWaitedOutAndAnyOtherFailureEndsTheLoop) {
    const int more = proxy::kSndMore;
    // Past the inline size: a shared frame, counted against the budget.
    const std::string body(40, 'b');
    const std::vector<std::pair<std::string, int>> all = {
        {"t", more}, {body, 0}, {"t", more}, {"after", 0}};
    // Receive calls: 1-2 the first message, 3-6 a four-frame one that is
    // dropped, 7-8 the last. Send calls: 1-2 the first message, 3-4 the last.
    const std::vector<Failure> cases = {
        {"as scripted", {}, {}, ECANCELED, all},
        {"signal at a second frame", {{2, EINTR}}, {}, ECANCELED, all},
        {"signal within a dropped message", {{4, EINTR}, {5, EINTR}}, {}, ECANCELED, all},
        {"signal at a first frame", {{1, EINTR}}, {}, EINTR, {}},
        {"context ended at a second frame", {{2, ETERM}}, {}, ETERM, {}},
        {"context ended within a dropped message",
         {{5, ETERM}},
         {},
         ETERM,
         {{"t", more}, {body, 0}}},
        {"signal at a first part", {}, {{1, EINTR}}, ECANCELED, all},
        {"signal at a last part", {}, {{2, EINTR}, {3, EINTR}}, ECANCELED, all},
        {"failure at a last part", {}, {{2, EHOSTUNREACH}}, EHOSTUNREACH, {{"t", more}}},
        {"failure at a first part", {}, {{3, ETERM}}, ETERM, {{"t", more}, {body, 0}}},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        script = &s;
        s.inbox[1] = {{"t", body}, {"t", "a", "b", "c"}, {"t", "after"}};
        s.recv_failures = c.recv_failures;
        s.send_failures = c.send_failures;
        proxy::Budget topic_budget(kMiB), subscription_budget(kMiB);
        proxy::TopicSet subscribed(1024);
        const proxy::Api api =
            fake_zmq::api(scripted_recv, scripted_send, scripted_poll, scripted_errno);
        EXPECT_EQ(proxy::forward(api, &socket_ids[0], &socket_ids[1], {proxy::kTopicFrames, 64},
                                 topic_budget, {proxy::kSubscriptionFrames, 64},
                                 subscription_budget, subscribed, {}),
                  c.result);
        EXPECT_EQ(s.sent[0], c.sent);
        EXPECT_EQ(topic_budget.bytes.load(), 0);
    }
    script = nullptr;
}

int idle_calls = 0;

TEST(ScriptedSockets, GoesIdleOnceAfterTraffic) {
    idle_calls = 0;
    Script s;
    script = &s;
    proxy::Budget budget(kMiB);
    proxy::TopicSet subscribed(1024);
    proxy::Settings settings;
    settings.idle = [] { ++idle_calls; };
    settings.idle_ms = 7;
    const proxy::Api api =
        fake_zmq::api(scripted_recv, scripted_send, scripted_poll, scripted_errno);
    const auto run = [&] {
        return proxy::forward(api, &socket_ids[0], &socket_ids[1], {proxy::kTopicFrames, 64},
                              budget, {proxy::kSubscriptionFrames, 64}, budget, subscribed,
                              settings);
    };
    // Nothing moved: it waits for good.
    EXPECT_EQ(run(), ECANCELED);
    EXPECT_EQ(s.timeouts, std::vector<long>{-1});
    EXPECT_EQ(idle_calls, 0);

    s.timeouts.clear();
    s.inbox[1] = {{"t", "a"}, {"t", "b"}};
    s.inbox[0] = {{"\x01t"}};
    EXPECT_EQ(run(), ECANCELED);
    EXPECT_EQ(s.timeouts, (std::vector<long>{-1, 7, -1}));
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(s.sent[0].size(), 4u);
    EXPECT_EQ(s.sent[1], (std::vector<std::pair<std::string, int>>{{"\x01t", 0}}));
    script = nullptr;
}

// The loop's own settings: a batch of one message still relays every
// message, and a wakeup descriptor 0 (what a process whose standard input
// is closed may be given) is polled like any other.
TEST(ScriptedSockets, ABatchOfOneRelaysAndAWakeupDescriptorZeroIsPolled) {
    struct Row {
        const char* name;
        int batch, wakeup_fd;
        bool signalled;
        int result;
        std::size_t topic_frames, subscriptions;  // sent on
    };
    const Row rows[] = {
        {"a batch of one", 1, -1, false, ECANCELED, 6, 1},
        {"a signal on descriptor 0", 1000, 0, true, EINTR, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        script = &s;
        s.inbox[1] = {{"t", "a"}, {"t", "b"}, {"t", "c"}};
        s.inbox[0] = {{"\x01t"}};
        s.signalled = row.signalled;
        proxy::Budget budget(kMiB);
        proxy::TopicSet subscribed(1024);
        proxy::Settings settings;
        settings.batch = row.batch;
        settings.wakeup_fd = row.wakeup_fd;
        const proxy::Api api =
            fake_zmq::api(scripted_recv, scripted_send, scripted_poll, scripted_errno);
        EXPECT_EQ(
            proxy::forward(api, &socket_ids[0], &socket_ids[1], {proxy::kTopicFrames, 64}, budget,
                           {proxy::kSubscriptionFrames, 64}, budget, subscribed, settings),
            row.result);
        EXPECT_EQ(s.sent[0].size(), row.topic_frames);
        EXPECT_EQ(s.sent[1].size(), row.subscriptions);
        EXPECT_EQ(s.wakeup_fds.front(), row.wakeup_fd);
    }
    script = nullptr;
}

// The subscriptions taken go on to the publishers, in order, once no frame of
// the subscribers waits (also when a batch ended at its length: the loop only
// looks then), at the latest once hold_frames frames have been taken since
// the first one held, or once the holder is full; and before the loop returns
// for a signal. Frames that a failed send leaves are given back.
TEST(ScriptedSockets, SubscriptionsGoOnOnceNoFrameOfTheSubscribersWaits) {
    using Frames = std::vector<std::string>;
    const std::string a = "\x01" + std::string(40, 'a'), b = "\x01" + std::string(40, 'b');
    Frames many;
    for (std::size_t i = 0; i <= proxy::HeldSubscriptions::kCapacity; ++i) {
        many.push_back("\x01" + std::to_string(10000 + i));
    }
    struct Row {
        const char* name;
        Frames frames;  // of the subscribers, one message each
        int batch;
        long hold_frames;
        std::size_t signal_at_poll;
        std::vector<std::pair<int, int>> send_failures;
        int result;
        Frames sent;                               // to the publishers
        std::vector<std::size_t> waiting_at_send;  // frames of the subscribers still waiting
        std::vector<long> timeouts;                // of the polls
    };
    const std::vector<Row> rows = {
        {"once none waits",
         {a, "\x02x", b, "\x00a"},
         1000,
         1L << 18,
         0,
         {},
         ECANCELED,
         {a, b},
         {0, 0},
         {-1, -1}},
        {"at the latest after two frames",
         {a, "\x02x", "\x02y", b, "\x02z"},
         1000,
         2,
         0,
         {},
         ECANCELED,
         {a, b},
         {3, 0},
         {-1, -1}},
        {"at once", {a, b, "\x02x"}, 1000, 1, 0, {}, ECANCELED, {a, b}, {2, 1}, {-1, -1}},
        {"batches of one", {a, b}, 1, 1L << 18, 0, {}, ECANCELED, {a, b}, {0, 0}, {-1, 0, 0, -1}},
        {"a signal while held", {a, b}, 1, 1L << 18, 2, {}, EINTR, {a}, {1}, {-1, 0}},
        {"a full holder", many, 2000, 1L << 18, 0, {}, ECANCELED, many, {}, {-1, -1}},
        {"a failed send",
         {a, b},
         1000,
         1L << 18,
         0,
         {{1, EHOSTUNREACH}},
         EHOSTUNREACH,
         {},
         {},
         {-1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        script = &s;
        for (const std::string& frame : row.frames) {
            s.inbox[0].push_back({frame});
        }
        s.signal_at_poll = row.signal_at_poll;
        s.send_failures = row.send_failures;
        proxy::Budget topic_budget(kMiB), subscription_budget(kMiB);
        proxy::TopicSet subscribed(kMiB);
        proxy::Settings settings;
        settings.batch = row.batch;
        settings.hold_frames = row.hold_frames;
        settings.wakeup_fd = row.signal_at_poll != 0 ? 5 : -1;
        const proxy::Api api =
            fake_zmq::api(scripted_recv, scripted_send, scripted_poll, scripted_errno);
        EXPECT_EQ(proxy::forward(api, &socket_ids[0], &socket_ids[1], {proxy::kTopicFrames, 64},
                                 topic_budget, {proxy::kSubscriptionFrames, 64},
                                 subscription_budget, subscribed, settings),
                  row.result);
        Frames sent;
        for (const auto& [frame, flags] : s.sent[1]) {
            EXPECT_EQ(flags, 0);
            sent.push_back(frame);
        }
        EXPECT_EQ(sent, row.sent);
        if (row.frames.size() > proxy::HeldSubscriptions::kCapacity) {
            // The holder full: the first kCapacity went on while the last one waited.
            ASSERT_EQ(s.waiting_at_send.size(), row.frames.size());
            EXPECT_EQ(s.waiting_at_send[proxy::HeldSubscriptions::kCapacity - 1], 1u);
            EXPECT_EQ(s.waiting_at_send.back(), 0u);
        } else {
            EXPECT_EQ(s.waiting_at_send, row.waiting_at_send);
        }
        EXPECT_EQ(s.timeouts, row.timeouts);
        // Every frame sent or dropped has been given back.
        EXPECT_EQ(subscription_budget.bytes.load(), 0);
    }
    script = nullptr;
}

// One topic message at the exact edges of the budget, of the inline size and
// of the size from which a frame goes on in the buffer that it arrived in
// (its own allocation in libzmq) rather than in a copy. A frame of up to 32
// bytes costs nothing and goes on as a copy of its own, a longer one costs
// its bytes and 1024 and goes on shared.
TEST(ScriptedSockets, OneMessageAtTheEdgesOfTheBudgetAndOfAnAllocationOfItsOwn) {
    struct Row {
        const char* name;
        long long limit, held;  // the budget, and what it holds already
        std::size_t body;       // bytes of the frame after the topic "t"
        proxy::Relayed verdict;
        bool same_buffer;  // the body goes on in the buffer it arrived in
        bool own_bytes;    // the body goes on in bytes of its own, not shared
    };
    const Row rows[] = {
        // 2072 held + 1000 + 1024 = 4096.
        {"a frame that fills the budget exactly", 4096, 2072, 1000, proxy::Relayed::passed, false,
         false},
        {"one byte more", 4096, 2072, 1001, proxy::Relayed::over_budget, false, false},
        {"frames of 32 bytes into a full budget", 4096, 4096, 32, proxy::Relayed::passed, false,
         true},
        {"frames of 32 bytes into a budget past its limit", 4096, 5000, 32, proxy::Relayed::passed,
         false, true},
        {"a frame of 33 bytes is shared", 1 << 20, 0, 33, proxy::Relayed::passed, false, false},
        {"a frame of 65,535 bytes is copied", 1 << 20, 0, 65535, proxy::Relayed::passed, false,
         false},
        {"one of 65,536 goes on as it came", 1 << 20, 0, 65536, proxy::Relayed::passed, true,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        script = &s;
        fake_zmq::live_frames = 0;
        const std::string topic(row.body <= 32 ? 32 : 1, 't'), body(row.body, 'b');
        s.inbox[1] = {{topic, body}};
        proxy::Budget budget(row.limit);
        budget.bytes = row.held;
        const proxy::Api api =
            fake_zmq::api(scripted_recv, scripted_send, scripted_poll, scripted_errno);
        int error = 0;
        EXPECT_EQ(proxy::relay_one(api, &socket_ids[1], &socket_ids[0],
                                   {proxy::kTopicFrames, 1 << 20}, budget, error),
                  row.verdict);
        if (row.verdict == proxy::Relayed::passed) {
            EXPECT_EQ(s.sent[0], (std::vector<std::pair<std::string, int>>{{topic, proxy::kSndMore},
                                                                           {body, 0}}));
            if (s.sent_bytes.size() == 2) {
                EXPECT_EQ(s.sent_bytes[1] == s.received_bytes[1], row.same_buffer);
                // The topic, of 1 or 32 bytes, is always a copy of its own.
                EXPECT_EQ(s.sent_own_bytes, (std::vector<bool>{true, row.own_bytes}));
            }
        } else {
            EXPECT_TRUE(s.sent[0].empty());
        }
        // Every frame sent has been given back.
        EXPECT_EQ(budget.bytes.load(), row.held);
        EXPECT_EQ(fake_zmq::live_frames, 0);
    }
    script = nullptr;
}

// A copy that cannot be made drops the message: nothing goes on, every frame
// is closed, the budget and the topic set are as they were. A frame of up to
// 32 bytes is copied by msg_init_size, a longer one goes on by msg_init_data.
TEST(ScriptedSockets, ACopyThatCannotBeMadeDropsTheMessageAndClosesEveryFrame) {
    struct Row {
        const char* name;
        Parts message;             // a topic message, or a subscriber's one frame
        bool report;               // the subscriber's frame
        int init_size, init_data;  // calls that succeed before one fails, or -1
    };
    const std::string shared(40, 's'), own(65536, 'o');
    const Row rows[] = {
        {"an inline first frame", {"t", "b"}, false, 0, -1},
        {"a shared second frame", {"t", shared}, false, -1, 0},
        {"a second frame of its own allocation", {"t", own}, false, -1, 0},
        {"an inline second frame after a shared one", {shared, "b"}, false, 0, -1},
        {"a shared second frame after a shared one", {shared, shared}, false, -1, 1},
        {"a report of a short topic", {"\x01t"}, true, 0, -1},
        {"a report of a long topic", {"\x01" + shared}, true, -1, 0},
        {"the subscription to every topic", {"\x01"}, true, 0, -1},
    };
    const proxy::Api api =
        fake_zmq::api(scripted_recv, scripted_send, scripted_poll, scripted_errno);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        script = &s;
        fake_zmq::live_frames = 0;
        s.inbox[row.report ? 0 : 1] = {row.message};
        proxy::Budget budget(kMiB);
        budget.bytes = 2000;
        proxy::TopicSet subscribed(1024);
        fake_zmq::faults = {row.init_size, row.init_data};
        proxy::HeldSubscriptions held(api);
        int error = 0;
        const proxy::Relayed verdict =
            row.report
                ? proxy::relay_report(api, &socket_ids[0], {proxy::kSubscriptionFrames, 4096},
                                      budget, subscribed, held, error)
                : proxy::relay_one(api, &socket_ids[1], &socket_ids[0],
                                   {proxy::kTopicFrames, 1 << 20}, budget, error);
        fake_zmq::faults = {};
        EXPECT_EQ(verdict, proxy::Relayed::out_of_memory);
        EXPECT_TRUE(held.empty());
        EXPECT_TRUE(s.sent[0].empty());
        EXPECT_TRUE(s.sent[1].empty());
        EXPECT_TRUE(s.inbox[0].empty() && s.inbox[1].empty());
        EXPECT_EQ(fake_zmq::live_frames, 0);
        EXPECT_EQ(budget.bytes.load(), 2000);
        EXPECT_EQ(subscribed.size(), 0u);
        EXPECT_EQ(subscribed.bytes(), 0);
        EXPECT_FALSE(subscribed.everything());
    }
    script = nullptr;
}

}  // namespace
