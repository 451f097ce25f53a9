// The assistant chat's native path, from a chunk of the answer arriving on
// the socket to its event leaving the ordered page queue, beside a bare
// libcurl read of the same stream in the same run.
//
// A loopback server streams N newline-delimited "delta" lines (each its own
// HTTP chunk). The bare read is one libcurl easy handle whose write callback
// finds the line feeds. Our path is the program's HTTP client with the
// stream reader, each event written as JSON, sent over a page channel into
// an ordered queue drained by a consumer thread (standing in for the UI
// thread). Per event: the time from the write callback that brought the
// line's last byte to the event being taken off the queue (and, apart, to
// its being queued). Per stream: the whole exchange's wall time.
//
// A third side, the bare hop, is the bare read that hands each line to the
// same kind of queue and consumer thread. Any delivery on the UI thread pays
// that hop; on a virtual machine, waking a consumer that has slept for a
// while can take hundreds of microseconds, which then shows in every
// event's tail whatever the reading costs. The hop side measures that floor
// in the same run, so our own cost over it shows apart.
//
// Usage: chat_stream_bench [lines] [rounds]. Prints one JSON line.
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/page_channel.hpp"
#include "orvan/chat_stream.hpp"
#include "orvan/http_stack.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vyk;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

std::vector<std::string> answer_lines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    lines.push_back(R"({"type":"delta","text":" piece )" + std::to_string(i) + R"( of the answer"})" + "\n");
  }
  lines.push_back(R"({"type":"done","remaining":null})"
                  "\n");
  return lines;
}

struct Run {
  std::vector<double> per_event_us;  // chunk arrival to the event leaving the queue
  std::vector<double> queued_us;     // chunk arrival to the event entering the queue
  double total_ms = 0;
  std::size_t events = 0;
};

// One side's rounds together.
struct Side {
  std::vector<double> per_event_us, queued_us, stream_ms;
  std::size_t events = 0;

  void add(const Run& run) {
    per_event_us.insert(per_event_us.end(), run.per_event_us.begin(), run.per_event_us.end());
    queued_us.insert(queued_us.end(), run.queued_us.begin(), run.queued_us.end());
    stream_ms.push_back(run.total_ms);
    events = run.events;
  }
  double p99() const { return percentile(per_event_us, 0.99); }
  double median_ms() const { return percentile(stream_ms, 0.5); }
  double fastest_ms() const { return percentile(stream_ms, 0.0); }
  std::string json() const {
    char text[320];
    std::snprintf(text, sizeof text,
                  "{\"p50_us\":%.2f,\"p99_us\":%.2f,\"queued_p50_us\":%.2f,\"queued_p99_us\":%.2f,"
                  "\"stream_ms_median\":%.2f,\"stream_ms_fastest\":%.2f}",
                  percentile(per_event_us, 0.5), p99(), percentile(queued_us, 0.5), percentile(queued_us, 0.99),
                  median_ms(), fastest_ms());
    return text;
  }
};

// The ordered queue to the page, drained by one consumer thread.
template <class Envelope>
class StandInQueue {
 public:
  explicit StandInQueue(std::function<void(const Envelope&)> deliver) : deliver_(std::move(deliver)) {
    consumer_ = std::thread([this] { drain(); });
  }
  ~StandInQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    consumer_.join();
  }
  // Like the program's queue, only the first envelope of a batch wakes the
  // consumer (the program schedules one flush on the UI thread per batch).
  void push(Envelope envelope) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      wake = pending_.empty();
      pending_.push_back(std::move(envelope));
    }
    if (wake) ready_.notify_one();
  }

 private:
  void drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty() && stopping_) return;
      std::deque<Envelope> batch;
      batch.swap(pending_);
      lock.unlock();
      for (const auto& envelope : batch) deliver_(envelope);
      lock.lock();
    }
  }

  std::function<void(const Envelope&)> deliver_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Envelope> pending_;
  bool stopping_ = false;
  std::thread consumer_;
};

// The bare read: a libcurl easy handle, line feeds found in the callback.
// With `hop`, each line's arrival time goes through the queue instead, and
// the consumer measures the event when it takes it off.
struct BareRead {
  Run run;
  Clock::time_point chunk_at;
  StandInQueue<Clock::time_point>* hop = nullptr;
  static size_t on_data(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<BareRead*>(self_ptr);
    self->chunk_at = Clock::now();
    const std::size_t bytes = size * count;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', bytes - (p - data)))) != nullptr;
         ++p) {
      if (self->hop != nullptr) {
        self->hop->push(self->chunk_at);
        self->run.queued_us.push_back(micros(Clock::now() - self->chunk_at));
      } else {
        const double us = micros(Clock::now() - self->chunk_at);
        self->run.per_event_us.push_back(us);
        self->run.queued_us.push_back(us);
        ++self->run.events;
      }
    }
    return bytes;
  }
};

