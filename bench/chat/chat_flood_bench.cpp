// One hostile, endless answer through the chat's native path: the program's
// HTTP stack, the stream reader and the page channel into a stand-in for
// the page's queue, handed over once per frame (16 ms) like the window's.
//
// Two streams from a loopback server, each without end: lines of 900 KiB
// (each under the line cap) and 5-character deltas. Per stream it reports
// how long the exchange ran before it ended, how many bytes it read, how
// many messages reached the stand-in page and the largest one, and the
// process's peak resident memory afterwards (VmHWM, which only grows: the
// streams run in the order given, the lighter first).
//
// Usage: chat_flood_bench [--per-event]. Prints one JSON line per stream.
// --per-event sends every event as a message of its own, as the channel did
// before deltas were joined, to show what joining saves.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/page_channel.hpp"
#include "commands/chat_commands.hpp"
#include "orvan/chat_stream.hpp"
#include "orvan/http_stack.hpp"
#include "support/peak_memory.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vyk;

using bench::peak_resident_kib;

struct FloodResult {
  double seconds = 0;
  std::size_t read_bytes = 0;
  std::size_t page_messages = 0;
  std::size_t largest_message = 0;
  std::string closing;
};

FloodResult flood(const std::string& url, bool per_event) {
  std::mutex mutex;
  std::vector<bridge::PageEnvelope> queue;
  std::atomic<bool> over{false};
  FloodResult result;
  // The stand-in page: takes the whole queue once per frame.
  std::thread page([&] {
    while (!over.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      std::vector<bridge::PageEnvelope> batch;
      {
        std::lock_guard lock(mutex);
        batch.swap(queue);
      }
      for (auto& envelope : batch) {
        const std::string text = envelope.take();
        ++result.page_messages;
        result.largest_message = std::max(result.largest_message, text.size());
      }
    }
  });
  orvan::HttpStack client;
  orvan::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.json_body = R"({"messages":null,"vitals":null})";
  const auto started = Clock::now();
  {
    bridge::PageChannel channel(
        [&](bridge::PageEnvelope envelope) {
          std::lock_guard lock(mutex);
          queue.push_back(std::move(envelope));
        },
        1);
    orvan::ChatStreamReader reader([&](const records::VitalsChatEvent& event) {
      if (!std::holds_alternative<records::VitalsChatEvent::Delta>(event.event)) {
        result.closing = json::to_compact(event);
      }
      if (per_event) {
        channel.send_record(event);
      } else {
        commands::send_chat_event(channel, event);
      }
    });
    request.on_body = [&](std::string_view chunk) {
      result.read_bytes += chunk.size();
      return reader.feed(chunk);
    };
    const auto response = client.send(request);
    if (response.outcome == orvan::HttpResponse::Outcome::complete) reader.end_of_stream();
    if (!reader.finished()) reader.broke();
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  over.store(true);
  page.join();
  {
    std::lock_guard lock(mutex);
    for (auto& envelope : queue) {
      const std::string text = envelope.take();
      ++result.page_messages;
      result.largest_message = std::max(result.largest_message, text.size());
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const bool per_event = argc > 1 && std::string(argv[1]) == "--per-event";
  httplib::Server server;
  const auto endless = [&](std::string line) {
    return [line](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/x-ndjson", [line](std::size_t, httplib::DataSink& sink) {
        std::string batch;
        while (batch.size() < 64 * 1024) batch += line;
        return sink.write(batch.data(), batch.size());
      });
    };
  };
  server.Post("/tiny", endless(R"({"type":"delta","text":"abcde"})"
                               "\n"));
  server.Post("/big", endless(R"({"type":"delta","text":")" + std::string(900 * 1024, 'b') + "\"}\n"));
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const char* path : {"/tiny", "/big"}) {
    const FloodResult r = flood("http://127.0.0.1:" + std::to_string(port) + path, per_event);
    std::printf(
        "{\"stream\":\"%s\",\"seconds\":%.2f,\"read_bytes\":%zu,\"page_messages\":%zu,\"largest_message_bytes\":%zu,"
        "\"peak_rss_kib\":%ld,\"closing\":%s}\n",
        path + 1, r.seconds, r.read_bytes, r.page_messages, r.largest_message, peak_resident_kib(),
        r.closing.empty() ? "null" : r.closing.c_str());
    std::fflush(stdout);
  }
  server.stop();
  serving.join();
  return 0;
}
