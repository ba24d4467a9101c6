#pragma once
// A session's frame log. Every "frames-updated" carries the whole log as the
// records' sorted-key JSON texts joined by commas, so that text is all a record
// keeps: written once when the record is appended, into large blocks that only
// ever grow, already separated by commas. A record then costs little more than
// its text, and the array of a whole-log payload is a copy of a few blocks,
// which a receiver can make without holding the sessions lock (FrameTexts).
// Readers that want a record's fields parse it back on demand.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/frame_record.hpp"

namespace pylonne {

// Makes room for one more element of a list of fixed-size entries when it is
// full (amortised doubling).
template <class T>
void frame_list_grow(std::vector<T>& list) {
  if (list.size() == list.capacity()) {
    list.reserve(list.capacity() < 8 ? 8 : list.capacity() * 2);
  }
}

class FrameTexts;

class FrameLog {
  struct Block;

 public:
  FrameLog() = default;
  FrameLog(std::initializer_list<FrameRecord> records);
  // A copy has storage of its own.
  FrameLog(const FrameLog& other);
  FrameLog& operator=(const FrameLog& other);
  FrameLog(FrameLog&&) noexcept = default;
  FrameLog& operator=(FrameLog&&) noexcept = default;
  ~FrameLog();

  void push_back(const FrameRecord& record);
  // Drops every record; texts taken before keep theirs.
  void clear();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The record's sorted-key JSON text, as "frames-updated" carries it.
  std::string_view text(std::size_t i) const;
  // The record parsed back from its text.
  FrameRecord operator[](std::size_t i) const { return frame_from_text(text(i)); }
  FrameRecord back() const { return (*this)[size() - 1]; }

  // Yields each record parsed back from its text.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = FrameRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = FrameRecord;

    const_iterator() = default;
    FrameRecord operator*() const { return (*log_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class FrameLog;
    const_iterator(const FrameLog* log, std::size_t index) : log_(log), index_(index) {}
    const FrameLog* log_ = nullptr;
    std::size_t index_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // The records' texts as they are now, joined by commas. Taken under the
  // sessions lock; read afterwards without it.
  FrameTexts texts() const;
  // The same for the records whose seq is below `before`. Seqs grow along the
  // log, so these are its first records; after a clear, only those logged
  // since and before `before`.
  FrameTexts texts_before(std::uint64_t before) const;

 private:
  struct Entry {
    std::uint32_t block;
    std::uint32_t offset;
    std::uint32_t size;
  };
  void append(std::string_view text);
  FrameTexts first_texts(std::size_t count) const;

  std::vector<std::shared_ptr<Block>> blocks_;
  std::vector<Entry> entries_;
  std::optional<std::uint64_t> last_seq_;
};

// A log's texts at one moment. It shares the log's blocks, whose bytes up to
// the moment's end are never written again, so it stays as it was while the
// log grows or is cleared.
class FrameTexts {
 public:
  std::size_t count() const { return count_; }
  // The seq of the last record; none when there is none.
  std::optional<std::uint64_t> last_seq() const { return last_seq_; }
  // The length of the joined texts.
  std::size_t bytes() const { return bytes_; }
  // Calls `piece(std::string_view)` for each piece of the joined texts, in order.
  template <class Fn>
  void for_each_piece(Fn&& piece) const {
    for (const Piece& p : pieces_) piece(std::string_view(p.data, p.size));
  }

  // Where these texts end in their log, kept by a receiver to learn what a
  // later list of the log adds. It keeps none of the log's memory.
  class Mark {
   public:
    Mark() = default;

   private:
    friend class FrameTexts;
    std::weak_ptr<const void> first_block;
    std::size_t count = 0;
    std::size_t bytes = 0;
  };
  Mark mark() const;
  // The records after those of `earlier` when these texts are that list and
  // more: the same log, not cleared in between. Otherwise none.
  std::optional<FrameTexts> after(const Mark& earlier) const;

 private:
  friend class FrameLog;
  struct Piece {
    std::shared_ptr<const void> owner;
    const char* data;
    std::size_t size;
  };
  std::vector<Piece> pieces_;
  std::size_t count_ = 0;
  std::optional<std::uint64_t> last_seq_;
  std::size_t bytes_ = 0;
};

}  // namespace pylonne
