/*
 * Runs HTTP and HTTPS requests on one background thread that drives libcurl's multi interface.
 * Opening starts the thread and waits until it reports whether libcurl came up. A request is
 * copied into an object, queued under the client's lock and announced by a wake-up; the thread
 * prepares it, runs it and answers through the caller's procedure. Closing sets a flag, wakes the
 * thread and joins it, by which time every accepted request has been answered. Requests are
 * accepted only between a successful open and the start of closing.
 */
#include "Base/Os/Linux/LxWeb.h"

#include <curl/curl.h>
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Log.h"

namespace {

// Passes from the caller's thread to the queue, then to running, and is deleted by Finish. The
// body, header list and error buffer must outlast the transfer, since libcurl keeps pointers to
// them and makes no copy.
struct WebRequest {
    // What the caller asked for.
    std::string          url;
    std::string          method;
    std::vector<char>    body;
    bool                 hasBody = false;
    std::vector<std::string> headers;
    LxWebDoneProc        proc;
    void*                context;
    // The transfer, made on the web thread.
    CURL*                easy = nullptr;
    curl_slist*          headerList = nullptr;
    std::vector<uint8_t> response;
    bool                 tooLarge = false;
    char                 error[CURL_ERROR_SIZE] = {};
};

// Every libcurl call, and with it all TLS state, stays on the web thread.
struct WebClient {
    std::mutex               lock;  // guards open, closing, queued and wake-ups
    std::condition_variable  started;
    bool                     open    = false;
    bool                     closing = false;
    bool                     ready   = false;  // the thread has finished starting
    CURLM*                   multi   = nullptr;  // null when the start failed
    std::vector<WebRequest*> queued;
    std::vector<WebRequest*> running;  // the thread's own
    std::thread              thread;
    std::string              userAgent;
};

// Open and close take s_openLock; requests only the client's lock, so that a
// completion procedure may start the next request, even while closing.
std::mutex s_openLock;

// Never destroyed: a client still open at exit keeps its thread to the end.
WebClient& Client() {
    static WebClient* s_client = new WebClient;
    return *s_client;
}

// A reply body beyond the cap aborts the transfer rather than growing without end.
size_t OnWrite(char* data, size_t size, size_t count, void* param) {
    auto*  req   = static_cast<WebRequest*>(param);
    size_t bytes = size * count;
    if (req->response.size() + bytes > LX_WEB_MAX_RESPONSE_BYTES) {
        req->tooLarge = true;
        // Taking fewer bytes than offered makes libcurl fail the transfer; tooLarge then tells
        // ResultOf the cause.
        return 0;
    }
    req->response.insert(req->response.end(), data, data + bytes);
    return bytes;
}

uint32_t ResultOf(WebRequest* req, CURLcode code) {
    if (code == CURLE_OK)
        return LX_WEB_DONE;
    if (req->tooLarge) {
        LogMsg(LOG_ERROR, "Web request error: response over %u bytes", LX_WEB_MAX_RESPONSE_BYTES);
        return LX_WEB_TOO_LARGE;
    }
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
        LogMsg(LOG_ERROR, "Web request invalid certificate (%s)", req->error);
        return LX_WEB_CERTIFICATE;
    }
    LogMsg(LOG_ERROR, "Web request error: %s", req->error[0] ? req->error : curl_easy_strerror(code));
    return LX_WEB_FAILED;
}

// Gives the one answer a request gets and then frees it. The response data lies inside req, so the
// procedure must copy what it wants to keep. No lock is held here, which lets the procedure start
// another request.
void Finish(WebRequest* req, uint32_t result) {
    long status = 0;
    if (req->easy)
        curl_easy_getinfo(req->easy, CURLINFO_RESPONSE_CODE, &status);
    LxWebResponse response = {uint32_t(status), req->response.data(), uint32_t(req->response.size())};
    req->proc(result, result == LX_WEB_DONE ? &response : nullptr, req->context);
    curl_slist_free_all(req->headerList);
    if (req->easy)
        curl_easy_cleanup(req->easy);
    delete req;
}

bool SetOptions(WebRequest* req, const std::string& userAgent) {
    CURL* e  = req->easy;
    bool  ok = curl_easy_setopt(e, CURLOPT_URL, req->url.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_HTTPHEADER, req->headerList) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_ERRORBUFFER, req->error) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_WRITEDATA, req) == CURLE_OK;
    // The time-outs of the system's own HTTP client: a server that accepts and
    // then says nothing ends the request instead of holding it for ever.
    ok &= curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 60000L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 30L) == CURLE_OK;
    if (req->hasBody) {
        ok &= curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(req->body.size())) == CURLE_OK;
        // A null pointer would make libcurl ask a read callback for the body, so an empty body
        // passes an empty string.
        ok &= curl_easy_setopt(e, CURLOPT_POSTFIELDS, req->body.empty() ? "" : req->body.data()) == CURLE_OK;
    }
    // Replaces only the method word: a PUT with a body is built like a POST and sent as PUT.
    ok &= curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req->method.c_str()) == CURLE_OK;
    return ok;
}

