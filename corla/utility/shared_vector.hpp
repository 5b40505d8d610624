#pragma once
// A reference-counted view of a contiguous array: the storage is held by a shared pointer (with its
// deleter), and the view is the elements from `offset` to `offset + count` of `total` allocated
// ones. Copies share the storage; a mutable vector with no other holder can be frozen into a vector
// of const elements.

#include <cassert>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vantor::corla {

template <class E>
class shared_vector {
 public:
  using element_type = E;
  using value_type = std::remove_const_t<E>;
  using size_type = std::size_t;
  using iterator = E*;
  using const_iterator = const E*;
  using reference = E&;

  shared_vector() = default;

  // `count` value-initialised elements in new storage.
  explicit shared_vector(size_type count) : data_(allocate(count)), offset_(0), count_(count), total_(count) {}

  shared_vector(size_type count, const value_type& value) : shared_vector(count) { std::fill(begin(), end(), value); }

  shared_vector(std::shared_ptr<E> data, size_type offset, size_type count, size_type total)
      : data_(std::move(data)), offset_(offset), count_(count), total_(total) {
    assert(count_ <= total_ && offset_ + count_ <= total_);
  }

  // Takes the storage `data` of `total` elements with its deleter.
  template <class Deleter>
  shared_vector(E* data, Deleter deleter, size_type offset, size_type count, size_type total)
      : shared_vector(std::shared_ptr<E>(data, std::move(deleter)), offset, count, total) {}

  size_type size() const { return count_; }
  bool empty() const { return count_ == 0; }
  E* data() const { return data_ ? data_.get() + offset_ : nullptr; }
  iterator begin() const { return data(); }
  iterator end() const { return data() + count_; }
  E& operator[](size_type i) const {
    assert(i < count_);
    return data()[i];
  }
  E& at(size_type i) const {
    if (i >= count_) throw std::out_of_range("shared_vector index out of range");
    return data()[i];
  }

  const std::shared_ptr<E>& dataPtr() const { return data_; }
  size_type dataOffset() const { return offset_; }
  size_type dataTotal() const { return total_; }

  // Whether this vector is the only holder of its storage.
  bool unique() const { return !data_ || data_.use_count() == 1; }

  // A view of `count` elements starting at `offset` within this view, sharing the storage.
  shared_vector slice(size_type offset, size_type count) const {
    if (offset > count_ || count > count_ - offset) throw std::out_of_range("shared_vector slice out of range");
    return shared_vector(data_, offset_ + offset, count, total_);
  }

  void clear() { *this = shared_vector(); }

  void swap(shared_vector& other) noexcept {
    data_.swap(other.data_);
    std::swap(offset_, other.offset_);
    std::swap(count_, other.count_);
    std::swap(total_, other.total_);
  }

  template <class F>
  friend shared_vector<const F> freeze(shared_vector<F>&& source);

 private:
  template <class F>
  friend class shared_vector;

  static std::shared_ptr<E> allocate(size_type count) {
    if (count == 0) return nullptr;
    return std::shared_ptr<E>(new value_type[count](), std::default_delete<value_type[]>());
  }

  std::shared_ptr<E> data_;
  size_type offset_ = 0;
  size_type count_ = 0;
  size_type total_ = 0;
};

// Turns a mutable vector that has no other holder into a vector of const elements; `source` is left
// empty. A shared storage could still be changed through another holder, so it is refused.
template <class E>
shared_vector<const E> freeze(shared_vector<E>&& source) {
  static_assert(!std::is_const_v<E>, "already frozen");
  if (!source.unique()) throw std::runtime_error("Can't freeze non-unique vector");
  shared_vector<const E> frozen(std::shared_ptr<const E>(std::move(source.data_)), source.offset_, source.count_,
                                source.total_);
  source.offset_ = source.count_ = source.total_ = 0;
  return frozen;
}

template <class E>
void swap(shared_vector<E>& a, shared_vector<E>& b) noexcept {
  a.swap(b);
}

}  // namespace vantor::corla
