#include "dns/dns_wire.h"

#include <algorithm>

namespace velmora::dns {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxWireName = 255;
constexpr uint16_t kClassIn = 1;
constexpr uint16_t kTypeSoa = 6;

uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// c-ares 1.18 reads "\X" as the byte X whatever X is, and knows no \DDD:
// only the two bytes that mean something in the text are escaped.
void AppendLabelByte(uint8_t c, std::string* name) {
  if (c == '.' || c == '\\') name->push_back('\\');
  name->push_back(static_cast<char>(c));
}

// The fixed part of a resource record after its owner name.
struct RecordHeader {
  uint16_t type = 0;
  uint16_t klass = 0;
  uint32_t ttl = 0;
  size_t dataOffset = 0;
  size_t dataLength = 0;
};

bool ReadRecordHeader(const uint8_t* bytes, size_t length, size_t* offset,
                      RecordHeader* header) {
  std::string owner;
  if (!ReadDnsName(bytes, length, offset, &owner)) return false;
  if (length - *offset < 10) return false;
  const uint8_t* p = bytes + *offset;
  header->type = Read16(p);
  header->klass = Read16(p + 2);
  header->ttl = Read32(p + 4);
  // A TTL with the top bit set is to be read as zero (RFC 2181, 8).
  if (header->ttl & 0x80000000u) header->ttl = 0;
  header->dataLength = Read16(p + 8);
  header->dataOffset = *offset + 10;
  if (length - header->dataOffset < header->dataLength) return false;
  *offset = header->dataOffset + header->dataLength;
  return true;
}

// A name that must end exactly where the record data ends.
bool ReadDataName(const uint8_t* bytes, const RecordHeader& header,
                  size_t start, std::string* name) {
  const size_t end = header.dataOffset + header.dataLength;
  size_t offset = start;
  // The name may point back anywhere into the message, but its own bytes
  // must stay inside the record data.
  if (!ReadDnsName(bytes, end, &offset, name)) return false;
  return offset == end;
}

}  // namespace

bool ReadDnsName(const uint8_t* bytes, size_t length, size_t* offset,
                 std::string* name) {
  name->clear();
  size_t pos = *offset;
  size_t after = 0;  // where the caller resumes; set at the first pointer
  bool jumped = false;
  size_t wireLength = 0;
  for (;;) {
    if (pos >= length) return false;
    const uint8_t len = bytes[pos];
    if ((len & 0xc0) == 0xc0) {
      if (length - pos < 2) return false;
      const size_t target = static_cast<size_t>(Read16(bytes + pos) & 0x3fff);
      // Pointers lead only to a prior occurrence, so every jump moves
      // backwards and a loop is impossible.
      if (target >= pos) return false;
      if (!jumped) after = pos + 2;
      jumped = true;
      pos = target;
      continue;
    }
    if ((len & 0xc0) != 0) return false;  // extended label types
    wireLength += 1 + static_cast<size_t>(len);
    if (wireLength > kMaxWireName) return false;
    if (len == 0) {
      if (!jumped) after = pos + 1;
      break;
    }
    if (length - pos - 1 < len) return false;
    if (!name->empty()) name->push_back('.');
    for (size_t i = 0; i < len; ++i) AppendLabelByte(bytes[pos + 1 + i], name);
    pos += 1 + static_cast<size_t>(len);
  }
  if (name->empty()) name->push_back('.');
  *offset = after;
  return true;
}

bool ParseDnsAnswer(const uint8_t* bytes, size_t length, ParsedDnsAnswer* out) {
  *out = ParsedDnsAnswer();
  if (bytes == nullptr || length < kHeaderSize) return false;
  const uint16_t flags = Read16(bytes + 2);
  if ((flags & 0x8000) == 0) return false;  // a question, not a response
  out->truncated = (flags & 0x0200) != 0;
  out->rcode = static_cast<uint8_t>(flags & 0x000f);
  const uint16_t questions = Read16(bytes + 4);
  const uint16_t answers = Read16(bytes + 6);
  const uint16_t authorities = Read16(bytes + 8);

  size_t offset = kHeaderSize;
  std::string name;
  for (uint16_t i = 0; i < questions; ++i) {
    if (!ReadDnsName(bytes, length, &offset, &name)) return false;
    if (length - offset < 4) return false;
    offset += 4;
  }

  bool firstTtl = true;
  for (uint16_t i = 0; i < answers; ++i) {
    RecordHeader header;
    if (!ReadRecordHeader(bytes, length, &offset, &header)) return false;
    out->minAnswerTtl =
        firstTtl ? header.ttl : std::min(out->minAnswerTtl, header.ttl);
    firstTtl = false;
    if (header.klass != kClassIn) continue;
    DnsRecord record;
    record.type = header.type;
    record.ttl = header.ttl;
    const uint8_t* data = bytes + header.dataOffset;
    switch (header.type) {
      case kDnsTypeA:
      case kDnsTypeAaaa: {
        const size_t size = header.type == kDnsTypeA ? 4 : 16;
        if (header.dataLength != size) return false;
        record.address.assign(reinterpret_cast<const char*>(data), size);
        break;
      }
      case kDnsTypeMx:
        if (header.dataLength < 3) return false;
        record.preference = Read16(data);
        if (!ReadDataName(bytes, header, header.dataOffset + 2, &record.name)) {
          return false;
        }
        break;
      case kDnsTypeCname:
        if (!ReadDataName(bytes, header, header.dataOffset, &record.name)) {
          return false;
        }
        break;
      default:
        continue;
    }
    // Asked, such a name would be cut at its zero byte: another name.
    if (record.name.find('\0') != std::string::npos) continue;
    out->records.push_back(std::move(record));
  }

  for (uint16_t i = 0; i < authorities; ++i) {
    RecordHeader header;
    if (!ReadRecordHeader(bytes, length, &offset, &header)) return false;
    if (header.type != kTypeSoa || header.klass != kClassIn || out->hasSoa) {
      continue;
    }
    size_t pos = header.dataOffset;
    const size_t end = header.dataOffset + header.dataLength;
    if (!ReadDnsName(bytes, end, &pos, &name)) return false;  // MNAME
    if (!ReadDnsName(bytes, end, &pos, &name)) return false;  // RNAME
    if (end - pos != 20) return false;
    uint32_t minimum = Read32(bytes + pos + 16);
    if (minimum & 0x80000000u) minimum = 0;
    out->hasSoa = true;
    out->negativeTtl = std::min(header.ttl, minimum);
  }
  // The additional section carries nothing the resolvers use.
  return true;
}

}  // namespace velmora::dns
