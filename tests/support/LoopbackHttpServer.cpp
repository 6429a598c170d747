/*
 * Serves scripted HTTP replies on the loopback address, with one thread that accepts and one
 * thread for each connection. A connection thread reads and parses a single request, records it,
 * picks a reply, sits out any hold or delay, then sends the answer and closes. Routes, recorded
 * requests, the connection list and the stop and release flags are shared under `lock`, and
 * `changed` wakes the threads that wait on them. Socket loops poll in short steps instead, so they
 * notice a stop soon after it is requested.
 */
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

namespace {

// How often blocked loops look at the stop flag.
constexpr int pollMs = 20;
// A connection that sends nothing for this long is closed.
constexpr int idleLimitMs = 10000;

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char may hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A carriage return is cut only at the end. For " 42" begin is 1 and end is 2, so two characters
// remain; text of blanks alone gives an empty string.
std::string trim(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    const std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end + 1 - begin);
}

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Closes the descriptor when it goes away.
struct Socket {
    explicit Socket(int fd) : fd(fd) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd;
};

// Sends all of out; false when the peer went away, the connection idled too long or the server stops.
template <typename StopRequested>
bool sendAll(int fd, const std::string& out, const StopRequested& stopRequested) {
    // The socket is non-blocking, so one send may take only part of the data; `sent` marks where
    // the next one resumes.
    std::size_t sent = 0;
    int idle = 0;
    while (sent < out.size()) {
        if (stopRequested()) return false;
        pollfd waiting{fd, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, pollMs);
        if (ready == 0) {
            // Only polls that time out add to the idle time, and any progress resets it. A slow
            // reader is therefore tolerated as long as it takes some bytes within each 10 seconds.
            idle += pollMs;
            if (idle >= idleLimitMs) return false;
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the whole test process.
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            idle = 0;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

HttpReply HttpReply::ok(std::string body) {
    HttpReply reply;
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::withStatus(int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::redirect(int status, std::string location) {
    HttpReply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

std::string HttpRequest::header(const std::string& name) const {
    // Stored names are already in lower case, so lowering the wanted name is enough for a match in
    // any case.
    const std::string wanted = lower(name);
    for (const auto& field : headers)
        if (field.first == wanted) return field.second;
    return std::string();
}

LoopbackHttpServer::LoopbackHttpServer() {
    fallback = std::make_shared<const HttpReply>(HttpReply::withStatus(404));
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) throw std::runtime_error("loopback server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then reads back the one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 64) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd);
        throw std::runtime_error(std::string("loopback server: cannot listen: ") + std::strerror(errno));
    }
    boundPort = ntohs(address.sin_port);
    // Started last, because the thread uses listenFd at once. The socket is already listening
    // here, so a client may connect as soon as the constructor returns.
    acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(boundPort) + path;
}

void LoopbackHttpServer::on(const std::string& method, const std::string& path, HttpReply reply) {
    std::lock_guard<std::mutex> guard(lock);
    // The key is the method, a blank and the path, such as "GET /a.zip"; replyFor must build it
    // the same way. Repeated calls for one route queue further replies.
    routes[method + " " + path].push_back(std::make_shared<const HttpReply>(std::move(reply)));
}

void LoopbackHttpServer::otherwise(HttpReply reply) {
    std::lock_guard<std::mutex> guard(lock);
    fallback = std::make_shared<const HttpReply>(std::move(reply));
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

std::size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return received.size();
}

// Recording stops at maxRecorded, so a larger count can only run into the timeout.
bool LoopbackHttpServer::waitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return received.size() >= count; });
}

// The order matters. The flag is set under the lock so that no waiter misses it, the acceptor is
// joined before its socket is closed, and only then are the connection threads collected, since no
// new ones can appear.
void LoopbackHttpServer::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // A call after a completed stop returns here, as when the destructor follows an explicit
        // stop().
        if (stopping && !acceptor.joinable()) return;
        stopping = true;
    }
    changed.notify_all();
    if (acceptor.joinable()) acceptor.join();
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
    }
    std::list<Connection> ending;
    {
        // The list is taken out under the lock but joined outside it: each connection thread needs
        // the lock to mark itself done, so joining while holding it would deadlock.
        std::lock_guard<std::mutex> guard(lock);
        ending.swap(connections);
    }
    for (auto& connection : ending)
        if (connection.thread.joinable()) connection.thread.join();
}

