#include "commands/log/http/http_server.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <httplib.h>
#include <sys/socket.h>

#include "commands/log/http/http_json.h"
#include "commands/log/http/http_metrics.h"
#include "commands/log/http/http_page.h"
#include "commands/log/http/http_readings.h"

namespace qvr264log {

namespace {

constexpr size_t kWriteBlock = 64 * 1024;

}  // namespace

HttpServer::HttpServer(const ReadingsBoard &board, std::function<void(const std::string &)> note,
                       HttpLimits limits)
    : board_(board), note_(std::move(note)), limits_(limits),
      server_(std::make_unique<httplib::Server>())
{
    route();
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::noteOnce(const std::string &kind, const std::string &sentence)
{
    {
        std::lock_guard<std::mutex> lock(saidMutex_);
        if (!said_.insert(kind).second)
            return;
    }
    note_("web server: " + sentence + " (said once)");
}

void HttpServer::answer(const std::string &text, const char *contentType, const std::string &client,
                        void *response)
{
    auto &res = *static_cast<httplib::Response *>(response);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    auto body = std::make_shared<const std::string>(text);
    // Written in blocks, so a client that stops taking them is seen and let go.
    res.set_content_provider(
        body->size(), contentType,
        [this, body, client](size_t offset, size_t length, httplib::DataSink &sink) {
            const size_t n = std::min(length, kWriteBlock);
            if (!sink.write(body->data() + offset, n)) {
                noteOnce("slow client", "a client (" + client + ") did not take its answer within "
                                            + std::to_string(limits_.writeTimeout.count())
                                            + " s; its connection was closed");
                return false;
            }
            return true;
        });
}

void HttpServer::route()
{
    httplib::Server &s = *server_;
    s.new_task_queue = [n = limits_.threads] { return new httplib::ThreadPool(size_t(n)); };
    s.set_read_timeout(limits_.readTimeout);
    s.set_write_timeout(limits_.writeTimeout);
    s.set_keep_alive_max_count(1);
    s.set_payload_max_length(limits_.largestBody);
    // Without SO_REUSEPORT, which the library sets by default: a port
    // another program listens on must fail here, not be shared with it.
    // A fixed send buffer (the connections inherit it) bounds what the
    // kernel holds for a client that does not read, and makes such a client
    // wait on the write timeout rather than fill memory.
    s.set_socket_options([this](int sock) {
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const int sendBuffer = int(limits_.sendBuffer);
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        listening_ = sock;
    });
    // A body is refused before it is read, whatever the method.
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || std::strtoull(length.c_str(), nullptr, 10) <= limits_.largestBody)
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 413;
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });

    s.Get("/metrics", [this](const httplib::Request &req, httplib::Response &res) {
        answer(metricsText(*board_.snapshot()), kMetricsContentType, req.remote_addr, &res);
    });
    for (const auto &[path, form] : {std::pair("/readings.json", ReadingsForm::Json),
                                     std::pair("/readings.csv", ReadingsForm::Csv)})
        s.Get(path, [this, form = form](const httplib::Request &req, httplib::Response &res) {
            const HttpReply reply = readingsReply(board_, req.params, form);
            res.status = reply.status;
            if (!reply.attachment.empty())
                res.set_header("Content-Disposition",
                               "attachment; filename=\"" + reply.attachment + "\"");
            answer(reply.body, reply.contentType.c_str(), req.remote_addr, &res);
        });
    s.Get("/", [this](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Content-Security-Policy", kPageSecurityPolicy);
        answer(livePage(*board_.snapshot()), "text/html; charset=utf-8", req.remote_addr, &res);
    });
    s.set_error_handler([this](const httplib::Request &req, httplib::Response &res) {
        // A handler's own refusal (a 400 that says which parameter is wrong) stands.
        if (res.has_header("Content-Type"))
            return;
        if (res.status == 404) {
            res.set_content(
                "Not found. This logger serves /, /metrics, /readings.json and /readings.csv.\n",
                "text/plain; charset=utf-8");
            return;
        }
        const char *what = res.status == 413   ? "a request whose body was too large"
                           : res.status == 414 ? "a request whose address was too long"
                           : res.status == 405 ? "a request other than GET or HEAD"
                                               : "a request it could not read";
        const std::string from = req.remote_addr.empty() ? "" : " from " + req.remote_addr;
        noteOnce(std::to_string(res.status), std::string("refused ") + what + from + " (HTTP "
                                                 + std::to_string(res.status) + ")");
        res.set_content(std::string("Refused: ") + what + ".\n", "text/plain; charset=utf-8");
    });
    s.set_exception_handler(
        [this](const httplib::Request &, httplib::Response &res, std::exception_ptr e) {
            std::string why = "unknown";
            try {
                std::rethrow_exception(e);
            } catch (const std::exception &x) {
                why = x.what();
            } catch (...) {
            }
            noteOnce("exception " + why, "an answer failed: " + why);
            res.status = 500;
            res.set_content("The logger could not make this answer.\n", "text/plain");
        });
}

bool HttpServer::start(const std::string &host, int port, std::string &why)
{
    errno = 0;
    if (!server_->bind_to_port(host, port)) {
        const int e = errno;
        why = "cannot listen on " + (host.find(':') != std::string::npos ? "[" + host + "]" : host)
              + ":" + std::to_string(port) + ": "
              + (e ? std::strerror(e) : "the address is not one of this machine's");
        return false;
    }
    // The library listens with a backlog of 5; a burst of clients would
    // wait on the kernel's SYN retries. The kernel takes a new backlog
    // from a second listen().
    if (listening_ >= 0)
        ::listen(listening_, SOMAXCONN);
    thread_ = std::thread([this, host, port] {
        const bool ok = server_->listen_after_bind();
        const int e = errno;
        if (!stopping_)
            noteOnce("stopped", "stopped listening on " + host + ":" + std::to_string(port)
                                    + (ok ? std::string() : std::string(": ") + std::strerror(e))
                                    + "; the readings go on without it");
    });
    return true;
}

void HttpServer::stop()
{
    stopping_ = true;
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace qvr264log
