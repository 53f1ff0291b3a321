// Starts the HTTP/WebSocket server and the UDP MIDI receiver on 127.0.0.1 with scripted
// handlers, so that clients the program did not write (Python's standard library,
// Chromium, wrk) can be pointed at them. Run it only inside an isolated network
// namespace (tests/support/run-isolated.sh).
//
// Usage: corvanta_server_test_host [--http-port N] [--udp-port N] [--until-signal]
//                                   [--no-device-limits]
//
// Prints one line of JSON with the bound ports, then serves until its standard input
// ends (or, with --until-signal, until SIGTERM or SIGINT). SIGPIPE is left armed on
// purpose: a client that vanishes must not end the process. --no-device-limits lets one
// address hold every connection and session, for load tools whose clients all come from
// 127.0.0.1 (the server's total limits stay).
//
// Scripted behaviour:
//   GET  /stats       {"sessionCount": n}
//   GET  any other    the static file route (the page files, the icon, 404s)
//   POST /echo        {"method", "path", "body"} of the request
//   POST /broadcast   pushes the body to every open page, answers {"ok":true}
//   POST /broadcast-size   pushes a text of as many "b" as the body's number says
//   WebSocket text    "broadcast:<text>" pushes <text> to every page; anything else is
//                     answered with "echo:" + the text
//   UDP command       accepted unless its event identifier begins with "reject"

#include "platform/QuitRequestListener.h"
#include "core/JsonText.h"
#include "web/server/LocalHttpServer.h"
#include "web/server/ReliableUdpMidiServer.h"
#include "web/bridge/WebAssetRoute.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace corvanta;

namespace
{
web::HttpResponse jsonReply (const juce::var& value)
{
    return { 200, "application/json", core::JsonText::toMultiLineText (value) };
}

web::HttpResponse handleRequest (web::LocalHttpServer& server, const web::HttpRequest& request)
{
    if (request.method == "GET" && request.path == "/stats")
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("sessionCount", server.getStats().sessionCount);
        return jsonReply (juce::var (object));
    }

    if (request.method == "GET")
        return web::serveWebAsset (request.path);

    if (request.method == "POST" && request.path == "/echo")
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("method", request.method);
        object->setProperty ("path", request.path);
        object->setProperty ("body", request.body);
        return jsonReply (juce::var (object));
    }

    if (request.method == "POST" && request.path == "/broadcast")
    {
        server.broadcast (request.body);
        return { 200, "application/json", "{\"ok\":true}" };
    }

    if (request.method == "POST" && request.path == "/broadcast-size")
    {
        server.broadcast (juce::String::repeatedString ("b", request.body.getIntValue()));
        return { 200, "application/json", "{\"ok\":true}" };
    }

    return { 404, "text/plain; charset=utf-8", "Not found." };
}

int argumentValue (const juce::StringArray& arguments, const juce::String& name, int fallback)
{
    const auto index = arguments.indexOf (name);
    return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1].getIntValue() : fallback;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI framework;

    web::LocalHttpServerOptions options;
    options.port = argumentValue (arguments, "--http-port", 0);
    options.bindAddress = "127.0.0.1";

    if (arguments.contains ("--no-device-limits"))
    {
        options.maximumConnectionsPerAddress = options.maximumConnections;
        options.maximumSessionsPerAddress = options.maximumSessions;
    }

    web::LocalHttpServer server (options);
    server.requestHandler = [&server] (const web::HttpRequest& request) { return handleRequest (server, request); };
    server.webSocketMessageHandler = [&server] (web::LocalHttpServer::SessionId, const juce::String& text)
    {
        if (text.startsWith ("broadcast:"))
        {
            server.broadcast (text.fromFirstOccurrenceOf ("broadcast:", false, false));
            return juce::String();
        }

        return "echo:" + text;
    };

    web::ReliableUdpMidiServer receiver (argumentValue (arguments, "--udp-port", 0), "127.0.0.1");
    receiver.commandHandler = [] (const midi::RemoteMidiCommand& command, const juce::String&) { return ! command.eventId.startsWith ("reject"); };

    juce::String error;

    if (! server.start (error) || ! receiver.open (error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    std::printf ("{\"httpPort\": %d, \"udpPort\": %d}\n", server.getBoundPort(), receiver.getBoundPort());
    std::fflush (stdout);

    if (arguments.contains ("--until-signal"))
    {
        juce::WaitableEvent quit;
        const auto quitRequests = platform::QuitRequestListener::create ([&quit] { quit.signal(); });
        quit.wait();
    }
    else
    {
        std::string line;

        while (std::getline (std::cin, line))
        {
        }
    }

    receiver.close();
    server.stop();
    return 0;
}
