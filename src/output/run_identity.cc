/*
 * Builds the values by which a journal recognises its mail list and its rule pack. A list given by
 * path is opened and handed to the routine for an already open reader, so both routes fill the
 * identity the same way. The pack is serialised into one byte buffer with the journal's own
 * writer, then hashed with the same 64-bit checksum as the list's ends.
 */
#include "output/run_identity.h"

#include <memory>

#include "base/checksum.h"
#include "output/journal_codec.h"

namespace velmora {

Status IdentifyOpenList(platform::LineReader* reader, const std::string& path,
                        ListIdentity* identity) {
  *identity = ListIdentity();
  identity->path = platform::AbsolutePath(path);
  // The length and time the reader took at its open: what it reads.
  identity->size = reader->Length();
  identity->modifiedNs = reader->ModifiedNs();
  platform::FileId id;
  // On this or a later failure the identity stays partly filled, so callers must not use it.
  if (Status s = reader->Id(&id); !s.ok()) return s;
  identity->id = id;
  std::string ends;
  if (Status s = reader->ReadAt(0, kListEndBytes, &ends); !s.ok()) return s;
  if (identity->size > kListEndBytes) {
    // The tail starts where the head stopped unless the list exceeds 128 KB, so no byte is hashed
    // twice: 100 KB reads on from 64 KB, 200 KB from 136 KB.
    const uint64_t from = identity->size > 2 * kListEndBytes
                              ? identity->size - kListEndBytes
                              : kListEndBytes;
    std::string tail;
    if (Status s = reader->ReadAt(from, kListEndBytes, &tail); !s.ok()) {
      return s;
    }
    ends += tail;
  }
  identity->checksum = Checksum64(ends);
  return Status::Ok();
}

Status IdentifyList(platform::FileSystem* fs, const std::string& path,
                    ListIdentity* identity) {
  *identity = ListIdentity();
  std::unique_ptr<platform::LineReader> reader;
  if (Status s = fs->OpenLineReader(platform::AbsolutePath(path), &reader);
      !s.ok()) {
    return s;
  }
  return IdentifyOpenList(reader.get(), path, identity);
}

uint64_t RulesFingerprint(const RulePack& pack) {
  // The result is kept in journals: reordering, adding or dropping a field here changes it for an
  // unchanged pack.
  journal::Writer out;
  out.Text(pack.dataset.file).Text(pack.dataset.edition)
      .Text(pack.dataset.sha256).Text(pack.dataset.built_at);
  // Each list's count precedes its items, marking where it ends and the next field begins.
  out.U32(static_cast<uint32_t>(pack.defaults.address_order.size()));
  for (const std::string& type : pack.defaults.address_order) out.Text(type);
  out.Text(pack.defaults.mx_preference).Text(pack.defaults.result_dir)
      .Text(pack.defaults.output_ext);
  out.U32(static_cast<uint32_t>(pack.modes.size()));
  for (const RuleMode& mode : pack.modes) {
    out.U32(static_cast<uint32_t>(mode.id)).Text(mode.key).Text(mode.label);
    out.U32(static_cast<uint32_t>(mode.order.size()));
    for (const std::string& step : mode.order) out.Text(step);
    out.Text(mode.null_mx);
  }
  out.U32(static_cast<uint32_t>(pack.aliases.size()));
  for (const RuleAlias& alias : pack.aliases) out.Text(alias.from).Text(alias.to);
  out.U32(static_cast<uint32_t>(pack.entries.size()));
  for (const RuleEntry& entry : pack.entries) {
    out.Text(entry.name).Text(entry.match).Text(entry.file)
        .U8(entry.fallback ? 1 : 0);
  }
  return Checksum64(out.bytes());
}

}  // namespace velmora