void LoopbackHttpServer::acceptLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) return;
        }
        // The timeout bounds how long a stop waits for this thread when nobody connects.
        pollfd waiting{listenFd, POLLIN, 0};
        if (::poll(&waiting, 1, pollMs) <= 0) continue;
        // The listening socket is non-blocking, so a client that vanishes between poll and accept
        // cannot block the loop.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        // Runs before the lock is taken, because reapFinished locks the same non-recursive mutex
        // itself. It also joins ended threads, which would otherwise pile up in the list.
        reapFinished();
        std::lock_guard<std::mutex> guard(lock);
        std::size_t open = 0;
        // Finished connections not yet reaped do not count towards the limit. At 32 open ones a
        // new client is closed without an answer.
        for (const auto& connection : connections) open += connection.done ? 0 : 1;
        if (stopping || open >= maxConnections) {
            ::close(fd);
            continue;
        }
        connections.emplace_back();
        // The thread keeps a reference to this element. std::list leaves elements in place when
        // others are added or removed, and also when they are spliced or swapped into another
        // list, so the reference holds until the join.
        Connection& slot = connections.back();
        slot.thread = std::thread([this, fd, &slot] {
            serve(fd);
            // serve has returned and closed the socket by now; after `done` is set the thread only
            // has to release the lock.
            std::lock_guard<std::mutex> done(lock);
            slot.done = true;
        });
    }
}

void LoopbackHttpServer::reapFinished() {
    std::list<Connection> finished;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = connections.begin(); it != connections.end();) {
            // Taken before the splice, which moves the element into the other list and would lead
            // the loop there.
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), connections, it);
            it = next;
        }
    }
    for (auto& connection : finished) connection.thread.join();
}

bool LoopbackHttpServer::waitOrStop(int delayMs) {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers spurious wake-ups and notifications meant for other waiters, so only a
    // stop cuts the delay short.
    changed.wait_for(guard, std::chrono::milliseconds(delayMs), [this] { return stopping; });
    return !stopping;
}

bool LoopbackHttpServer::waitForRelease() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return stopping || released; });
    return !stopping;
}

void LoopbackHttpServer::release() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Never reset, so replies marked as held that are chosen later pass straight through.
        released = true;
    }
    changed.notify_all();
}

void LoopbackHttpServer::record(const HttpRequest& request) {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Past the limit a request is still answered, just not kept.
        if (received.size() < maxRecorded) received.push_back(request);
    }
    changed.notify_all();
}

// With a 302 and then a 200 queued, the first request takes the 302 and all later ones get the
// 200, because the last reply is never removed. The shared pointer keeps a reply alive while it is
// being sent, even if otherwise() replaces the fallback meanwhile.
std::shared_ptr<const HttpReply> LoopbackHttpServer::replyFor(const HttpRequest& request) {
    std::lock_guard<std::mutex> guard(lock);
    const auto route = routes.find(request.method + " " + request.path);
    if (route == routes.end() || route->second.empty()) return fallback;
    std::shared_ptr<const HttpReply> reply = route->second.front();
    if (route->second.size() > 1) route->second.pop_front();
    return reply;
}

