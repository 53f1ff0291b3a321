#include "platform/SmallDownload.h"

#include <curl/curl.h>

namespace corvanta::platform
{
namespace
{
struct Transfer
{
    juce::MemoryBlock body;
    size_t maximumBytes = 0;
};

size_t receive (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const auto length = size * count;

    // Returning less than was handed over ends the transfer with an error.
    if (transfer.body.getSize() + length > transfer.maximumBytes)
        return 0;

    transfer.body.append (data, length);
    return length;
}

struct CurlHandles
{
    CurlHandles() : easy (curl_easy_init()), multi (curl_multi_init()) {}

    ~CurlHandles()
    {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);

        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }

    CURL* easy;
    CURLM* multi;
};
} // namespace

SmallDownload::Result SmallDownload::fetch (const juce::String& url, const Limits& limits, const std::atomic<bool>& cancelled)
{
    Result result;
    CurlHandles curl;

    if (curl.easy == nullptr || curl.multi == nullptr)
        return result;

    Transfer transfer;
    transfer.maximumBytes = limits.maximumBytes;
    const auto address = url.toStdString();

    curl_easy_setopt (curl.easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt (curl.easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt (curl.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (curl.easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (curl.easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (curl.easy, CURLOPT_MAXREDIRS, (long) limits.maximumRedirects);
    curl_easy_setopt (curl.easy, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeoutMs);
    curl_easy_setopt (curl.easy, CURLOPT_TIMEOUT_MS, (long) limits.totalTimeoutMs);
    curl_easy_setopt (curl.easy, CURLOPT_NOSIGNAL, 1L);

   #if LIBCURL_VERSION_NUM >= 0x075700
    // A name lookup that the network leaves unanswered can take half a minute, and without this
    // ending the transfer early (a cancel, a timeout) waits for it. With it the lookup's thread
    // is left to finish on its own and clean up after itself.
    curl_easy_setopt (curl.easy, CURLOPT_QUICK_EXIT, 1L);
   #endif
    curl_easy_setopt (curl.easy, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt (curl.easy, CURLOPT_WRITEDATA, &transfer);

    if (curl_multi_add_handle (curl.multi, curl.easy) != CURLM_OK)
        return result;

    // Driven step by step rather than in one blocking call, so that a cancel is seen within a
    // tenth of a second whatever the server does.
    int running = 1;

    while (! cancelled.load())
    {
        if (curl_multi_perform (curl.multi, &running) != CURLM_OK || running == 0)
            break;

        curl_multi_poll (curl.multi, nullptr, 0, 100, nullptr);
    }

    if (cancelled.load())
        return result;

    int queued = 0;

    while (auto* message = curl_multi_info_read (curl.multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl.easy)
            result.complete = message->data.result == CURLE_OK;

    long statusCode = 0;

    if (curl_easy_getinfo (curl.easy, CURLINFO_RESPONSE_CODE, &statusCode) == CURLE_OK)
        result.statusCode = (int) statusCode;

    if (result.complete)
        result.body = std::move (transfer.body);

    return result;
}
} // namespace corvanta::platform
