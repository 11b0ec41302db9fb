// A stand-in over the fake engine, printing every call it gets: for looking at what a
// client sends. Not a test.
#include "fake_engine.h"
#include "tds/server.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    standin::testing::FakeEngine engine;
    const std::uint16_t port = argc > 1 ? static_cast<std::uint16_t>(std::stoi(argv[1])) : 0;
    standin::tds::Server server(engine, {"secret"}, "127.0.0.1", port);
    server.start();
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
    std::size_t seen = 0;
    for (;;) {
        ::sleep(1);
        auto calls = engine.calls();
        for (; seen < calls.size(); ++seen) {
            std::cout << calls[seen].kind << " [" << calls[seen].text << "]";
            for (auto& p : calls[seen].params)
                std::cout << " " << p.name << ":" << static_cast<int>(p.type.type) << "/"
                          << p.type.length << (p.output ? " OUT" : "") << "=" << p.value.index();
            std::cout << std::endl;
        }
    }
}
