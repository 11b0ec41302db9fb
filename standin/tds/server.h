// The listener: one thread per connection, the request counters of every session, and a
// clean stop that ends every connection (and so every engine Session).
#pragma once

#include "connection.h"

#include <list>
#include <thread>

namespace standin::tds {

class Server {
public:
    // Listens at once; throws SocketError for an address that is not loopback or is taken.
    Server(Engine& engine, ServerSettings settings, const std::string& address, std::uint16_t port);
    ~Server(); // stops

    std::uint16_t port() const { return listener_.port(); }
    std::string address() const { return listener_.address(); }

    void start(); // accepts on a thread of its own
    void stop();  // closes the listener and every connection, and waits for their threads

    std::vector<CounterValues> session_counters() const;

private:
    struct Worker {
        std::shared_ptr<Connection> connection;
        std::thread thread;
    };

    void accept_loop();
    void reap_finished(); // joins the threads of connections that have ended

    Engine& engine_;
    ServerSettings settings_;
    Listener listener_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::list<Worker> workers_;
    std::vector<std::shared_ptr<Counters>> sessions_;
    std::atomic<std::uint64_t> requests_answered_{0};
    std::atomic<std::uint64_t> fault_database_requests_{0};
    bool stopping_ = false;
};

} // namespace standin::tds
