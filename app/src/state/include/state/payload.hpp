#pragma once
// An event's payload text as a receiver takes it, kept in pieces: a
// "frames-updated" is a short head, the log's blocks as they were when it was
// taken, and a short tail. A receiver that writes to a socket sends the pieces
// as they are; one that needs a single string joins them, once.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "state/frame_log.hpp"

namespace pylonne {

class Payload {
 public:
  Payload() = default;
  explicit Payload(std::string text) : head_(std::move(text)) {}
  Payload(std::string head, FrameTexts texts, std::string tail)
      : head_(std::move(head)), texts_(std::move(texts)), tail_(std::move(tail)) {}

  std::size_t size() const { return head_.size() + texts_.bytes() + tail_.size(); }

  // Calls `piece(std::string_view)` for each piece, in order.
  template <class Fn>
  void for_each_piece(Fn&& piece) const {
    piece(std::string_view(head_));
    texts_.for_each_piece(piece);
    piece(std::string_view(tail_));
  }

  // The whole text, preceded by `before` and followed by `after`.
  std::string text(std::string_view before = {}, std::string_view after = {}) const {
    std::string out;
    out.reserve(before.size() + size() + after.size());
    out += before;
    for_each_piece([&](std::string_view p) { out += p; });
    out += after;
    return out;
  }

  // A "frames-updated"'s records; none for other events.
  const FrameTexts& texts() const { return texts_; }
  // The same payload with other records in it.
  Payload with_texts(FrameTexts texts) && {
    texts_ = std::move(texts);
    return std::move(*this);
  }

  // The same payload between `before` and `after`, still in pieces.
  Payload wrapped(std::string_view before, std::string_view after) && {
    head_.insert(0, before);
    tail_ += after;
    return std::move(*this);
  }

 private:
  std::string head_;
  FrameTexts texts_;
  std::string tail_;
};

}  // namespace pylonne
