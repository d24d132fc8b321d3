// A DNS client that hands every question to another client (normally the
// real one, talking to the loopback test server) and remembers the
// questions in the order they were asked, as "name/TYPE".

#ifndef VELMORA_TESTS_RESOLVE_RECORDING_DNS_CLIENT_H_
#define VELMORA_TESTS_RESOLVE_RECORDING_DNS_CLIENT_H_

#include <mutex>
#include <string>
#include <vector>

#include "dns/dns_client.h"

namespace velmora::testing {

inline std::string QuestionText(const std::string& name, uint16_t type) {
  switch (type) {
    case platform::kDnsTypeA:
      return name + "/A";
    case platform::kDnsTypeAaaa:
      return name + "/AAAA";
    case platform::kDnsTypeMx:
      return name + "/MX";
    default:
      return name + "/" + std::to_string(type);
  }
}

class RecordingDnsClient : public platform::DnsClient {
 public:
  explicit RecordingDnsClient(platform::DnsClient* next) : next_(next) {}

  platform::DnsAnswer Query(const std::string& name, uint16_t type) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      questions_.push_back(QuestionText(name, type));
    }
    return next_->Query(name, type);
  }
  platform::DnsClientStats Stats() const override { return next_->Stats(); }

  std::vector<std::string> Questions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
  }

 private:
  platform::DnsClient* next_;
  mutable std::mutex mutex_;
  std::vector<std::string> questions_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_RESOLVE_RECORDING_DNS_CLIENT_H_