// Makes the transfer of a queued request; false (and the request answered)
// when it cannot be made.
bool Prepare(WebClient* client, WebRequest* req) {
    req->easy = curl_easy_init();
    // The system's own HTTP client sends neither of these.
    req->headerList = curl_slist_append(nullptr, "Expect:");
    // A name with nothing after the colon makes libcurl leave out the header it would add itself;
    // a Content-Type from the caller is appended later and still sent.
    req->headerList = curl_slist_append(req->headerList, "Content-Type:");
    for (const std::string& header : req->headers)
        req->headerList = curl_slist_append(req->headerList, header.c_str());
    if (req->easy && req->headerList && SetOptions(req, client->userAgent) &&
        curl_multi_add_handle(client->multi, req->easy) == CURLM_OK)
        return true;
    LogMsg(LOG_ERROR, "Web request error: cannot prepare %s", req->url.c_str());
    // This deletes req, so the caller must not touch it after a false result.
    Finish(req, LX_WEB_FAILED);
    return false;
}

void TakeFinished(WebClient* client) {
    int      left;
    CURLMsg* msg;
    while ((msg = curl_multi_info_read(client->multi, &left))) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // Both values are copied out first, since msg is no longer valid once the handle is
        // removed.
        CURL*    easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(client->multi, easy);
        for (size_t i = 0; i < client->running.size(); ++i) {
            WebRequest* req = client->running[i];
            if (req->easy != easy)
                continue;
            client->running.erase(client->running.begin() + long(i));
            Finish(req, ResultOf(req, code));
            break;
        }
    }
}

void Serve(WebClient* client) {
    pthread_setname_np(pthread_self(), "LxWeb");
    CURLM* multi = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? curl_multi_init() : nullptr;
    {
        std::lock_guard<std::mutex> held(client->lock);
        client->multi = multi;
        client->ready = true;
        client->started.notify_all();
    }
    if (!multi)
        return;
    for (;;) {
        std::vector<WebRequest*> added;
        bool                     closing;
        {
            std::lock_guard<std::mutex> held(client->lock);
            // Swapping empties the queue in one step, so preparing happens without the lock. A
            // request that can't be prepared is answered at once, and its procedure may call
            // LxWebRequest, which takes this lock.
            added.swap(client->queued);
            // Read under the same lock as the queue: once closing is set nothing more is queued,
            // so the batch taken with it is the last and no request is left unanswered.
            closing = client->closing;
        }
        for (WebRequest* req : added) {
            if (Prepare(client, req))
                client->running.push_back(req);
        }
        if (closing)
            break;
        int active = 0;
        curl_multi_perform(client->multi, &active);
        TakeFinished(client);
        // Sleeps until a socket is active, a timer is due or a second has passed. A wake-up sent
        // before the call is kept and ends it at once, so a request queued since the swap does not
        // wait.
        curl_multi_poll(client->multi, nullptr, 0, 1000, nullptr);
    }
    // Closing: whatever is still under way is answered as failed.
    for (WebRequest* req : client->running) {
        curl_multi_remove_handle(client->multi, req->easy);
        Finish(req, LX_WEB_FAILED);
    }
    client->running.clear();
    curl_multi_cleanup(client->multi);
    curl_global_cleanup();
}

}  // namespace

bool LxWebOpen(const char userAgent[]) {
    std::lock_guard<std::mutex> held(s_openLock);
    WebClient* client = &Client();
    if (client->open)
        return true;
    client->userAgent = userAgent;
    client->closing   = false;
    client->ready     = false;
    client->thread    = std::thread(Serve, client);
    std::unique_lock<std::mutex> inner(client->lock);
    client->started.wait(inner, [&] { return client->ready; });
    if (!client->multi) {
        inner.unlock();
        // Joined even on failure, because assigning a new thread over a joinable one at the next
        // open would end the process.
        client->thread.join();
        return false;
    }
    client->open = true;
    return true;
}

// Returns after the last answer has been given. A completion procedure must not call it, because
// it would wait for the thread it runs on.
void LxWebClose() {
    std::lock_guard<std::mutex> held(s_openLock);
    WebClient* client = &Client();
    {
        std::lock_guard<std::mutex> inner(client->lock);
        if (!client->open)
            return;
        client->closing = true;
        // Sent while the lock is held: the thread can't yet have seen closing, so multi still
        // exists.
        curl_multi_wakeup(client->multi);
    }
    client->thread.join();
    std::lock_guard<std::mutex> inner(client->lock);
    client->multi = nullptr;
    client->open  = false;
}

// Strings, headers and body are copied, so the caller may release them on return. True means proc
// is called exactly once, on the web thread and perhaps before this call returns; false means it
// is never called.
bool LxWebRequest(const char host[], bool secure, const char method[], uint32_t port,
                  const char path[], uint32_t headerCount, const LxWebHeader headers[],
                  uint32_t bodyBytes, const void* body, LxWebDoneProc proc, void* context) {
    if (!proc)
        return false;
    auto* req    = new WebRequest;
    req->proc    = proc;
    req->context = context;
    req->method  = method;
    // path follows the port directly, so it must start with a slash.
    req->url     = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
    req->hasBody = bodyBytes || !std::strcmp(method, "POST");
    if (bodyBytes)
        req->body.assign(static_cast<const char*>(body), static_cast<const char*>(body) + bodyBytes);
    for (uint32_t i = 0; i < headerCount; ++i) {
        // A header without a value is skipped; passed on, its bare name and colon would tell
        // libcurl to drop that header.
        if (headers[i].value && headers[i].value[0])
            req->headers.push_back(std::string(headers[i].name) + ": " + headers[i].value);
    }
    WebClient*                  client = &Client();
    std::lock_guard<std::mutex> held(client->lock);
    if (!client->open || client->closing) {
        delete req;
        return false;
    }
    client->queued.push_back(req);
    curl_multi_wakeup(client->multi);
    return true;
}
