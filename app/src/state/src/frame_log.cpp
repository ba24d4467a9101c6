#include "state/frame_log.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace pylonne {

namespace {
// A log's blocks grow from the first size to the last, so a short log stays
// small and a long one is a few dozen blocks.
constexpr std::size_t kFirstBlockBytes = 64 * 1024;
constexpr std::size_t kLastBlockBytes = 1024 * 1024;
constexpr std::size_t kPageBytes = 4096;

std::size_t round_to_pages(std::size_t n) {
  return (n + kPageBytes - 1) / kPageBytes * kPageBytes;
}
}  // namespace

// Written only at its end, by the log that made it; nothing before `used`
// changes again, so texts taken earlier can read it without the lock.
//
// A log grows by a few hundred bytes a frame. Touching new memory costs a
// fault per page, which in a virtual machine costs more than the rest of
// logging the frame; a block is therefore mapped on its own and made resident
// in one call. (Under AddressSanitizer it comes from the heap, where overruns
// are caught.)
struct FrameLog::Block {
  explicit Block(std::size_t cap) : capacity(round_to_pages(cap)) {
#if !defined(__SANITIZE_ADDRESS__)
    void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped != MAP_FAILED) {
      bytes = static_cast<char*>(mapped);
      return;
    }
#endif
    heap = std::make_unique_for_overwrite<char[]>(capacity);
    bytes = heap.get();
  }
  ~Block() {
    if (!heap) munmap(bytes, capacity);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::size_t capacity;
  char* bytes = nullptr;
  std::unique_ptr<char[]> heap;  // when it could not be mapped
  std::size_t used = 0;
};

FrameLog::FrameLog(std::initializer_list<FrameRecord> records) {
  for (const FrameRecord& r : records) push_back(r);
}

FrameLog::FrameLog(const FrameLog& other) {
  *this = other;
}

FrameLog& FrameLog::operator=(const FrameLog& other) {
  if (this == &other) return *this;
  clear();
  for (std::size_t i = 0; i < other.size(); ++i) append(other.text(i));
  last_seq_ = other.last_seq_;
  return *this;
}

FrameLog::~FrameLog() = default;

void FrameLog::push_back(const FrameRecord& record) {
  append(frame_text(record));
  last_seq_ = record.seq;
}

void FrameLog::clear() {
  blocks_.clear();
  entries_.clear();
  last_seq_.reset();
}

std::string_view FrameLog::text(std::size_t i) const {
  const Entry& e = entries_.at(i);
  return {blocks_[e.block]->bytes + e.offset, e.size};
}

void FrameLog::append(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("frame record too long");
  }
  // Each text after the first is stored behind its separating comma, so the
  // blocks read in order are the joined texts.
  const bool first = entries_.empty();
  const std::size_t need = text.size() + (first ? 0 : 1);
  if (blocks_.empty() || blocks_.back()->capacity - blocks_.back()->used < need) {
    const std::size_t size =
        std::min(kFirstBlockBytes << std::min<std::size_t>(blocks_.size(), 4), kLastBlockBytes);
    blocks_.push_back(std::make_shared<Block>(std::max(size, need)));
  }
  Block& block = *blocks_.back();
  char* at = block.bytes + block.used;
  if (!first) *at++ = ',';
  std::memcpy(at, text.data(), text.size());
  frame_list_grow(entries_);
  entries_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                      static_cast<std::uint32_t>(at - block.bytes),
                      static_cast<std::uint32_t>(text.size())});
  block.used += need;
}

FrameTexts FrameLog::texts() const {
  return first_texts(size());
}

FrameTexts FrameLog::texts_before(std::uint64_t before) const {
  if (!last_seq_ || *last_seq_ < before) return texts();
  // Only a list sealed before the latest records comes here, which is rare: a
  // few records parsed back are cheaper than a seq kept for each.
  std::size_t low = 0;
  std::size_t high = size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if ((*this)[mid].seq < before) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return first_texts(low);
}

FrameTexts FrameLog::first_texts(std::size_t count) const {
  FrameTexts t;
  if (count == 0) return t;
  t.count_ = count;
  t.last_seq_ = count == size() ? last_seq_ : std::optional((*this)[count - 1].seq);
  // The blocks up to the one holding the last of them, that one only up to its end.
  const Entry& last = entries_[count - 1];
  t.pieces_.reserve(last.block + 1);
  for (std::size_t b = 0; b <= last.block; ++b) {
    const Block& block = *blocks_[b];
    const std::size_t used = b == last.block ? last.offset + last.size : block.used;
    t.pieces_.push_back({blocks_[b], block.bytes, used});
    t.bytes_ += used;
  }
  return t;
}

FrameTexts::Mark FrameTexts::mark() const {
  Mark m;
  if (!pieces_.empty()) m.first_block = pieces_.front().owner;
  m.count = count_;
  m.bytes = bytes_;
  return m;
}

std::optional<FrameTexts> FrameTexts::after(const Mark& earlier) const {
  // A cleared log starts in a block of its own, and a block lives as long as
  // texts share it: while the earlier block is alive, the same first block
  // means the same log since the same clear, whose bytes never change.
  const auto first = earlier.first_block.lock();
  if (!first || pieces_.empty() || pieces_.front().owner != first || earlier.count > count_ ||
      earlier.bytes > bytes_) {
    return std::nullopt;
  }
  FrameTexts t;
  t.count_ = count_ - earlier.count;
  if (t.count_ == 0) return t;
  t.last_seq_ = last_seq_;
  // Past the earlier texts and the comma that separates the next record.
  std::size_t skip = earlier.bytes + 1;
  for (const Piece& p : pieces_) {
    if (skip >= p.size) {
      skip -= p.size;
      continue;
    }
    t.pieces_.push_back({p.owner, p.data + skip, p.size - skip});
    t.bytes_ += p.size - skip;
    skip = 0;
  }
  return t;
}

}  // namespace pylonne
