#include "state/frame_log.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace pylonne {

namespace {
// Large enough that a long log is a few hundred blocks, small enough that the
// unused end of the newest one does not count.
constexpr std::size_t kBlockBytes = 64 * 1024;
}  // namespace

// Written only at its end, by the log that made it; nothing before `used`
// changes again, so texts taken earlier can read it without the lock.
struct FrameLog::Block {
  explicit Block(std::size_t cap)
      : bytes(std::make_unique_for_overwrite<char[]>(cap)), capacity(cap) {}
  std::unique_ptr<char[]> bytes;
  std::size_t capacity;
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
  return *this;
}

FrameLog::~FrameLog() = default;

void FrameLog::push_back(FrameRecord record) {
  append(ocpp::to_compact(frame_to_json(std::move(record))));
}

void FrameLog::clear() {
  blocks_.clear();
  entries_.clear();
}

std::string_view FrameLog::text(std::size_t i) const {
  const Entry& e = entries_.at(i);
  return {blocks_[e.block]->bytes.get() + e.offset, e.size};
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
    blocks_.push_back(std::make_shared<Block>(std::max(kBlockBytes, need)));
  }
  Block& block = *blocks_.back();
  char* at = block.bytes.get() + block.used;
  if (!first) *at++ = ',';
  std::memcpy(at, text.data(), text.size());
  frame_list_grow(entries_);
  entries_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                      static_cast<std::uint32_t>(at - block.bytes.get()),
                      static_cast<std::uint32_t>(text.size())});
  block.used += need;
}

FrameTexts FrameLog::texts() const {
  FrameTexts t;
  t.count_ = entries_.size();
  t.pieces_.reserve(blocks_.size());
  for (const auto& block : blocks_) {
    t.pieces_.push_back({block, block->bytes.get(), block->used});
    t.bytes_ += block->used;
  }
  return t;
}

}  // namespace pylonne
