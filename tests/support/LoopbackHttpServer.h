#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's web requests. It listens on a
// port the system picks, answers each request from a script of replies chosen by method and
// path, and records every request it receives. It runs on threads of its own, so a test may
// block or run a local event loop while the server answers.
//
//     testkit::LoopbackHttpServer server;
//     server.on("GET", "/a.zip", testkit::HttpReply::redirect(302, server.url("/b.zip")));
//     server.on("GET", "/b.zip", testkit::HttpReply::ok("bytes"));
//     ... request server.url("/a.zip") ...
//     server.requests()  // what arrived, in order
//
// Bounded: request heads up to 64 KiB, bodies up to 16 MiB, at most 32 connections at a time
// and 4096 recorded requests; each connection is answered once and closed. A request beyond a
// bound is answered 400 and still recorded (its body cut at the bound).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One scripted answer.
struct HttpReply {
    int status = 200;
    HttpHeaders headers;             // sent as given; Content-Length and Connection are added
    std::string body;
    int delayMs = 0;                 // wait before answering; a stopping server ends the wait
    bool closeWithoutAnswer = false; // read the request, then close without sending a byte
    bool held = false;               // answer only once release() is called (or the server stops)

    static HttpReply ok(std::string body);
    static HttpReply withStatus(int status, std::string body = std::string());
    static HttpReply redirect(int status, std::string location);
};

// One request as it arrived.
struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // the target without its query
    HttpHeaders headers; // names in lower case, values as sent
    std::string body;

    // The value of the first header of that name (any case), empty when absent.
    std::string header(const std::string& name) const;
};

class LoopbackHttpServer {
public:
    static constexpr std::size_t maxHeadBytes = 64 * 1024;
    static constexpr std::size_t maxBodyBytes = 16 * 1024 * 1024;
    static constexpr std::size_t maxConnections = 32;
    static constexpr std::size_t maxRecorded = 4096;

    // Binds 127.0.0.1 on a free port and starts serving. Throws std::runtime_error when it cannot.
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(const std::string& path = std::string()) const;

    // Adds a reply to the script of (method, path); the path is matched without the query.
    // Requests take the replies of their route in order; the last one answers every later
    // request of the route.
    void on(const std::string& method, const std::string& path, HttpReply reply);
    // The answer to a request no route matches (404 with an empty body unless set).
    void otherwise(HttpReply reply);

    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least count requests have arrived; false after timeoutMs without them.
    bool waitForRequests(std::size_t count, int timeoutMs) const;

    // Lets held replies go, now and from then on.
    void release();

    // Stops accepting, ends every wait and closes every connection. Called by the destructor.
    void stop();

private:
    struct Connection {
        std::thread thread;
        bool done = false;
    };

    void acceptLoop();
    void serve(int fd);
    std::shared_ptr<const HttpReply> replyFor(const HttpRequest& request);
    void record(const HttpRequest& request);
    bool waitOrStop(int delayMs);
    bool waitForRelease();
    void reapFinished();

    int listenFd = -1;
    int boundPort = 0;
    bool stopping = false;
    bool released = false;
    std::thread acceptor;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    // Replies are shared, never copied: a large body is held once however often it is sent.
    std::map<std::string, std::deque<std::shared_ptr<const HttpReply>>> routes;
    std::shared_ptr<const HttpReply> fallback;
    std::vector<HttpRequest> received;
    std::list<Connection> connections;
};

} // namespace testkit
