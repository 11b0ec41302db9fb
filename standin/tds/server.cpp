#include "server.h"

#include <iostream>

namespace standin::tds {

Server::Server(Engine& engine, ServerSettings settings, const std::string& address,
               std::uint16_t port)
    : engine_(engine), settings_(std::move(settings)), listener_(address, port) {
    settings_.requests_answered = &requests_answered_;
    settings_.fault_database_requests = &fault_database_requests_;
}

Server::~Server() {
    stop();
}

void Server::start() {
    acceptor_ = std::thread([this] { accept_loop(); });
}

void Server::accept_loop() {
    for (;;) {
        Socket s;
        try {
            s = listener_.accept();
        } catch (const SocketError& e) {
            std::cerr << "sqlexpress-standin: " << e.what() << '\n';
            return;
        }
        if (!s.valid())
            return;
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        reap_finished();
        auto conn = std::make_shared<Connection>(std::move(s), engine_, settings_, [this] {
            auto c = std::make_shared<Counters>();
            std::lock_guard l(mutex_);
            sessions_.push_back(c);
            return c;
        });
        workers_.push_back(Worker{conn, std::thread([conn] { conn->run(); })});
    }
}

void Server::reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->connection->finished()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    listener_.close();
    if (acceptor_.joinable())
        acceptor_.join();
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers)
        w.connection->disconnect();
    for (auto& w : workers)
        w.thread.join();
}

std::vector<CounterValues> Server::session_counters() const {
    std::lock_guard lock(mutex_);
    std::vector<CounterValues> out;
    for (const auto& c : sessions_)
        out.push_back(CounterValues::of(*c));
    return out;
}

} // namespace standin::tds