void LoopbackHttpServer::serve(int rawFd) {
    // Owns the descriptor from here on, so every return below closes it.
    Socket connection(rawFd);
    const auto stopRequested = [this] {
        std::lock_guard<std::mutex> guard(lock);
        return stopping;
    };

    // Reads until the buffer holds `wanted` bytes or the head's end; false on end, idle or stop.
    std::string buffer;
    // Appends one chunk of whatever has arrived and returns true. The callers loop until they have
    // enough, since a head or body may come in pieces and a chunk may hold the end of one and the
    // start of the other.
    const auto readMore = [&]() {
        int idle = 0;
        for (;;) {
            if (stopRequested()) return false;
            pollfd waiting{connection.fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, pollMs);
            if (ready == 0) {
                idle += pollMs;
                if (idle >= idleLimitMs) return false;
                continue;
            }
            if (ready < 0 && errno == EINTR) continue;
            char chunk[16384];
            const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return false;
        }
    };

    std::size_t headEnd;
    // Searches the whole buffer again after each read, so an end marker split between two chunks
    // is found.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > maxHeadBytes || !readMore()) break;
    }

    HttpRequest request;
    bool bad = headEnd == std::string::npos;
    // Without an end marker the part received so far is still parsed, so that the record of a bad
    // request shows what arrived.
    const std::string head = buffer.substr(0, bad ? std::min(buffer.size(), maxHeadBytes) : headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t firstBlank = requestLine.find(' ');
    // For "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, which gives the target "/a?x=1" and
    // the path "/a".
    const std::size_t secondBlank = requestLine.find(' ', firstBlank == std::string::npos ? 0 : firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos) {
        bad = true;
    } else {
        request.method = requestLine.substr(0, firstBlank);
        request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        request.path = request.target.substr(0, request.target.find('?'));
    }
    // lineEnd stands on the line break before the next field, hence the steps of 2. A line without
    // a colon is skipped and does not make the request bad.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
        lineEnd = next;
    }

    if (!bad) {
        std::size_t contentLength = 0;
        const std::string declared = request.header("content-length");
        if (!declared.empty()) {
            // stoull throws when no number can be read or the number is too large; either way the
            // request is answered with 400.
            try {
                contentLength = static_cast<std::size_t>(std::stoull(declared));
            } catch (...) {
                bad = true;
            }
        }
        // Chunked bodies are not decoded; a request that names any transfer encoding is refused.
        if (!request.header("transfer-encoding").empty()) bad = true;
        if (contentLength > maxBodyBytes) {
            bad = true;
            contentLength = maxBodyBytes;
        }
        // Skips the four bytes of the blank line that ends the head.
        const std::size_t bodyStart = headEnd + 4;
        while (buffer.size() < bodyStart + contentLength)
            if (!readMore()) break;
        if (buffer.size() < bodyStart + contentLength) bad = true;
        request.body = buffer.substr(std::min(bodyStart, buffer.size()), contentLength);
    }
    if (request.method.empty() && buffer.empty()) return; // a connection that sent nothing
    // Recorded before a reply is chosen or waited for, so a test can see the request arrive while
    // its answer is still held or delayed.
    record(request);

    const std::shared_ptr<const HttpReply> chosen =
        bad ? std::make_shared<const HttpReply>(HttpReply::withStatus(400)) : replyFor(request);
    const HttpReply& reply = *chosen;
    // A held reply waits for the release first and only then serves its delay. A stop during
    // either wait ends the connection without an answer.
    if (reply.held && !waitForRelease()) return;
    if (reply.delayMs > 0 && !waitOrStop(reply.delayMs)) return;
    if (reply.closeWithoutAnswer) return;

    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    for (const auto& field : reply.headers) answer += field.first + ": " + field.second + "\r\n";
    // A HEAD request gets the length of the full body here, although the body itself is not sent.
    answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    const std::string noBody;
    if (!sendAll(connection.fd, answer, stopRequested) ||
        !sendAll(connection.fd, request.method == "HEAD" ? noBody : reply.body, stopRequested))
        return;
    ::shutdown(connection.fd, SHUT_WR);
    // Let the client read the answer before the socket goes away.
    char sink[256];
    // Up to 50 rounds of at most 20 ms. What the client still sends is discarded, and the loop
    // ends early once recv reports a close or an error.
    for (int waited = 0; waited < 1000 && !stopRequested(); waited += pollMs) {
        pollfd waiting{connection.fd, POLLIN, 0};
        if (::poll(&waiting, 1, pollMs) > 0 && ::recv(connection.fd, sink, sizeof sink, 0) <= 0) break;
    }
}

} // namespace testkit
