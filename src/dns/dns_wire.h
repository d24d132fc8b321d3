// Reading a DNS response message (RFC 1035 wire format) into the records the
// resolvers use, keeping what a cache needs: the RCODE, the TTLs and the
// negative-caching time of the authority SOA (RFC 2308).
//
// Every length and name pointer is checked against the message: a truncated
// or malformed message is rejected as a whole, never read past its end.

#ifndef VELMORA_DNS_DNS_WIRE_H_
#define VELMORA_DNS_DNS_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dns/dns_client.h"

namespace velmora::dns {

// Longest name text that a 255-byte wire name can give (ReadDnsName), once
// every byte is escaped.
constexpr size_t kMaxDnsNameText = 512;

struct ParsedDnsAnswer {
  uint8_t rcode = 0;       // header RCODE (0 NOERROR, 2 SERVFAIL, 3 NXDOMAIN)
  bool truncated = false;  // TC bit
  // Answer-section records of types A, AAAA, MX and CNAME, class IN, in the
  // order of the message. Other types are passed over, and so are MX and
  // CNAME records whose name holds a zero byte, which no question can ask.
  std::vector<DnsRecord> records;
  // Smallest TTL among all answer-section records (kept or not); 0 when the
  // section is empty.
  uint32_t minAnswerTtl = 0;
  // An SOA in the authority section: min(its TTL, its MINIMUM field).
  bool hasSoa = false;
  uint32_t negativeTtl = 0;
};

// Parses the response of `length` bytes. Returns false and leaves `*out`
// unspecified when the message is malformed: shorter than its header or its
// counts promise, a name that runs past the end, loops through pointers or
// exceeds 255 bytes, or a record whose data does not fit its type.
bool ParseDnsAnswer(const uint8_t* bytes, size_t length, ParsedDnsAnswer* out);

// Decodes the possibly compressed name at `*offset` into the text the DNS
// client asks under ("mail.example.com", "." for the root) and advances
// `*offset` past the name's bytes at that position. Returns false on a
// malformed name.
//
// The text is the form c-ares reads a question's name in (ares_query): a
// "." inside a label is written "\.", a "\" is written "\\", and every
// other byte stands for itself, so that an exchanger is asked under exactly
// the name the answer gave. A zero byte is written as itself too: the text
// cannot be asked (c-ares reads a C string), and the client refuses it.
bool ReadDnsName(const uint8_t* bytes, size_t length, size_t* offset,
                 std::string* name);

}  // namespace velmora::dns

#endif  // VELMORA_DNS_DNS_WIRE_H_
