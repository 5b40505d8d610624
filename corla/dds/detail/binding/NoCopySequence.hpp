#pragma once
// A member of a sample that is an array of numbers, handed out without copying: the getter shares a
// read-only view of the sample's elements, and a setter copies the given elements once into the
// sample.
//
// A view never dangles: setting the array moves the elements the sample held into storage that the
// views made before share, so such a view stays valid and keeps showing the values it was made
// with. The given elements are copied before anything changes, since they may be a view of this
// very array.

#include <memory>
#include <utility>
#include <vector>

#include "corla/utility/shared_vector.hpp"

namespace vantor::corla::dds::detail::binding {

// A read-only view of `elements` whose storage is shared through `storage`.
template <class E>
struct NoCopySequenceGetter {
  shared_vector<const E> operator()(const std::shared_ptr<void>& storage, const std::vector<E>& elements) const {
    return shared_vector<const E>(std::shared_ptr<const E>(storage, elements.data()), 0, elements.size(),
                                  elements.size());
  }
};

template <class E>
class NoCopySequence {
 public:
  // `elements` lies in the sample that `owner` keeps alive.
  NoCopySequence(std::shared_ptr<void> owner, std::vector<E>& elements)
      : owner_(std::move(owner)),
        elements_(&elements),
        storage_(newStorage()),
        view_(NoCopySequenceGetter<E>()(storage_, elements)) {}
  NoCopySequence(const NoCopySequence&) = delete;
  NoCopySequence& operator=(const NoCopySequence&) = delete;

  shared_vector<const E> get() const { return view_; }

  // The sample holds a copy of `values`; `values` is left as it was.
  void set(const shared_vector<const E>& values) { replace(std::vector<E>(values.begin(), values.end())); }

  // The sample holds a copy of `values`, and `values` is left empty.
  void swap(shared_vector<const E>& values) {
    set(values);
    values.clear();
  }

  void assignFromDds(const std::vector<E>& values) { replace(std::vector<E>(values)); }

 private:
  // What the views of one generation of elements share: the sample, and the elements themselves
  // once the sample holds newer ones.
  struct Storage {
    std::shared_ptr<void> owner;
    std::vector<E> retired;
  };

  std::shared_ptr<Storage> newStorage() const { return std::make_shared<Storage>(Storage{owner_, {}}); }

  void replace(std::vector<E>&& values) {
    auto next = newStorage();  // the one step that may fail
    storage_->retired = std::move(*elements_);
    *elements_ = std::move(values);
    storage_ = std::move(next);
    view_ = NoCopySequenceGetter<E>()(storage_, *elements_);
  }

  std::shared_ptr<void> owner_;
  std::vector<E>* elements_;
  std::shared_ptr<Storage> storage_;
  shared_vector<const E> view_;
};

}  // namespace vantor::corla::dds::detail::binding