// One handle for every round, so the bare read reuses its connection as our
// client does.
Run bare_read(CURL* curl, const std::string& url, bool hop) {
  BareRead bare;
  std::optional<StandInQueue<Clock::time_point>> queue;
  if (hop) {
    bare.run.per_event_us.reserve(20000);
    queue.emplace([&bare](const Clock::time_point& arrived) {
      bare.run.per_event_us.push_back(micros(Clock::now() - arrived));
      ++bare.run.events;
    });
    bare.hop = &*queue;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"messages":[],"vitals":{}})");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &BareRead::on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bare);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const auto start = Clock::now();
  curl_easy_perform(curl);
  queue.reset();  // drains what is left
  bare.run.total_ms = micros(Clock::now() - start) / 1000.0;
  return bare.run;
}

Run our_read(orvan::HttpStack& client, const std::string& url, std::size_t lines) {
  Run run;
  run.per_event_us.reserve(lines + 1);
  std::vector<Clock::time_point> arrived(lines + 2);
  std::mutex done_mutex;
  std::condition_variable done;
  std::size_t delivered = 0;
  Clock::time_point finished;
  Clock::time_point chunk_at;
  std::size_t sent = 0;
  {
    StandInQueue<std::string> queue([&](const std::string& envelope) {
      // Envelopes leave in order: the n-th is event n (the last one is the end).
      const auto now = Clock::now();
      std::lock_guard lock(done_mutex);
      if (envelope.find("\"end\"") == std::string::npos) {
        run.per_event_us.push_back(micros(now - arrived[delivered]));
        ++delivered;
      } else {
        finished = now;
        done.notify_one();
      }
    });
    auto channel = std::make_shared<bridge::PageChannel>([&](std::string e) { queue.push(std::move(e)); }, 1);
    orvan::ChatStreamReader reader([&](const records::VitalsChatEvent& event) {
      arrived[sent] = chunk_at;
      channel->send_record(event);
      run.queued_us.push_back(micros(Clock::now() - chunk_at));
      ++sent;
    });
    orvan::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.json_body = R"({"messages":[],"vitals":{}})";
    request.on_body = [&](std::string_view chunk) {
      chunk_at = Clock::now();
      return reader.feed(chunk);
    };
    const auto start = Clock::now();
    auto response = client.send(request);
    if (response.outcome == orvan::HttpResponse::Outcome::complete) reader.end_of_stream();
    channel.reset();  // the end envelope
    std::unique_lock lock(done_mutex);
    done.wait(lock, [&] { return finished != Clock::time_point{}; });
    run.total_ms = micros(finished - start) / 1000.0;
    run.events = delivered;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const auto answer = answer_lines(lines);
  httplib::Server server;
  server.Post("/api/vyk-zelt/chat", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/x-ndjson", [&](std::size_t, httplib::DataSink& sink) {
      for (const auto& line : answer) {
        if (!sink.write(line.data(), line.size())) return false;
      }
      sink.done();
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/vyk-zelt/chat";

  auto client = std::make_unique<orvan::HttpStack>();

  // Alternate the reads so all see the same machine; one warm-up each.
  CURL* bare_handle = curl_easy_init();
  bare_read(bare_handle, url, false);
  bare_read(bare_handle, url, true);
  our_read(*client, url, answer.size());
  Side bare, hop, ours;
  for (int r = 0; r < rounds; ++r) {
    bare.add(bare_read(bare_handle, url, false));
    hop.add(bare_read(bare_handle, url, true));
    ours.add(our_read(*client, url, answer.size()));
  }
  curl_easy_cleanup(bare_handle);
  server.stop();
  serving.join();
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);

  // The loopback stream's own pace varies between rounds (the bare read has
  // had rounds several times slower than its best, with the same bytes), so
  // the fastest rounds are compared as well.
  std::printf(
      "{\"lines\":%d,\"rounds\":%d,\"eventsPerStream\":%zu,\"bare\":%s,\"bare_hop\":%s,\"ours\":%s,"
      "\"added_p99_us\":%.2f,\"added_over_hop_p99_us\":%.2f,\"stream_ratio\":%.3f,\"fastest_stream_ratio\":%.3f,"
      "\"load_average_1m\":%.1f}\n",
      lines, rounds, ours.events, bare.json().c_str(), hop.json().c_str(), ours.json().c_str(), ours.p99() - bare.p99(),
      ours.p99() - hop.p99(), ours.median_ms() / bare.median_ms(), ours.fastest_ms() / bare.fastest_ms(), load[0]);
  curl_global_cleanup();
  return 0;
}
